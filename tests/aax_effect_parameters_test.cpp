/*
 * Runs the plug-in's AAX effect-parameters object inside a simulated host instance and checks its
 * host parameters, coefficient posting, field resets, timer wakeups and meter taps. The fixture
 * starts one instance per test and reaches both its equaliser processor and its effect-parameters
 * interface. requestCoefficients clears the recorded posts, asks the instance to generate
 * coefficients and returns only what that call posted. Field 3 carries master bypass as a 32-bit
 * int and field 10 carries the 372-byte coefficient packet. The reset tests fill blocks with a
 * marker byte so that every byte the code writes, and every byte it leaves alone, is visible.
 */
#include "AaxTestSupport.h"

#include "aax/PelloryAAXDSPParameters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace qirel_aax_test;
using qirel::host::PostedPacket;
using quorvane::pellorydsp::CoefficientPacket;
using ::testing::ElementsAre;

namespace
{
// Meter IDs for the timer tests. The timer reads four of the five meters, so the fifth meter,
// "Metu", has no constant here.
constexpr AAX_CTypeID metr = AAX_FourCC ('M', 'e', 't', 'r');
constexpr AAX_CTypeID mets = AAX_FourCC ('M', 'e', 't', 's');
constexpr AAX_CTypeID mett = AAX_FourCC ('M', 'e', 't', 't');
constexpr AAX_CTypeID metv = AAX_FourCC ('M', 'e', 't', 'v');

// Keeps the posts in order, so ElementsAre checks both which fields were posted and in what
// sequence.
std::vector<AAX_CFieldIndex> fieldsOf (const std::vector<PostedPacket>& packets)
{
    std::vector<AAX_CFieldIndex> fields;
    for (const auto& packet : packets)
        fields.push_back (packet.field);
    return fields;
}

// Fills a packet straight from the processor and copies its raw bytes, so a posted packet can be
// compared with it byte for byte.
std::vector<std::byte> directFill (const QirelEQAudioProcessor& processor)
{
    CoefficientPacket packet {};
    processor.fillAaxDspCoefficientPacket (packet);
    std::vector<std::byte> bytes (sizeof (packet));
    std::memcpy (bytes.data(), &packet, sizeof (packet));
    return bytes;
}

// Reads the first four bytes through memcpy, which does not depend on the vector's alignment; the
// caller must pass at least four bytes.
std::int32_t int32At (const std::vector<std::byte>& bytes)
{
    std::int32_t value = 0;
    std::memcpy (&value, bytes.data(), sizeof (value));
    return value;
}

// Members are initialised in declaration order, so the instance exists before processor and
// effectParameters bind to it; moving either reference above the instance would bind it to an
// unstarted instance.
class AaxEffectParameters : public ::testing::Test
{
protected:
    std::unique_ptr<qirel::host::HostInstance> instance = startedInstance();
    QirelEQAudioProcessor& processor = equaliserOf (*instance);
    AAX_CEffectParameters& effectParameters = instance->effect();

    // Clearing first keeps earlier posts out of the result. The check is an EXPECT, because ASSERT
    // can only be used in functions that return void.
    std::vector<PostedPacket> requestCoefficients()
    {
        instance->clearPostedPackets();
        EXPECT_EQ (instance->generateCoefficients(), AAX_SUCCESS);
        return instance->postedPackets();
    }
};
} // namespace

// 33 host parameters: the 32 controls in controlIds order, then master bypass. There are 34
// bindings because all 33 are bound to field 10 and master bypass is also bound to field 3.
TEST_F (AaxEffectParameters, HostParametersAreTheControlsThenMasterBypassAllBoundToThePacket)
{
    const auto& manager = effectParameters.ParameterManager();
    ASSERT_EQ (manager.NumParameters(), 33);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (manager.GetParameter (i)->Identifier(), controlIds()[size_t (i)]);

    const auto& bypass = *manager.GetParameter (32);
    EXPECT_EQ (bypass.Identifier(), "MasterBypassID");
    EXPECT_EQ (bypass.Name(), "Master Bypass");

    const auto& dispatcher = effectParameters.PacketDispatcher();
    EXPECT_EQ (dispatcher.NumBindings(), 34u);
    for (int i = 0; i < manager.NumParameters(); ++i)
        EXPECT_TRUE (dispatcher.IsBound (manager.GetParameter (i)->Identifier(), 10));
    EXPECT_TRUE (dispatcher.IsBound ("MasterBypassID", 3));
}

