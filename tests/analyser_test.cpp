// The display's spectrum analyser: the processor's analyser ring in, 256 band levels out.
#include <gtest/gtest.h>

#include "DisplayProbe.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace display_test;
using Probe = QirelEQDisplayProbe;

namespace
{

constexpr int ringSize = QirelEQAudioProcessor::analyserSize;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** A display whose processor's ring and rate the test controls. */
struct SpectrumFixture : DisplayFixture
{
    explicit SpectrumFixture (double sampleRate = 44100.0)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
    }

    /** Fills the ring slot by slot, oldest sample at the write position. */
    void fillRing (const std::function<float (int age)>& sampleAt, std::uint64_t writePosition = 0)
    {
        for (int n = 0; n < ringSize; ++n)
            processor.analyserFifo[static_cast<size_t> ((writePosition + static_cast<std::uint64_t> (n)) % ringSize)].store (sampleAt (n));
        processor.analyserWritePosition.store (writePosition);
    }

    void update (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            display.updateSpectrum();
    }

    Probe::Levels& levels() { return Probe::spectrum (display); }
};

std::function<float (int)> sine (float hertz, float sampleRate, float amplitude)
{
    return [=] (int n) { return amplitude * std::sin (twoPi * hertz * static_cast<float> (n) / sampleRate); };
}

std::function<float (int)> noise (std::uint32_t seed)
{
    auto samples = std::make_shared<std::vector<float>> (ringSize);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    for (auto& s : *samples)
        s = sample (random);
    return [samples] (int n) { return (*samples)[static_cast<size_t> (n)]; };
}

/** The band whose frequency, 20 x 1100^(i / 255) Hz, lies nearest. */
int bandOf (float hertz)
{
    return juce::roundToInt (255.0 * std::log (hertz / 20.0) / std::log (1100.0));
}

bool allEqual (const Probe::Levels& levels, float value)
{
    return std::all_of (levels.begin(), levels.end(), [value] (float v) { return v == value; });
}

} // namespace

TEST (SpectrumAnalyser, SilenceRisesTowardsMinus88FromMinus100)
{
    SpectrumFixture f;
    f.fillRing ([] (int) { return 0.0f; });

    f.update();
    for (const auto level : f.levels())
        ASSERT_NEAR (level, -96.4f, 1e-4f);

    f.update (100);
    for (const auto level : f.levels())
        ASSERT_NEAR (level, -88.0f, 1e-3f);
}

