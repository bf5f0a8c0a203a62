#pragma once

#include "host/HostInstance.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace qirel::host
{
/** A source played through an instance's native process procedure again and again from its
    start, block by block, the way a host's looped playback feeds a plug-in. */
class LoopedPlayback
{
public:
    /** The source must outlive the playback; an empty source plays silence. */
    LoopedPlayback (HostInstance& instance, const juce::AudioBuffer<float>& source, double sampleRate, int blockSize);

    /** Processes the next block of the loop. Allocates nothing. */
    void playBlock();

    double sampleRate() const noexcept { return rate; }
    int blockSize() const noexcept { return block.getNumSamples(); }
    std::int64_t samplesPlayed() const noexcept { return played.load(); }

private:
    HostInstance& instance;
    const juce::AudioBuffer<float>& source;
    juce::AudioBuffer<float> block;
    double rate;
    int position = 0;
    std::atomic<std::int64_t> played { 0 };
};

/** Plays on a thread of its own in real time: each block when the clock reaches it. */
class RealTimePlayer : private juce::Thread
{
public:
    explicit RealTimePlayer (LoopedPlayback& playback);
    ~RealTimePlayer() override;

    void start();
    void stop();

private:
    void run() override;

    LoopedPlayback& playback;
};
} // namespace qirel::host
