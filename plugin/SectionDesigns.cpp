#include "plugin/SectionDesigns.h"

#include <array>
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

namespace
{
    juce::dsp::IIR::Coefficients<float>::Ptr frameworkDesign (SectionDesign design, double fs, float f, float q, float gain)
    {
        using Coefficients = juce::dsp::IIR::Coefficients<float>;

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

    /** The double-precision design, normalised as the framework normalises (times 1 / a0). */
    std::array<double, 5> preciseDesign (SectionDesign design, double fs, double f, double q, double gain) noexcept
    {
        using Designs = juce::dsp::IIR::ArrayCoefficients<double>;

        const auto raw = [&]
        {
            switch (design)
            {
                case SectionDesign::highPass:  return Designs::makeHighPass (fs, f);
                case SectionDesign::lowPass:   return Designs::makeLowPass (fs, f);
                case SectionDesign::lowShelf:  return Designs::makeLowShelf (fs, f, double (shelfQ), gain);
                case SectionDesign::peak:      return Designs::makePeakFilter (fs, f, q, gain);
                case SectionDesign::highShelf: return Designs::makeHighShelf (fs, f, double (shelfQ), gain);
            }
            return Designs::makeAllPass (fs, f);
        }();

        const auto r = juce::approximatelyEqual (raw[3], 0.0) ? 0.0 : 1.0 / raw[3];
        return { raw[0] * r, raw[1] * r, raw[2] * r, raw[4] * r, raw[5] * r };
    }

    /** Both poles strictly inside the unit circle, judged exactly on the stored values
        (float sums are exact in double). */
    bool hasStablePoles (const float* c) noexcept
    {
        const double a1 = c[3], a2 = c[4];
        return a2 < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0;
    }

    /** Rounds a double-precision design to single precision so that the sums that fix the gain and
        the pole distance at the edge nearest the poles (z = 1 or z = -1) stay as designed: b0, b1
        and a1 are rounded, b2 and a2 absorb their rounding errors. */
    void roundKeepingEdgeSums (const double* d, float* c) noexcept
    {
        const double sign = d[3] < 0.0 ? 1.0 : -1.0;   // poles near z = 1 when a1 < 0
        c[0] = static_cast<float> (d[0]);
        c[1] = static_cast<float> (d[1]);
        c[3] = static_cast<float> (d[3]);
        c[2] = static_cast<float> (d[2] + (d[0] - c[0]) + (d[1] - c[1]) * sign);
        c[4] = static_cast<float> (d[4] + (d[3] - c[3]) * sign);

        // Raising a2 moves both edge sums away from zero.
        while (! hasStablePoles (c) && c[4] < 1.0f)
            c[4] = std::nextafter (c[4], 1.0f);
    }
}

float designFrequency (double sampleRate, float frequency) noexcept
{
    return std::min (designFrequencyLimit (sampleRate), frequency);
}

void stabiliseSection (SectionDesign design, double sampleRate, float frequency, float q, float gain,
                       float* coefficients) noexcept
{
    // With poles very close to z = 1 (a low corner at a high rate), single-precision arithmetic
    // can put a pole on or outside the unit circle; only such designs are redone in double.
    if (hasStablePoles (coefficients))
        return;

    const auto fs = usableSampleRate (sampleRate);
    const auto precise = preciseDesign (design, fs, double (designFrequency (fs, frequency)), double (q), double (gain));
    roundKeepingEdgeSums (precise.data(), coefficients);
}

juce::dsp::IIR::Coefficients<float>::Ptr makeSectionCoefficients (SectionDesign sectionDesign, double sampleRate,
                                                                  float frequency, float q, float gain)
{
    const auto fs = usableSampleRate (sampleRate);
    auto coefficients = frameworkDesign (sectionDesign, fs, designFrequency (fs, frequency), q, gain);
    stabiliseSection (sectionDesign, fs, frequency, q, gain, coefficients->getRawCoefficients());
    return coefficients;
}

} // namespace quorvane