TEST (SpectrumAnalyser, DecayPathFallsToExactlyMinus100AndLeavesTheRingAlone)
{
    struct Case { float start; int updatesToSilence; };
    const Case cases[] = { { 0.0f, 31 }, { -12.0f, 31 }, { -88.0f, 22 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        SpectrumFixture f;
        f.fillRing (noise (3));
        f.update(); // leaves a transformed frame in the work buffer
        const auto workBuffer = Probe::fftData (f.display);

        f.processor.dspTelemetryActive.store (true);
        f.levels().fill (c.start);
        f.update (c.updatesToSilence - 1);
        EXPECT_TRUE (std::none_of (f.levels().begin(), f.levels().end(), [] (float v) { return v == -100.0f; }));
        f.update();
        EXPECT_TRUE (allEqual (f.levels(), -100.0f));
        EXPECT_EQ (Probe::fftData (f.display), workBuffer);
    }
}

TEST (SpectrumAnalyser, RiseIsFastAndFallSlow)
{
    // Covers 90 % of a step up in 7 updates and of a step down in 32.
    struct Case { const char* name; float start; int updatesBelowNinetyPercent; };
    const Case cases[] = { { "rise from -100", -100.0f, 6 }, { "fall from 0", 0.0f, 31 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectrumFixture f;
        f.fillRing ([] (int) { return 0.0f; }); // every band reads -88
        f.levels().fill (c.start);
        const auto covered = [&] { return (f.levels()[50] - c.start) / (-88.0f - c.start); };

        f.update (c.updatesBelowNinetyPercent);
        EXPECT_LT (covered(), 0.9f);
        f.update();
        EXPECT_GE (covered(), 0.9f);
    }
}

TEST (SpectrumAnalyser, EdgeBandTapsAt44100)
{
    constexpr float scale = 2048.0f; // a bin magnitude of 2048 reads as 1
    const auto levelOf = [] (double power) { return static_cast<float> (10.0 * std::log10 (power) + 12.0); };

    // Band 0 (20 Hz): bins 1 (clamped from 0, weight 0.5), 1 (weight 1) and 2 (weight 0.5). The
    // DC bin never counts.
    std::vector<float> bins (2 * ringSize, 0.0f);
    bins[0] = 100.0f * scale;
    bins[1] = 1.0f * scale;
    bins[2] = 2.0f * scale;
    EXPECT_NEAR (Probe::bandLevels (bins, 44100.0f)[0], levelOf ((0.5 + 1.0 + 4.0 * 0.5) / 2.0), 1e-4f);

    // Band 255 (22 kHz): centre bin 1022, half-width 10; taps above 1023 read bin 1023 again, and
    // the mirrored half never counts.
    std::fill (bins.begin(), bins.end(), 0.0f);
    bins[1023] = 1.0f * scale;
    std::fill (bins.begin() + 1024, bins.begin() + ringSize, 100.0f * scale);
    double upperWeights = 0.0, allWeights = 0.0;
    for (int k = -10; k <= 10; ++k)
    {
        const auto w = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * std::abs (k) / 11.0);
        allWeights += w;
        upperWeights += k > 0 ? w : 0.0;
    }
    EXPECT_NEAR (Probe::bandLevels (bins, 44100.0f)[255], levelOf (upperWeights / allWeights), 1e-4f);

    // The lowest tap of band 255 is bin 1012, at the outermost weight.
    std::fill (bins.begin(), bins.end(), 0.0f);
    bins[1012] = 1.0f * scale;
    const auto outerWeight = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * 10.0 / 11.0);
    EXPECT_NEAR (Probe::bandLevels (bins, 44100.0f)[255], levelOf (outerWeight / allWeights), 1e-4f);
    bins[1011] = 1.0f * scale;
    EXPECT_NEAR (Probe::bandLevels (bins, 44100.0f)[255], levelOf (outerWeight / allWeights), 1e-4f);
}

TEST (SpectrumAnalyser, BandsWithoutPowerReadMinus88)
{
    std::vector<float> bins (2 * ringSize, 0.0f);
    EXPECT_TRUE (allEqual (Probe::bandLevels (bins, 44100.0f), -88.0f));

    std::fill (bins.begin(), bins.end(), 1e-30f); // far below -100 dB
    EXPECT_TRUE (allEqual (Probe::bandLevels (bins, 44100.0f), -88.0f));
}

TEST (SpectrumAnalyser, LowBandsShareOneBinAt96k)
{
    std::vector<float> bins (2 * ringSize);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> magnitude (0.0f, 500.0f);
    for (auto& b : bins)
        b = magnitude (random);

    // Below about 70 Hz (bands 0 to 45) every band's centre bin is 1.
    const auto raw = Probe::bandLevels (bins, 96000.0f);
    for (int band = 1; band <= 45; ++band)
        EXPECT_EQ (raw[static_cast<size_t> (band)], raw[0]) << band;
    EXPECT_NE (raw[46], raw[0]);

    // And so through a whole update, where smoothing only mixes equal neighbours.
    SpectrumFixture f (96000.0);
    f.fillRing (noise (9));
    f.update();
    for (int band = 1; band <= 43; ++band)
        EXPECT_EQ (f.levels()[static_cast<size_t> (band)], f.levels()[0]) << band;
}

TEST (SpectrumAnalyser, RatesBelow44100AreAnalysedAs44100)
{
    const auto analysed = [] (double rate)
    {
        SpectrumFixture f (rate);
        f.fillRing (noise (11));
        f.update (3);
        return f.levels();
    };

    const auto at44100 = analysed (44100.0);
    EXPECT_EQ (analysed (32000.0), at44100);
    EXPECT_EQ (analysed (0.0), at44100);
    EXPECT_NE (analysed (48000.0), at44100);
}

