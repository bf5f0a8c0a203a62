/*
 * Checks that the plug-in's native engine and a standalone reference engine compute identical
 * results, down to the bit. Twins owns one processor and one ReferenceEngine. For each block it
 * builds one random signal, runs it through the processor, and passes the processor's freshly
 * built coefficient packet to the reference. It then compares output, peaks, levels, meters,
 * mixes, section bitmasks, coefficients, filter state and the analyser ring. Coverage records
 * which engine states a run reached, so each scenario can prove it exercised its paths. Other
 * tests check the heap-free packet fill against a framework-built fill, and check that a one-ulp
 * change in any compared value is caught.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "ReferenceEngine.h"
#include "plugin/SectionDesigns.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace engine_test;

namespace
{

// Every parameter ID the tests drive. The fill test sets each of them on every setting, and
// changeRandomly picks among them.
const char* const controlIds[] = {
    "inputGain", "phase", "filtersOn", "highPassOn", "lowPassOn", "highPass", "lowPass", "eqOn",
    "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn", "lowFreq", "lowGain",
    "lowMidFreq", "lowMidGain", "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain",
    "mid2Q", "highMidFreq", "highMidGain", "highMidQ", "highFreq", "highGain", "outputGain", "bypass"
};

// The on/off switches that toggleRandomSection flips. Flipping one while its fade is still running
// reverses that fade.
const char* const sectionSwitchIds[] = { "filtersOn", "highPassOn", "lowPassOn", "eqOn", "lowOn", "lowMidOn",
                                         "mid1On", "mid2On", "highMidOn", "highOn" };


// Boosts park some glides just short of their targets for good.
const std::vector<std::pair<std::string, float>> boosted {
    { "lowGain", 12 }, { "mid2Freq", 12000 }, { "mid2Q", 0.2f }, { "mid2Gain", 15 }, { "highGain", 10 },
    { "inputGain", 9 }, { "outputGain", 18 }
};

/** What a run has passed through, so each scenario proves it reached the paths it is meant for. */
struct Coverage
{
    // Each flag starts false and is only ever ORed to true, by note or by runEveryState. The
    // every-state test expects all of them true once the run ends without a mismatch.
    bool parkedGlide = false, allEightSteady = false, someSteady = false, noneSteady = false, fadingIn = false,
         fadingOut = false, gliding = false, bypassFading = false, polarityGliding = false, zeroSampleBlock = false,
         longBlock = false, reprepared = false;
};

/** Runs a processor and the reference side by side and compares everything observable after every block. */
class Twins
{
public:
    // The seed fixes the whole random stream, so a failing case repeats exactly. The analyser
    // starts on, so the ring is compared from the first block.
    Twins (int bufferChannels, double sampleRate, std::uint32_t seed)
        : channels (bufferChannels), random (seed)
    {
        processor.prepareToPlay (sampleRate, 1024);
        reference.reset();
        processor.analyserEnabled.store (true);
    }

    // Only the processor's parameters change here. The reference sees the new values through the
    // fill taken at the next block.
    void change (const std::vector<std::pair<std::string, float>>& values) { set (processor, values); }

    // Picks IDs with replacement, so one ID can be drawn twice in a call, and then the later value
    // wins.
    void changeRandomly (int count)
    {
        std::uniform_int_distribution<std::size_t> pick (0, std::size (controlIds) - 1);
        std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
        for (int i = 0; i < count; ++i)
            parameterOf (processor, controlIds[pick (random)]).setValueNotifyingHost (normalised (random));
    }

    // A value of 0.5 or more counts as on and is set to 0; anything lower is set to 1.
    void toggleRandomSection()
    {
        std::uniform_int_distribution<std::size_t> pick (0, std::size (sectionSwitchIds) - 1);
        auto& parameter = parameterOf (processor, sectionSwitchIds[pick (random)]);
        parameter.setValueNotifyingHost (parameter.getValue() >= 0.5f ? 0.0f : 1.0f);
    }

