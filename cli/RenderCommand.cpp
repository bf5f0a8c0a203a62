/*
 * Runs the render command: options are parsed and every named file is checked first, then the
 * outputs are staged, the source is read block by block through a started plug-in instance while
 * levels and processing time are measured, and the audio and saved state are committed together
 * before a report is printed. The input is either a WAV file or a test signal. A failure anywhere
 * is thrown rather than returned, leaving the staged outputs to be removed as the run unwinds.
 */
#include "cli/Commands.h"

#include "aax/JuceAAXProcessor.h"
#include "cli/Arguments.h"
#include "cli/AudioSources.h"
#include "cli/CommandInstance.h"
#include "cli/FileChecks.h"
#include "cli/ParameterSettings.h"
#include "cli/SavedStateFile.h"
#include "cli/Signals.h"
#include "cli/StagedOutputs.h"
#include "plugin/SectionDesigns.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace qirel::cli
{
namespace
{
// The same chunk id is used both to restore --state and to pick the plug-in's chunk out of what it
// saves for --save-state.
constexpr AAX_CTypeID pluginStateChunk = AAXClasses::JuceAAX_Processor::pluginStateChunkID;

struct RenderOptions
{
    std::optional<std::string> input, output, state, saveState, layout;
    std::optional<double> rate;
    // Stays at defaultBlock unless --block is given.
    int block = defaultBlock;
    std::vector<Setting> settings;
};

RenderOptions parseRenderOptions (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    OptionReader reader (arguments, { "--in", "--out", "--rate", "--block", "--layout", "--state", "--set", "--save-state" });
    std::string option, value;
    // A repeated single-value option keeps its last value, while each --set is kept, in the order
    // given.
    while (reader.next (option, value))
    {
        if (option == "--in") options.input = value;
        else if (option == "--out") options.output = value;
        else if (option == "--rate") options.rate = parseRate (value);
        else if (option == "--block") options.block = parseBlock (value);
        else if (option == "--state") options.state = value;
        else if (option == "--save-state") options.saveState = value;
        else if (option == "--set") options.settings.push_back (parseSetting (value));
        else if (option == "--layout")
        {
            if (value != "mono" && value != "stereo")
                throw UsageError ("layout '" + value + "' is neither mono nor stereo");
            options.layout = value;
        }
    }
    return options;
}

int channelsFor (const RenderOptions& options, const WavSource* file)
{
    // Anything but an explicit mono counts as two channels, so with no file and no --layout the
    // test signal is stereo.
    const int layoutChannels = options.layout == std::optional<std::string> ("mono") ? 1 : 2;
    if (file == nullptr)
        return layoutChannels;

    // Checked only when --layout was given; without it a mono file renders mono.
    if (options.layout && layoutChannels != file->channels)
        throw UsageError ("--layout " + *options.layout + " does not match the " + std::to_string (file->channels)
                          + " channel(s) of '" + file->name + "'");
    return file->channels;
}

/** Only WAV is written: a name promising another format would mislead whatever opens the file. */
void requireWavName (const std::string& path)
{
    if (! hasExtension (path, ".wav"))
        throw UsageError ("cannot write output '" + path + "': the name must end in .wav");
}

/** The largest finite magnitude seen, and how many samples were NaN or infinite: a peak alone
    would hide those, as every comparison with NaN is false. */
struct Levels
{
    float peak = 0.0f;
    juce::int64 notFinite = 0;

    void add (const juce::AudioBuffer<float>& block)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // Non-finite samples never reach the peak, so an all-NaN block leaves it at zero
                // and shows up only in notFinite.
                if (std::isfinite (samples[i]))
                    peak = std::max (peak, std::abs (samples[i]));
                else
                    ++notFinite;
            }
        }
    }
};

std::string samplesText (juce::int64 count, const char* which)
{
    // For example, (1, "input") gives "1 input sample" and (3, "output") gives "3 output samples".
    return std::to_string (count) + " " + which + (count == 1 ? " sample" : " samples");
}
} // namespace

