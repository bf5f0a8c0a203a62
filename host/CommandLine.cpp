/*
 * Runs the qirel-host command line. runCommandLine picks one of five commands, and each one parses
 * its own options, registers the plug-in, starts a hosted instance of the first registered effect
 * and reports on out. describe and packet print JSON for the registration and for the coefficient
 * packet. render streams a WAV file or a built-in test signal through the instance one block at a
 * time, and can write the result and the saved state. snapshot and show open the editor while
 * audio plays in a loop, for a PNG or a live window. Errors travel as exceptions, which
 * runCommandLine turns into one line with exit status 2 for usage errors and 1 for any other.
 */
#include "host/CommandLine.h"

#include "aax/JuceAAXProcessor.h"
#include "host/DesktopWindow.h"
#include "host/EditorSession.h"
#include "host/HostInstance.h"
#include "host/Registration.h"
#include "pellorydsp/CoefficientPacket.h"
#include "plugin/EditorTables.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SectionDesigns.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace qirel::host
{
namespace
{
/** A bad argument: reported in one line, exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Every usage text ends in a newline, so usageOf can join them as they are.
constexpr const char* describeUsage = "qirel-host describe\n";
constexpr const char* renderUsage =
    "qirel-host render [--in FILE.wav] [--out FILE.wav] [--rate HZ] [--block N] [--layout mono|stereo]\n"
    "                         [--state FILE] [--set ID=VALUE]... [--save-state FILE]\n";
constexpr const char* packetUsage = "qirel-host packet [--rate HZ] [--set ID=VALUE]...\n";
constexpr const char* snapshotUsage = "qirel-host snapshot --out FILE.png [--size WxH, default 1600x760] [--in FILE.wav] [--set ID=VALUE]...\n";
constexpr const char* showUsage = "qirel-host show [--in FILE.wav] [--set ID=VALUE]...\n";

// An empty or unknown command gives all five usages. Every line after the first is indented seven
// spaces, so it sits under the text after 'usage: '.
std::string usageOf (const std::string& command)
{
    if (command == "describe") return std::string ("usage: ") + describeUsage;
    if (command == "render") return std::string ("usage: ") + renderUsage;
    if (command == "packet") return std::string ("usage: ") + packetUsage;
    if (command == "snapshot") return std::string ("usage: ") + snapshotUsage;
    if (command == "show") return std::string ("usage: ") + showUsage;
    return std::string ("usage: ") + describeUsage + "       " + renderUsage + "       " + packetUsage + "       "
         + snapshotUsage + "       " + showUsage;
}

// 'help' counts only as the first argument; after a command name, runCommandLine accepts only
// --help or -h.
bool isHelp (const std::string& argument)
{
    return argument == "--help" || argument == "-h" || argument == "help";
}

// Rates are accepted from 8000 to 384000 Hz inclusive. The messages in parseRate and WavSource
// spell out these numbers, so they have to change with them.
constexpr double minimumRate = 8000.0, maximumRate = 384000.0, defaultRate = 48000.0;
// parseBlock's message repeats the 65536 maximum.
constexpr int maximumBlock = 65536, defaultBlock = 512;
// Ten minutes. WavSource refuses longer input, and show loads at most this much.
constexpr double maximumSeconds = 600.0;
// 16777216 bytes; readState checks the file's size against it before loading anything.
constexpr juce::int64 maximumStateBytes = 16 * 1024 * 1024;
// render restores the state under this chunk ID, and when saving it writes only the chunk with
// this ID.
constexpr AAX_CTypeID pluginStateChunk = AAXClasses::JuceAAX_Processor::pluginStateChunkID;

using Setting = std::pair<std::string, double>;

// from_chars must consume the whole text: '12abc' stops at 'a', so last differs from end and the
// text is refused. It skips no spaces and takes no leading '+', so ' 5' and '+5' fail too. 'inf'
// and 'nan' parse but fail isfinite.
double parseNumber (const std::string& text, const std::string& what)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [last, error] = std::from_chars (text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end || ! std::isfinite (value))
        throw UsageError (what + " '" + text + "' is not a number");
    return value;
}

// Both ends are inclusive, so exactly 8000 and exactly 384000 pass.
double parseRate (const std::string& text)
{
    const auto rate = parseNumber (text, "sample rate");
    if (rate < minimumRate || rate > maximumRate)
        throw UsageError ("sample rate " + text + " is out of range (8000 to 384000 Hz)");
    return rate;
}

// '512.0' is accepted as 512 but 512.5 is refused. The range test runs before the cast, so int
// (block) cannot overflow.
int parseBlock (const std::string& text)
{
    const auto block = parseNumber (text, "block size");
    if (block != std::floor (block) || block < 1 || block > maximumBlock)
        throw UsageError ("block size " + text + " must be a whole number from 1 to 65536");
    return int (block);
}

// The text splits at the first '=', so 'gain=1=2' leaves '1=2', which parseNumber refuses. An
// empty ID ('=3') is refused here. An unknown ID passes here and is refused only in applySettings,
// once an instance exists.
Setting parseSetting (const std::string& text)
{
    const auto equals = text.find ('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError ("--set needs ID=VALUE, got '" + text + "'");
    const auto id = text.substr (0, equals);
    return { id, parseNumber (text.substr (equals + 1), "value for " + id) };
}

// Relative paths are taken from the current working directory, while getChildFile keeps an
// absolute path as given.
juce::File resolvePath (const std::string& path)
{
    if (path.empty())
        throw UsageError ("empty file name");
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// This only checks that the file could be placed: its folder must exist and the path must not be a
// folder. Nothing is created here.
juce::File outputPath (const std::string& path, const char* what)
{
    const auto file = resolvePath (path);
    if (! file.getParentDirectory().isDirectory())
        throw UsageError (std::string ("cannot write ") + what + " '" + path + "': its folder does not exist");
    if (file.isDirectory())
        throw UsageError (std::string ("cannot write ") + what + " '" + path + "': it is a folder");
    return file;
}

/** Walks the arguments after the command; every option takes one value. */
class OptionReader
{
public:
    // arguments is held by reference, so the vector must outlive the reader. Every parse function
    // keeps both within one call.
    OptionReader (const std::vector<std::string>& argumentsIn, std::vector<std::string> knownIn)
        : arguments (argumentsIn), known (std::move (knownIn)) {}

    // Takes one option and its value per call and returns false at the end. It throws for an
    // unknown option, or for an option with nothing after it: 'render --out' gives '--out needs a
    // value'.
    bool next (std::string& option, std::string& value)
    {
        if (position >= arguments.size())
            return false;
        option = arguments[position++];
        if (std::find (known.begin(), known.end(), option) == known.end())
            throw UsageError ("unknown option '" + option + "'");
        if (position >= arguments.size())
            throw UsageError (option + " needs a value");
        value = arguments[position++];
        return true;
    }

private:
    const std::vector<std::string>& arguments;
    std::vector<std::string> known;
    // Starts at 1 because arguments[0] is the command name itself.
    size_t position = 1;
};

//==============================================================================
struct RenderOptions
{
    // An unset optional means the option was not given: no input means the test signal, and no
    // output means nothing is written.
    std::optional<std::string> input, output, state, saveState, layout;
    // This stays unset unless --rate is given, so render can refuse a --rate that differs from the
    // input file's rate without treating the default as a conflict.
    std::optional<double> rate;
    int block = defaultBlock;
    std::vector<Setting> settings;
};

struct PacketOptions
{
    // Used as it is when --rate is absent.
    double rate = defaultRate;
    std::vector<Setting> settings;
};

RenderOptions parseRenderOptions (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    // An option given again replaces the earlier value, except --set, which adds one more setting
    // each time.
    OptionReader reader (arguments, { "--in", "--out", "--rate", "--block", "--layout", "--state", "--set", "--save-state" });
    std::string option, value;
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
            // Only the spelling is checked here; channelsFor later checks the layout against the
            // input file.
            if (value != "mono" && value != "stereo")
                throw UsageError ("layout '" + value + "' is neither mono nor stereo");
            options.layout = value;
        }
    }
    return options;
}

