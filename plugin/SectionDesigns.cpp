#include "plugin/SectionDesigns.h"

#include <cmath>

namespace quorvane
{

namespace
{
    double usableSampleRate (double sampleRate) noexcept
    {
        // NaN compares false, so it falls back to 1 Hz as well.
        return sampleRate >= 1.0 ? sampleRate : 1.0;
    }
}

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::max (20.0f * std::log10 (gain), -100.0f) : -100.0f;
}

float designFrequencyLimit (double sampleRate) noexcept
{
    return static_cast<float> (0.45 * usableSampleRate (sampleRate));
}

juce::dsp::IIR::Coefficients<float>::Ptr makeSectionCoefficients (SectionDesign design, double sampleRate,
                                                                  float frequency, float q, float gain)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    const auto fs = usableSampleRate (sampleRate);
    const auto f = std::min (designFrequencyLimit (fs), frequency);

    switch (design)
    {
        case SectionDesign::highPass:  return Coefficients::makeHighPass (fs, f);
        case SectionDesign::lowPass:   return Coefficients::makeLowPass (fs, f);
        case SectionDesign::lowShelf:  return Coefficients::makeLowShelf (fs, f, shelfQ, gain);
        case SectionDesign::peak:      return Coefficients::makePeakFilter (fs, f, q, gain);
        case SectionDesign::highShelf: return Coefficients::makeHighShelf (fs, f, shelfQ, gain);
    }

    return Coefficients::makeAllPass (fs, f);
}

} // namespace quorvane