// The first request posts everything: the bypass as 4 bytes holding 0, then the packet. A second
// request with nothing changed posts nothing.
TEST_F (AaxEffectParameters, FirstRequestPostsBypassThenPacketAndASecondPostsNothing)
{
    const auto first = requestCoefficients();
    ASSERT_THAT (fieldsOf (first), ElementsAre (3, 10));
    EXPECT_EQ (first[0].bytes.size(), 4u);
    EXPECT_EQ (int32At (first[0].bytes), 0);
    EXPECT_EQ (first[1].bytes.size(), 372u);

    EXPECT_TRUE (requestCoefficients().empty());
}

// Ten control updates between two requests coalesce into a single packet post, with no bypass post
// because the bypass did not change.
TEST_F (AaxEffectParameters, TenUpdatesBeforeOneRequestGiveOnePost)
{
    requestCoefficients();
    for (int i = 0; i < 10; ++i)
        instance->updateParameter (controlIds()[size_t (i)], 0.75);

    EXPECT_THAT (fieldsOf (requestCoefficients()), ElementsAre (10));
}

// A bypass change posts field 3 holding 1 ahead of the packet.
TEST_F (AaxEffectParameters, MasterBypassUpdatePostsItsValueBeforeThePacket)
{
    requestCoefficients();
    instance->updateParameter ("MasterBypassID", 1.0);

    const auto posted = requestCoefficients();
    ASSERT_THAT (fieldsOf (posted), ElementsAre (3, 10));
    EXPECT_EQ (int32At (posted[0].bytes), 1);
}

// Meter IDs are refused as host parameters. Loud audio moves the input meter above zero, yet the
// next request posts nothing, so meter movement must not mark the coefficients dirty. If the
// assertion fails, its message prints the level and the block's magnitude.
TEST_F (AaxEffectParameters, MetersAreNoHostParametersAndNeverDirtyThePacket)
{
    requestCoefficients();
    for (const char* meter : { "gainReductionMeter", "outputMeter", "inputMeter", "gateReductionMeter", "gateOpenMeter" })
        EXPECT_EQ (instance->updateParameter (meter, 0.5), AAX_ERROR_INVALID_PARAMETER_ID) << meter;

    auto loud = noiseBlock (2, 512, 3, 0.9f);
    instance->process (loud);
    ASSERT_GT (processor.parameters.getParameter ("inputMeter")->getValue(), 0.0f)
        << processor.inputLevelDb[0].load() << " " << loud.getMagnitude (0, 512);

    EXPECT_TRUE (requestCoefficients().empty());
}

// After audible automation only the packet is posted, and its bytes must equal a direct fill and
// carry a valid magic value and checksum.
TEST_F (AaxEffectParameters, PostedBytesEqualADirectFill)
{
    requestCoefficients();
    automateAudibleSettings (*instance);

    const auto posted = requestCoefficients();
    ASSERT_THAT (fieldsOf (posted), ElementsAre (10));
    EXPECT_EQ (posted[0].bytes, directFill (processor));

    CoefficientPacket decoded {};
    std::memcpy (&decoded, posted[0].bytes.data(), sizeof (decoded));
    EXPECT_EQ (decoded.magic, CoefficientPacket::magicValue);
    EXPECT_EQ (decoded.checksum, quorvane::pellorydsp::computeChecksum (decoded));
}

// A host update reaches the raw parameter value and sets the dirty flag, which the test clears
// first. It must not echo back as an automation event.
TEST_F (AaxEffectParameters, HostUpdatesReachTheProcessorAndMarkItsCoefficientsDirty)
{
    processor.coefficientsDirty.store (false);
    automate (*instance, "lowGain", 4.5);

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("lowGain")->load(), 4.5f);
    EXPECT_TRUE (processor.coefficientsDirty.load());
    EXPECT_TRUE (instance->automationEvents().empty());
}

// A gesture started by the plug-in reaches the host as touch, set 0.25, release, and the host
// parameter ends at 0.25. This is the test's first request, so the bypass is posted along with the
// packet.
TEST_F (AaxEffectParameters, ThePlugInsOwnChangesGoToTheHostAsGestures)
{
    auto& gain = *processor.parameters.getParameter ("mid2Gain");
    gain.beginChangeGesture();
    gain.setValueNotifyingHost (0.25f);
    gain.endChangeGesture();

    const auto events = instance->automationEvents();
    ASSERT_EQ (events.size(), 3u);
    using Kind = qirel::host::AutomationEvent::Kind;
    EXPECT_EQ (events[0].kind, Kind::touch);
    EXPECT_EQ (events[1].kind, Kind::set);
    EXPECT_DOUBLE_EQ (events[1].value, 0.25);
    EXPECT_EQ (events[2].kind, Kind::release);
    for (const auto& event : events)
        EXPECT_EQ (event.parameterID, "mid2Gain");

    EXPECT_DOUBLE_EQ (instance->parameter ("mid2Gain")->GetNormalizedValue(), 0.25);
    EXPECT_THAT (fieldsOf (requestCoefficients()), ElementsAre (3, 10));
}