    void toggleAnalyser() { processor.analyserEnabled.store (! processor.analyserEnabled.load()); }

    /** A new sample rate resets both (the engine's state does not survive a change of rate). */
    void reprepare (double sampleRate)
    {
        processor.prepareToPlay (sampleRate, 1024);
        reference.reset();
        coverage.reprepared = true;
    }

    /** Processes one block in both and returns the first difference, or an empty string. */
    std::string block (int numSamples)
    {
        auto buffer = signal (numSamples);
        auto expected = buffer;
        // The flag is read once, before processing, so the reference is told the same analyser
        // state the processor had for this block.
        const auto analyserOn = processor.analyserEnabled.load();

        process (processor, buffer);

        std::vector<float*> referenceChannels;
        // The reference processes at most two channels. Any further channels of expected keep the
        // untouched input, so difference requires the processor to pass those channels through
        // unchanged.
        for (int c = 0; c < std::min (channels, 2); ++c)
            referenceChannels.push_back (expected.getWritePointer (c));
        // The reference takes a fresh fill every block: an unchanged packet is refused by its checksum anyway.
        reference.processBlock (referenceChannels, numSamples, fill (processor), analyserOn);

        // The block count only labels the failure message.
        ++blocks;
        // Coverage is read from the processor after it processed, so it records the state each
        // block ends in.
        note (numSamples);
        return difference (buffer, expected);
    }

    void runBlocks (int count, int minSize, int maxSize)
    {
        std::uniform_int_distribution<int> size (minSize, maxSize);
        // Stops as soon as one block differs, so a run reports a single fault rather than a
        // cascade.
        for (int i = 0; i < count && ! failed; ++i)
            expectSame (block (size (random)));
    }

    /** A block size from 0 to 8192, mostly short, sometimes very long. */
    int randomBlockSize()
    {
        // kind 0 gives an empty block (1 in 10). kinds 1 to 3 give 1 to 64 samples, 4 to 8 give 65
        // to 1024, and 9 gives 1025 to 8192. For example, kind 6 gives a block between 65 and 1024
        // samples.
        std::uniform_int_distribution<int> kind (0, 9);
        const auto k = kind (random);
        const auto upTo = [this] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
        return k == 0 ? 0 : k < 4 ? upTo (1, 64) : k < 9 ? upTo (65, 1024) : upTo (1025, 8192);
    }

    void expectSame (const std::string& found)
    {
        // Only the first difference of a run becomes a test failure; later ones are ignored.
        if (! found.empty() && ! failed)
        {
            failed = true;
            ADD_FAILURE() << found << " differs after block " << blocks;
        }
    }

