#pragma once

#include "host/HostInstance.h"
#include "host/StagedOutputs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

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

/** Creates the plug-in's view as an AAX host does, through its GUI procedure, and gives the
    editor component; throws when the plug-in gives no view. */
juce::Component& openEditorView (HostInstance& instance);

/** The host's idle work between message-loop turns: coefficients for changed parameters and
    the idle timer, as an AAX host does on its main thread. */
void runHostIdle (HostInstance& instance);

/** Lets the message loop run (so the editor's timers tick) for about the given time while the
    playback keeps pace with the clock on this thread, a block at a time. */
void runEditorWhilePlaying (HostInstance& instance, LoopedPlayback& playback, int milliseconds);

/** What the component shows, as pixels. */
juce::Image snapshotOf (juce::Component& component);

/** Writes the image in the format into the staged output's temporary file; throws when it cannot. */
void writeImage (const juce::Image& image, juce::ImageFileFormat& format, const StagedOutput& output);

/** Writes a PNG through a temporary file, so a failed write leaves no partial file. */
void writePng (const juce::Image& image, const juce::File& file);
} // namespace qirel::host
