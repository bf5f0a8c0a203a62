/*
 * Checks the coefficient packet filled from the processor against filter designs recomputed here
 * in single precision and compared bit for bit, together with its header bytes, zeroed reserved
 * ranges, FNV-1a checksum over the first 368 bytes, switch words and sample-rate handling. The
 * helpers read the packet as raw bytes, little-endian words and five-float sections.
 * expectedSections reads the parameter values the processor holds and builds the eight sections in
 * packet order, clamping each frequency at 0.45 of the sample rate first. busySettings moves every
 * parameter off its default, so each section and switch has something to show.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "plugin/SectionDesigns.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace engine_test;

namespace
{

using Section = std::array<float, 5>;

/** Standard 32-bit FNV-1a, written out here so the library's version is checked against it. */
std::uint32_t fnv1a (const unsigned char* bytes, std::size_t count)
{
    // Each byte is XORed in before the multiply, the order that makes this 1a; unsigned overflow
    // wraps, so the arithmetic is modulo 2^32.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < count; ++i)
    {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

const unsigned char* bytesOf (const CoefficientPacket& packet)
{
    // Reading an object through unsigned char pointers is allowed for any type, so the bytes are
    // seen exactly as stored.
    return reinterpret_cast<const unsigned char*> (&packet);
}

std::uint32_t littleEndianWordAt (const CoefficientPacket& packet, std::size_t offset)
{
    const auto* b = bytesOf (packet) + offset;
    // Builds the word from explicit byte positions, so the stored checksum is read as
    // little-endian whatever the host's byte order.
    return std::uint32_t (b[0]) | (std::uint32_t (b[1]) << 8) | (std::uint32_t (b[2]) << 16) | (std::uint32_t (b[3]) << 24);
}

Section sectionOf (const CoefficientPacket& packet, int i)
{
    Section s;
    // Copies sizeof (Section), five floats, from section i, so the comparison covers exactly those
    // bytes.
    std::memcpy (s.data(), packet.sections[i], sizeof (s));
    return s;
}

//==============================================================================
// The section designs in single precision, written from the formulas rather than taken from
// the framework, so the packet is checked against the intended arithmetic bit for bit.
constexpr float pi = 3.14159274f;
// Float roundings written as literals, so every design below uses the same single-precision
// constants.
constexpr float twoPi = 6.28318548f;
constexpr float sqrtTwo = 1.41421354f;
constexpr float shelfQ = 0.7071f;

Section normalised (float b0, float b1, float b2, float a0, float a1, float a2)
{
    // Multiplies by one reciprocal instead of dividing each term, which changes the last bit; an
    // a0 no bigger than the smallest normal float gives an all-zero section instead of infinities.
    // a0 is dropped, since after scaling it is 1.
    const float r = std::abs (a0) <= 1.17549435e-38f ? 0.0f : 1.0f / a0;
    return { b0 * r, b1 * r, b2 * r, a1 * r, a2 * r };
}

// Gains of -100 dB or lower become silence; otherwise, for example, 6 dB gives 10^0.3, about
// 1.995.
float decibels (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

Section highPass (float fs, float f)
{
    // Prewarped k = tan(pi f / fs) with a sqrt(2) damping term; at fs 48000 and f 12000, k is 1
    // and c is 1/(2 + sqrt 2).
    const float k = std::tan (pi * f / fs);
    const float c = 1.0f / (1.0f + sqrtTwo * k + k * k);
    return normalised (c, -2.0f * c, c, 1.0f, 2.0f * c * (k * k - 1.0f), c * (1.0f - sqrtTwo * k + k * k));
}

Section lowPass (float fs, float f)
{
    // Uses n = 1/tan instead of k, so the low-pass has the same shape mirrored; the b1 term is +2c
    // where the high-pass has -2c.
    const float n = 1.0f / std::tan (pi * f / fs);
    const float c = 1.0f / (1.0f + sqrtTwo * n + n * n);
    return normalised (c, 2.0f * c, c, 1.0f, 2.0f * c * (1.0f - n * n), c * (1.0f - sqrtTwo * n + n * n));
}

struct Terms { float A, s, cs; };

Terms terms (float fs, float f, float gain)
{
    // The frequency is floored at 2 Hz and the gain at 1e-15, so sin, cos and a later division by
    // A stay finite even for the zero gain that decibels returns at -100 dB.
    const float w = twoPi * std::max (f, 2.0f) / fs;
    return { std::sqrt (std::max (gain, 1e-15f)), std::sin (w), std::cos (w) };
}

Section lowShelf (float fs, float f, float gain)
{
    const auto [A, s, cs] = terms (fs, f, gain);
    // beta scales sin(w) by sqrt(A) over shelfQ; the high shelf below uses the same terms with the
    // cos signs flipped.
    const float beta = s * std::sqrt (A) / shelfQ;
    return normalised (A * ((A + 1) - (A - 1) * cs + beta), 2 * A * ((A - 1) - (A + 1) * cs),
                       A * ((A + 1) - (A - 1) * cs - beta), (A + 1) + (A - 1) * cs + beta,
                       -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - beta);
}

Section highShelf (float fs, float f, float gain)
{
    const auto [A, s, cs] = terms (fs, f, gain);
    const float beta = s * std::sqrt (A) / shelfQ;
    return normalised (A * ((A + 1) + (A - 1) * cs + beta), -2 * A * ((A - 1) + (A + 1) * cs),
                       A * ((A + 1) + (A - 1) * cs - beta), (A + 1) - (A - 1) * cs + beta,
                       2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - beta);
}

Section peak (float fs, float f, float q, float gain)
{
    const auto [A, s, cs] = terms (fs, f, gain);
    // At gain 1, A is 1, so numerator and denominator match and the section is flat; the defaults
    // test relies on this through b1 equal to a1 and b2 equal to a2.
    const float alpha = s / (2 * q);
    return normalised (1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A);
}

/** All eight sections a fill should produce for the processor's current parameters. */
std::array<Section, 8> expectedSections (QirelEQAudioProcessor& p, double sampleRate)
{
    const auto v = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    const float fs = static_cast<float> (sampleRate);
    // Frequencies above 0.45 fs are clamped: at 44100 Hz the limit is 19845, while a setting below
    // the limit is used as it is.
    const float limit = static_cast<float> (0.45 * sampleRate);
    const auto f = [&] (const char* id) { return std::min (limit, v (id)); };

    // The order must match the packet: 0 high-pass, 1 low-pass, 2 low shelf, 3 to 6 peaks, 7 high
    // shelf.
    return { highPass (fs, f ("highPass")),
             lowPass (fs, f ("lowPass")),
             lowShelf (fs, f ("lowFreq"), decibels (v ("lowGain"))),
             peak (fs, f ("lowMidFreq"), v ("lowMidQ"), decibels (v ("lowMidGain"))),
             peak (fs, f ("mid1Freq"), v ("mid1Q"), decibels (v ("mid1Gain"))),
             peak (fs, f ("mid2Freq"), v ("mid2Q"), decibels (v ("mid2Gain"))),
             peak (fs, f ("highMidFreq"), v ("highMidQ"), decibels (v ("highMidGain"))),
             highShelf (fs, f ("highFreq"), decibels (v ("highGain"))) };
}

// Same order as switchWords, so index i names the parameter behind word i; the switch tests depend
// on this.
const char* const switchIds[] = { "bypass", "phase", "filtersOn", "highPassOn", "lowPassOn", "eqOn",
                                  "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn" };

std::array<std::uint32_t, 12> switchWords (const CoefficientPacket& packet)
{
    return { packet.bypass, packet.phase, packet.filtersOn, packet.highPassOn, packet.lowPassOn, packet.eqOn,
             packet.bandOn[0], packet.bandOn[1], packet.bandOn[2], packet.bandOn[3], packet.bandOn[4], packet.bandOn[5] };
}

const std::vector<std::pair<std::string, float>> busySettings {
    { "inputGain", -7.5f }, { "phase", 1 }, { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 },
    { "highPass", 87 }, { "lowPass", 9500 }, { "eqOn", 1 }, { "lowOn", 1 }, { "lowMidOn", 1 }, { "mid1On", 1 },
    { "mid2On", 1 }, { "highMidOn", 1 }, { "highOn", 1 }, { "lowFreq", 140 }, { "lowGain", 4.5f },
    { "lowMidFreq", 420 }, { "lowMidGain", -2.5f }, { "lowMidQ", 1.25f }, { "mid1Freq", 1100 }, { "mid1Gain", 6.1f },
    { "mid1Q", 3.33f }, { "mid2Freq", 2500 }, { "mid2Gain", -9.9f }, { "mid2Q", 0.7f }, { "highMidFreq", 5200 },
    { "highMidGain", 1.2f }, { "highMidQ", 8 }, { "highFreq", 15000 }, { "highGain", -14.3f },
    { "outputGain", 11.1f }, { "bypass", 1 }
};

} // namespace

//==============================================================================
TEST (CoefficientPacket, DefaultsGiveSwitchesOffUnityGainsAndFlatBands)
{
    QirelEQAudioProcessor p; // never prepared: the design uses 44100 Hz
    const auto packet = fill (p);

    for (auto word : switchWords (packet))
        EXPECT_EQ (word, 0u);

    EXPECT_EQ (packet.inputGain, 1.0f);
    EXPECT_EQ (packet.outputGain, 1.0f);
    // The high-pass is designed at 20 Hz and the low-pass at 19845 Hz, the 0.45 limit at 44100 Hz.
    EXPECT_EQ (sectionOf (packet, 0), highPass (44100.0f, 20.0f));
    EXPECT_EQ (sectionOf (packet, 1), lowPass (44100.0f, 19845.0f));

    for (int i = 2; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        const auto s = sectionOf (packet, i);
        // A flat band has matching numerator and denominator terms, and b0 is 1 up to two epsilons
        // of rounding.
        EXPECT_EQ (s[1], s[3]);
        EXPECT_EQ (s[2], s[4]);
        EXPECT_NEAR (s[0], 1.0f, 2.0f * std::numeric_limits<float>::epsilon());
    }
}

TEST (CoefficientPacket, SectionsFollowTheSinglePrecisionDesigns)
{
    struct Case { const char* name; double sampleRate; std::vector<std::pair<std::string, float>> settings; };
    // At 8000 Hz the limit is 3600, below several busy frequencies, so the clamp is exercised
    // there.
    const Case cases[] = {
        { "defaults at 48 kHz", 48000.0, {} },
        { "busy at 44.1 kHz", 44100.0, busySettings },
        { "busy at 96 kHz", 96000.0, busySettings },
        { "extremes at 48 kHz", 48000.0, { { "highPass", 500 }, { "lowPass", 2000 }, { "lowFreq", 20 }, { "lowGain", -15 },
                                           { "lowMidQ", 0.2f }, { "lowMidGain", 15 }, { "mid1Q", 12 }, { "mid1Gain", -15 },
                                           { "highFreq", 22000 }, { "highGain", 15 }, { "mid2Freq", 12000 } } },
        { "low rate clamps every frequency", 8000.0, busySettings },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QirelEQAudioProcessor p;
        p.prepareToPlay (c.sampleRate, 512);
        set (p, c.settings);

        const auto packet = fill (p);
        const auto expected = expectedSections (p, c.sampleRate);

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (sectionOf (packet, i), expected[(size_t) i]) << "section " << i;
    }
}

TEST (CoefficientPacket, GainsAreTheSinglePrecisionDecibelConversion)
{
    for (const float db : { -24.0f, -7.5f, 0.0f, 0.1f, 6.0f, 11.1f, 24.0f })
    {
        SCOPED_TRACE (db);
        QirelEQAudioProcessor p;
        set (p, { { "inputGain", db }, { "outputGain", -db } });
        const auto packet = fill (p);
        // The parameter snaps to its 0.1 dB grid, so the raw values are read back.
        const auto input = p.parameters.getRawParameterValue ("inputGain")->load();
        const auto output = p.parameters.getRawParameterValue ("outputGain")->load();
        // Both gains use the float pow form with the read-back values, compared exactly.
        EXPECT_EQ (packet.inputGain, std::pow (10.0f, input * 0.05f));
        EXPECT_EQ (packet.outputGain, std::pow (10.0f, output * 0.05f));
    }
}

TEST (CoefficientPacket, MagicChecksumAndReservedBytesOverwriteWhateverWasThere)
{
    QirelEQAudioProcessor p;
    set (p, busySettings);

    for (const int garbage : { 0x00, 0xA5, 0xFF })
    {
        SCOPED_TRACE (garbage);
        CoefficientPacket packet;
        // Filling over a different byte pattern each time, and then matching a fresh fill, shows
        // no byte of the result depends on what was there before.
        std::memset (&packet, garbage, sizeof (packet));
        p.fillAaxDspCoefficientPacket (packet);

        const auto* bytes = bytesOf (packet);
        EXPECT_EQ (bytes[0], 'K');
        EXPECT_EQ (bytes[1], 'P');
        EXPECT_EQ (bytes[2], 'L');
        EXPECT_EQ (bytes[3], 'P');

        // Half-open ranges: each begin is included and each end is not.
        const std::pair<std::size_t, std::size_t> reserved[] = { { 12, 16 }, { 28, 32 }, { 60, 68 }, { 76, 116 }, { 276, 368 } };
        for (const auto& [begin, end] : reserved)
            for (auto i = begin; i < end; ++i)
                EXPECT_EQ (bytes[i], 0) << "byte " << i;

        // The word at byte 368 must be FNV-1a over bytes 0 to 367.
        EXPECT_EQ (littleEndianWordAt (packet, 368), fnv1a (bytes, 368));
        EXPECT_TRUE (sameBytes (packet, fill (p)));
    }
}

TEST (CoefficientPacket, ChecksumFunctionIsFnv1aOverTheFirst368Bytes)
{
    // A fixed seed makes the random packets the same on every run.
    std::mt19937 random (42);

    for (int round = 0; round < 50; ++round)
    {
        CoefficientPacket packet;
        auto* bytes = reinterpret_cast<unsigned char*> (&packet);
        for (std::size_t i = 0; i < sizeof (packet); ++i)
            bytes[i] = static_cast<unsigned char> (random());

        const auto expected = fnv1a (bytes, 368);
        EXPECT_EQ (quorvane::pellorydsp::computeChecksum (packet), expected);

        // Changing a byte of the stored checksum leaves the result unchanged, so coverage stops
        // before byte 368.
        bytes[368] ^= 0xFF; // the checksum's own bytes are not covered
        EXPECT_EQ (quorvane::pellorydsp::computeChecksum (packet), expected);
    }

    EXPECT_EQ (fnv1a (reinterpret_cast<const unsigned char*> ("a"), 1), 0xE40C292Cu); // published test vector
}

TEST (CoefficientPacket, FrequencyLimitFollowsTheSampleRate)
{
    struct Case { double sampleRate; float limit; float lowPassDesign; };
    // The limit is 0.45 of the rate. At 96 kHz it exceeds the default low-pass setting, so the
    // design uses 22000 Hz, while at the lower rates the setting is clamped.
    const Case cases[] = { { 44100.0, 19845.0f, 19845.0f }, { 48000.0, 21600.0f, 21600.0f }, { 96000.0, 43200.0f, 22000.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        EXPECT_EQ (quorvane::designFrequencyLimit (c.sampleRate), c.limit);

        QirelEQAudioProcessor p;
        p.prepareToPlay (c.sampleRate, 512);
        EXPECT_EQ (sectionOf (fill (p), 1), lowPass (static_cast<float> (c.sampleRate), c.lowPassDesign));
    }
}

TEST (CoefficientPacket, SampleRatesBelowOneOrNotANumberDesignAtOneHertz)
{
    QirelEQAudioProcessor reference;
    reference.prepareToPlay (1.0, 512);
    const auto atOneHertz = fill (reference);

    // Fractional, zero, negative and NaN rates must all produce exactly the bytes of a 1 Hz
    // design.
    for (const double rate : { 0.25, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        QirelEQAudioProcessor p;
        p.prepareToPlay (rate, 512);
        EXPECT_TRUE (sameBytes (fill (p), atOneHertz));
    }
}

TEST (CoefficientPacket, SampleRateChangeChangesSectionsAndChecksumOnly)
{
    QirelEQAudioProcessor p;
    set (p, busySettings);
    const auto at44 = fill (p);
    p.prepareToPlay (48000.0, 512);
    const auto at48 = fill (p);

    // The sample rate reaches only the sections and, through them, the checksum; switches and
    // gains must stay the same.
    EXPECT_NE (at44.checksum, at48.checksum);
    EXPECT_EQ (switchWords (at44), switchWords (at48));
    EXPECT_EQ (at44.inputGain, at48.inputGain);
    EXPECT_EQ (at44.outputGain, at48.outputGain);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE (sectionOf (at44, i), sectionOf (at48, i)) << "section " << i;
}

TEST (CoefficientPacket, RepeatedFillsAreByteIdentical)
{
    QirelEQAudioProcessor p;
    set (p, busySettings);
    CoefficientPacket first, second;
    // Different fill patterns before each call make leftover bytes show up as a mismatch.
    std::memset (&first, 0x11, sizeof (first));
    std::memset (&second, 0xEE, sizeof (second));
    p.fillAaxDspCoefficientPacket (first);
    p.fillAaxDspCoefficientPacket (second);
    EXPECT_TRUE (sameBytes (first, second));
}

TEST (CoefficientPacket, EachSwitchParameterSetsOnlyItsOwnWord)
{
    for (std::size_t i = 0; i < std::size (switchIds); ++i)
    {
        SCOPED_TRACE (switchIds[i]);
        QirelEQAudioProcessor p;
        set (p, switchIds[i], 1.0f);

        const auto words = switchWords (fill (p));
        // Only the word for the switch that was set may be 1.
        for (std::size_t k = 0; k < words.size(); ++k)
            EXPECT_EQ (words[k], k == i ? 1u : 0u) << switchIds[k];
    }
}

TEST (CoefficientPacket, SwitchWordIsOneFromRawValueOneHalf)
{
    // A host's normalised 0.5 is snapped to 1 by the switch's own range before it reaches the
    // parameter state, so the raw value the fill reads is written directly to probe the threshold.
    struct Case { float raw; std::uint32_t word; };
    // The cases place the threshold exactly at 0.5: 0.5 gives 1, the next float below gives 0, and
    // negative and NaN values give 0.
    const Case cases[] = { { 0.5f, 1 }, { std::nextafter (0.5f, 0.0f), 0 }, { 0.0f, 0 }, { 1.0f, 1 },
                           { -1.0f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };

    for (std::size_t i = 0; i < std::size (switchIds); ++i)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (switchIds[i]) + " raw " + std::to_string (c.raw));
            QirelEQAudioProcessor p;
            p.parameters.getRawParameterValue (switchIds[i])->store (c.raw);
            EXPECT_EQ (switchWords (fill (p))[i], c.word);
        }
    }
}

TEST (CoefficientPacket, EachDesignParameterChangesOnlyItsOwnSection)
{
    struct Case { const char* id; float value; int section; };
    const Case cases[] = {
        { "highPass", 120, 0 }, { "lowPass", 8000, 1 }, { "lowFreq", 300, 2 }, { "lowGain", 3, 2 },
        { "lowMidFreq", 500, 3 }, { "lowMidGain", 3, 3 }, { "lowMidQ", 2, 3 },
        { "mid1Freq", 1500, 4 }, { "mid1Gain", 3, 4 }, { "mid1Q", 4, 4 },
        { "mid2Freq", 3000, 5 }, { "mid2Gain", 3, 5 }, { "mid2Q", 4, 5 },
        { "highMidFreq", 5000, 6 }, { "highMidGain", 3, 6 }, { "highMidQ", 2, 6 },
        { "highFreq", 9000, 7 }, { "highGain", 3, 7 },
    };

    QirelEQAudioProcessor base;
    // A default, unprepared processor gives the reference packet every case is compared with.
    const auto before = fill (base);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        QirelEQAudioProcessor p;
        set (p, c.id, c.value);
        const auto after = fill (p);

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (sectionOf (before, i) != sectionOf (after, i), i == c.section) << "section " << i;
        // Any section change must also show in the checksum.
        EXPECT_NE (after.checksum, before.checksum);
    }
}
