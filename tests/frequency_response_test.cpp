/*
 * Checks that the equaliser, once its parameter glides have settled, produces the magnitude
 * response predicted by double-precision biquad designs. For each case the test switches every
 * section on, applies the settings and runs the processor. It then uses the fixture's probe to
 * assert that no section is ramping, all eight are active, and the current coefficients are within
 * 1e-4 of the active packet. Next it feeds sine tones, one per channel, and fits each channel's
 * amplitude over the second half of the output. That level in dB is compared, within 0.05 dB, with
 * the summed dB of every section plus the input and output gains.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

#include <cmath>
#include <complex>
#include <numbers>

using namespace engine_test;

namespace
{

using Complex = std::complex<double>;

// Unnormalised coefficients of H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2); taking
// the ratio makes dividing by a0 unnecessary.
struct Biquad { double b0, b1, b2, a0, a1, a2; };

double magnitude (const Biquad& s, double omega)
{
    // z1 is z^-1 on the unit circle, so omega is in radians per sample: 0 is DC and pi is Nyquist.
    const auto z1 = std::polar (1.0, -omega);
    const auto z2 = z1 * z1;
    return std::abs ((s.b0 + s.b1 * z1 + s.b2 * z2) / (s.a0 + s.a1 * z1 + s.a2 * z2));
}

// The cookbook designs in double precision, from their textbook form.
Biquad highPass (double fs, double f)
{
    // k is the prewarped bilinear-transform frequency and q = 1/sqrt2 gives a Butterworth pair;
    // for f = fs/4, k = 1, so a1 = 0 and a0 = 2 + sqrt2.
    const auto k = std::tan (std::numbers::pi * f / fs), q = 1.0 / std::numbers::sqrt2;
    // The numerator 1, -2, 1 is a double zero at z = 1, so the gain at DC is exactly zero; none of
    // the tested frequencies is 0.
    return { 1, -2, 1, 1 + k / q + k * k, 2 * (k * k - 1), 1 - k / q + k * k };
}

Biquad lowPass (double fs, double f)
{
    const auto k = std::tan (std::numbers::pi * f / fs), q = 1.0 / std::numbers::sqrt2;
    // k^2 times 1, 2, 1 puts the double zero at z = -1, so the response falls to zero at Nyquist
    // instead.
    return { k * k, 2 * k * k, k * k, 1 + k / q + k * k, 2 * (k * k - 1), 1 - k / q + k * k };
}

Biquad shelf (bool low, double fs, double f, double db)
{
    // A is the square root of the linear gain (db / 40), so at 6 dB A is about 1.41 and the shelf
    // plateau reaches A squared, about 2.
    const auto A = std::pow (10.0, db / 40.0), w = 2 * std::numbers::pi * f / fs;
    const auto cs = std::cos (w), alpha = std::sin (w) / (2 * 0.7071), r = 2 * std::sqrt (A) * alpha;
    // One expression serves both shelves: sign = 1 gives the low shelf, and -1 mirrors it into the
    // high shelf.
    const auto sign = low ? 1.0 : -1.0;
    return { A * ((A + 1) - sign * (A - 1) * cs + r), sign * 2 * A * ((A - 1) - sign * (A + 1) * cs),
             A * ((A + 1) - sign * (A - 1) * cs - r), (A + 1) + sign * (A - 1) * cs + r,
             -sign * 2 * ((A - 1) + sign * (A + 1) * cs), (A + 1) + sign * (A - 1) * cs - r };
}

Biquad peak (double fs, double f, double q, double db)
{
    const auto A = std::pow (10.0, db / 40.0), w = 2 * std::numbers::pi * f / fs;
    const auto alpha = std::sin (w) / (2 * q), cs = std::cos (w);
    // At the centre frequency the response equals A squared, the full db; with db = 0, A = 1, so
    // numerator and denominator match and the section is flat.
    return { 1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A };
}

/** The expected gain in dB of the configured equaliser at a frequency, with every section in. */
double expectedDb (QirelEQAudioProcessor& p, double fs, double frequency)
{
    // Reads each value back from the processor's parameter tree, so the expectation uses what the
    // parameters hold.
    const auto v = [&p] (const char* id) { return static_cast<double> (p.parameters.getRawParameterValue (id)->load()); };
    // Section magnitudes multiply, so the order of this list does not change the result; eight
    // sections match the 0xFF active mask.
    const Biquad sections[] = {
        highPass (fs, v ("highPass")), lowPass (fs, v ("lowPass")), shelf (true, fs, v ("lowFreq"), v ("lowGain")),
        peak (fs, v ("lowMidFreq"), v ("lowMidQ"), v ("lowMidGain")), peak (fs, v ("mid1Freq"), v ("mid1Q"), v ("mid1Gain")),
        peak (fs, v ("mid2Freq"), v ("mid2Q"), v ("mid2Gain")), peak (fs, v ("highMidFreq"), v ("highMidQ"), v ("highMidGain")),
        shelf (false, fs, v ("highFreq"), v ("highGain")),
    };

    // Gains in dB add, and summing 20 log10 of each magnitude gives the dB of the cascade's
    // product.
    auto db = v ("inputGain") + v ("outputGain");
    for (const auto& s : sections)
        db += 20.0 * std::log10 (magnitude (s, 2 * std::numbers::pi * frequency / fs));
    return db;
}