PacketOptions parsePacketOptions (const std::vector<std::string>& arguments)
{
    PacketOptions options;
    OptionReader reader (arguments, { "--rate", "--set" });
    std::string option, value;
    while (reader.next (option, value))
    {
        // The reader knows only --rate and --set, so any other option reaching here is --set.
        if (option == "--rate") options.rate = parseRate (value);
        else options.settings.push_back (parseSetting (value));
    }
    return options;
}

//==============================================================================
const EffectRecord& describedEffect (const Registration& registration)
{
    // A failed result and a success with no effects are both treated as no registration. Every
    // command uses only the first effect.
    if (registration.result != AAX_SUCCESS || registration.description.effects.empty())
        throw std::runtime_error ("the plug-in did not register (result " + std::to_string (registration.result) + ")");
    return registration.description.effects.front();
}

std::unique_ptr<HostInstance> startInstance (const EffectRecord& effect, double rate, int channels)
{
    InstanceConfig config;
    config.sampleRate = rate;
    // Input and output share one stem format: one channel is mono, and any other count is stereo.
    config.inputFormat = config.outputFormat = channels == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo;
    auto instance = std::make_unique<HostInstance> (effect, config);
    // The instance is returned only once it has started.
    if (const auto result = instance->start(); result != AAX_SUCCESS)
        throw std::runtime_error ("the instance did not start (result " + std::to_string (result) + ")");
    return instance;
}

std::string formatNumber (double value)
{
    // Six decimals are written, then trailing zeros and a bare point are trimmed: 48000.0 becomes
    // '48000.000000', then '48000.', then '48000'.
    return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}

// Settings apply in the order given, so an ID repeated with --set ends at its last value. Each
// value is checked in real units, then passed on as a normalized value.
void applySettings (HostInstance& instance, const std::vector<Setting>& settings)
{
    for (const auto& [id, value] : settings)
    {
        const auto* parameter = instance.parameter (id);
        if (parameter == nullptr)
            throw UsageError ("unknown parameter ID '" + id + "'");

        // Taking min and max makes the check hold however the parameter stores its range,
        // including a range from 10 down to -10.
        const auto low = std::min (parameter->RealMinimum(), parameter->RealMaximum());
        const auto high = std::max (parameter->RealMinimum(), parameter->RealMaximum());
        if (value < low || value > high)
            throw UsageError ("value " + formatNumber (value) + " for " + id + " is outside " + formatNumber (low)
                              + " to " + formatNumber (high));
        instance.updateParameter (id, parameter->RealToNormalized (value));
    }
}

// Settings are joined with single spaces in the order given, for the reports of render and
// snapshot.
std::string settingsText (const std::vector<Setting>& settings)
{
    if (settings.empty())
        return "defaults";
    std::string text;
    for (const auto& [id, value] : settings)
        text += (text.empty() ? "" : " ") + id + "=" + formatNumber (value);
    return text;
}

//==============================================================================
/** Where render reads its audio from, a block at a time, so memory stays flat whatever the length. */
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    /** Fills the block with the next samples; false when they could not be read. */
    virtual bool read (juce::AudioBuffer<float>& block) = 0;

    // Defaults that each subclass overwrites in its constructor. length counts sample frames per
    // channel.
    double rate = defaultRate;
    int channels = 2;
    juce::int64 length = 0;
    std::string description;
};