int render (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const auto options = parseRenderOptions (arguments);
    refuseSharedFiles ({ { "--in", &options.input }, { "--state", &options.state },
                        { "--out", &options.output }, { "--save-state", &options.saveState } });

    // Everything the user named is checked before anything is processed or written.
    std::unique_ptr<WavSource> fileSource;
    if (options.input)
    {
        fileSource = std::make_unique<WavSource> (*options.input);
        // No resampling is done, so a given --rate must equal the file's rate exactly.
        if (options.rate && *options.rate != fileSource->rate)
            throw UsageError ("--rate " + formatNumber (*options.rate) + " differs from the rate "
                              + formatNumber (fileSource->rate) + " of '" + *options.input + "'");
    }
    const auto channels = channelsFor (options, fileSource.get());
    // The state is read and checked here, before any output is staged, so a bad state file fails
    // the run with nothing written.
    const auto state = options.state ? std::optional (readState (*options.state)) : std::nullopt;
    // Outlive the staged outputs: a signal stops the run at its next block, and what was staged
    // is removed as it unwinds; a write past the file-size limit fails as any write does.
    const FileSizeSignalIgnored fileSizeLimit;
    const StopOnSignals signals;
    std::optional<StagedOutput> stagedAudio, stagedState;
    if (options.output)
    {
        stagedAudio.emplace (*options.output, "output");
        requireWavName (*options.output);
    }
    if (options.saveState)
        stagedState.emplace (*options.saveState, "state");

    // Without --in, a test signal is generated at --rate, or defaultRate, with the channel count
    // worked out above.
    std::unique_ptr<AudioSource> source = fileSource != nullptr
        ? std::unique_ptr<AudioSource> (std::move (fileSource))
        : std::make_unique<TestSignal> (options.rate.value_or (defaultRate), channels);

    const auto registration = host::registerPlugin();
    auto instance = startInstance (describedEffect (registration), source->rate, channels);
    // The state is restored first and the settings are applied after it, so each --set takes
    // effect on top of the saved state; coefficients are then generated once both are in place.
    if (state && instance->restoreChunk ({ pluginStateChunk, *state }) != AAX_SUCCESS)
        throw UsageError ("cannot apply state '" + *options.state + "'");
    applySettings (*instance, options.settings, err);
    instance->generateCoefficients();
    instance->reserveBlockSize (options.block);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stagedAudio)
        writer = createWavWriter (*stagedAudio, source->rate, channels);

    // Allocated once at the full block size; each pass wraps the same channel pointers in a view
    // of just that block's length.
    juce::AudioBuffer<float> buffer (channels, options.block);
    Levels inputLevels, outputLevels;
    int blocks = 0;
    std::chrono::steady_clock::duration elapsed {};
    for (juce::int64 start = 0; start < source->length; start += options.block, ++blocks)
    {
        signals.throwIfStopRequested();
        // The last block may be short: 1000 samples at a block of 256 are read as 256, 256, 256
        // and 232, and blocks ends at 4.
        const int length = int (std::min (juce::int64 (options.block), source->length - start));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, length);
        source->read (block);
        inputLevels.add (block);

        // Only the processing call is timed, so reading, level measuring and writing are left out
        // of the reported speed.
        const auto started = std::chrono::steady_clock::now();
        instance->process (block);
        elapsed += std::chrono::steady_clock::now() - started;

        outputLevels.add (block);
        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (block, 0, length))
        {
            // The staged output is asked first, so that it can report what went wrong; the generic
            // failure below is thrown if it does not.
            stagedAudio->checkWrites();
            throw RunFailure ("cannot write '" + stagedAudio->destination() + "'");
        }
    }
    writer.reset();   // writes the WAV header; commitAll finds out whether that worked

    if (stagedState)
    {
        // Saved only after every block has been processed, so the state is the one the instance
        // ends the run with.
        const auto chunks = instance->saveChunks();
        const auto chunk = std::find_if (chunks.begin(), chunks.end(), [] (const auto& c) { return c.id == pluginStateChunk; });
        if (chunk == chunks.end())
            throw RunFailure ("cannot write '" + stagedState->destination() + "': the plug-in saved no state");
        writeAll (*stagedState, chunk->data.data(), chunk->data.size());
    }

    std::vector<StagedOutput*> staged;
    // The audio comes before the state in what commitAll is given; absent outputs are skipped.
    for (auto* output : { &stagedAudio, &stagedState })
        if (*output)
            staged.push_back (&**output);
    signals.throwIfStopRequested();   // the last chance: once the moves begin, they all finish
    commitAll (staged);

    // seconds is the source's length in time, so speed is seconds / elapsedSeconds: 10 s of audio
    // processed in 0.5 s reads as 20.0x, and a zero elapsed time prints 0.0 rather than dividing
    // by zero.
    const double seconds = double (source->length) / source->rate;
    const double elapsedSeconds = std::chrono::duration<double> (elapsed).count();
    out << "qirel-host render\n"
        << "  input:        " << source->description << ", " << formatNumber (source->rate) << " Hz, "
        << (channels == 1 ? "mono" : "stereo") << ", " << juce::String (seconds, 2) << " s\n"
        << "  state:        " << (options.state ? "'" + *options.state + "'" : std::string ("none")) << "\n"
        << "  settings:     " << settingsText (*instance, options.settings) << "\n"
        << "  input peak:   " << juce::String (double (quorvane::gainToDecibels (inputLevels.peak)), 2) << " dBFS\n"
        << "  output peak:  " << juce::String (double (quorvane::gainToDecibels (outputLevels.peak)), 2) << " dBFS\n";
    // This line is printed only when some sample, in or out, was NaN or infinite.
    if (inputLevels.notFinite > 0 || outputLevels.notFinite > 0)
        out << "  not finite:   " << samplesText (inputLevels.notFinite, "input") << ", "
            << samplesText (outputLevels.notFinite, "output") << " (NaN or infinite, left out of the peaks)\n";
    out << "  blocks:       " << blocks << " of up to " << options.block << " samples (" << source->length
        << " samples)\n"
        << "  speed:        " << juce::String (elapsedSeconds > 0.0 ? seconds / elapsedSeconds : 0.0, 1)
        << "x real time\n";

    if (stagedAudio)
        out << "  wrote:        " << stagedAudio->destination() << " (32-bit float WAV)\n";
    else
        out << "  wrote:        nothing (no --out given)\n";

    if (stagedState)
        out << "  saved state:  " << stagedState->destination() << "\n";
    // Reached only on success: every failure above leaves by an exception.
    return 0;
}
} // namespace qirel::cli
