#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/AudioSources.h"
#include "host/DesktopWindow.h"
#include "host/EditorView.h"
#include "host/LoopedPlayback.h"
#include "cli/WindowCommands.h"

#include <csignal>

namespace qirel::cli
{
namespace
{
/** Ctrl-C, a terminate signal or a hang-up closes the window as its close button does, so that the
    plug-in's view goes the ordinary way and keeps what it saves on closing. */
class StopOnSignal
{
public:
    StopOnSignal()
    {
        requested = 0;
        previousInterrupt = std::signal (SIGINT, request);
        previousTerminate = std::signal (SIGTERM, request);
        previousHangUp = std::signal (SIGHUP, request);
    }

    ~StopOnSignal()
    {
        std::signal (SIGINT, previousInterrupt);
        std::signal (SIGTERM, previousTerminate);
        std::signal (SIGHUP, previousHangUp);
    }

    bool stopRequested() const noexcept { return requested != 0; }

private:
    static void request (int) { requested = 1; }

    static inline volatile std::sig_atomic_t requested = 0;
    void (*previousInterrupt) (int) = nullptr;
    void (*previousTerminate) (int) = nullptr;
    void (*previousHangUp) (int) = nullptr;
};
} // namespace

int show (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const auto options = parseWindowOptions (arguments, false);
    const auto source = windowSource (options, maximumSeconds);

    const auto registration = host::registerPlugin();
    auto instance = startEditorInstance (registration, source, options.settings, err);

    const host::WindowManagerAtoms atoms;
    if (! host::hasDesktop())
        throw UsageError ("no display to open the window on (DISPLAY is unset or its X server cannot be reached)");
    auto& editor = host::openEditorView (*instance);

    host::LoopedPlayback playback (*instance, source.audio, source.rate, defaultBlock);
    host::RealTimePlayer player (playback);
    bool closed = false;
    host::PluginWindow window ("Qirel-EQ", editor);
    window.onClose = [&closed] { closed = true; };
    player.start();

    out << "qirel-host show: playing " << sourceText (source) << " in a loop, silently: it runs through the plug-in to drive\n"
           "the meters and the spectrum, and nothing is sent to a sound device; close the window to stop\n" << std::flush;

    const StopOnSignal signals;
    while (! closed && ! signals.stopRequested())
    {
        host::runHostIdle (*instance);
        // Nobody reads this host's records here; dropping them keeps a long session's memory flat.
        instance->clearPostedPackets();
        instance->clearAutomationEvents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    player.stop();
    return 0;
}
} // namespace qirel::cli
