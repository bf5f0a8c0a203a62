#pragma once

#include "cli/Arguments.h"
#include "cli/FileChecks.h"
#include "cli/StagedOutputs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace qirel::cli
{
/** The samples WavSource decodes: what the framework's WAV reader reads, and no more. */
inline constexpr const char* wavSampleFormats = "8-, 16-, 24- or 32-bit integer or 32-bit float samples";

/** The inputs WavSource takes, for the help of the commands that read one. */
inline const std::string wavInputText = "a mono or stereo WAV of up to 10 minutes with " + std::string (wavSampleFormats);

/** Where render reads its audio from, a block at a time, so memory stays flat whatever the length. */
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    /** Fills the block with the next samples; throws RunFailure, with the system's reason, when
        they cannot be read. */
    virtual void read (juce::AudioBuffer<float>& block) = 0;

    double rate = defaultRate;
    int channels = 2;
    juce::int64 length = 0;
    std::string description;
};

/** A log sweep from 20 Hz to 20 kHz over three seconds, then a second of noise. */
class TestSignal final : public AudioSource
{
public:
    TestSignal (double rateIn, int channelsIn);

    void read (juce::AudioBuffer<float>& block) override;

private:
    static constexpr double sweepSeconds = 3.0, noiseSeconds = 1.0, startHz = 20.0, endHz = 20000.0;

    float sweepSample (int i) const;

    int sweepSamples = 0, noiseSamples = 0, position = 0;
    std::vector<juce::Random> noise;
};

/** A mono or stereo WAV file the user named, checked whole when opened: a file whose samples
    cannot all be reached is refused. */
class WavSource final : public AudioSource
{
public:
    explicit WavSource (const std::string& path);

    void read (juce::AudioBuffer<float>& block) override;

    std::string name;

private:
    InputFile file;
    std::unique_ptr<juce::AudioFormatReader> reader;   // reads the file through a stream of its own
    juce::int64 position = 0;
};

/** A 32-bit float WAV writer into the staged output's file; it must be destroyed before the
    output is committed, since it finishes the file (its header) as it is destroyed. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (StagedOutput& output, double rate, int channels);
} // namespace qirel::cli