/** A log sweep from 20 Hz to 20 kHz over three seconds, then a second of noise. */
class TestSignal final : public AudioSource
{
public:
    TestSignal (double rateIn, int channelsIn)
    {
        rate = rateIn;
        channels = channelsIn;
        // At 48000 Hz this gives 144000 sweep samples and 48000 noise samples, 192000 in all. The
        // casts truncate any fraction.
        sweepSamples = int (sweepSeconds * rate);
        noiseSamples = int (noiseSeconds * rate);
        length = sweepSamples + noiseSamples;
        description = "built-in test signal (3 s log sweep 20 Hz to 20 kHz, then 1 s of noise)";

        // Each channel's noise continues one random sequence after the previous channel's.
        for (int channel = 0; channel < channels; ++channel)
        {
            // Every generator starts from the same seed, and channel c then skips c * noiseSamples
            // values. Channel 1 therefore starts where channel 0's noise ends, so the channels
            // never carry identical noise.
            noise.emplace_back (2024);
            for (int i = 0; i < channel * noiseSamples; ++i)
                noise.back().nextFloat();
        }
    }

    // Always returns true. Sweep samples are the same on every channel, noise samples differ, and
    // position carries on across calls.
    bool read (juce::AudioBuffer<float>& block) override
    {
        for (int n = 0; n < block.getNumSamples(); ++n, ++position)
        {
            if (position < sweepSamples)
            {
                const auto sample = sweepSample (position);
                for (int channel = 0; channel < channels; ++channel)
                    block.setSample (channel, n, sample);
            }
            else
            {
                for (int channel = 0; channel < channels; ++channel)
                    block.setSample (channel, n, 0.25f * (2.0f * noise[size_t (channel)].nextFloat() - 1.0f));
            }
        }
        return true;
    }

private:
    static constexpr double sweepSeconds = 3.0, noiseSeconds = 1.0, startHz = 20.0, endHz = 20000.0;

    float sweepSample (int i) const
    {
        // This is an exponential sweep whose frequency is startHz * exp(growth * t /
        // sweepSeconds); the phase is the integral of that frequency. t = 0 gives 20 Hz, and t = 3
        // s gives 20000 Hz. The 0.5 amplitude peaks near -6 dBFS.
        const double growth = std::log (endHz / startHz);
        const double t = i / rate;
        const double phase = juce::MathConstants<double>::twoPi * startHz * sweepSeconds / growth
                           * (std::exp (growth * t / sweepSeconds) - 1.0);
        return float (0.5 * std::sin (phase));
    }

    int sweepSamples = 0, noiseSamples = 0, position = 0;
    std::vector<juce::Random> noise;
};

/** Only regular files are read: a FIFO or a device would block or never end. */
void requireRegularFile (const juce::File& file, const std::string& what, const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file is accepted. Any failure of stat is
    // reported as 'no such file'.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        throw UsageError ("cannot read " + what + " '" + path + "': no such file");
    if (! S_ISREG (info.st_mode))
        throw UsageError ("cannot read " + what + " '" + path + "': not a regular file");
}

class WavSource final : public AudioSource
{
public:
    explicit WavSource (const std::string& path)
    {
        const auto file = resolvePath (path);
        requireRegularFile (file, "input", path);

        // The WAV reader reads from whatever stream it is given, so a file that cannot be opened
        // must be refused before it gets there.
        auto stream = file.createInputStream();
        if (stream == nullptr)
            throw UsageError ("cannot read input '" + path + "': it cannot be opened");

        juce::WavAudioFormat wav;
        // The released stream passes to the reader, and the true argument lets the reader delete
        // it.
        reader.reset (wav.createReaderFor (stream.release(), true));
        if (reader == nullptr)
            throw UsageError ("cannot read input '" + path + "': not a readable WAV file");

        // The reader decodes these only; for any other width it leaves the buffer as it was.
        const auto bits = reader->bitsPerSample;
        // Checked before anything else is read from the header, so a file with another sample
        // width is refused here rather than decoded.
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw UsageError ("cannot read input '" + path + "': " + std::to_string (bits) + "-bit samples are not supported");

        // Channel count, rate and length are each checked in turn; the first one that fails
        // decides the message.
        channels = int (reader->numChannels);
        if (channels != 1 && channels != 2)
            throw UsageError ("unsupported channel count " + std::to_string (channels) + " in '" + path + "' (mono or stereo only)");
        rate = reader->sampleRate;
        if (rate < minimumRate || rate > maximumRate)
            throw UsageError ("sample rate " + formatNumber (rate) + " of '" + path + "' is out of range (8000 to 384000 Hz)");
        length = reader->lengthInSamples;
        // The limit is measured in samples at the file's own rate: at 48000 Hz it is 28800000
        // samples.
        if (double (length) > maximumSeconds * rate)
            throw UsageError ("input '" + path + "' is longer than 10 minutes");
        // description is quoted for the report, while name stays unquoted for channelsFor's
        // message.
        description = "'" + path + "'";
        name = path;
    }

    bool read (juce::AudioBuffer<float>& block) override
    {
        // position moves forward by the full block even when the read fails. render stops at the
        // first failure, so a failed block is never followed by another read.
        const auto ok = reader->read (&block, 0, block.getNumSamples(), position, true, true);
        position += block.getNumSamples();
        return ok;
    }

    std::string name;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
};

/** One output file, written to a temporary sibling first and moved into place only when every
    output of the run has been written. */
