#pragma once

#include "EngineProbe.h"
#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

/** Helpers shared by the packet, engine, allocation and frequency-response tests. */
namespace engine_test
{

using quorvane::pellorydsp::CoefficientPacket;

inline juce::RangedAudioParameter& parameterOf (QirelEQAudioProcessor& p, const std::string& id)
{
    auto* parameter = p.parameters.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error ("no parameter " + id);
    return *parameter;
}

/** Sets a parameter in its own units as a host would, so the engine's listener sees it. */
inline void set (QirelEQAudioProcessor& p, const std::string& id, float value)
{
    auto& parameter = parameterOf (p, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

inline void set (QirelEQAudioProcessor& p, const std::vector<std::pair<std::string, float>>& values)
{
    for (const auto& [id, value] : values)
        set (p, id, value);
}

inline float meterValue (QirelEQAudioProcessor& p, const std::string& id)
{
    return parameterOf (p, id).getValue();
}

inline CoefficientPacket fill (const QirelEQAudioProcessor& p)
{
    CoefficientPacket packet;
    p.fillAaxDspCoefficientPacket (packet);
    return packet;
}

inline bool sameBytes (const CoefficientPacket& a, const CoefficientPacket& b)
{
    return std::memcmp (&a, &b, sizeof (CoefficientPacket)) == 0;
}

/** Uniform noise in [-amplitude, amplitude], reproducible from the seed. */
inline juce::AudioBuffer<float> noise (int channels, int samples, std::uint32_t seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-amplitude, amplitude);

    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (c, n, sample (random));

    return buffer;
}

inline void process (QirelEQAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** Runs the given number of samples of noise through, in blocks; returns nothing useful, only moves time. */
inline void run (QirelEQAudioProcessor& p, int samples, int channels = 2, int blockSize = 512, std::uint32_t seed = 7)
{
    for (int done = 0; done < samples; done += blockSize)
    {
        auto buffer = noise (channels, std::min (blockSize, samples - done), seed + static_cast<std::uint32_t> (done));
        process (p, buffer);
    }
}

inline bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    return a.getNumSamples() == 0
        || std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                        sizeof (float) * static_cast<std::size_t> (a.getNumSamples())) == 0;
}

/** Every section switched in, with gains that make each one audible. */
inline const std::vector<std::pair<std::string, float>> everySectionIn {
    { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 }, { "eqOn", 1 }, { "lowOn", 1 }, { "lowMidOn", 1 },
    { "mid1On", 1 }, { "mid2On", 1 }, { "highMidOn", 1 }, { "highOn", 1 },
    { "highPass", 60 }, { "lowPass", 12000 }, { "lowGain", 5 }, { "lowMidGain", -4 }, { "mid1Gain", 7 },
    { "mid2Gain", -8 }, { "highMidGain", 3 }, { "highGain", -6 }, { "inputGain", 3 }, { "outputGain", -2 }
};

/** A processor prepared the way the AAX layer prepares it. */
struct PreparedProcessor
{
    explicit PreparedProcessor (double sampleRate = 48000.0) { processor.prepareToPlay (sampleRate, 1024); }

    QirelEQEngineProbe probe() const { return { processor }; }

    QirelEQAudioProcessor processor;
};

} // namespace engine_test