    /** Compares everything observable; names the first difference only, so one fault gives one message. */
    std::string difference (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
    {
        std::string found;
        const auto check = [&found] (bool same, const std::string& what)
        {
            if (! same && found.empty())
                found = what;
        };
        // Compares bit patterns, not values. So +0 and -0 count as different, and two NaNs count
        // as equal only when their bits match.
        const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

        // Checks every buffer channel, including those beyond the two the reference writes.
        for (int c = 0; c < channels; ++c)
            check (bitEqual (actual, expected, c), "output of channel " + std::to_string (c));

        const auto probe = QirelEQEngineProbe { processor };
        check (same (probe.blockInputPeak(), reference.inputPeak), "input peak");
        check (same (probe.blockOutputPeak(), reference.outputPeak), "output peak");
        check (same (processor.inputLevelDb[0].load(), reference.levels[0]), "input level 0");
        check (same (processor.inputLevelDb[1].load(), reference.levels[1]), "input level 1");
        check (same (processor.outputLevelDb[0].load(), reference.levels[2]), "output level 0");
        check (same (processor.outputLevelDb[1].load(), reference.levels[3]), "output level 1");
        // Each meter must equal the reference peak clamped to the range 0 to 1. For example, a
        // peak of 3.0 must show as a meter value of exactly 1.
        check (same (meterValue (processor, "inputMeter"), juce::jlimit (0.0f, 1.0f, reference.inputPeak)), "input meter");
        check (same (meterValue (processor, "outputMeter"), juce::jlimit (0.0f, 1.0f, reference.outputPeak)), "output meter");
        check (same (probe.bypassMix(), reference.bypassMix), "bypass mix");
        check (same (probe.currentInputGain(), reference.inputGain), "input gain");
        check (same (probe.currentOutputGain(), reference.outputGain), "output gain");
        check (same (probe.currentPolarity(), reference.polarity), "polarity");
        // Checksums are compared as whole values; the packets themselves are compared byte for
        // byte on the next line.
        check (probe.lastAppliedChecksum() == reference.lastChecksum, "last applied checksum");
        check (sameBytes (probe.activePacket(), reference.active), "active packet");

        for (int i = 0; i < 8; ++i)
        {
            // Section i is bit i of each of the three section bitmasks.
            const auto bit = 1u << i;
            const auto section = " of section " + std::to_string (i);
            check (same (probe.sectionMix (i), reference.mix[i]), "mix" + section);
            check (same (probe.sectionMixTarget (i), reference.mixTarget[i]), "mix target" + section);
            check (((probe.activeSections() & bit) != 0) == reference.isActive[i], "active bit" + section);
            check (((probe.rampingSections() & bit) != 0) == reference.isRamping[i], "ramp bit" + section);
            check (((probe.smoothingSections() & bit) != 0) == reference.isSmoothing[i], "smoothing bit" + section);
            // Compares the whole coefficient row of section i as raw bytes, with the reference
            // row's size setting the length.
            check (std::memcmp (probe.currentCoefficients (i), reference.coefficients[i], sizeof (reference.coefficients[i])) == 0,
                   "coefficients" + section);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2; ++k)
                    check (same (probe.filterState (c, i, k), reference.state[c][i][k]), "state" + section);
        }

        // Compares the write position, then every one of the ringSize entries, so one stray sample
        // anywhere in the ring is named by its index.
        check (processor.analyserWritePosition.load() == reference.ringPosition, "analyser position");
        for (int n = 0; n < ReferenceEngine::ringSize; ++n)
            check (same (processor.analyserFifo[(size_t) n].load(), reference.ring[(size_t) n]), "analyser ring at " + std::to_string (n));

        return found;
    }

    // Returns a fresh probe over the current processor each time it is called.
    QirelEQEngineProbe probe() const { return { processor }; }

    Coverage coverage;
    bool failed = false;
    ReferenceEngine reference;

private:
    // Each block gets one level for all its samples. kind 0 gives silence, 1 gives 1e-30, 2 gives
    // 3.0 (beyond the ±1 range) and 3 to 9 give 0.4. Samples are uniform in ±level.
    juce::AudioBuffer<float> signal (int numSamples)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        std::uniform_int_distribution<int> kind (0, 9);
        const auto k = kind (random);
        const float level = k == 0 ? 0.0f : k == 1 ? 1e-30f : k == 2 ? 3.0f : 0.4f;

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample (c, n, sample (random) * level);
        return buffer;
    }

    void note (int numSamples)
    {
        const auto p = QirelEQEngineProbe { processor };
        // A block counts as settled only when no section is ramping and none is smoothing.
        const auto settled = p.rampingSections() == 0 && p.smoothingSections() == 0;
        // 0xFF means all eight sections are active.
        coverage.allEightSteady |= settled && p.activeSections() == 0xFFu;
        coverage.someSteady |= settled && p.activeSections() != 0 && p.activeSections() != 0xFFu;
        // noneSteady also requires an input gain other than 1, so the case with no section active
        // still applies a gain.
        coverage.noneSteady |= settled && p.activeSections() == 0 && p.currentInputGain() != 1.0f;
        for (int i = 0; i < 8; ++i)
        {
            const auto ramping = (p.rampingSections() & (1u << i)) != 0;
            // A ramping section whose mix target is 1 is fading in; one whose target is 0 is
            // fading out.
            coverage.fadingIn |= ramping && p.sectionMixTarget (i) == 1.0f;
            coverage.fadingOut |= ramping && p.sectionMixTarget (i) == 0.0f;
        }
        coverage.gliding |= p.smoothingSections() != 0;
        // Only a bypass mix strictly between 0 and 1 counts as a bypass crossfade in progress.
        coverage.bypassFading |= p.bypassMix() > 0.0f && p.bypassMix() < 1.0f;
        // A polarity magnitude below 1 means the polarity is partway through its glide between -1
        // and +1.
        coverage.polarityGliding |= std::abs (p.currentPolarity()) < 1.0f;
        coverage.zeroSampleBlock |= numSamples == 0;
        coverage.longBlock |= numSamples > 4096;
    }

    int channels;
    std::mt19937 random;
    QirelEQAudioProcessor processor;
    int blocks = 0;
};

