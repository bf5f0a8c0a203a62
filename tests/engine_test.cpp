/*
 * Tests the processor's native audio engine through a prepared fixture and an engine probe that
 * reads its internal state. The tests cover pass-through at default settings, bypass and polarity
 * ramps, 256-sample section fades, which coefficient packets are accepted, what prepareToPlay
 * resets, levels and meters, the analyser ring, channel handling, denormal flushing, and recovery
 * from non-finite values. Parameter changes made with set mark the coefficients dirty; the next
 * processed block fills a pending packet, and the engine accepts or refuses it before processing.
 * Each test starts from its own PreparedProcessor, so no state carries over between tests.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

using namespace engine_test;

//==============================================================================
TEST (NativeEngine, DefaultSettingsPassAudioBitForBit)
{
    // Mono and stereo each get a fresh fixture, so neither run can affect the other.
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        PreparedProcessor fixture;

        for (int block = 0; block < 8; ++block)
        {
            // Noise at an amplitude of 1.5 goes above full scale, so any clipping or change made
            // by the default settings would break the bit-for-bit match.
            const auto input = noise (channels, 480, static_cast<std::uint32_t> (block), 1.5f);
            auto buffer = input;
            process (fixture.processor, buffer);
            for (int c = 0; c < channels; ++c)
                EXPECT_TRUE (bitEqual (buffer, input, c));
        }
    }
}

TEST (NativeEngine, BypassGivesTheRawInputExactlyAfter256Samples)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    // Every section plus 12 dB of input gain makes the wet signal clearly differ from the dry one;
    // the 8192 samples let every fade finish first.
    set (p, everySectionIn);
    set (p, "inputGain", 12.0f);
    run (p, 8192);

    set (p, "bypass", 1.0f);
    const auto input = noise (2, 768, 99);
    auto buffer = input;
    process (p, buffer);

    EXPECT_EQ (fixture.probe().bypassMix(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NE (buffer.getSample (c, 254), input.getSample (c, 254)); // one step of the wet signal left
        // From the 256th sample (index 255) the wet mix is zero, so the output equals the input
        // bit for bit.
        for (int n = 255; n < 768; ++n)
            ASSERT_EQ (buffer.getSample (c, n), input.getSample (c, n)) << "channel " << c << " sample " << n;
    }
}

TEST (NativeEngine, PolarityGlidesThroughZeroToExactlyMinusOneIn1216Samples)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    run (p, 1024);
    set (p, "phase", 1.0f);

    float previous = 1.0f;
    bool passedNearZero = false;
    // One-sample blocks let the probe read the polarity after every sample: it must fall strictly,
    // pass within 0.01 of zero, and reach exactly -1 only at sample 1216.
    for (int n = 1; n <= 1216; ++n)
    {
        auto buffer = noise (2, 1, static_cast<std::uint32_t> (n));
        process (p, buffer);
        const auto polarity = fixture.probe().currentPolarity();
        ASSERT_LT (polarity, previous) << "sample " << n;
        ASSERT_EQ (polarity == -1.0f, n == 1216) << "sample " << n;
        passedNearZero |= std::abs (polarity) < 0.01f;
        previous = polarity;
    }
    EXPECT_TRUE (passedNearZero);

    // Once the glide has finished, every output sample is the exact negation of its input.
    const auto input = noise (2, 256, 5);
    auto buffer = input;
    process (p, buffer);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 256; ++n)
            ASSERT_EQ (buffer.getSample (c, n), -input.getSample (c, n));
}

TEST (NativeEngine, SectionFadesInOver256SamplesAndOutToAZeroedState)
{
    // mid1 is section 4, so it is bit 1u << 4 in the probe's section masks.
    constexpr int mid1 = 4;
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    const auto probe = fixture.probe();
    run (p, 2048);

    set (p, { { "eqOn", 1 }, { "mid1On", 1 }, { "mid1Gain", 9 } });
    run (p, 1);
    // The fade moves 1/256 per sample: one sample gives 1/256, 255 samples give 255/256 with the
    // section still ramping, and the 256th reaches 1, clears the ramp mask and leaves only section
    // 4 active.
    EXPECT_EQ (probe.sectionMix (mid1), 1.0f / 256.0f);
    run (p, 254);
    EXPECT_EQ (probe.sectionMix (mid1), 255.0f / 256.0f);
    EXPECT_NE (probe.rampingSections(), 0u);
    run (p, 1);
    EXPECT_EQ (probe.sectionMix (mid1), 1.0f);
    EXPECT_EQ (probe.rampingSections(), 0u);
    EXPECT_EQ (probe.activeSections(), 1u << mid1);
    run (p, 4096);

    // Out again, with a frequency change that is still gliding when the fade ends.
    set (p, "mid1On", 0.0f);
    // The fade-out starts here, and the frequency change 200 samples into it starts a coefficient
    // glide that is still running at 255 samples, when the mix is 1/256.
    run (p, 200);
    set (p, "mid1Freq", 2500.0f);
    run (p, 55);
    EXPECT_EQ (probe.sectionMix (mid1), 1.0f / 256.0f);
    EXPECT_NE (probe.smoothingSections() & (1u << mid1), 0u);
    EXPECT_NE (probe.filterState (0, mid1, 0), 0.0f);

    // On the last fade sample the mix reaches 0, every mask clears, the filter state is zeroed,
    // and the current coefficients jump to the active packet's values instead of finishing the
    // glide.
    run (p, 1);
    EXPECT_EQ (probe.sectionMix (mid1), 0.0f);
    EXPECT_EQ (probe.activeSections() | probe.rampingSections() | probe.smoothingSections(), 0u);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ (probe.filterState (c, mid1, k), 0.0f);
    EXPECT_EQ (0, std::memcmp (probe.currentCoefficients (mid1), probe.activePacket().sections[mid1], 5 * sizeof (float)));

    // While off, a new packet sets the coefficients at once, without a glide.
    set (p, "mid1Freq", 700.0f);
    run (p, 1);
    EXPECT_EQ (probe.smoothingSections(), 0u);
    EXPECT_EQ (0, std::memcmp (probe.currentCoefficients (mid1), fill (p).sections[mid1], 5 * sizeof (float)));
}

TEST (NativeEngine, ReversingAFadeContinuesFromTheMixReached)
{
    // The low shelf is section 2.
    constexpr int lowShelf = 2;
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    const auto probe = fixture.probe();
    set (p, { { "eqOn", 1 }, { "lowGain", 12 } });
    run (p, 1024);

    struct Step { float on; int samples; float mixAfter; };
    // mixAfter is in 256ths, and each reversal continues from the mix reached: 100 samples on give
    // 100, one sample off gives 99, 49 more give 50, turning on again gives 51, and 205 more reach
    // 256.
    const Step steps[] = { { 1, 100, 100 }, { 0, 1, 99 }, { 0, 49, 50 }, { 1, 1, 51 }, { 1, 205, 256 }, { 0, 256, 0 } };

    for (const auto& step : steps)
    {
        set (p, "lowOn", step.on);
        run (p, step.samples);
        EXPECT_EQ (probe.sectionMix (lowShelf), step.mixAfter / 256.0f) << "after " << step.samples << " samples towards " << step.on;
        EXPECT_EQ (probe.sectionMixTarget (lowShelf), step.on);
    }
    EXPECT_EQ (probe.activeSections(), 0u);
}

TEST (NativeEngine, UnchangedRefillIsNotAppliedButIsAfterPrepareToPlay)
{
    // An arbitrary mark placed in the active packet's reserved field.
    constexpr std::uint32_t marker = 0xC0FFEEu;
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    const auto probe = fixture.probe();
    set (p, { { "eqOn", 1 }, { "mid2On", 1 }, { "mid2Gain", 6 } });
    run (p, 2048);
    const auto checksum = probe.lastAppliedChecksum();

    // The engine never reads the reserved fields, so a mark there shows whether a packet replaced this one.
    QirelEQEngineProbe::mutableActivePacket (p).reserved0 = marker;
    // Changing the gain and then setting it back leaves the dirty flag set, but the refilled
    // packet has the active packet's checksum, so it is refused: the mark stays and section 5
    // stays at full mix.
    set (p, "mid2Gain", -3.0f);
    set (p, "mid2Gain", 6.0f);
    ASSERT_TRUE (p.coefficientsDirty.load());
    run (p, 64);
    EXPECT_FALSE (p.coefficientsDirty.load());
    EXPECT_EQ (probe.activePacket().reserved0, marker);
    EXPECT_EQ (probe.lastAppliedChecksum(), checksum);
    EXPECT_EQ (probe.sectionMix (5), 1.0f);

    // prepareToPlay clears the last checksum, so the same packet is accepted again: the mark goes,
    // the fade restarts at 1/256, and the coefficients glide again from neutral.
    p.prepareToPlay (48000.0, 1024);
    run (p, 1);
    EXPECT_EQ (probe.activePacket().reserved0, 0u);
    EXPECT_EQ (probe.lastAppliedChecksum(), checksum);
    EXPECT_EQ (probe.sectionMix (5), 1.0f / 256.0f);
    EXPECT_NE (probe.smoothingSections() & (1u << 5), 0u); // gliding again from {1, 0, 0, 0, 0}
}

TEST (NativeEngine, PrepareToPlayResetsTheEngineAndNothingElse)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    const auto probe = fixture.probe();
    // This state lets the test tell engine state, which prepareToPlay must reset, from the pending
    // packet, ring, levels and flags, which it must leave alone.
    p.analyserEnabled.store (true);
    set (p, { { "eqOn", 1 }, { "lowOn", 1 }, { "mid1On", 1 }, { "phase", 1 }, { "bypass", 1 }, { "inputGain", -6 } });
    run (p, 700);
    // The telemetry call stores levels in dB, for example 20 * log10(0.25), about -12.04, which is
    // checked after the reset.
    p.setAaxDspTelemetry (0.25f, 0.5f);

    const auto pending = QirelEQEngineProbe::pendingPacket (p);
    const auto position = p.analyserWritePosition.load();
    const auto ringSample = p.analyserFifo[5].load();

    p.prepareToPlay (96000.0, 64);

    EXPECT_EQ (p.currentSampleRate.load(), 96000.0);
    EXPECT_TRUE (p.coefficientsDirty.load());
    // With the last checksum at 0, the next packet is accepted even if it matches the one applied
    // before the reset.
    EXPECT_EQ (probe.lastAppliedChecksum(), 0u);
    EXPECT_EQ (probe.activeSections() | probe.rampingSections() | probe.smoothingSections(), 0u);
    EXPECT_EQ (probe.bypassMix(), 1.0f);
    EXPECT_EQ (probe.currentInputGain(), 1.0f);
    EXPECT_EQ (probe.currentOutputGain(), 1.0f);
    EXPECT_EQ (probe.currentPolarity(), 1.0f);
    EXPECT_EQ (probe.blockInputPeak(), 0.0f);
    EXPECT_EQ (probe.blockOutputPeak(), 0.0f);

    const auto& active = probe.activePacket();
    EXPECT_EQ (active.magic, CoefficientPacket::magicValue);
    EXPECT_EQ (active.bypass | active.phase | active.eqOn | active.bandOn[0] | active.bandOn[2], 0u);
    EXPECT_EQ (active.inputGain, 1.0f);
    EXPECT_EQ (active.outputGain, 1.0f);

    // The coefficients {1, 0, 0, 0, 0} that the reset gives every one of the eight sections, both
    // current and in the active packet.
    const float neutral[5] = { 1, 0, 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (probe.sectionMix (i), 0.0f);
        EXPECT_EQ (probe.sectionMixTarget (i), 0.0f);
        EXPECT_EQ (0, std::memcmp (probe.currentCoefficients (i), neutral, sizeof (neutral))) << i;
        EXPECT_EQ (0, std::memcmp (active.sections[i], neutral, sizeof (neutral))) << i;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (probe.filterState (c, i, 0), 0.0f);
    }

    // Left alone: the pending packet, the ring, the levels and both flags.
    EXPECT_TRUE (sameBytes (QirelEQEngineProbe::pendingPacket (p), pending));
    EXPECT_EQ (p.analyserWritePosition.load(), position);
    EXPECT_EQ (p.analyserFifo[5].load(), ringSample);
    EXPECT_FLOAT_EQ (p.inputLevelDb[1].load(), 20.0f * std::log10 (0.25f));
    EXPECT_FLOAT_EQ (p.outputLevelDb[0].load(), 20.0f * std::log10 (0.5f));
    EXPECT_TRUE (p.analyserEnabled.load());
    EXPECT_TRUE (p.dspTelemetryActive.load());
}

TEST (NativeEngine, PendingPacketIsAcceptedOnlyWithMagicAndANewValidChecksum)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    const auto probe = fixture.probe();
    run (p, 512);
    // neutral is filled from the default settings and changed from eqOn, highOn and bypass, so
    // their checksums differ.
    const auto neutral = fill (p);
    set (p, { { "eqOn", 1 }, { "highOn", 1 }, { "bypass", 1 } });
    const auto changed = fill (p);
    run (p, 512);

    // A different four-character code with the checksum recomputed, so that only the magic is
    // wrong.
    const auto withBadMagic = [] (CoefficientPacket packet)
    {
        packet.magic = quorvane::pellorydsp::fourCharCode ('P', 'L', 'P', 'J');
        packet.checksum = quorvane::pellorydsp::computeChecksum (packet);
        return packet;
    };
    const auto withBadChecksum = [] (CoefficientPacket packet) { ++packet.checksum; return packet; };
    // eqOn changes after the checksum was computed, so the stored checksum no longer matches the
    // contents.
    const auto withChangedByte = [] (CoefficientPacket packet) { packet.eqOn = 0; return packet; };

    struct Case { const char* name; CoefficientPacket pending; bool accepted; };
    // The cases run in order on one processor, so acceptance depends on the packet accepted
    // before: repeating changed matches the active checksum and is refused, while going back to
    // neutral differs and is accepted.
    const Case cases[] = {
        { "neutral packet, valid", neutral, true },
        { "bad magic", withBadMagic (changed), false },
        { "bad checksum", withBadChecksum (changed), false },
        { "byte changed after the checksum", withChangedByte (changed), false },
        { "valid again", changed, true },
        { "same checksum as the active one", changed, false },
        { "earlier packet, valid", neutral, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The active packet is marked with 1; a filled packet carries 0 there, so an accepted
        // packet shows as reserved0 == 0. Clearing the dirty flag stops the block from overwriting
        // the planted pending packet.
        QirelEQEngineProbe::mutableActivePacket (p).reserved0 = 1;
        QirelEQEngineProbe::pendingPacket (p) = c.pending;
        p.coefficientsDirty.store (false);
        run (p, 16);
        EXPECT_EQ (probe.activePacket().reserved0 == 0, c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (probe.lastAppliedChecksum(), c.pending.checksum);
        }
    }
}

TEST (NativeEngine, AcceptedPacketHasSwitchWordsReducedAndGainsClamped)
{
    struct Case { float gain; float clamped; };
    // Gains are clamped to the range 0.01 to 16: 0 and 0.005 become 0.01, 300 becomes 16, and
    // values inside the range pass unchanged.
    const Case cases[] = { { 0.0f, 0.01f }, { 0.005f, 0.01f }, { 0.01f, 0.01f }, { 2.5f, 2.5f }, { 16.0f, 16.0f }, { 300.0f, 16.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        PreparedProcessor fixture;
        auto& p = fixture.processor;
        run (p, 64);

        auto packet = fill (p);
        packet.inputGain = c.gain;
        packet.outputGain = c.gain;
        // Any non-zero switch word (7, the top bit, 2) becomes 1; band 5 corresponds to section 7,
        // so with the EQ on it is the only active section.
        packet.eqOn = 7;
        packet.bandOn[5] = 0x80000000u;
        packet.phase = 2;
        packet.checksum = quorvane::pellorydsp::computeChecksum (packet);
        QirelEQEngineProbe::pendingPacket (p) = packet;
        run (p, 1);

        const auto& active = fixture.probe().activePacket();
        EXPECT_EQ (active.inputGain, c.clamped);
        EXPECT_EQ (active.outputGain, c.clamped);
        EXPECT_EQ (active.eqOn, 1u);
        EXPECT_EQ (active.bandOn[5], 1u);
        EXPECT_EQ (active.phase, 1u);
        EXPECT_EQ (fixture.probe().activeSections(), 1u << 7);
    }
}

//==============================================================================
TEST (NativeEngineLevels, BlockPeaksBecomeLevelsAndMeters)
{
    struct Case { const char* name; std::vector<float> channelPeaks; float inputDb; float outputDb0; float outputDb1; float meter; };
    const auto db = [] (float g) { return std::max (20.0f * std::log10 (g), -100.0f); }; // compared within 4 ulp: the compiler may fold it more exactly
    // The input level of both slots is the louder of the first two channels, while output levels
    // are per channel. A mono block copies into the second slot, 1e-6 (about -120 dB) is floored
    // at -100 while the meter keeps 1e-6, and peaks above 1 meter as 1.
    const Case cases[] = {
        { "silence", { 0.0f, 0.0f }, -100.0f, -100.0f, -100.0f, 0.0f },
        { "stereo, one channel louder", { 0.5f, -0.25f }, db (0.5f), db (0.5f), db (0.25f), 0.5f },
        { "peak above one", { -2.0f, 0.1f }, db (2.0f), db (2.0f), db (0.1f), 1.0f },
        { "below the floor", { 1e-6f, 0.0f }, -100.0f, -100.0f, -100.0f, 1e-6f },
        { "mono copies into the second slots", { 0.75f }, db (0.75f), db (0.75f), db (0.75f), 0.75f },
        { "mono silence", { 0.0f }, -100.0f, -100.0f, -100.0f, 0.0f },
        { "more than two channels: only the first two count", { 0.3f, 0.2f, 4.0f, 8.0f }, db (0.3f), db (0.3f), db (0.2f), 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor fixture;
        auto& p = fixture.processor;
        const auto channels = static_cast<int> (c.channelPeaks.size());
        // Earlier levels in the other slots, so a missed write shows.
        p.setAaxDspTelemetry (0.9f, 0.9f);

        juce::AudioBuffer<float> buffer (channels, 300);
        buffer.clear();
        // One non-zero sample per channel, at index 100 + ch, so each channel's peak is exactly
        // that magnitude.
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, 100 + ch, c.channelPeaks[(size_t) ch]);
        process (p, buffer);

        // A native process call clears the telemetry flag that setAaxDspTelemetry set.
        EXPECT_FALSE (p.dspTelemetryActive.load());
        EXPECT_FLOAT_EQ (p.inputLevelDb[0].load(), c.inputDb);
        EXPECT_FLOAT_EQ (p.inputLevelDb[1].load(), c.inputDb);
        EXPECT_FLOAT_EQ (p.outputLevelDb[0].load(), c.outputDb0);
        EXPECT_FLOAT_EQ (p.outputLevelDb[1].load(), c.outputDb1);
        EXPECT_EQ (meterValue (p, "inputMeter"), c.meter);
        EXPECT_EQ (meterValue (p, "outputMeter"), c.meter);
        for (const auto* id : { "gainReductionMeter", "gateReductionMeter", "gateOpenMeter" })
            EXPECT_EQ (meterValue (p, id), 0.0f) << id;
    }
}

TEST (NativeEngineLevels, OutputLevelMeasuresAfterOutputGainAndBypass)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    set (p, "outputGain", -20.0f);
    run (p, 4096);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 10, 0.8f);
    buffer.setSample (1, 20, 0.4f);
    process (p, buffer);
    // -20 dB is a gain of 0.1; the input meter reads before this gain and the output meter after
    // it.
    const float gain = std::pow (10.0f, -20.0f * 0.05f);
    EXPECT_EQ (meterValue (p, "inputMeter"), 0.8f);
    EXPECT_EQ (meterValue (p, "outputMeter"), 0.8f * gain);
    EXPECT_FLOAT_EQ (p.outputLevelDb[0].load(), 20.0f * std::log10 (0.8f * gain));
    EXPECT_FLOAT_EQ (p.outputLevelDb[1].load(), 20.0f * std::log10 (0.4f * gain));

    set (p, "bypass", 1.0f);
    run (p, 512);
    process (p, buffer); // already processed: the values are now 0.8 * gain and 0.4 * gain, passed dry
    EXPECT_EQ (meterValue (p, "outputMeter"), 0.8f * gain);
}

TEST (NativeEngineLevels, ZeroSampleBlockRepeatsThePeaksAndSilencesOutputLevels)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    p.analyserEnabled.store (true);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    buffer.setSample (1, 7, -0.25f);
    process (p, buffer);
    const auto inputDb = p.inputLevelDb[0].load();
    const auto position = p.analyserWritePosition.load();
    const auto firstSample = p.analyserFifo[3].load();

    set (p, { { "eqOn", 1 }, { "lowOn", 1 } });
    p.setAaxDspTelemetry (1.0f, 1.0f);
    // A zero-sample block still fills and checks a packet (band 0 becomes on) but does not advance
    // the fade. It repeats the last input peaks, sets the output levels to -100, and leaves the
    // ring untouched.
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);

    EXPECT_FALSE (p.coefficientsDirty.load()); // a packet was still filled and checked
    EXPECT_EQ (fixture.probe().activePacket().bandOn[0], 1u);
    EXPECT_EQ (fixture.probe().sectionMix (2), 0.0f);
    EXPECT_FALSE (p.dspTelemetryActive.load());
    EXPECT_EQ (p.inputLevelDb[0].load(), inputDb);
    EXPECT_EQ (p.inputLevelDb[1].load(), inputDb);
    EXPECT_EQ (p.outputLevelDb[0].load(), -100.0f);
    EXPECT_EQ (p.outputLevelDb[1].load(), -100.0f);
    EXPECT_EQ (meterValue (p, "inputMeter"), 0.5f);
    EXPECT_EQ (meterValue (p, "outputMeter"), 0.5f);
    EXPECT_EQ (p.analyserWritePosition.load(), position);
    EXPECT_EQ (p.analyserFifo[3].load(), firstSample);

    // Right after a reset the repeated peaks are zero.
    p.prepareToPlay (48000.0, 1024);
    process (p, empty);
    EXPECT_EQ (p.inputLevelDb[0].load(), -100.0f);
    EXPECT_EQ (meterValue (p, "inputMeter"), 0.0f);
    EXPECT_EQ (meterValue (p, "outputMeter"), 0.0f);
}

//==============================================================================
TEST (NativeEngineAnalyser, RingHoldsScaledRawInputAveragedOverTheFirstTwoChannels)
{
    struct Case { const char* name; int channels; float gainDb; bool phase; };
    const Case cases[] = { { "stereo", 2, 0.0f, false }, { "stereo, gain and phase", 2, 6.0f, true },
                           { "mono", 1, -3.0f, false }, { "four channels", 4, 2.5f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor fixture;
        auto& p = fixture.processor;
        p.analyserEnabled.store (true);
        set (p, { { "inputGain", c.gainDb }, { "phase", c.phase ? 1.0f : 0.0f }, { "eqOn", 1 }, { "mid1On", 1 }, { "mid1Gain", 12 } });
        const auto packet = fill (p);
        // The ring holds the input after input gain and polarity but before the EQ, averaged over
        // the first min(channels, 2) channels; mid1's 12 dB boost would otherwise show up in it.
        const float g = c.phase ? -packet.inputGain : packet.inputGain;
        const int nc = std::min (c.channels, 2);

        std::uint64_t expectedPosition = 0;
        for (const int size : { 700, 2000, 1, 513 })
        {
            const auto input = noise (c.channels, size, static_cast<std::uint32_t> (size));
            auto buffer = input;
            process (p, buffer);

            for (int n = 0; n < size; ++n)
            {
                float sum = 0.0f;
                for (int ch = 0; ch < nc; ++ch)
                    sum += input.getSample (ch, n) * g;
                // The ring has 2048 slots and positions wrap with & 2047: after 700 and 2000
                // samples the position is 2700 & 2047 = 652.
                const auto at = (expectedPosition + (std::uint64_t) n) & 2047u;
                ASSERT_EQ (p.analyserFifo[at].load(), sum / static_cast<float> (nc)) << "sample " << n << " of " << size;
            }
            expectedPosition = (expectedPosition + (std::uint64_t) size) & 2047u;
            ASSERT_EQ (p.analyserWritePosition.load(), expectedPosition);
        }
    }
}

TEST (NativeEngineAnalyser, UsesTheNewestPacketEvenWhenItIsRefused)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    run (p, 512);
    p.analyserEnabled.store (true);

    set (p, { { "inputGain", -12.0f }, { "phase", 1.0f } });
    // A corrupted checksum makes the engine refuse this packet, so the active phase stays 0, yet
    // the ring is scaled by the refused packet's -inputGain.
    auto refused = fill (p);
    ++refused.checksum;
    QirelEQEngineProbe::pendingPacket (p) = refused;
    p.coefficientsDirty.store (false);

    const auto input = noise (2, 32, 3);
    auto buffer = input;
    process (p, buffer);

    EXPECT_EQ (fixture.probe().activePacket().phase, 0u);
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ (p.analyserFifo[(size_t) n].load(),
                   (input.getSample (0, n) * -refused.inputGain + input.getSample (1, n) * -refused.inputGain) / 2.0f);
}

TEST (NativeEngineAnalyser, DisabledLeavesTheRingAlone)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    // Every slot holds 0.125 and the position is 17, so any write by a disabled analyser would
    // show.
    for (auto& sample : p.analyserFifo)
        sample.store (0.125f);
    p.analyserWritePosition.store (17);

    run (p, 3000);
    EXPECT_EQ (p.analyserWritePosition.load(), 17u);
    for (const auto& sample : p.analyserFifo)
        ASSERT_EQ (sample.load(), 0.125f);
}

//==============================================================================
TEST (NativeEngineChannels, ChannelsBeyondTheSecondAreLeftAlone)
{
    // Both processors get the same settings; the four-channel one must match the two-channel one
    // bit for bit on channels 0 and 1, and leave channels 2 and 3 as they were.
    PreparedProcessor four, two;
    for (auto* p : { &four.processor, &two.processor })
        set (*p, everySectionIn);

    for (int block = 0; block < 12; ++block)
    {
        const auto input = noise (4, 333, static_cast<std::uint32_t> (block));
        auto wide = input;
        juce::AudioBuffer<float> narrow (2, 333);
        for (int c = 0; c < 2; ++c)
            narrow.copyFrom (c, 0, input, c, 0, 333);

        process (four.processor, wide);
        process (two.processor, narrow);

        for (int c = 0; c < 2; ++c)
            ASSERT_TRUE (bitEqual (wide, narrow, c)) << "block " << block;
        for (int c = 2; c < 4; ++c)
            ASSERT_TRUE (bitEqual (wide, input, c)) << "block " << block;
        EXPECT_EQ (four.processor.outputLevelDb[1].load(), two.processor.outputLevelDb[1].load());
    }
}

TEST (NativeEngineChannels, MonoBufferProcessesOnlyTheFirstChannelState)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    // With a mono layout and one-channel blocks, all eight sections build up state on channel 0
    // while channel 1's state stays zero.
    p.setPlayConfigDetails (1, 1, 48000.0, 1024);
    set (p, everySectionIn);
    run (p, 4096, 1);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NE (fixture.probe().filterState (0, i, 0), 0.0f) << i;
        EXPECT_EQ (fixture.probe().filterState (1, i, 0), 0.0f) << i;
    }
}

//==============================================================================
TEST (NativeEngineFloatingPoint, DenormalsFlushDuringTheCallAndTheModeIsRestored)
{
#if defined (__SSE__)
    // The flush-to-zero and denormals-are-zero bits of the SSE control register.
    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    const auto original = _mm_getcsr();

    // Runs once with both bits cleared and once with both set; either way the denormal must be
    // flushed and the register returned to the mode it had before.
    for (const auto modeBefore : { original & ~(flushToZero | denormalsAreZero), original | flushToZero | denormalsAreZero })
    {
        SCOPED_TRACE (modeBefore);
        _mm_setcsr (modeBefore);

        PreparedProcessor fixture;
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        buffer.setSample (0, 5, 1e-40f); // a denormal: with default settings it would otherwise pass unchanged
        process (fixture.processor, buffer);

        EXPECT_EQ (buffer.getSample (0, 5), 0.0f);
        constexpr unsigned int exceptionFlags = 0x3F; // sticky status bits, not part of the mode
        EXPECT_EQ (_mm_getcsr() & ~exceptionFlags, modeBefore & ~exceptionFlags);
    }

    // Restores the register the test found, so later tests run with it unchanged.
    _mm_setcsr (original);
#else
    GTEST_SKIP() << "checks the SSE control register";
#endif
}

//==============================================================================
TEST (NativeEngineNonFinite, OneBadSampleSpoilsAtMostItsOwnBlock)
{
    struct Case { const char* name; float sample; int channels; bool bypass; };
    const Case cases[] = {
        { "NaN",              std::numeric_limits<float>::quiet_NaN(), 2, false },
        { "+infinity",        std::numeric_limits<float>::infinity(),  2, false },
        { "-infinity, mono", -std::numeric_limits<float>::infinity(),  1, false },
        { "largest float",    std::numeric_limits<float>::max(),       2, false },
        { "NaN under bypass", std::numeric_limits<float>::quiet_NaN(), 2, true },
    };
    const auto allFinite = [] (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                if (! std::isfinite (buffer.getSample (c, n)))
                    return false;
        return true;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor fixture;
        auto& p = fixture.processor;
        p.analyserEnabled.store (true);
        set (p, everySectionIn);
        set (p, { { "mid1Gain", 15 }, { "inputGain", 12 }, { "bypass", c.bypass ? 1.0f : 0.0f } });
        run (p, 4096, c.channels);

        // One bad sample at index 100 of channel 0, in a block whose every section is on with high
        // gain.
        auto poisoned = noise (c.channels, 512, 1);
        poisoned.setSample (0, 100, c.sample);
        process (p, poisoned);

        if (c.bypass)
            set (p, "bypass", 0.0f); // what bypass hid must not come back

        // The three clean blocks that follow must be all finite, as must the filter states, levels
        // and ring checked below.
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = noise (c.channels, 512, 2 + (std::uint32_t) block);
            process (p, buffer);
            EXPECT_TRUE (allFinite (buffer)) << "block " << block;
        }

        const auto probe = fixture.probe();
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_TRUE (std::isfinite (probe.filterState (0, i, k)));

        for (const auto* level : { &p.inputLevelDb[0], &p.inputLevelDb[1], &p.outputLevelDb[0], &p.outputLevelDb[1] })
            EXPECT_TRUE (std::isfinite (level->load()));
        for (const auto& sample : p.analyserFifo)
            ASSERT_TRUE (std::isfinite (sample.load()));
    }
}

TEST (NativeEngineNonFinite, LevelsMetersAndRingOfThePoisonedBlockStayFinite)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    p.analyserEnabled.store (true);
    set (p, everySectionIn);
    run (p, 2048);

    auto poisoned = noise (2, 256, 1);
    poisoned.setSample (1, 10, std::numeric_limits<float>::infinity());
    poisoned.setSample (0, 20, std::numeric_limits<float>::quiet_NaN());
    process (p, poisoned);

    for (const auto* level : { &p.inputLevelDb[0], &p.inputLevelDb[1], &p.outputLevelDb[0], &p.outputLevelDb[1] })
        EXPECT_TRUE (std::isfinite (level->load()));
    // The poisoned block's non-finite peak shows as a meter of 1, and the stored block peaks stay
    // finite.
    EXPECT_EQ (meterValue (p, "inputMeter"), 1.0f);
    EXPECT_TRUE (std::isfinite (fixture.probe().blockInputPeak()));
    EXPECT_TRUE (std::isfinite (fixture.probe().blockOutputPeak()));
    for (const auto& sample : p.analyserFifo)
        ASSERT_TRUE (std::isfinite (sample.load()));
}

TEST (NativeEngineNonFinite, ACoefficientGlideThatOverflowsRecoversItsTarget)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    const auto probe = fixture.probe();
    set (p, { { "eqOn", 1 }, { "mid1On", 1 } });
    run (p, 1024);

    // Packets no fill makes, but which pass every acceptance check: a glide from -3e38 to +3e38
    // overflows on its first step.
    const auto post = [&p] (float b1)
    {
        // Replaces only b1 of section 4 in a fresh fill and recomputes the checksum, so the packet
        // passes every acceptance check.
        auto packet = fill (p);
        packet.sections[4][1] = b1;
        packet.checksum = quorvane::pellorydsp::computeChecksum (packet);
        QirelEQEngineProbe::pendingPacket (p) = packet;
    };
    post (-3.0e38f);
    run (p, 8192, 2, 8192);
    // After 8192 samples the glide has carried the coefficient below -1e38.
    ASSERT_LT (probe.currentCoefficients (4)[1], -1.0e38f);

    post (3.0e38f);
    // A glide toward +3e38 overflows on its first step; within 64 samples the coefficient must be
    // finite again.
    run (p, 64);
    EXPECT_TRUE (std::isfinite (probe.currentCoefficients (4)[1]));

    // Posting the value fill really produces lets the section settle, after which a processed
    // block must be finite.
    post (fill (p).sections[4][1]);
    run (p, 8192, 2, 1024);
    auto buffer = noise (2, 512, 9);
    process (p, buffer);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 0, 512)));
}
