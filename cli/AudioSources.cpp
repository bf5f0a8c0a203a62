#include "cli/AudioSources.h"

#include "cli/FileChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qirel::cli
{
namespace
{
/** The end of a refused input's message, so that the user knows what to give instead. */
std::string formatsRead()
{
    return std::string ("; WAVs with ") + wavSampleFormats + " are read";
}
} // namespace

TestSignal::TestSignal (double rateIn, int channelsIn)
{
    rate = rateIn;
    channels = channelsIn;
    sweepSamples = int (sweepSeconds * rate);
    noiseSamples = int (noiseSeconds * rate);
    length = sweepSamples + noiseSamples;
    description = "built-in test signal (3 s log sweep 20 Hz to 20 kHz, then 1 s of noise)";

    // Each channel's noise continues one random sequence after the previous channel's.
    for (int channel = 0; channel < channels; ++channel)
    {
        noise.emplace_back (2024);
        for (int i = 0; i < channel * noiseSamples; ++i)
            noise.back().nextFloat();
    }
}

bool TestSignal::read (juce::AudioBuffer<float>& block)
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

float TestSignal::sweepSample (int i) const
{
    const double growth = std::log (endHz / startHz);
    const double t = i / rate;
    const double phase = juce::MathConstants<double>::twoPi * startHz * sweepSeconds / growth
                       * (std::exp (growth * t / sweepSeconds) - 1.0);
    return float (0.5 * std::sin (phase));
}

//==============================================================================
namespace
{
/** Where the first "data" chunk's samples start, walking the chunks after the RIFF header as the
    reader does; no later than where the reader finds its samples, so a file is never thought
    shorter than it is. 44, the least header a WAV has, when the walk finds none. */
juce::int64 earliestSamples (juce::InputStream& wav)
{
    constexpr juce::int64 riffHeader = 12, chunkHeader = 8, shortestHeader = 44;
    const auto total = wav.getTotalLength();
    for (auto chunk = riffHeader; chunk + chunkHeader <= total;)
    {
        char id[4] {};
        if (! wav.setPosition (chunk) || wav.read (id, 4) != 4)
            break;
        const auto size = juce::int64 (juce::uint32 (wav.readInt()));
        if (std::memcmp (id, "data", 4) == 0)
            return chunk + chunkHeader;
        chunk += chunkHeader + size + (size & 1);
    }
    return shortestHeader;
}
} // namespace

WavSource::WavSource (const std::string& path)
{
    // The WAV reader reads from whatever stream it is given, so a file that cannot be opened
    // must be refused before it gets there.
    auto stream = openInputFile (path, "input");

    juce::WavAudioFormat wav;
    reader.reset (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        throw UsageError ("cannot read input '" + path + "': not a readable WAV file" + formatsRead());

    // The reader decodes these only: for any other integer width it leaves the buffer as it was,
    // and it reads floats of another width as integers.
    const auto bits = reader->bitsPerSample;
    const auto decodable = reader->usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (! decodable)
        throw UsageError ("cannot read input '" + path + "': " + std::to_string (bits) + "-bit "
                          + (reader->usesFloatingPointData ? "float " : "") + "samples are not supported" + formatsRead());

    channels = int (reader->numChannels);
    if (channels != 1 && channels != 2)
        throw UsageError ("unsupported channel count " + std::to_string (channels) + " in '" + path + "' (mono or stereo only)");
    rate = reader->sampleRate;
    if (rate < minimumRate || rate > maximumRate)
        throw UsageError ("sample rate " + formatNumber (rate) + " of '" + path + "' is out of range (8000 to 384000 Hz)");
    length = reader->lengthInSamples;
    // The reader plays a file cut short as silence up to the length its header gives.
    const auto bytesPerFrame = juce::int64 (channels) * bits / 8;
    const auto framesInFile = std::max<juce::int64> (0, reader->input->getTotalLength() - earliestSamples (*reader->input)) / bytesPerFrame;
    if (length > framesInFile)
        throw UsageError ("cannot read input '" + path + "': it is cut short, holding at most " + std::to_string (framesInFile)
                          + " of the " + std::to_string (length) + " samples its header gives");
    if (double (length) > maximumSeconds * rate)
        throw UsageError ("input '" + path + "' is longer than 10 minutes");
    description = "'" + path + "'";
    name = path;
}

bool WavSource::read (juce::AudioBuffer<float>& block)
{
    const auto ok = reader->read (&block, 0, block.getNumSamples(), position, true, true);
    position += block.getNumSamples();
    return ok;
}

//==============================================================================
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (StagedOutput& output, double rate, int channels)
{
    auto stream = output.createStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, unsigned (channels), 32, {}, 0));
    if (writer == nullptr)
        throw UsageError ("cannot write a WAV file at " + formatNumber (rate) + " Hz");
    stream.release();   // the writer owns it now
    return writer;
}
} // namespace qirel::cli
