#pragma once

#include "host/HostInstance.h"
#include "host/LoopedPlayback.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qirel::host
{
/** Creates the plug-in's view as an AAX host does, through its GUI procedure, and gives the
    editor component; throws when the plug-in gives no view. */
juce::Component& openEditorView (HostInstance& instance);

/** The host's idle work between message-loop turns: coefficients for changed parameters and
    the idle timer, as an AAX host does on its main thread. */
void runHostIdle (HostInstance& instance);

/** Lets the message loop run (so the editor's timers tick) for about the given time while the
    playback keeps pace with the clock on this thread, a block at a time; sooner if stopEarly,
    asked every few milliseconds, says so. */
void runEditorWhilePlaying (HostInstance& instance, LoopedPlayback& playback, int milliseconds,
                            const std::function<bool()>& stopEarly = {});

/** Turns the message loop until the framework's timer thread has called a timer and gone back to
    rest. The thread posts a message to call its timers and waits up to 300 ms for its delivery,
    counting that wait against the next timer to start: a view whose timers fell due while the
    message loop was not turned (painting, writing a file) leaves such a message undelivered, and
    a timer started soon after would fire that much early. */
void settleFrameworkTimers();
} // namespace qirel::host
