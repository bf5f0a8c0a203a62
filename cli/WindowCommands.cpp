/*
 * Helpers that snapshot and show share: parsing their options and window size, loading the audio
 * they play in a loop, and starting the effect instance behind the window. parseWindowOptions
 * reads the arguments and uses parseSize for --size. windowSource turns the options into audio
 * held in memory. startEditorInstance starts an instance at that audio's rate and channel count,
 * and sourceText describes the audio for the command's report.
 */
#include "cli/WindowCommands.h"

#include "cli/AudioSources.h"
#include "cli/CommandInstance.h"
#include "plugin/EditorTables.h"

#include <cmath>

namespace qirel::cli
{
// The size bounds are read from the editor's own table, so this text and the checks in parseSize
// always agree.
std::string windowSizeLimits()
{
    using namespace quorvane::editor;
    return std::to_string (minWidth) + "x" + std::to_string (minHeight) + " to " + std::to_string (maxWidth) + "x"
         + std::to_string (maxHeight);
}

std::pair<int, int> parseSize (const std::string& text)
{
    using namespace quorvane::editor;
    // The first 'x' splits the text, so the width is what comes before it and the height is
    // everything after it.
    const auto cross = text.find ('x');
    if (cross == std::string::npos)
        throw UsageError ("--size needs WIDTHxHEIGHT, got '" + text + "'");
    const auto width = parseNumber (text.substr (0, cross), "window width");
    const auto height = parseNumber (text.substr (cross + 1), "window height");
    // Both sides must be whole numbers within the editor's bounds, inclusive, so 800.5 is refused;
    // this check is what makes the int casts below exact.
    if (width != std::floor (width) || height != std::floor (height) || width < minWidth || width > maxWidth
        || height < minHeight || height > maxHeight)
        throw UsageError ("size " + text + " is outside the window's limits (" + windowSizeLimits() + ", whole pixels)");
    return { int (width), int (height) };
}

WindowOptions parseWindowOptions (const std::vector<std::string>& arguments, bool forSnapshot)
{
    WindowOptions options;
    OptionReader reader (arguments, forSnapshot ? std::vector<std::string> { "--out", "--size", "--in", "--set" }
                                                : std::vector<std::string> { "--in", "--set" });
    std::string option, value;
    while (reader.next (option, value))
    {
        if (option == "--in") options.input = value;
        else if (option == "--out") options.output = value;
        else if (option == "--size") options.size = parseSize (value);
        else options.settings.push_back (parseSetting (value));
    }
    // The --out check comes after every argument has been read, so --out may appear anywhere in
    // the list.
    if (forSnapshot && ! options.output)
        throw UsageError ("snapshot needs --out FILE.png");
    return options;
}

LoadedAudio windowSource (const WindowOptions& options, double maximumSeconds)
{
    std::unique_ptr<AudioSource> source;
    if (options.input)
        source = std::make_unique<WavSource> (*options.input);
    else
        source = std::make_unique<TestSignal> (defaultRate, 2);

    LoadedAudio loaded;
    loaded.rate = source->rate;
    loaded.description = source->description;
    // The buffer holds at most maximumSeconds of audio: with maximumSeconds 2 at 48000 Hz, a 10 s
    // file gives 96000 samples and a 1 s file all 48000. One read then fills the whole buffer.
    loaded.audio.setSize (source->channels, int (std::min (source->length, juce::int64 (maximumSeconds * source->rate))));
    source->read (loaded.audio);
    return loaded;
}

std::unique_ptr<host::HostInstance> startEditorInstance (const host::Registration& registration, const LoadedAudio& source,
                                                         const std::vector<Setting>& settings, std::ostream& notes)
{
    // The channel count comes from the loaded buffer, so the instance always matches the audio it
    // will play.
    auto instance = startInstance (describedEffect (registration), source.rate, source.audio.getNumChannels());
    applySettings (*instance, settings, notes);
    // Coefficients are generated after the settings, so the instance starts with the settings
    // already in effect.
    instance->generateCoefficients();
    return instance;
}

std::string sourceText (const LoadedAudio& source)
{
    // Any channel count other than one is reported as stereo.
    return source.description + ", " + formatNumber (source.rate) + " Hz, "
         + (source.audio.getNumChannels() == 1 ? "mono" : "stereo");
}
} // namespace qirel::cli