class StagedOutput
{
public:
    // juce::TemporaryFile picks a file in the target's folder. Nothing is written until a caller
    // opens file().
    explicit StagedOutput (const juce::File& targetIn) : target (targetIn), temporary (targetIn) {}

    juce::File file() const { return temporary.getFile(); }
    const juce::File& destination() const { return target; }
    // Moves the written temporary over the target. If commit is never called, the TemporaryFile
    // removes its file when destroyed, so an aborted run leaves no temporary behind.
    bool commit() { return temporary.overwriteTargetFileWithTemporary(); }

private:
    juce::File target;
    juce::TemporaryFile temporary;
};

/** Moves every staged output into place; if one cannot be moved, removes those already moved,
    so that a run leaves all of its outputs or none. */
void commitAll (const std::vector<StagedOutput*>& outputs)
{
    // Outputs are committed in order. If output i fails, the destinations of outputs 0 to i-1 are
    // deleted before the throw. For example, with audio and state staged, a state that cannot be
    // moved removes the audio file moved a moment earlier.
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        if (outputs[i]->commit())
            continue;
        for (size_t done = 0; done < i; ++done)
            outputs[done]->destination().deleteFile();
        throw UsageError ("cannot write '" + outputs[i]->destination().getFullPathName().toStdString() + "'");
    }
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const StagedOutput& output, double rate, int channels)
{
    auto stream = output.file().createOutputStream();
    if (stream == nullptr)
        throw UsageError ("cannot write '" + output.destination().getFullPathName().toStdString() + "'");

    juce::WavAudioFormat wav;
    // 32-bit samples with no metadata and quality 0. The writer writes into the temporary file,
    // never into the destination itself.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, unsigned (channels), 32, {}, 0));
    if (writer == nullptr)
        throw UsageError ("cannot write a WAV file at " + formatNumber (rate) + " Hz");
    stream.release();   // the writer owns it now
    return writer;
}

// Returns false on open failure, on a short write, or on a stream error that shows only after the
// flush.
bool writeAll (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr || ! stream->write (bytes.data(), bytes.size()))
        return false;
    stream->flush();
    return stream->getStatus().wasOk();
}

// Checks run cheapest first: a regular file, then its size from the filesystem before any loading,
// then the processor's own test of the bytes.
std::vector<std::uint8_t> readState (const std::string& path)
{
    const auto file = resolvePath (path);
    requireRegularFile (file, "state", path);
    if (file.getSize() > maximumStateBytes)
        throw UsageError ("state '" + path + "' is larger than 16 MB");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        throw UsageError ("cannot read state '" + path + "'");
    // isRestorableState takes an int size, so a block too large for an int is refused before the
    // cast.
    if (data.getSize() > size_t (std::numeric_limits<int>::max())
        || ! QirelEQAudioProcessor::isRestorableState (data.getData(), int (data.getSize())))
        throw UsageError ("state '" + path + "' is not a saved state of this plug-in");

    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}

/** A file's identity: device and inode when it exists (so links and other spellings match),
    else its absolute path with the folder's links resolved. */
std::string fileIdentity (const juce::File& file)
{
    // Two paths to one existing file, through a link or a different spelling, share a device and
    // inode and so match.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return "inode " + std::to_string (info.st_dev) + ":" + std::to_string (info.st_ino);

    // A file not yet created cannot be stat'ed, so only its folder is resolved and the file name
    // is appended unchanged.
    std::string folder = file.getParentDirectory().getFullPathName().toStdString();
    // realpath with a null buffer returns memory from malloc, hence the free. On failure the
    // folder's spelling is kept.
    if (char* resolved = ::realpath (folder.c_str(), nullptr))
    {
        folder = resolved;
        std::free (resolved);
    }
    return "path " + folder + "/" + file.getFileName().toStdString();
}

using NamedPath = std::pair<const char*, const std::optional<std::string>*>;

/** No file may be both read and written, or written twice, by one run. */
void refuseSharedFiles (std::initializer_list<NamedPath> named)
{
    // Each given path is compared with every earlier one. The message names the earlier option
    // first, for example '--in and --out name the same file'.
    std::vector<std::pair<const char*, std::string>> seen;
    for (const auto& [option, path] : named)
    {
        // Options that were not given are skipped.
        if (! *path)
            continue;
        // resolvePath throws for an empty name, so an empty file name is refused here, before
        // anything is opened.
        const auto identity = fileIdentity (resolvePath (**path));
        for (const auto& [otherOption, otherIdentity] : seen)
            if (identity == otherIdentity)
                throw UsageError (std::string (otherOption) + " and " + option + " name the same file '" + **path + "'");
        seen.emplace_back (option, identity);
    }
}

int channelsFor (const RenderOptions& options, const WavSource* file)
{
    // The test signal is stereo unless --layout mono is given.
    const int layoutChannels = options.layout == std::optional<std::string> ("mono") ? 1 : 2;
    if (file == nullptr)
        return layoutChannels;

    // With an input file, --layout only checks the file's count; the count used always comes from
    // the file.
    if (options.layout && layoutChannels != file->channels)
        throw UsageError ("--layout " + *options.layout + " does not match the " + std::to_string (file->channels)
                          + " channel(s) of '" + file->name + "'");
    return file->channels;
}

float blockPeak (const juce::AudioBuffer<float>& block)
{
    // An empty block has a peak of 0. getMagnitude gives the largest absolute sample over every
    // channel.
    return block.getNumSamples() > 0 ? block.getMagnitude (0, block.getNumSamples()) : 0.0f;
}

