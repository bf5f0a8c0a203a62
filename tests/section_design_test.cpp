/*
 * Checks the biquad section designs from makeSectionCoefficients in three ways. Every corner
 * design at every listed rate must sit inside the second-order stability triangle and let a DC
 * step die out in single precision. A 20 Hz low cut at 384 kHz must block DC. The high-pass,
 * low-shelf and peak designs at common rates must match JUCE's own coefficient factories bit for
 * bit. The raw coefficients are read as b0, b1, b2, a1, a2 with a0 taken as one, which is the
 * order the local filter loops use.
 */
#include <gtest/gtest.h>

#include "plugin/SectionDesigns.h"

#include <cmath>
#include <cstring>
#include <string>

using quorvane::SectionDesign;

namespace
{
// Rates run from 8 kHz to 384 kHz, so some corners sit above Nyquist at the low rates: 22 kHz is
// well past the 4 kHz Nyquist of an 8 kHz rate.
constexpr double sampleRates[] { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                                 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

// One design to test: a label for the trace, the design kind, the corner frequency in hertz, Q,
// and the gain in decibels; the cut corners give 0 for both Q and gain.
struct Corner { const char* name; SectionDesign design; float frequency, q, gainDb; };

/** The range ends of the cut filters and shelves, and the narrowest, lowest peak. */
const Corner corners[] {
    { "low cut 20 Hz", SectionDesign::highPass, 20.0f, 0.0f, 0.0f },
    { "low cut 500 Hz", SectionDesign::highPass, 500.0f, 0.0f, 0.0f },
    { "high cut 2 kHz", SectionDesign::lowPass, 2000.0f, 0.0f, 0.0f },
    { "high cut 22 kHz", SectionDesign::lowPass, 22000.0f, 0.0f, 0.0f },
    { "low shelf 20 Hz +15", SectionDesign::lowShelf, 20.0f, 0.0f, 15.0f },
    { "low shelf 20 Hz -15", SectionDesign::lowShelf, 20.0f, 0.0f, -15.0f },
    { "low shelf 2 kHz +15", SectionDesign::lowShelf, 2000.0f, 0.0f, 15.0f },
    { "low shelf 2 kHz -15", SectionDesign::lowShelf, 2000.0f, 0.0f, -15.0f },
    { "high shelf 2 kHz +15", SectionDesign::highShelf, 2000.0f, 0.0f, 15.0f },
    { "high shelf 2 kHz -15", SectionDesign::highShelf, 2000.0f, 0.0f, -15.0f },
    { "high shelf 22 kHz +15", SectionDesign::highShelf, 22000.0f, 0.0f, 15.0f },
    { "high shelf 22 kHz -15", SectionDesign::highShelf, 22000.0f, 0.0f, -15.0f },
    { "peak 100 Hz Q 12 +15", SectionDesign::peak, 100.0f, 12.0f, 15.0f },
    { "peak 100 Hz Q 12 -15", SectionDesign::peak, 100.0f, 12.0f, -15.0f },
};

/** Feeds DC for a second, then silence for two; returns the largest output over the last
    half second. The loop is the engine's single-precision transposed direct form II. */
float tailAfterDc (const float* c, double sampleRate)
{
    // The two state variables of the transposed form start at rest; tail keeps the largest output
    // magnitude seen in the final half second.
    float s0 = 0.0f, s1 = 0.0f, tail = 0.0f;
    // At 48 kHz, for example, on is 48,000 samples of DC and total is 144,000, so the tail window
    // starts at 120,000 and covers the last 24,000 samples, 1.5 s after the input stops.
    const auto on = static_cast<int> (sampleRate), total = 3 * on, tailStart = total - on / 2;

    for (int n = 0; n < total; ++n)
    {
        // A unit step for the first second, then zeros.
        const auto x = n < on ? 1.0f : 0.0f;
        // The order matters: y uses the old s0, and s0 uses the old s1 before s1 is overwritten.
        const auto y = c[0] * x + s0;
        s0 = (c[1] * x - c[3] * y) + s1;
        s1 = c[2] * x - c[4] * y;
        // Non-finite outputs count as infinity, so a NaN or an overflow fails the bound; std::max
        // would otherwise keep tail when compared with NaN.
        if (n >= tailStart)
            tail = std::max (tail, std::isfinite (y) ? std::abs (y) : INFINITY);
    }

    return tail;
}
} // namespace

TEST (SectionDesigns, EverySectionDecaysToSilenceAtEveryRate)
{
    for (const auto& corner : corners)
    {
        for (const auto rate : sampleRates)
        {
            SCOPED_TRACE (std::string (corner.name) + " at " + std::to_string (int (rate)) + " Hz");
            // The gain argument takes a linear gain, so the corner's decibels are converted first.
            const auto coefficients = quorvane::makeSectionCoefficients (corner.design, rate, corner.frequency, corner.q,
                                                                         quorvane::decibelsToGain (corner.gainDb));
            const auto* c = coefficients->getRawCoefficients();
            // Widened to double so the stability sums below are not rounded in float.
            const double a1 = c[3], a2 = c[4];
            // Together these three checks form the stability triangle: adding the last two gives 2
            // + 2·a2 > 0, so a2 > -1, and with a2 < 1 both poles lie inside the unit circle.
            EXPECT_LT (a2, 1.0);
            EXPECT_GT (1.0 + a1 + a2, 0.0);
            EXPECT_GT (1.0 - a1 + a2, 0.0);
            // Stability alone still allows a slow decay, so this also bounds what is left after
            // 1.5 s of silence.
            EXPECT_LT (tailAfterDc (c, rate), 1.0e-4f);
        }
    }
}

TEST (SectionDesigns, LowCutAt384kHzBlocksDcInsteadOfHalvingIt)
{
    // Gain 1, that is 0 dB, and Q 0, as for the cut corners above.
    const auto coefficients = quorvane::makeSectionCoefficients (SectionDesign::highPass, 384000.0, 20.0f, 0.0f, 1.0f);
    const auto* c = coefficients->getRawCoefficients();

    float s0 = 0.0f, s1 = 0.0f, y = 0.0f;
    // A full second of constant input 1 at 384 kHz, so x is folded into the coefficients in the
    // loop below.
    for (int n = 0; n < 384000; ++n)
    {
        y = c[0] + s0;
        s0 = (c[1] - c[3] * y) + s1;
        s1 = c[2] - c[4] * y;
    }
    // Under constant input a settled section outputs (b0 + b1 + b2) / (1 + a1 + a2), which is zero
    // for a high-pass; the float run must get within 1e-4 of it.
    EXPECT_LT (std::abs (y), 1.0e-4f);
}

TEST (SectionDesigns, StableDesignsKeepJucesSinglePrecisionBytes)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto frequency : { 20.0f, 100.0f, 1000.0f, 12000.0f })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (frequency));
            // +6 dB as a linear gain, shared by the shelf and the peak.
            const auto gain = quorvane::decibelsToGain (6.0f);
            // Each pair is ours, then JUCE's, for the same settings; ours takes Q 0 for the shelf,
            // while JUCE's is given quorvane::shelfQ.
            const std::pair<Coefficients::Ptr, Coefficients::Ptr> pairs[] {
                { quorvane::makeSectionCoefficients (SectionDesign::highPass, rate, frequency, 0.0f, 1.0f),
                  Coefficients::makeHighPass (rate, frequency) },
                { quorvane::makeSectionCoefficients (SectionDesign::lowShelf, rate, frequency, 0.0f, gain),
                  Coefficients::makeLowShelf (rate, frequency, quorvane::shelfQ, gain) },
                { quorvane::makeSectionCoefficients (SectionDesign::peak, rate, frequency, 2.0f, gain),
                  Coefficients::makePeakFilter (rate, frequency, 2.0f, gain) },
            };

            // memcmp over the five floats demands identical bit patterns, not merely close values.
            for (const auto& [ours, juces] : pairs)
                EXPECT_EQ (std::memcmp (ours->getRawCoefficients(), juces->getRawCoefficients(), 5 * sizeof (float)), 0);
        }
    }
}
