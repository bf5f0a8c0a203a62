/*
 * Helpers the AAX tests share, built around one registration of the plug-in. registration()
 * registers it once per process, and effect() takes the first effect it describes. startedInstance
 * builds a host instance from that effect and starts it, throwing on failure. Tests then drive the
 * instance with automate or automateAudibleSettings, and reach the processor behind it with
 * equaliserOf. noiseBlock makes input that can be reproduced from a seed, and sameSamples compares
 * outputs bit for bit.
 */
#pragma once

#include "aax/JuceAAXProcessor.h"
#include "host/HostInstance.h"
#include "host/Registration.h"
#include "plugin/PluginProcessor.h"

#include <stdexcept>
#include <string>
#include <vector>

/** Shared helpers for the AAX client and host tests. */
namespace qirel_aax_test
{
inline const qirel::host::Registration& registration()
{
    // A function-local static: registration runs on the first call only, and every later call
    // returns the same record.
    static const auto registered = qirel::host::registerPlugin();
    return registered;
}

inline const qirel::host::EffectRecord& effect()
{
    const auto& effects = registration().description.effects;
    // Throws rather than reading front() of an empty list, which would be undefined.
    if (effects.empty())
        throw std::runtime_error ("the plug-in described no effect");
    return effects.front();
}

/** The 32 host parameter IDs of the processor's controls, in parameter order. */
inline const std::vector<std::string>& controlIds()
{
    static const std::vector<std::string> ids {
        "inputGain", "phase", "filtersOn", "highPassOn", "lowPassOn", "highPass", "lowPass", "eqOn",
        "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn", "lowFreq", "lowGain",
        "lowMidFreq", "lowMidGain", "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain",
        "mid2Q", "highMidFreq", "highMidGain", "highMidQ", "highFreq", "highGain", "outputGain", "bypass"
    };
    return ids;
}

inline QirelEQAudioProcessor& equaliserOf (const qirel::host::HostInstance& instance)
{
    // A dynamic_cast to a reference throws std::bad_cast when the effect is not the JUCE AAX
    // bridge or its plug-in is not this processor, so a wrong setup fails loudly.
    auto& bridge = dynamic_cast<AAXClasses::JuceAAX_Processor&> (instance.effect());
    return dynamic_cast<QirelEQAudioProcessor&> (bridge.getPluginInstance());
}

/** A host instance that has been created, initialised and had its private fields reset. */
inline std::unique_ptr<qirel::host::HostInstance> startedInstance (qirel::host::InstanceConfig config = {})
{
    auto instance = std::make_unique<qirel::host::HostInstance> (effect(), config);
    // A test never receives an instance whose start returned anything but AAX_SUCCESS.
    if (instance->start() != AAX_SUCCESS)
        throw std::runtime_error ("the instance did not start");
    return instance;
}

/** Applies a value in the parameter's own units as host automation. */
inline void automate (qirel::host::HostInstance& instance, const std::string& id, double realValue)
{
    const auto* parameter = instance.parameter (id);
    if (parameter == nullptr)
        throw std::runtime_error ("no host parameter " + id);
    // The host takes normalised values, so the real value is mapped through the parameter's own
    // RealToNormalized first; for example, -3 dB of input gain becomes the 0..1 value the host
    // would send.
    instance.updateParameter (id, parameter->RealToNormalized (realValue));
}

/** A few bands and the filters switched on, away from every default. */
inline void automateAudibleSettings (qirel::host::HostInstance& instance)
{
    const std::vector<std::pair<std::string, double>> settings {
        { "inputGain", -3.0 }, { "filtersOn", 1.0 }, { "highPassOn", 1.0 }, { "highPass", 80.0 },
        { "eqOn", 1.0 }, { "lowOn", 1.0 }, { "lowGain", 4.5 }, { "mid1On", 1.0 }, { "mid1Freq", 1200.0 },
        { "mid1Gain", -6.0 }, { "mid1Q", 2.0 }, { "highOn", 1.0 }, { "highGain", 3.0 }, { "outputGain", 1.5 }
    };
    // Each setting is a separate host update, applied in list order.
    for (const auto& [id, value] : settings)
        automate (instance, id, value);
}

inline juce::AudioBuffer<float> noiseBlock (int numChannels, int numSamples, juce::int64 seed, float level = 0.5f)
{
    // The same seed gives the same sequence, so equal arguments give identical buffers. Each
    // sample is level * (2u - 1) with u in [0, 1), which is [-0.5, 0.5) at the default level.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shapes never compare equal.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * size_t (a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace qirel_aax_test
