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

namespace
{
    template <typename Value>
    typename juce::dsp::IIR::Coefficients<Value>::Ptr design (SectionDesign design, double fs, Value f, Value q, Value gain)
    {
        using Coefficients = juce::dsp::IIR::Coefficients<Value>;

        switch (design)
        {
            case SectionDesign::highPass:  return Coefficients::makeHighPass (fs, f);
            case SectionDesign::lowPass:   return Coefficients::makeLowPass (fs, f);
            case SectionDesign::lowShelf:  return Coefficients::makeLowShelf (fs, f, Value (shelfQ), gain);
            case SectionDesign::peak:      return Coefficients::makePeakFilter (fs, f, q, gain);
            case SectionDesign::highShelf: return Coefficients::makeHighShelf (fs, f, Value (shelfQ), gain);
        }

        return Coefficients::makeAllPass (fs, f);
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

juce::dsp::IIR::Coefficients<float>::Ptr makeSectionCoefficients (SectionDesign sectionDesign, double sampleRate,
                                                                  float frequency, float q, float gain)
{
    const auto fs = usableSampleRate (sampleRate);
    const auto f = std::min (designFrequencyLimit (fs), frequency);
    auto coefficients = design<float> (sectionDesign, fs, f, q, gain);

    // With poles very close to z = 1 (a low corner at a high rate), single-precision arithmetic
    // can put a pole on or outside the unit circle; only such designs are redone in double.
    if (hasStablePoles (coefficients->getRawCoefficients()))
        return coefficients;

    const auto precise = design<double> (sectionDesign, fs, double (f), double (q), double (gain));
    roundKeepingEdgeSums (precise->getRawCoefficients(), coefficients->getRawCoefficients());
    return coefficients;
}

} // namespace quorvane