// Only the input format is set to mono. Initialisation then fails with -20009 and leaves no
// parameters or bindings, and a later request still succeeds but posts nothing.
TEST (AaxEffectInit, AnUnsupportedLayoutFailsAndBindsNothing)
{
    qirel::host::InstanceConfig monoToStereo;
    monoToStereo.inputFormat = AAX_eStemFormat_Mono;
    qirel::host::HostInstance instance (effect(), monoToStereo);

    EXPECT_EQ (instance.initialise(), -20009);
    EXPECT_EQ (instance.effect().PacketDispatcher().NumBindings(), 0u);
    EXPECT_EQ (instance.effect().ParameterManager().NumParameters(), 0);
    EXPECT_EQ (instance.generateCoefficients(), AAX_SUCCESS);
    EXPECT_TRUE (instance.postedPackets().empty());
}

//==============================================================================
namespace
{
// Marker byte for bytes a reset must leave unwritten.
constexpr std::byte untouched { 0x5A };

// The expected bytes are built from the instance pointer, because field 6 must hold that pointer
// after a reset.
struct ResetCase
{
    const char* name;
    AAX_CFieldIndex field;
    std::uint32_t size;
    AAX_Result result;
    std::function<std::vector<std::byte> (const void* self)> expected;
};

std::vector<std::byte> filled (std::uint32_t size, std::byte value = untouched)
{
    return std::vector<std::byte> (size, value);
}

// Copies value into the first slots slots of slotSize bytes and leaves the rest at the marker;
// slots times slotSize must not exceed size. For example, slotsOf (&one, 4, 2, 8) gives two int 1s
// and no marker bytes.
std::vector<std::byte> slotsOf (const void* value, std::uint32_t slotSize, std::uint32_t slots, std::uint32_t size)
{
    auto bytes = filled (size);
    for (std::uint32_t i = 0; i < slots; ++i)
        std::memcpy (bytes.data() + i * slotSize, value, slotSize);
    return bytes;
}
} // namespace

// Resets write only whole slots. Field 6 stores the pointer in each full 8-byte slot, so a 4-byte
// block is left alone. Field 8 zeroes whole floats, so 6 bytes zero one float and keep 2 marker
// bytes. Field 11 needs at least 780 bytes: 779 fails with -20043 and writes nothing, while 780 or
// more is zeroed in full. Fields 9, 10 and unknown fields are left alone but still return success.
TEST_F (AaxEffectParameters, ResetFieldDataRows)
{
    const std::int32_t one = 1;
    const float zeroFloat = 0.0f;
    const ResetCase cases[] {
        { "6 instance pointer, two slots", 6, 16, AAX_SUCCESS, [] (const void* self) { return slotsOf (&self, 8, 2, 16); } },
        { "6 under 8 bytes", 6, 4, AAX_SUCCESS, [] (const void*) { return filled (4); } },
        { "7 prepared flag, two 32-bit ones", 7, 8, AAX_SUCCESS, [&] (const void*) { return slotsOf (&one, 4, 2, 8); } },
        { "8 meter taps, one float each", 8, 12, AAX_SUCCESS, [] (const void*) { return filled (12, std::byte { 0 }); } },
        { "8 meter taps, whole floats only", 8, 6, AAX_SUCCESS, [&] (const void*) { return slotsOf (&zeroFloat, 4, 1, 6); } },
        { "9", 9, 8, AAX_SUCCESS, [] (const void*) { return filled (8); } },
        { "10", 10, 372, AAX_SUCCESS, [] (const void*) { return filled (372); } },
        { "11 at 779 bytes", 11, 779, -20043, [] (const void*) { return filled (779); } },
        { "11 at 780 bytes", 11, 780, AAX_SUCCESS, [] (const void*) { return filled (780, std::byte { 0 }); } },
        { "11 at 1024 bytes", 11, 1024, AAX_SUCCESS, [] (const void*) { return filled (1024, std::byte { 0 }); } },
        { "another field", 42, 16, AAX_SUCCESS, [] (const void*) { return filled (16); } },
    };

    // The static_cast to JuceAAX_Processor gives the address of that base, which is the pointer
    // field 6 is expected to hold.
    const void* self = static_cast<AAXClasses::JuceAAX_Processor*> (&dynamic_cast<AAXClasses::PelloryAAXDSPParameters&> (effectParameters));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto block = filled (c.size);
        EXPECT_EQ (effectParameters.ResetFieldData (c.field, block.data(), c.size), c.result);
        EXPECT_EQ (block, c.expected (self));
    }

    // A null state block also fails with -20043, even at the full size.
    EXPECT_EQ (effectParameters.ResetFieldData (11, nullptr, 780), -20043);
}