TEST (SpectrumAnalyser, SinePeakLandsInItsBand)
{
    struct Case { float hertz; double rate; };
    const Case cases[] = { { 1000.0f, 48000.0 }, { 150.0f, 44100.0 }, { 8000.0f, 96000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hertz);
        SpectrumFixture f (c.rate);
        f.fillRing (sine (c.hertz, static_cast<float> (c.rate), 0.5f));
        f.update (40);

        const auto peak = std::max_element (f.levels().begin(), f.levels().end());
        EXPECT_NEAR (static_cast<int> (peak - f.levels().begin()), bandOf (c.hertz), 1);
        // A sine of amplitude 0.5 has a bin magnitude of 0.25 after the window, -12 dB + 12, which
        // the neighbourhood and the smoothing spread over the bands around it.
        EXPECT_LE (*peak, 0.5f);
        EXPECT_GT (*peak, -20.0f);
        EXPECT_LT (f.levels()[static_cast<size_t> (bandOf (c.hertz / 4))], *peak - 40.0f);
    }
}

TEST (SpectrumAnalyser, FrameStartsAtTheWritePosition)
{
    // A burst that the ring holds in the middle of the frame, seen from two write positions: from
    // the right one it sits under the window's peak, from the other at the window's edges.
    const auto burst = [] (int age)
    {
        const auto offset = static_cast<float> (age - ringSize / 2);
        const auto envelope = std::abs (offset) < 200.0f ? 0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * offset / 200.0f) : 0.0f;
        return envelope * std::sin (twoPi * 2000.0f * static_cast<float> (age) / 44100.0f);
    };

    const auto levelAt2k = [&] (std::uint64_t writePosition, std::uint64_t readFrom)
    {
        SpectrumFixture f;
        f.fillRing (burst, writePosition);
        f.processor.analyserWritePosition.store (readFrom);
        f.update (30);
        return f.levels()[static_cast<size_t> (bandOf (2000.0f))];
    };

    const auto centred = levelAt2k (1500, 1500);
    const auto atTheEdges = levelAt2k (1500, (1500 + ringSize / 2) % ringSize);
    EXPECT_GT (centred, atTheEdges + 20.0f);
}

TEST (SpectrumAnalyser, SmoothingLeavesTheTwoOuterBandsEachSideRaw)
{
    Probe::Levels raw {};
    raw[0] = 16.0f;
    raw[100] = 16.0f;
    raw[255] = 16.0f;
    const auto s = Probe::smoothed (raw);

    const std::pair<int, float> expected[] = {
        { 0, 16 }, { 1, 0 }, { 2, 1 }, { 3, 0 },
        { 97, 0 }, { 98, 1 }, { 99, 4 }, { 100, 6 }, { 101, 4 }, { 102, 1 }, { 103, 0 },
        { 252, 0 }, { 253, 1 }, { 254, 0 }, { 255, 16 },
    };
    for (const auto& [band, level] : expected)
        EXPECT_EQ (s[static_cast<size_t> (band)], level) << band;
}

TEST (SpectrumAnalyser, TimerTickUpdatesOnce)
{
    SpectrumFixture f;
    f.fillRing ([] (int) { return 0.0f; });
    Probe::tick (f.display);
    EXPECT_NEAR (f.levels()[7], -96.4f, 1e-4f);
}

TEST (SpectrumAnalyser, NaNAndOverflowingFramesLeaveTheLevelsFinite)
{
    struct Case { const char* name; float sample; };
    const Case cases[] = { { "NaN", std::numeric_limits<float>::quiet_NaN() }, { "infinity", std::numeric_limits<float>::infinity() },
                           { "finite but overflowing", 1e30f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectrumFixture f;
        f.fillRing ([] (int) { return 0.0f; });
        f.update (5);

        f.fillRing ([&] (int n) { return n % 2 == 0 ? c.sample : -c.sample; });
        f.update (3);
        EXPECT_TRUE (std::all_of (f.levels().begin(), f.levels().end(), [] (float v) { return std::isfinite (v); }));

        // And an ordinary frame afterwards is followed as usual.
        f.fillRing (sine (1000.0f, 44100.0f, 0.5f));
        f.update (20);
        EXPECT_GT (f.levels()[static_cast<size_t> (bandOf (1000.0f))], -20.0f);
        EXPECT_NO_FATAL_FAILURE (f.render());
    }
}
