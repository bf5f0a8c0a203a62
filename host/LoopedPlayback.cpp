/*
 * Feeds a source buffer through an instance block by block, wrapping to the source's start
 * whenever it runs out, plus a thread that calls playBlock at the pace of the sample clock. The
 * read position carries over between calls, and the played count is atomic so other threads can
 * read it.
 */
#include "host/LoopedPlayback.h"

#include <algorithm>

namespace qirel::host
{
LoopedPlayback::LoopedPlayback (HostInstance& instanceIn, const juce::AudioBuffer<float>& sourceIn, double sampleRate,
                                int blockSize)
    : instance (instanceIn), source (sourceIn), block (instanceIn.numChannels(), blockSize), rate (sampleRate)
{
    instance.reserveBlockSize (blockSize);
}

void LoopedPlayback::playBlock()
{
    const int length = block.getNumSamples();
    const int sourceLength = source.getNumSamples();
    block.clear();

    for (int filled = 0; sourceLength > 0 && filled < length;)
    {
        // Takes what fits in both the block and the rest of the source: with a 512-sample block, a
        // 1000-sample source and position 800, 200 samples come first, position wraps to 0, and
        // the next 312 finish the block.
        const int count = std::min (length - filled, sourceLength - position);
        for (int channel = 0; channel < std::min (block.getNumChannels(), source.getNumChannels()); ++channel)
            block.copyFrom (channel, filled, source, channel, position, count);
        filled += count;
        position = (position + count) % sourceLength;
    }

    instance.process (block);
    played += length;
}

//==============================================================================
RealTimePlayer::RealTimePlayer (LoopedPlayback& playbackIn) : juce::Thread ("qirel-host audio"), playback (playbackIn) {}

RealTimePlayer::~RealTimePlayer()
{
    stop();
}

void RealTimePlayer::start()
{
    startThread (juce::Thread::Priority::high);
}

void RealTimePlayer::stop()
{
    stopThread (2000);
}

void RealTimePlayer::run()
{
    // A machine that was suspended or badly overloaded skips ahead instead of bursting to catch up.
    constexpr double mostBehindMs = 250.0;
    const double blockMs = 1000.0 * playback.blockSize() / playback.sampleRate();
    auto due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        playback.playBlock();
        // Due times are absolute: with 512 samples at 48000 Hz, each block is due about 10.67 ms
        // after the previous one, however long processing took.
        due += blockMs;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (due > now)
            wait (due - now);
        else if (now - due > mostBehindMs)
            due = now;
    }
}
} // namespace qirel::host