// Resetting the prepared flag writes 1 and marks the coefficients dirty, so the next request posts
// the packet again.
TEST_F (AaxEffectParameters, ResettingThePreparedFlagPreparesTheProcessorAgain)
{
    processor.coefficientsDirty.store (false);
    std::int32_t flag = 0;
    EXPECT_EQ (effectParameters.ResetFieldData (7, &flag, sizeof (flag)), AAX_SUCCESS);
    EXPECT_EQ (flag, 1);
    EXPECT_TRUE (processor.coefficientsDirty.load());
}

// After start-up the host's field 6 already holds the JuceAAX_Processor pointer and field 11 is
// 780 zero bytes.
TEST_F (AaxEffectParameters, TheHostsFieldsStartWithTheInstanceAndAZeroedStateBlock)
{
    const auto* instanceBlock = instance->fieldBlock (6);
    ASSERT_NE (instanceBlock, nullptr);
    AAXClasses::JuceAAX_Processor* stored = nullptr;
    std::memcpy (&stored, instanceBlock->data(), sizeof (stored));
    EXPECT_EQ (stored, dynamic_cast<AAXClasses::JuceAAX_Processor*> (&effectParameters));

    const auto* stateBlock = instance->fieldBlock (11);
    ASSERT_NE (stateBlock, nullptr);
    EXPECT_EQ (*stateBlock, filled (780, std::byte { 0 }));
}

// Taps 1 and 2 are raised by processing first, so the reset visibly zeroes them; taps 0 to 3 must
// all read 0.
TEST_F (AaxEffectParameters, ResettingTheFieldsAgainZeroesTheMeterTapsWholeSlots)
{
    auto loud = noiseBlock (2, 512, 11, 0.9f);
    instance->process (loud);
    ASSERT_GT (instance->meterTap (1), 0.0f);
    ASSERT_GT (instance->meterTap (2), 0.0f);

    ASSERT_EQ (instance->resetPrivateFields(), AAX_SUCCESS);
    for (int tap = 0; tap < 4; ++tap)
        EXPECT_EQ (instance->meterTap (tap), 0.0f) << tap;
}

