/*
 * Designs one biquad section into a five-float array without heap use: rawDesign picks the
 * framework's array design, normalised divides by a0, and stabiliseSection redoes the result in
 * double only if rounding left a pole unstable.
 */
#include "plugin/SectionArrays.h"

namespace quorvane
{

namespace
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

    std::array<float, 6> rawDesign (SectionDesign design, double fs, float f, float q, float gain) noexcept
    {
        switch (design)
        {
            case SectionDesign::highPass:  return Designs::makeHighPass (fs, f);
            case SectionDesign::lowPass:   return Designs::makeLowPass (fs, f);
            case SectionDesign::lowShelf:  return Designs::makeLowShelf (fs, f, shelfQ, gain);
            case SectionDesign::peak:      return Designs::makePeakFilter (fs, f, q, gain);
            case SectionDesign::highShelf: return Designs::makeHighShelf (fs, f, shelfQ, gain);
        }

        // Reached only for a value outside the five named designs.
        return Designs::makeAllPass (fs, f);
    }

    /** The framework's normalisation: multiplication by 1 / a0, or by 0 when a0 is (nearly) zero. */
    SectionCoefficients normalised (const std::array<float, 6>& raw) noexcept
    {
        const auto a0 = raw[3];
        // With a0 = 2, r = 0.5; an a0 near zero gives an all-zero section.
        const auto r = juce::approximatelyEqual (a0, 0.0f) ? 0.0f : 1.0f / a0;
        return { raw[0] * r, raw[1] * r, raw[2] * r, raw[4] * r, raw[5] * r };
    }
}

SectionCoefficients designSection (SectionDesign design, double sampleRate, float frequency, float q, float gain) noexcept
{
    const auto fs = sampleRate >= 1.0 ? sampleRate : 1.0; // NaN falls back to 1 Hz as well
    // At 48 kHz a 30 kHz request is designed at 0.45 × 48000 = 21600 Hz; stabiliseSection takes
    // the unlimited frequency and limits it itself.
    auto coefficients = normalised (rawDesign (design, fs, designFrequency (fs, frequency), q, gain));
    stabiliseSection (design, fs, frequency, q, gain, coefficients.data());
    return coefficients;
}

} // namespace quorvane
