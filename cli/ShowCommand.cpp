#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/AudioSources.h"
#include "cli/Signals.h"
#include "host/DesktopWindow.h"
#include "host/EditorView.h"
#include "host/LoopedPlayback.h"
#include "cli/WindowCommands.h"

#include <csignal>

namespace qirel::cli
{
namespace
{
/** The signals that close the window as its close button does, so that the plug-in's view goes
    the ordinary way and keeps what it saves on closing. */
constexpr int closingSignals[] { SIGINT, SIGTERM, SIGHUP };
} // namespace

int show (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    // Outlives the view, which saves its size to the settings file as the window is resized and
    // closed: past the file-size limit that save fails, unreported, and the window goes on.
    const FileSizeSignalIgnored fileSizeLimit;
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

    {
        const StopOnSignals signals (closingSignals);
        while (! closed && ! signals.stopRequested())
        {
            host::runHostIdle (*instance);
            // Nobody reads this host's records here; dropping them keeps a long session's memory flat.
            instance->clearPostedPackets();
            instance->clearAutomationEvents();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }
    forgetRecordedSignal();   // answered: the window is closed
    player.stop();
    return 0;
}
} // namespace qirel::cli