/** A stretch of every state the engine has, in a fixed order, ending with fuzzed blocks. */
void runEveryState (Twins& twins, double sampleRate)
{
    // Everything fades in and glides from the neutral packet, then holds still.
    twins.change (everySectionIn);
    // 30 blocks of 64 to 700 samples give the fades and glides from the neutral packet time to
    // finish.
    twins.runBlocks (30, 64, 700);

    // Boosts park some glides just short of their targets for good; the engine must still
    // compute exactly what the general form computes on the parked values.
    twins.change (boosted);
    twins.runBlocks (20, 256, 1024);
    // Records a parked glide when, after 20 blocks, smoothing is still running and the output gain
    // still falls short of the packet's target.
    twins.coverage.parkedGlide |= twins.probe().smoothingSections() != 0
                               && twins.probe().currentOutputGain() != twins.probe().activePacket().outputGain;
    twins.change (everySectionIn);
    twins.runBlocks (20, 256, 1024);

    // Gains and polarity glide while all eight sections stay settled.
    twins.change ({ { "inputGain", -6 }, { "phase", 1 } });
    twins.runBlocks (10, 100, 600);

    // Some sections out, bypass in and out, then nothing in with a gain.
    twins.change ({ { "lowOn", 0 }, { "mid2On", 0 }, { "highPassOn", 0 } });
    twins.runBlocks (10, 1, 400);
    twins.change ({ { "bypass", 1 } });
    twins.runBlocks (4, 50, 130);
    twins.change ({ { "bypass", 0 }, { "eqOn", 0 }, { "filtersOn", 0 } });
    twins.runBlocks (12, 100, 700);

    // Random toggles in the middle of fades (reversing them), random glides, random block sizes
    // from 0 to 8192, the analyser switched on and off, and a re-prepare now and then.
    for (int round = 0; round < 240 && ! twins.failed; ++round)
    {
        // Toggles a switch on rounds 0, 3, 6 and so on. changeRandomly runs on rounds 1, 5, 9 and
        // so on, with 1 + round % 5 values; round 9, for example, changes 5 values. The analyser
        // flips on rounds 9, 26, 43 and so on. Re-prepares happen at double the rate on rounds 79
        // and 239 and at the given rate on round 159.
        if (round % 3 == 0)
            twins.toggleRandomSection();
        if (round % 4 == 1)
            twins.changeRandomly (1 + round % 5);
        if (round % 17 == 9)
            twins.toggleAnalyser();
        if (round % 80 == 79)
            twins.reprepare (round % 160 == 79 ? sampleRate * 2.0 : sampleRate);
        twins.expectSame (twins.block (twins.randomBlockSize()));
    }

    // Back to everything in, settled.
    twins.change (everySectionIn);
    // Bypass is set off here too, so the closing blocks run with processing in, whatever state the
    // random rounds left it in.
    twins.change ({ { "bypass", 0 } });
    twins.runBlocks (30, 256, 1024);
}