/** Amplitude of the component at a known frequency, by a least-squares fit of a sine and a cosine. */
double fittedAmplitude (const std::vector<float>& y, double omega, std::size_t start)
{
    // Accumulates the normal equations for y[n] ≈ a sin(omega n) + b cos(omega n) over n from
    // start to the end.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (auto n = start; n < y.size(); ++n)
    {
        const auto s = std::sin (omega * double (n)), c = std::cos (omega * double (n));
        ss += s * s; cc += c * c; sc += s * c; ys += y[n] * s; yc += y[n] * c;
    }
    // det is zero when the range is empty or when sine and cosine cannot be told apart, e.g. omega
    // a multiple of pi.
    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    // sqrt(a^2 + b^2) is the tone's amplitude whatever its phase.
    return std::hypot (a, b);
}

} // namespace

TEST (FrequencyResponse, SettledEqualiserMatchesTheCookbookDesigns)
{
    struct Case { const char* name; double sampleRate; int channels; std::vector<std::pair<std::string, float>> settings; };
    const std::vector<std::pair<std::string, float>> switches {
        { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 }, { "eqOn", 1 }, { "lowOn", 1 }, { "lowMidOn", 1 },
        { "mid1On", 1 }, { "mid2On", 1 }, { "highMidOn", 1 }, { "highOn", 1 }
    };
    const Case cases[] = {
        { "stereo at 48 kHz", 48000.0, 2,
          { { "highPass", 40 }, { "lowPass", 15000 }, { "lowFreq", 120 }, { "lowGain", 6 }, { "lowMidFreq", 400 },
            { "lowMidGain", -4 }, { "lowMidQ", 1.2f }, { "mid1Freq", 1000 }, { "mid1Gain", 3 }, { "mid1Q", 2 },
            { "mid2Freq", 2500 }, { "mid2Gain", -6 }, { "mid2Q", 0.7f }, { "highMidFreq", 6000 }, { "highMidGain", 5 },
            { "highMidQ", 3 }, { "highFreq", 10000 }, { "highGain", -3 }, { "inputGain", 2 }, { "outputGain", -1.5f } } },
        { "mono at 44.1 kHz", 44100.0, 1,
          { { "highPass", 150 }, { "lowPass", 6000 }, { "lowFreq", 300 }, { "lowGain", -9 }, { "lowMidFreq", 700 },
            { "lowMidGain", 12 }, { "lowMidQ", 6 }, { "mid1Freq", 1300 }, { "mid1Gain", -10 }, { "mid1Q", 0.5f },
            { "mid2Freq", 2200 }, { "mid2Gain", 8 }, { "mid2Q", 4 }, { "highMidFreq", 3500 }, { "highMidGain", -7 },
            { "highMidQ", 1.5f }, { "highFreq", 4500 }, { "highGain", 9 }, { "inputGain", -6 }, { "outputGain", 4 } } },
    };
    const double frequencies[] = { 60, 100, 160, 250, 400, 550, 700, 1000, 1300, 1600, 2200, 2500, 3500,
                                   4500, 6000, 8000, 10000, 13000, 16000, 19000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor fixture (c.sampleRate);
        auto& p = fixture.processor;
        // Switches go first, then the case's settings, so every section is enabled when the values
        // land.
        set (p, switches);
        set (p, c.settings);
        run (p, static_cast<int> (c.sampleRate), c.channels);
        // Boosts leave some coefficients parked a few 1e-5 short of their targets (a glide step
        // below half an ulp changes nothing), so "settled" means close, not equal.
        const auto probe = fixture.probe();
        ASSERT_EQ (probe.rampingSections(), 0u);
        // One bit per section, all eight set.
        ASSERT_EQ (probe.activeSections(), 0xFFu);
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 5; ++k)
                ASSERT_NEAR (probe.currentCoefficients (i)[k], probe.activePacket().sections[i][k], 1e-4f) << i << " " << k;

        // One tone per channel at a time; the first half of each run lets the transients die away.
        const auto length = static_cast<std::size_t> (c.sampleRate);
        // Steps by the channel count, so stereo runs 10 passes with two different tones and mono
        // runs 20; 20 is even, so i + ch stays in range.
        for (std::size_t i = 0; i < std::size (frequencies); i += static_cast<std::size_t> (c.channels))
        {
            std::vector<std::vector<float>> outputs ((size_t) c.channels);
            // 512-sample blocks with a shorter tail: 48000 leaves 384 after 93 full blocks, and
            // 44100 leaves 68 after 86.
            for (std::size_t done = 0; done < length; done += 512)
            {
                const auto block = static_cast<int> (std::min<std::size_t> (512, length - done));
                juce::AudioBuffer<float> buffer (c.channels, block);
                // The phase uses the absolute sample index done + n, so each tone of amplitude 0.1
                // runs on unbroken across blocks.
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int n = 0; n < block; ++n)
                        buffer.setSample (ch, n, static_cast<float> (0.1 * std::sin (2 * std::numbers::pi * frequencies[i + (size_t) ch]
                                                                                      * double (done + (size_t) n) / c.sampleRate)));
                process (p, buffer);
                for (int ch = 0; ch < c.channels; ++ch)
                    outputs[(size_t) ch].insert (outputs[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
            }

            for (int ch = 0; ch < c.channels; ++ch)
            {
                const auto f = frequencies[i + (size_t) ch];
                // Fitting from length / 2 uses the same absolute indices as the input, and
                // dividing by 0.1 turns the amplitude into gain.
                const auto measured = 20.0 * std::log10 (fittedAmplitude (outputs[(size_t) ch], 2 * std::numbers::pi * f / c.sampleRate, length / 2) / 0.1);
                EXPECT_NEAR (measured, expectedDb (p, c.sampleRate, f), 0.05) << f << " Hz";
            }
        }
    }
}
