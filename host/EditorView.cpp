/*
 * Opens a plug-in's view, runs the host's idle work, and turns the message loop while playing
 * blocks at the clock's pace on the calling thread, ending early when the caller's check asks.
 * settleFrameworkTimers turns the loop until the framework's timer thread has delivered a timer
 * call and gone back to rest.
 */
#include "host/EditorView.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qirel::host
{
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

void runEditorWhilePlaying (HostInstance& instance, LoopedPlayback& playback, int milliseconds, const std::function<bool()>& stopEarly)
{
    constexpr int sliceMs = 5;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::int64_t played = 0;

    // Zero or negative milliseconds runs no slice at all; otherwise the last slice can run past
    // the limit by up to sliceMs.
    for (auto elapsed = 0.0; elapsed < milliseconds; elapsed = juce::Time::getMillisecondCounterHiRes() - started)
    {
        const auto due = std::int64_t (elapsed / 1000.0 * playback.sampleRate());
        for (; played + playback.blockSize() <= due; played += playback.blockSize())
            playback.playBlock();

        runHostIdle (instance);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
        // Asked after every slice, so a stop takes effect within about sliceMs plus the blocks
        // played; an empty function never ends the run early.
        if (stopEarly && stopEarly())
            return;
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
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + longestMs;
    Probe probe;
    // A 1 ms timer whose callback stops it marks the first timer call the thread delivers.
    probe.startTimer (1);
    while (probe.isTimerRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace qirel::host
