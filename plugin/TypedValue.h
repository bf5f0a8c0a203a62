#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace quorvane
{
/** Reads a value that a person typed for a parameter shown in `unit` ("dB", "Hz" or none): a
    decimal number with an optional sign, then optionally the unit in any letter case, with or
    without a space; for hertz a "k" before the unit (or in its place) means thousands, so "5k",
    "5 kHz" and "5000 Hz" are all 5000. Nothing for anything else, an empty text included. */
std::optional<float> readTypedValue (const juce::String& text, const juce::String& unit);

/** A float control whose text-to-value reads what people type (readTypedValue, in the unit of
    its label). A text that is not a number gives the current value, so that a host applying
    the result leaves the parameter as it was. Everything else is the framework's. */
class TypedFloatParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    float getValueForText (const juce::String& text) const override;
};
} // namespace quorvane