int render (const std::vector<std::string>& arguments, std::ostream& out)
{
    const auto options = parseRenderOptions (arguments);
    // These checks run before any file is opened or written, so '--in a.wav --out a.wav' fails at
    // once.
    refuseSharedFiles ({ { "--in", &options.input }, { "--state", &options.state },
                        { "--out", &options.output }, { "--save-state", &options.saveState } });

    // Everything the user named is checked before anything is processed or written.
    std::unique_ptr<WavSource> fileSource;
    if (options.input)
    {
        fileSource = std::make_unique<WavSource> (*options.input);
        // The rates must be exactly equal: --rate 48000 against a 44100 Hz file is refused.
        if (options.rate && *options.rate != fileSource->rate)
            throw UsageError ("--rate " + formatNumber (*options.rate) + " differs from the rate "
                              + formatNumber (fileSource->rate) + " of '" + *options.input + "'");
    }
    const auto channels = channelsFor (options, fileSource.get());
    // The state is read and validated here, before registration, so a bad state file costs no
    // plug-in start.
    const auto state = options.state ? std::optional (readState (*options.state)) : std::nullopt;
    const auto outputFile = options.output ? std::optional (outputPath (*options.output, "output")) : std::nullopt;
    const auto stateFile = options.saveState ? std::optional (outputPath (*options.saveState, "state")) : std::nullopt;

    // Without an input file, the test signal runs at --rate, or 48000 Hz, with the channel count
    // from --layout.
    std::unique_ptr<AudioSource> source = fileSource != nullptr
        ? std::unique_ptr<AudioSource> (std::move (fileSource))
        : std::make_unique<TestSignal> (options.rate.value_or (defaultRate), channels);

    const auto registration = registerPlugin();
    auto instance = startInstance (describedEffect (registration), source->rate, channels);
    // The state is restored first and the --set values applied after it, so a --set overrides that
    // parameter's saved value.
    if (state && instance->restoreChunk ({ pluginStateChunk, *state }) != AAX_SUCCESS)
        throw UsageError ("cannot apply state '" + *options.state + "'");
    applySettings (*instance, options.settings);
    instance->generateCoefficients();
    // Reserved before any processing; every block below holds at most options.block samples.
    instance->reserveBlockSize (options.block);

    std::optional<StagedOutput> stagedAudio, stagedState;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // The writer is created before processing, so an output that cannot be written fails before
    // any work is done.
    if (outputFile)
    {
        stagedAudio.emplace (*outputFile);
        writer = createWavWriter (*stagedAudio, source->rate, channels);
    }

    // The buffer is allocated once, and each pass wraps its first length samples in a view that
    // owns nothing. For 100000 samples in blocks of 512, that is 195 full blocks plus one of 160,
    // 196 in all.
    juce::AudioBuffer<float> buffer (channels, options.block);
    float inputPeak = 0.0f, outputPeak = 0.0f;
    int blocks = 0;
    std::chrono::steady_clock::duration elapsed {};
    for (juce::int64 start = 0; start < source->length; start += options.block, ++blocks)
    {
        const int length = int (std::min (juce::int64 (options.block), source->length - start));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, length);
        // Only a WavSource can fail to read, and fileSource exists only with --in, so
        // *options.input is set whenever this throws.
        if (! source->read (block))
            throw UsageError ("cannot read input '" + *options.input + "': the samples could not be read");
        inputPeak = std::max (inputPeak, blockPeak (block));

        // Only process is timed, so the speed figure leaves out reading and writing.
        const auto started = std::chrono::steady_clock::now();
        instance->process (block);
        elapsed += std::chrono::steady_clock::now() - started;

        outputPeak = std::max (outputPeak, blockPeak (block));
        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (block, 0, length))
            throw UsageError ("writing '" + outputFile->getFullPathName().toStdString() + "' failed");
    }
    // reset deletes the writer and its stream, so the temporary is complete and closed before
    // commitAll moves it.
    if (writer != nullptr && ! writer->flush())
        throw UsageError ("writing '" + outputFile->getFullPathName().toStdString() + "' failed");
    writer.reset();

    // The state is saved after processing, so it holds the parameters after the restore and the
    // settings.
    if (stateFile)
    {
        stagedState.emplace (*stateFile);
        bool written = false;
        // Only the plug-in state chunk is written. If the instance saves no such chunk, written
        // stays false and the run is refused.
        for (const auto& chunk : instance->saveChunks())
            if (chunk.id == pluginStateChunk)
                written = writeAll (stagedState->file(), chunk.data);
        if (! written)
            throw UsageError ("cannot write '" + stateFile->getFullPathName().toStdString() + "'");
    }

    std::vector<StagedOutput*> staged;
    // Audio goes before state, so a state that cannot be moved takes the moved audio away with it.
    for (auto* output : { &stagedAudio, &stagedState })
        if (*output)
            staged.push_back (&**output);
    commitAll (staged);

    const double seconds = double (source->length) / source->rate;
    // Speed is seconds of audio per second spent in process: 4 s of audio processed in 0.1 s
    // prints 40.0. A zero elapsed time prints 0.0.
    const double elapsedSeconds = std::chrono::duration<double> (elapsed).count();
    out << "qirel-host render\n"
        << "  input:        " << source->description << ", " << formatNumber (source->rate) << " Hz, "
        << (channels == 1 ? "mono" : "stereo") << ", " << juce::String (seconds, 2) << " s\n"
        << "  state:        " << (options.state ? "'" + *options.state + "'" : std::string ("none")) << "\n"
        << "  settings:     " << settingsText (options.settings) << "\n"
        << "  input peak:   " << juce::String (double (quorvane::gainToDecibels (inputPeak)), 2) << " dBFS\n"
        << "  output peak:  " << juce::String (double (quorvane::gainToDecibels (outputPeak)), 2) << " dBFS\n"
        << "  blocks:       " << blocks << " of up to " << options.block << " samples (" << source->length
        << " samples)\n"
        << "  speed:        " << juce::String (elapsedSeconds > 0.0 ? seconds / elapsedSeconds : 0.0, 1)
        << "x real time\n";

    if (outputFile)
        out << "  wrote:        " << outputFile->getFullPathName() << " (32-bit float WAV)\n";
    else
        out << "  wrote:        nothing (no --out given)\n";

    if (stateFile)
        out << "  saved state:  " << stateFile->getFullPathName() << "\n";
    return 0;
}
//==============================================================================
juce::var propertiesJson (const PropertyList& properties)
{
    // The juce::var returned takes over the DynamicObject through its reference count, so this new
    // needs no matching delete.
    auto* object = new juce::DynamicObject();
    for (const auto& [number, value] : properties.entries)
        object->setProperty (juce::String (number), value);
    return object;
}

