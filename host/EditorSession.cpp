/*
 * Drives a plug-in instance for editor sessions. LoopedPlayback copies a source into one reused
 * block, wrapping at the source's end, and hands each block to HostInstance::process.
 * RealTimePlayer calls it on a thread of its own against the clock, while runEditorWhilePlaying
 * calls it on the calling thread between host idle work and short turns of the message loop.
 * settleFrameworkTimers turns the loop until the framework's timer thread is at rest, and
 * TracelessEditorRun does so as it is destroyed. Snapshots are written to a staged file that is
 * committed only once the whole image is written.
 */
#include "host/EditorSession.h"

#include <stdexcept>

namespace qirel::host
{
LoopedPlayback::LoopedPlayback (HostInstance& instanceIn, const juce::AudioBuffer<float>& sourceIn, double sampleRate,
                                int blockSize)
    : instance (instanceIn), source (sourceIn), block (instanceIn.numChannels(), blockSize), rate (sampleRate)
{
    // Reserved once here, so that playBlock, which always processes this block size, never makes
    // the instance allocate.
    instance.reserveBlockSize (blockSize);
}

void LoopedPlayback::playBlock()
{
    const int length = block.getNumSamples();
    const int sourceLength = source.getNumSamples();
    // Block channels that the source lacks stay silent, and an empty source leaves the whole block
    // silent because the loop below does not run.
    block.clear();

    for (int filled = 0; sourceLength > 0 && filled < length;)
    {
        // Copies up to the end of the block or of the source, whichever comes first; e.g. source
        // 1000, block 512, position 800: 200 samples, position wraps to 0, then 312 more, leaving
        // position 312 for the next block.
        const int count = std::min (length - filled, sourceLength - position);
        for (int channel = 0; channel < std::min (block.getNumChannels(), source.getNumChannels()); ++channel)
            block.copyFrom (channel, filled, source, channel, position, count);
        filled += count;
        position = (position + count) % sourceLength;
    }

    instance.process (block);
    // Atomic so that samplesPlayed can be read on another thread while RealTimePlayer plays.
    played += length;
}

//==============================================================================
RealTimePlayer::RealTimePlayer (LoopedPlayback& playbackIn) : juce::Thread ("qirel-host audio"), playback (playbackIn) {}

RealTimePlayer::~RealTimePlayer()
{
    // Stops the thread before the playback it refers to can go away.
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
    // An absolute schedule: each due time is the last one plus one block, so time spent processing
    // adds no drift; e.g. 512 samples at 48000 Hz is about 10.67 ms a block.
    auto due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        playback.playBlock();
        due += blockMs;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        // When behind by up to mostBehindMs, the next blocks play without waiting until the
        // schedule is caught up.
        if (due > now)
            wait (due - now);
        else if (now - due > mostBehindMs)
            due = now;
    }
}

//==============================================================================
juce::Component& openEditorView (HostInstance& instance)
{
    if (const auto result = instance.openView(); result != AAX_SUCCESS)
        throw std::runtime_error ("the plug-in's view did not open (result " + std::to_string (result) + ")");
    if (instance.viewComponent() == nullptr)
        throw std::runtime_error ("the plug-in gave no view");
    return *instance.viewComponent();
}

void runHostIdle (HostInstance& instance)
{
    instance.generateCoefficients();
    instance.timerWakeup();
}

void runEditorWhilePlaying (HostInstance& instance, LoopedPlayback& playback, int milliseconds)
{
    constexpr int sliceMs = 5;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::int64_t played = 0;

    for (auto elapsed = 0.0; elapsed < milliseconds; elapsed = juce::Time::getMillisecondCounterHiRes() - started)
    {
        // Plays the whole blocks due by the elapsed time; e.g. at 48000 Hz with 480-sample blocks,
        // 25 ms makes 1200 due, so blocks run until 960 are played and the third waits for a later
        // slice.
        const auto due = std::int64_t (elapsed / 1000.0 * playback.sampleRate());
        for (; played + playback.blockSize() <= due; played += playback.blockSize())
            playback.playBlock();

        runHostIdle (instance);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
    }
}

void settleFrameworkTimers()
{
    struct Probe final : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    };

    // Well over the thread's 300 ms wait, for a loaded machine; a settled thread takes a few ms.
    constexpr double longestMs = 1000.0;
    // The probe's first callback stops it, which ends the loop; the deadline ends it if no
    // callback comes.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + longestMs;
    Probe probe;
    probe.startTimer (1);
    while (probe.isTimerRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

TracelessEditorRun::TracelessEditorRun() : settings ("qirel-host-settings") {}

TracelessEditorRun::~TracelessEditorRun()
{
    settleFrameworkTimers();
}

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

void writeImage (const juce::Image& image, juce::ImageFileFormat& format, const StagedOutput& output)
{
    const auto cannotWrite = [&output]
    { return std::runtime_error ("cannot write '" + output.destination().getFullPathName().toStdString() + "'"); };

    // Bytes go to the staged temporary file, while the error names the destination the user asked
    // for.
    auto stream = output.file().createOutputStream();
    if (stream == nullptr)
        throw cannotWrite();
    const bool written = format.writeImageToStream (image, *stream);
    // Flushed before the status is checked, so a failure on buffered bytes is also seen.
    stream->flush();
    if (! written || stream->getStatus().failed())
        throw cannotWrite();
}

void writePng (const juce::Image& image, const juce::File& file)
{
    StagedOutput output (file.getFullPathName().toStdString(), "picture");
    juce::PNGImageFormat png;
    writeImage (image, png, output);
    // Reached only when writeImage did not throw, so a failed write is never committed.
    commitAll ({ &output });
}
} // namespace qirel::host
