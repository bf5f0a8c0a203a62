#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/AudioSources.h"
#include "host/EditorView.h"
#include "cli/TracelessEditorRun.h"
#include "cli/FileChecks.h"
#include "cli/ImageFiles.h"
#include "host/LoopedPlayback.h"
#include "cli/Signals.h"
#include "cli/StagedOutputs.h"
#include "cli/WindowCommands.h"

namespace qirel::cli
{
namespace
{
constexpr int snapshotMilliseconds = 1000;

/** The picture format the file name's extension asks for: PNG or JPEG, whatever the case. */
std::unique_ptr<juce::ImageFileFormat> pictureFormatFor (const std::string& path)
{
    if (hasExtension (path, ".png"))
        return std::make_unique<juce::PNGImageFormat>();
    if (hasExtension (path, ".jpg") || hasExtension (path, ".jpeg"))
        return std::make_unique<juce::JPEGImageFormat>();
    throw UsageError ("cannot write snapshot '" + path + "': the name must end in .png, .jpg or .jpeg");
}
} // namespace

int snapshot (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const auto options = parseWindowOptions (arguments, true);
    refuseSharedFiles ({ { "--in", &options.input }, { "--out", &options.output } });
    // Only the start of a file plays before the picture is taken.
    const auto source = windowSource (options, 2.0 * snapshotMilliseconds / 1000.0);
    // Outlive the staged picture and the settings folder: a signal stops the run, and both are
    // removed as it unwinds; a write past the file-size limit fails as any write does.
    const FileSizeSignalIgnored fileSizeLimit;
    const StopOnSignals signals;
    StagedOutput picture (*options.output, "snapshot");
    const auto format = pictureFormatFor (*options.output);

    const TracelessEditorRun traceless; // leaves the user's settings and the framework's timers as they were
    const auto registration = host::registerPlugin();
    auto instance = startEditorInstance (registration, source, options.settings, err);
    auto& editor = host::openEditorView (*instance);
    if (options.size)
        editor.setSize (options.size->first, options.size->second);

    host::LoopedPlayback playback (*instance, source.audio, source.rate, defaultBlock);
    host::runEditorWhilePlaying (*instance, playback, snapshotMilliseconds, [&signals] { return signals.stopRequested(); });
    signals.throwIfStopRequested();
    writeImage (snapshotOf (editor), *format, picture);
    signals.throwIfStopRequested();   // the last chance: once the move begins, it finishes
    commitAll ({ &picture });

    out << "qirel-host snapshot\n"
        << "  input:        " << sourceText (source) << "\n"
        << "  settings:     " << settingsText (*instance, options.settings) << "\n"
        << "  played:       " << juce::String (double (playback.samplesPlayed()) / source.rate, 2) << " s\n"
        << "  window:       " << editor.getWidth() << " x " << editor.getHeight() << "\n"
        << "  wrote:        " << picture.destination() << " (" << format->getFormatName() << ")\n";
    return 0;
}
} // namespace qirel::cli