juce::var componentJson (const ComponentRecord& component)
{
    juce::Array<juce::var> fields;
    for (const auto& field : component.fields)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("index", field.index);
        object->setProperty ("kind", fieldKindName (field.kind));
        object->setProperty ("size", int (field.size));
        object->setProperty ("portType", int (field.portType));
        // meterIds appears only for a field that has meter IDs.
        if (! field.meterIDs.empty())
        {
            juce::Array<juce::var> ids;
            for (const auto id : field.meterIDs)
                ids.add (juce::String (fourCharText (id)));
            object->setProperty ("meterIds", ids);
        }
        fields.add (object);
    }

    juce::Array<juce::var> natives, tis;
    for (const auto& native : component.nativeProcs)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("propertiesWhenRegistered", propertiesJson (native.properties));
        natives.add (object);
    }
    for (const auto& ti : component.tiProcs)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("moduleFile", juce::String (ti.moduleFile));
        object->setProperty ("entrySymbol", juce::String (ti.entrySymbol));
        object->setProperty ("propertiesWhenRegistered", propertiesJson (ti.properties));
        tis.add (object);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("fields", fields);
    object->setProperty ("properties", propertiesJson (component.properties));
    object->setProperty ("native", natives);
    object->setProperty ("ti", tis);
    return object;
}

juce::var effectJson (const EffectRecord& effect)
{
    juce::StringArray names;
    for (const auto& name : effect.names)
        names.add (name);

    juce::Array<juce::var> categories, meters, procPtrs, components;
    for (const auto category : effect.categories)
        categories.add (int (category));
    for (const auto& meter : effect.meters)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", juce::String (fourCharText (meter.id)));
        object->setProperty ("name", juce::String (meter.name));
        // -1 marks a meter property that was not registered.
        object->setProperty ("type", meter.properties.get (AAX_eProperty_Meter_Type).value_or (-1));
        object->setProperty ("orientation", meter.properties.get (AAX_eProperty_Meter_Orientation).value_or (-1));
        meters.add (object);
    }
    for (const auto& procPtr : effect.procPtrs)
        procPtrs.add (procPtr.id);
    for (const auto& component : effect.components)
        components.add (componentJson (component));

    auto* object = new juce::DynamicObject();
    object->setProperty ("effectId", juce::String (effect.effectID));
    object->setProperty ("names", names);
    object->setProperty ("categories", categories);
    object->setProperty ("meters", meters);
    object->setProperty ("procPtrIds", procPtrs);
    object->setProperty ("components", components);
    return object;
}

int describe (const std::vector<std::string>& arguments, std::ostream& out)
{
    // arguments[0] is 'describe' itself, so any second argument is refused.
    if (arguments.size() > 1)
        throw UsageError ("describe takes no options, got '" + arguments[1] + "'");

    const auto registration = registerPlugin();
    // Called only for its throw: a failed registration stops describe before any JSON is printed.
    describedEffect (registration);
    const auto& description = registration.description;

    juce::StringArray packageNames;
    for (const auto& name : description.packageNames)
        packageNames.add (name);
    juce::Array<juce::var> effects;
    for (const auto& effect : description.effects)
        effects.add (effectJson (effect));

    auto* root = new juce::DynamicObject();
    root->setProperty ("manufacturer", juce::String (description.manufacturerName));
    root->setProperty ("packageNames", packageNames);
    // The version prints as eight hexadecimal digits, zero-padded on the left.
    root->setProperty ("packageVersion", juce::String::toHexString (int (description.packageVersion)).paddedLeft ('0', 8));
    root->setProperty ("effects", effects);
    out << juce::JSON::toString (juce::var (root)) << "\n";
    return 0;
}

