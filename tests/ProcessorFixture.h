#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/** Small helpers shared by the processor and saved-state tests. */
namespace qirel_test
{

/** Every parameter ID, in layout order: the 32 controls, then the 5 meters. */
inline const std::vector<std::string>& allParameterIds()
{
    static const std::vector<std::string> ids {
        "inputGain", "phase", "filtersOn", "highPassOn", "lowPassOn", "highPass", "lowPass", "eqOn",
        "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn", "lowFreq", "lowGain",
        "lowMidFreq", "lowMidGain", "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain",
        "mid2Q", "highMidFreq", "highMidGain", "highMidQ", "highFreq", "highGain", "outputGain", "bypass",
        "gainReductionMeter", "outputMeter", "inputMeter", "gateReductionMeter", "gateOpenMeter"
    };
    return ids;
}

inline juce::RangedAudioParameter& parameter (QirelEQAudioProcessor& p, const std::string& id)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error ("no parameter " + id);
    return *param;
}

inline float valueOf (QirelEQAudioProcessor& p, const std::string& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** Sets a parameter in its own units the way a host or the editor does: notifying listeners. */
inline void setValue (QirelEQAudioProcessor& p, const std::string& id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

/** All 37 values in layout order. */
inline std::vector<float> allValues (QirelEQAudioProcessor& p)
{
    std::vector<float> values;
    for (const auto& id : allParameterIds())
        values.push_back (valueOf (p, id));
    return values;
}

/** Values that survived a save and a restore: the framework's tree may hold a value one float
    step away from the parameter's own (it only rewrites values that differ by more). */
inline void expectSameValues (QirelEQAudioProcessor& actual, QirelEQAudioProcessor& expected)
{
    for (const auto& id : allParameterIds())
        EXPECT_FLOAT_EQ (valueOf (actual, id), valueOf (expected, id)) << id;
}

/** Moves every parameter, meters included, away from its default. */
inline void setNonDefaultValues (QirelEQAudioProcessor& p)
{
    const std::vector<std::pair<std::string, float>> values {
        { "inputGain", -7.5f }, { "phase", 1.0f }, { "filtersOn", 1.0f }, { "highPassOn", 1.0f },
        { "lowPassOn", 1.0f }, { "highPass", 87.0f }, { "lowPass", 9500.0f }, { "eqOn", 1.0f },
        { "lowOn", 1.0f }, { "lowMidOn", 1.0f }, { "mid1On", 1.0f }, { "mid2On", 1.0f },
        { "highMidOn", 1.0f }, { "highOn", 1.0f }, { "lowFreq", 140.0f }, { "lowGain", 4.5f },
        { "lowMidFreq", 420.0f }, { "lowMidGain", -2.5f }, { "lowMidQ", 1.25f }, { "mid1Freq", 1100.0f },
        { "mid1Gain", 6.1f }, { "mid1Q", 3.33f }, { "mid2Freq", 2500.0f }, { "mid2Gain", -9.9f },
        { "mid2Q", 0.7f }, { "highMidFreq", 5200.0f }, { "highMidGain", 1.2f }, { "highMidQ", 8.0f },
        { "highFreq", 15000.0f }, { "highGain", -14.3f }, { "outputGain", 11.1f }, { "bypass", 1.0f },
        { "gainReductionMeter", 3.5f }, { "outputMeter", 0.25f }, { "inputMeter", 0.75f },
        { "gateReductionMeter", 0.125f }, { "gateOpenMeter", 0.5f }
    };
    for (const auto& [id, value] : values)
        setValue (p, id, value);
}

inline std::vector<std::uint8_t> save (QirelEQAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

/** Restores from a heap copy of exactly the given size, so reads past the end are caught. */
inline void restore (QirelEQAudioProcessor& p, const std::vector<std::uint8_t>& block)
{
    if (block.empty())
    {
        p.setStateInformation (nullptr, 0);
        return;
    }
    const auto copy = std::make_unique<std::uint8_t[]> (block.size());
    std::memcpy (copy.get(), block.data(), block.size());
    p.setStateInformation (copy.get(), static_cast<int> (block.size()));
}

inline void putLength (std::vector<std::uint8_t>& block, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        block[4 + static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (length >> (8 * i));
}

inline std::uint32_t lengthField (const std::vector<std::uint8_t>& block)
{
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | block[4 + static_cast<std::size_t> (i)];
    return length;
}

/** Wraps text as a saved-state block: "VC2!", the text's byte count, the text, a zero byte. */
inline std::vector<std::uint8_t> wrap (const std::string& text)
{
    std::vector<std::uint8_t> block (8 + text.size() + 1, 0);
    std::memcpy (block.data(), "VC2!", 4);
    std::memcpy (block.data() + 8, text.data(), text.size());
    putLength (block, static_cast<std::uint32_t> (text.size()));
    return block;
}

/** The XML text of a saved block (between the header and the trailing zero). */
inline std::string textOf (const std::vector<std::uint8_t>& block)
{
    if (block.size() < 9)
        return {};
    return { block.begin() + 8, block.end() - 1 };
}

inline std::string singleLine (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}

/** What a refused restore must leave alone: the values and the tree itself. */
struct Snapshot
{
    std::vector<float> values;
    juce::ValueTree tree;
    juce::String treeXml;

    static Snapshot of (QirelEQAudioProcessor& p)
    {
        return { allValues (p), p.parameters.state, p.parameters.state.toXmlString() };
    }
};

} // namespace qirel_test