//==============================================================================
TEST_F (AaxEffectParameters, TimerWakeupForwardsOnlyWhenGateOpenReadsAtLeastAnEighth)
{
    // The gate-open threshold is inclusive at 0.125. NaN fails every comparison, so it does not
    // forward.
    struct GateCase { const char* name; float gateOpen; bool forwards; };
    const GateCase cases[] { { "0.125", 0.125f, true }, { "1.0", 1.0f, true }, { "0.1249", 0.1249f, false },
                             { "NaN", std::numeric_limits<float>::quiet_NaN(), false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Restores the flag and levels for each row, so a forwarding row cannot leave values that
        // the next row would then appear to set.
        processor.dspTelemetryActive.store (false);
        for (auto& level : processor.inputLevelDb)
            level.store (-100.0f);
        for (auto& level : processor.outputLevelDb)
            level.store (-100.0f);

        instance->setReportedMeterValue (metr, 0.9f);
        instance->setReportedMeterValue (mets, 0.25f);
        instance->setReportedMeterValue (mett, 0.5f);
        instance->setReportedMeterValue (metv, c.gateOpen);
        EXPECT_EQ (instance->timerWakeup(), AAX_SUCCESS);

        EXPECT_EQ (processor.dspTelemetryActive.load(), c.forwards);
        // Forwarded levels are 20·log10 of the linear readings: Mett 0.5 gives about -6.02 dB
        // input and Mets 0.25 about -12.04 dB output, on both channels.
        const float expectedInput = c.forwards ? 20.0f * std::log10 (0.5f) : -100.0f;
        const float expectedOutput = c.forwards ? 20.0f * std::log10 (0.25f) : -100.0f;
        EXPECT_NEAR (processor.inputLevelDb[0].load(), expectedInput, 1.0e-4f);
        EXPECT_NEAR (processor.inputLevelDb[1].load(), expectedInput, 1.0e-4f);
        EXPECT_NEAR (processor.outputLevelDb[0].load(), expectedOutput, 1.0e-4f);
        EXPECT_NEAR (processor.outputLevelDb[1].load(), expectedOutput, 1.0e-4f);
    }
}

TEST_F (AaxEffectParameters, TimerWakeupReadsFourTapsInOrderAndStopsAtTheFirstFailure)
{
    // Reads run in the order Metr, Mets, Mett, Metv and stop at the first failure. A failing Metv
    // is still read but blocks forwarding, and the wakeup still returns success.
    struct ReadCase { const char* name; AAX_CTypeID failing; std::vector<AAX_CTypeID> reads; };
    const ReadCase cases[] {
        { "all succeed", 0, { metr, mets, mett, metv } },
        { "Metr fails", metr, { metr } },
        { "Mets fails", mets, { metr, mets } },
        { "Mett fails", mett, { metr, mets, mett } },
        { "Metv fails", metv, { metr, mets, mett, metv } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.dspTelemetryActive.store (false);
        // Sets the input reading and an open gate of 1.0, so the row where every read succeeds
        // forwards.
        instance->setReportedMeterValue (mett, 0.5f);
        instance->setReportedMeterValue (metv, 1.0f);
        if (c.failing != 0)
            instance->setMeterReadFails (c.failing, true);
        instance->clearMeterReads();

        EXPECT_EQ (instance->timerWakeup(), AAX_SUCCESS);
        EXPECT_EQ (instance->meterReads(), c.reads);
        EXPECT_EQ (processor.dspTelemetryActive.load(), c.failing == 0);

        // Clears the failure again, so the next row starts with every read succeeding.
        if (c.failing != 0)
            instance->setMeterReadFails (c.failing, false);
    }
}

// With native processing nothing is forwarded: input levels stay at what processing wrote, and tap
// 4 stays at 0.
TEST_F (AaxEffectParameters, TimerWakeupNeverForwardsDuringNativeProcessing)
{
    for (int block = 0; block < 4; ++block)
    {
        auto loud = noiseBlock (2, 256, 40 + block, 0.8f);
        instance->process (loud);
        const float inputLevel = processor.inputLevelDb[0].load();

        EXPECT_EQ (instance->timerWakeup(), AAX_SUCCESS);
        EXPECT_FALSE (processor.dspTelemetryActive.load());
        EXPECT_EQ (processor.inputLevelDb[0].load(), inputLevel);
        EXPECT_EQ (instance->meterTap (4), 0.0f);
    }
}

//==============================================================================
TEST_F (AaxEffectParameters, MeterTapsAreResetAndWrittenOnlyAsFarAsTheComponentDeclared)
{
    // Sentinel for taps past the declared count.
    constexpr float untouched = 7.0f;
    auto& bridge = dynamic_cast<AAXClasses::JuceAAX_Processor&> (effectParameters);

    // A six-slot array with 5, 4 or 1 declared taps leaves spare slots whose sentinel shows any
    // write past the declared size.
    for (const std::uint32_t declared : { 5u, 4u, 1u })
    {
        SCOPED_TRACE (declared);
        float taps[6];
        std::fill (std::begin (taps), std::end (taps), untouched);

        // A reset with declared × 4 bytes zeroes exactly the declared taps.
        ASSERT_EQ (effectParameters.ResetFieldData (8, taps, declared * sizeof (float)), AAX_SUCCESS);
        for (std::uint32_t tap = 0; tap < 6; ++tap)
            EXPECT_EQ (taps[tap], tap < declared ? 0.0f : untouched) << "after the reset, tap " << tap;

        auto loud = noiseBlock (2, 512, 3, 0.9f);
        std::int32_t numSamples = 512;
        // Builds the algorithm context by hand, processing in place with one buffer as both input
        // and output.
        AAXClasses::JUCEAlgorithmContext context {};
        context.inputChannels = loud.getArrayOfWritePointers();
        context.outputChannels = loud.getArrayOfWritePointers();
        context.bufferSize = &numSamples;
        context.meterTapBuffers = taps;
        bridge.process (context);

        // Only the slots past the declared count are checked; they must still hold 7.0 after
        // processing.
        for (std::uint32_t tap = declared; tap < 6; ++tap)
            EXPECT_EQ (taps[tap], untouched) << "after processing, tap " << tap;
    }
}