//==============================================================================
juce::var packetJson (const std::vector<std::byte>& bytes, double rate)
{
    using quorvane::pellorydsp::CoefficientPacket;
    // The struct is zeroed, then filled from the posted bytes up to its own size. A shorter post
    // leaves the tail zero, a longer one is cut off, and 'size' reports the length actually
    // posted.
    CoefficientPacket packet {};
    std::memcpy (&packet, bytes.data(), std::min (bytes.size(), sizeof (packet)));

    juce::Array<juce::var> bands, sections;
    for (const auto on : packet.bandOn)
        bands.add (int (on));
    for (const auto& section : packet.sections)
    {
        juce::Array<juce::var> coefficients;
        for (const auto value : section)
            coefficients.add (double (value));
        sections.add (coefficients);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleRate", rate);
    object->setProperty ("field", 10);
    object->setProperty ("size", int (bytes.size()));
    object->setProperty ("magic", juce::String (fourCharText (packet.magic)));
    object->setProperty ("bypass", int (packet.bypass));
    object->setProperty ("phase", int (packet.phase));
    object->setProperty ("filtersOn", int (packet.filtersOn));
    object->setProperty ("highPassOn", int (packet.highPassOn));
    object->setProperty ("lowPassOn", int (packet.lowPassOn));
    object->setProperty ("eqOn", int (packet.eqOn));
    object->setProperty ("bandOn", bands);
    object->setProperty ("inputGain", double (packet.inputGain));
    object->setProperty ("outputGain", double (packet.outputGain));
    object->setProperty ("sections", sections);
    object->setProperty ("checksum", "0x" + juce::String::toHexString (int (packet.checksum)).paddedLeft ('0', 8));
    // The checksum is computed again from the decoded packet and compared with the one it carries.
    object->setProperty ("checksumValid", packet.checksum == quorvane::pellorydsp::computeChecksum (packet));
    // Every posted byte in hexadecimal, with no separators (group size 0).
    object->setProperty ("bytes", juce::String::toHexString (bytes.data(), int (bytes.size()), 0));
    return object;
}

int packet (const std::vector<std::string>& arguments, std::ostream& out)
{
    const auto options = parsePacketOptions (arguments);
    const auto registration = registerPlugin();
    // packet always starts the instance with two channels.
    auto instance = startInstance (describedEffect (registration), options.rate, 2);
    applySettings (*instance, options.settings);

    // Earlier posts are cleared first, so only packets from this generateCoefficients call are
    // searched. If several go to field 10, the last one is printed.
    instance->clearPostedPackets();
    instance->generateCoefficients();
    const PostedPacket* coefficients = nullptr;
    const auto posted = instance->postedPackets();
    for (const auto& candidate : posted)
        if (candidate.field == 10)
            coefficients = &candidate;
    if (coefficients == nullptr)
        throw std::runtime_error ("the host received no coefficient packet");

    out << juce::JSON::toString (packetJson (coefficients->bytes, options.rate)) << "\n";
    return 0;
}
//==============================================================================
struct WindowOptions
{
    std::optional<std::string> input, output;
    std::optional<std::pair<int, int>> size;
    std::vector<Setting> settings;
};

// snapshot runs the editor for one second and loads twice that, 2.0 s, of audio.
constexpr int snapshotMilliseconds = 1000;

std::pair<int, int> parseSize (const std::string& text)
{
    using namespace quorvane::editor;
    const auto cross = text.find ('x');
    if (cross == std::string::npos)
        throw UsageError ("--size needs WIDTHxHEIGHT, got '" + text + "'");
    const auto width = parseNumber (text.substr (0, cross), "window width");
    const auto height = parseNumber (text.substr (cross + 1), "window height");
    // Width and height must both be whole and within the editor's bounds inclusive, which keeps
    // the int casts below exact.
    if (width != std::floor (width) || height != std::floor (height) || width < minWidth || width > maxWidth
        || height < minHeight || height > maxHeight)
        throw UsageError ("size " + text + " is outside the window's limits (" + std::to_string (minWidth) + "x"
                          + std::to_string (minHeight) + " to " + std::to_string (maxWidth) + "x"
                          + std::to_string (maxHeight) + ", whole pixels)");
    return { int (width), int (height) };
}

WindowOptions parseWindowOptions (const std::vector<std::string>& arguments, bool forSnapshot)
{
    WindowOptions options;
    // show's reader knows only --in and --set, so --out or --size after show is refused as an
    // unknown option.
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
    // Checked after all the arguments are read, so --out may come anywhere.
    if (forSnapshot && ! options.output)
        throw UsageError ("snapshot needs --out FILE.png");
    return options;
}

/** Audio held whole, for playing in a loop. */
struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double rate = defaultRate;
    std::string description;
};

/** The input file (or the test signal), up to its first maximumSeconds, read into memory. */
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
    // At most maximumSeconds of the source is kept: 2.0 s at 48000 Hz gives 96000 samples, and a
    // shorter source is kept whole.
    loaded.audio.setSize (source->channels, int (std::min (source->length, juce::int64 (maximumSeconds * source->rate))));
    // A failed read stops the command; only a WavSource can fail, so the name is there whenever
    // this throws.
    if (! source->read (loaded.audio))
        throw UsageError ("cannot read input '" + options.input.value_or ("") + "': the samples could not be read");
    return loaded;
}

std::unique_ptr<HostInstance> startEditorInstance (const Registration& registration, const LoadedAudio& source,
                                                   const std::vector<Setting>& settings)
{
    // The instance follows the loaded audio's rate and channel count, then gets the settings and
    // generated coefficients.
    auto instance = startInstance (describedEffect (registration), source.rate, source.audio.getNumChannels());
    applySettings (*instance, settings);
    instance->generateCoefficients();
    return instance;
}

std::string sourceText (const LoadedAudio& source)
{
    return source.description + ", " + formatNumber (source.rate) + " Hz, "
         + (source.audio.getNumChannels() == 1 ? "mono" : "stereo");
}