/** The fill as it was built first: parameters looked up by ID, each design built as a framework
    coefficient set (which the display still uses). The engine's heap-free fill must match it byte for byte. */
CoefficientPacket referenceFill (QirelEQAudioProcessor& p)
{
    using quorvane::SectionDesign;
    // Reads each parameter's raw value by ID, which is the lookup path the heap-free fill must
    // reproduce.
    const auto raw = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    // A switch counts as on at 0.5 or above, and is stored as 1u or 0u.
    const auto isOn = [&raw] (const char* id) { return raw (id) >= 0.5f ? 1u : 0u; };

    CoefficientPacket packet;
    // Zeroing the whole packet first makes any padding bytes zero, so the byte-for-byte comparison
    // depends only on the fields.
    std::memset (&packet, 0, sizeof (packet));
    packet.magic = CoefficientPacket::magicValue;
    packet.bypass = isOn ("bypass");
    packet.phase = isOn ("phase");
    packet.filtersOn = isOn ("filtersOn");
    packet.highPassOn = isOn ("highPassOn");
    packet.lowPassOn = isOn ("lowPassOn");
    packet.eqOn = isOn ("eqOn");
    const char* bands[] = { "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn" };
    for (int band = 0; band < 6; ++band)
        packet.bandOn[band] = isOn (bands[band]);
    packet.inputGain = quorvane::decibelsToGain (raw ("inputGain"));
    packet.outputGain = quorvane::decibelsToGain (raw ("outputGain"));

    struct Source { SectionDesign design; const char* frequency; const char* q; const char* gain; };
    // The order fixes section indices 0 to 7: high-pass, low-pass, low shelf, four peaks, then
    // high shelf.
    const Source sources[8] = {
        { SectionDesign::highPass, "highPass", nullptr, nullptr },        { SectionDesign::lowPass, "lowPass", nullptr, nullptr },
        { SectionDesign::lowShelf, "lowFreq", nullptr, "lowGain" },       { SectionDesign::peak, "lowMidFreq", "lowMidQ", "lowMidGain" },
        { SectionDesign::peak, "mid1Freq", "mid1Q", "mid1Gain" },         { SectionDesign::peak, "mid2Freq", "mid2Q", "mid2Gain" },
        { SectionDesign::peak, "highMidFreq", "highMidQ", "highMidGain" }, { SectionDesign::highShelf, "highFreq", nullptr, "highGain" },
    };
    for (int i = 0; i < 8; ++i)
    {
        const auto& source = sources[i];
        // Sections with no Q parameter use shelfQ, and sections with no gain parameter use a
        // linear gain of 1.
        const auto q = source.q != nullptr ? raw (source.q) : quorvane::shelfQ;
        const auto gain = source.gain != nullptr ? quorvane::decibelsToGain (raw (source.gain)) : 1.0f;
        // Each design uses the processor's current sample rate, so the fill test covers every rate
        // it prepares.
        const auto designed = quorvane::makeSectionCoefficients (source.design, p.currentSampleRate.load(), raw (source.frequency), q, gain);
        // Copies exactly one packet row of raw coefficients from the framework design.
        std::memcpy (packet.sections[i], designed->getRawCoefficients(), sizeof (packet.sections[i]));
    }
    // The checksum is computed last, after every field it covers has been set.
    packet.checksum = quorvane::pellorydsp::computeChecksum (packet);
    return packet;
}

} // namespace

//==============================================================================
TEST (PacketFillReference, HeapFreeFillMatchesTheFrameworkDesignsByteForByte)
{
    // The rates range from 8 kHz to 384 kHz, plus 0.5, which puts the designs at an extreme of
    // their sample rate.
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 0.5 };
    std::mt19937 random (5);
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

    for (const auto rate : rates)
    {
        SCOPED_TRACE (rate);
        QirelEQAudioProcessor p;
        p.prepareToPlay (rate, 512);

        for (int setting = 0; setting < 300; ++setting)
        {
            // Mostly random values, sometimes every parameter at one end of its range.
            const auto edge = setting % 10 == 0 ? 0.0f : setting % 10 == 1 ? 1.0f : -1.0f;
            for (const auto* id : controlIds)
                parameterOf (p, id).setValueNotifyingHost (edge >= 0.0f ? edge : normalised (random));

            const auto expected = referenceFill (p);
            ASSERT_TRUE (sameBytes (fill (p), expected)) << "setting " << setting;
        }
    }
}

