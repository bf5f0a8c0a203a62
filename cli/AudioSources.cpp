#include "cli/AudioSources.h"

#include "cli/WavChunks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

void TestSignal::read (juce::AudioBuffer<float>& block)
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
WavSource::WavSource (const std::string& path) : file (path, "input")
{
    const auto layout = findSamples (file);
    juce::WavAudioFormat wav;
    if (layout)
        reader.reset (wav.createReaderFor (plainWav (file, *layout).release(), true));
    file.checkReads();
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
    // The reader would play a file cut short as silence up to the length its header gives.
    const auto bytesPerFrame = std::uint64_t (channels) * bits / 8;
    const auto framesGiven = layout->samplesBytes / bytesPerFrame;
    const auto framesInFile = std::uint64_t (file.length() - layout->samplesStart) / bytesPerFrame;
    if (framesGiven > framesInFile)
        throw UsageError ("cannot read input '" + path + "': it is cut short, holding at most " + std::to_string (framesInFile)
                          + " of the " + std::to_string (framesGiven) + " samples its header gives");
    length = juce::int64 (framesGiven);
    if (double (length) > maximumSeconds * rate)
        throw UsageError ("input '" + path + "' is longer than 10 minutes");
    description = "'" + path + "'";
    name = path;
}

void WavSource::read (juce::AudioBuffer<float>& block)
{
    reader->read (&block, 0, block.getNumSamples(), position, true, true);
    position += block.getNumSamples();
    // The reader plays what it could not read as silence; the file says why.
    file.checkReads();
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