int snapshot (const std::vector<std::string>& arguments, std::ostream& out)
{
    const auto options = parseWindowOptions (arguments, true);
    // snapshot reads and writes one file each, so only those two are compared.
    refuseSharedFiles ({ { "--in", &options.input }, { "--out", &options.output } });
    // Only the start of a file plays before the picture is taken.
    const auto source = windowSource (options, 2.0 * snapshotMilliseconds / 1000.0);
    // Checked after the audio is loaded, but before the plug-in is registered or the editor
    // opened.
    const auto outputFile = outputPath (*options.output, "snapshot");

    const TracelessEditorRun traceless; // leaves the user's settings and the framework's timers as they were
    const auto registration = registerPlugin();
    auto instance = startEditorInstance (registration, source, options.settings);
    auto& editor = openEditorView (*instance);
    // The size is set after the view opens; without --size the editor keeps the size it opens at.
    if (options.size)
        editor.setSize (options.size->first, options.size->second);

    // Plays the loaded audio in a loop, in blocks of 512 samples.
    LoopedPlayback playback (*instance, source.audio, source.rate, defaultBlock);
    runEditorWhilePlaying (*instance, playback, snapshotMilliseconds);
    // The picture is taken after the editor has run with audio playing, so what it shows reflects
    // that playback.
    writePng (snapshotOf (editor), outputFile);

    out << "qirel-host snapshot\n"
        << "  input:        " << sourceText (source) << "\n"
        << "  settings:     " << settingsText (options.settings) << "\n"
        << "  played:       " << juce::String (double (playback.samplesPlayed()) / source.rate, 2) << " s\n"
        << "  window:       " << editor.getWidth() << " x " << editor.getHeight() << "\n"
        << "  wrote:        " << outputFile.getFullPathName() << " (PNG)\n";
    return 0;
}

/** Ctrl-C or a terminate signal closes the window as its close button does, so that the
    plug-in's view goes the ordinary way and keeps what it saves on closing. */
class StopOnSignal
{
public:
    // requested is static and shared, because a signal handler can reach no object. It is reset
    // here, so a signal from an earlier session does not stop a new one.
    StopOnSignal()
    {
        requested = 0;
        // The previous handlers are kept, so the destructor can put them back.
        previousInterrupt = std::signal (SIGINT, request);
        previousTerminate = std::signal (SIGTERM, request);
    }

    // Restores the saved handlers, so a signal after the window has closed acts as it did before.
    ~StopOnSignal()
    {
        std::signal (SIGINT, previousInterrupt);
        std::signal (SIGTERM, previousTerminate);
    }

    bool stopRequested() const noexcept { return requested != 0; }

private:
    // Only writes a volatile sig_atomic_t, which a signal handler may safely do.
    static void request (int) { requested = 1; }

    static inline volatile std::sig_atomic_t requested = 0;
    void (*previousInterrupt) (int) = nullptr;
    void (*previousTerminate) (int) = nullptr;
};

int show (const std::vector<std::string>& arguments, std::ostream& out)
{
    const auto options = parseWindowOptions (arguments, false);
    // show loads the whole input into memory, up to the ten-minute limit.
    const auto source = windowSource (options, maximumSeconds);

    const auto registration = registerPlugin();
    auto instance = startEditorInstance (registration, source, options.settings);

    const WindowManagerAtoms atoms;
    if (! hasDesktop())
        throw UsageError ("no display to open the window on (DISPLAY is unset or its X server cannot be reached)");
    auto& editor = openEditorView (*instance);

    LoopedPlayback playback (*instance, source.audio, source.rate, defaultBlock);
    RealTimePlayer player (playback);
    bool closed = false;
    PluginWindow window ("Qirel-EQ", editor);
    // Closing the window only sets the flag; the loop below notices it on its next pass.
    window.onClose = [&closed] { closed = true; };
    player.start();

    out << "qirel-host show: playing " << sourceText (source) << " in a loop; close the window to stop\n" << std::flush;

    // The handlers go in only once the window is up and playing, so Ctrl-C earlier ends the
    // program the default way.
    const StopOnSignal signals;
    // Each pass runs one host idle and then up to 20 ms of the message loop, so a close or a
    // signal is noticed within about that time.
    while (! closed && ! signals.stopRequested())
    {
        runHostIdle (*instance);
        // Nobody reads this host's records here; dropping them keeps a long session's memory flat.
        instance->clearPostedPackets();
        instance->clearAutomationEvents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // The player is stopped before the locals it plays from are destroyed at the end of the
    // function.
    player.stop();
    return 0;
}

/** The message as one line: names and paths the user typed may hold line breaks. */
std::string oneLine (std::string text)
{
    // Every control character, tab, CR and LF included, and DEL become '?'. The unsigned char cast
    // keeps bytes from 0x80 up, as in UTF-8 text, unchanged.
    for (auto& c : text)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}
} // namespace

int runCommandLine (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    try
    {
        // With no command at all, only the message and status 2 are given; no usage is printed.
        if (arguments.empty())
            throw UsageError ("no command given (describe, render, packet, snapshot or show)");

        const auto& command = arguments.front();
        const auto isCommand = command == "describe" || command == "render" || command == "packet"
                             || command == "snapshot" || command == "show";
        // 'render --help' prints render's usage, but 'render --out x --help' does not: help counts
        // only as the sole argument after a command.
        if (isHelp (command) || (isCommand && arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")))
        {
            // A help word in first place gives the full usage for all commands.
            out << usageOf (isHelp (command) ? std::string() : command);
            return 0;
        }
        if (command == "describe") return describe (arguments, out);
        if (command == "render") return render (arguments, out);
        if (command == "packet") return packet (arguments, out);
        if (command == "snapshot") return snapshot (arguments, out);
        if (command == "show") return show (arguments, out);
        // Reached only for a name that is neither help nor one of the five commands.
        throw UsageError ("unknown command '" + command + "' (describe, render, packet, snapshot or show)");
    }
    catch (const UsageError& error)
    {
        // UsageError derives from std::runtime_error, so it has to be caught first to keep its
        // status 2.
        err << "qirel-host: " << oneLine (error.what()) << "\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        // Any other failure, such as the plug-in not registering or the instance not starting,
        // exits with status 1.
        err << "qirel-host: " << oneLine (error.what()) << "\n";
        return 1;
    }
}
} // namespace qirel::host