TEST (NativeEngineReference, EveryStateMatchesTheReferenceBitForBit)
{
    struct Case { const char* name; int channels; double sampleRate; std::uint32_t seed; };
    // The mono and four-channel cases cover buffers with fewer channels, and with more channels,
    // than the reference processes.
    const Case cases[] = { { "stereo", 2, 48000.0, 1 }, { "stereo 44.1 kHz", 2, 44100.0, 2 },
                           { "mono", 1, 48000.0, 3 }, { "four channels", 4, 96000.0, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Twins twins (c.channels, c.sampleRate, c.seed);
        runEveryState (twins, c.sampleRate);

        // A failed run stops early, so its coverage would say nothing; only its mismatch is
        // reported.
        if (twins.failed)
            continue;
        const auto& seen = twins.coverage;
        EXPECT_TRUE (seen.parkedGlide);
        EXPECT_TRUE (seen.allEightSteady);
        EXPECT_TRUE (seen.someSteady);
        EXPECT_TRUE (seen.noneSteady);
        EXPECT_TRUE (seen.fadingIn);
        EXPECT_TRUE (seen.fadingOut);
        EXPECT_TRUE (seen.gliding);
        EXPECT_TRUE (seen.bypassFading);
        EXPECT_TRUE (seen.polarityGliding);
        EXPECT_TRUE (seen.zeroSampleBlock);
        EXPECT_TRUE (seen.longBlock);
        EXPECT_TRUE (seen.reprepared);
    }
}

TEST (NativeEngineReference, OneUlpAnywhereIsCaught)
{
    // Moves the value one representable step toward 2v + 1. That is upward when v is above -1 and
    // downward when v is below -1.
    const auto ulp = [] (float& value) { value = std::nextafter (value, 2.0f * value + 1.0f); };

    // Each nudge must be named by the comparison: right away for a stored value, or in the output
    // of the next block for a value the arithmetic uses.
    struct Case { const char* name; std::function<void (ReferenceEngine&)> nudge; bool thenProcess; const char* caughtAs; };
    const Case cases[] = {
        { "filter state",          [&] (ReferenceEngine& r) { ulp (r.state[1][6][1]); },     false, "state of section 6" },
        { "coefficient in use",    [&] (ReferenceEngine& r) { ulp (r.coefficients[3][0]); }, true,  "output of channel 0" },
        { "gain target in use",    [&] (ReferenceEngine& r) { ulp (r.active.outputGain); },  true,  "output of channel 0" },
        { "analyser ring entry",   [&] (ReferenceEngine& r) { ulp (r.ring[100]); },          false, "analyser ring at 100" },
        { "output level",          [&] (ReferenceEngine& r) { ulp (r.levels[3]); },          false, "output level 1" },
        { "section mix",           [&] (ReferenceEngine& r) { ulp (r.mix[2]); },             false, "mix of section 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Twins twins (2, 48000.0, 11);
        twins.change (everySectionIn);
        twins.runBlocks (12, 256, 512);
        ASSERT_FALSE (twins.failed);

        c.nudge (twins.reference);
        // Stored values are compared straight away, without processing a block. Values that only
        // feed the arithmetic show up in the output of a 64-sample block.
        const auto found = c.thenProcess ? twins.block (64) : twins.difference ({}, {});
        // The expected name must be the first difference found, which also pins down the order of
        // the checks in difference.
        EXPECT_EQ (found, c.caughtAs);
    }
}
