/*
 * Checks that an equaliser hosted through the AAX wrapper behaves like the same processor driven
 * directly, and that its state survives the host. Helpers start an instance, automate it, feed
 * noise blocks and compare samples, meters and levels. The tests then save both chunks, decode the
 * control chunk byte by byte, restore it into a second instance and compare values and automation
 * events. They also feed broken chunks that must be refused without changing anything, and open
 * and close the view.
 */
#include "AaxTestSupport.h"

#include "aax/JuceAAXGUI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace qirel_aax_test;
using qirel::host::AutomationEvent;
using qirel::host::SavedChunk;

namespace
{
constexpr AAX_CTypeID elck = AAX_FourCC ('e', 'l', 'c', 'k');
constexpr AAX_CTypeID juceChunk = AAX_FourCC ('j', 'u', 'c', 'e');

/** Reads the control chunk: a count, then per parameter its ID and normalised value. */
std::vector<std::pair<std::string, double>> decodeControls (const std::vector<std::uint8_t>& data)
{
    // Entries in the order they were stored; the test compares them by index against the host
    // parameter order.
    std::vector<std::pair<std::string, double>> values;
    size_t position = 0;
    // Every read goes through this bounds check, so a truncated chunk throws instead of reading
    // past the end.
    const auto read = [&] (void* target, size_t count)
    {
        if (position + count > data.size())
            throw std::runtime_error ("control chunk too short");
        std::memcpy (target, data.data() + position, count);
        position += count;
    };

    // Layout: a uint32 count, then per entry a uint32 length, that many ID bytes and a double. For
    // example, a single entry "phase" takes 4 + 5 + 8 = 17 bytes, so the whole chunk is 21 bytes.
    std::uint32_t count = 0;
    read (&count, sizeof (count));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t length = 0;
        read (&length, sizeof (length));
        std::string id (length, '\0');
        double value = 0.0;
        read (id.data(), length);
        read (&value, sizeof (value));
        values.emplace_back (id, value);
    }
    // Any trailing bytes left after the last entry fail the test.
    EXPECT_EQ (position, data.size());
    return values;
}

// Snapshot of every control by ID, so whole sets from two processors can be compared with one
// equality.
std::map<std::string, float> controlValues (QirelEQAudioProcessor& processor)
{
    std::map<std::string, float> values;
    for (const auto& id : controlIds())
        values[id] = processor.parameters.getParameter (id)->getValue();
    return values;
}

/** Feeds the same blocks to the host instance and to a processor driven directly. */
/** Gives a processor driven directly the hosted one's channel layout and control values. */
bool takeOverSettings (QirelEQAudioProcessor& direct, QirelEQAudioProcessor& hosted, int numChannels)
{
    // Only mono and stereo are covered; any other channel count gets stereo.
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! direct.setBusesLayout ({ { layout }, { layout } }))
        return false;
    // Values are taken from the hosted processor after automation, so the direct one starts from
    // identical settings.
    for (const auto& [id, value] : controlValues (hosted))
        direct.parameters.getParameter (id)->setValueNotifyingHost (value);
    return true;
}

// Noise blocks with distinct, repeatable seeds starting at 100, one block per size in the list.
struct BlockFeed
{
    std::vector<juce::AudioBuffer<float>> blocks;

    explicit BlockFeed (int numChannels, std::initializer_list<int> sizes)
    {
        juce::int64 seed = 100;
        for (const auto size : sizes)
            blocks.push_back (noiseBlock (numChannels, size, seed++));
    }
};
} // namespace

// Runs each test once per stem format, using the same format for input and output.
class AaxNativeProcessing : public ::testing::TestWithParam<AAX_EStemFormat>
{
protected:
    qirel::host::InstanceConfig config()
    {
        qirel::host::InstanceConfig c;
        c.inputFormat = c.outputFormat = GetParam();
        return c;
    }

    int numChannels() { return AAX_STEM_FORMAT_CHANNEL_COUNT (GetParam()); }
};

TEST_P (AaxNativeProcessing, EqualsDrivingTheProcessorDirectly)
{
    auto instance = startedInstance (config());
    automateAudibleSettings (*instance);
    auto& hosted = equaliserOf (*instance);

    QirelEQAudioProcessor direct;
    ASSERT_TRUE (takeOverSettings (direct, hosted, numChannels()));
    direct.prepareToPlay (48000.0, 1024);

    // Irregular sizes, including an empty block and one of 333, check that the host path splits
    // and forwards blocks exactly as the processor sees them.
    const BlockFeed feed (numChannels(), { 512, 64, 1024, 333, 0, 700 });
    juce::MidiBuffer midi;
    for (const auto& block : feed.blocks)
    {
        auto viaHost = block;
        auto viaProcessor = block;
        instance->process (viaHost);
        direct.processBlock (viaProcessor, midi);
        ASSERT_TRUE (sameSamples (viaHost, viaProcessor)) << "block of " << block.getNumSamples();
    }
    // The output level must match too, so metering follows the same path as the audio.
    EXPECT_EQ (hosted.outputLevelDb[0].load(), direct.outputLevelDb[0].load());
}

TEST_P (AaxNativeProcessing, ALongerBlockThanAnyBeforeKeepsTheEnginesGlidesAndFades)
{
    auto instance = startedInstance (config());
    automateAudibleSettings (*instance);
    automate (*instance, "outputGain", -24.0);
    auto& hosted = equaliserOf (*instance);

    // Prepared once for the longest block, the processor never re-prepares.
    QirelEQAudioProcessor direct;
    ASSERT_TRUE (takeOverSettings (direct, hosted, numChannels()));
    // 4096 covers the longest block in the feed below, so the direct processor never needs
    // preparing again.
    direct.prepareToPlay (48000.0, 4096);

    const BlockFeed feed (numChannels(), { 1024, 1024, 2048, 512, 4096 });
    juce::MidiBuffer midi;
    for (const auto& block : feed.blocks)
    {
        auto viaHost = block;
        auto viaProcessor = block;
        instance->process (viaHost);
        direct.processBlock (viaProcessor, midi);
        ASSERT_TRUE (sameSamples (viaHost, viaProcessor)) << "block of " << block.getNumSamples();
    }
}

TEST_P (AaxNativeProcessing, CopiesTheMeterParametersIntoTheTaps)
{
    auto instance = startedInstance (config());
    auto loud = noiseBlock (numChannels(), 512, 9, 0.7f);
    instance->process (loud);

    auto& processor = equaliserOf (*instance);
    const char* meters[] { "gainReductionMeter", "outputMeter", "inputMeter", "gateReductionMeter", "gateOpenMeter" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (instance->meterTap (i), processor.parameters.getParameter (meters[i])->getValue()) << meters[i];
    // Tap 2 is the input meter here, and it should read above half scale after a 0.7-amplitude
    // block; tap 4, the gate-open meter, should stay at zero.
    EXPECT_GT (instance->meterTap (2), 0.5f);
    EXPECT_EQ (instance->meterTap (4), 0.0f);
}

TEST_P (AaxNativeProcessing, MasterBypassPassesTheInputAndKeepsTheLevels)
{
    auto instance = startedInstance (config());
    automateAudibleSettings (*instance);
    auto first = noiseBlock (numChannels(), 256, 1);
    instance->process (first);

    auto& processor = equaliserOf (*instance);
    // Levels are captured before bypass, so the checks below show that a bypassed block leaves
    // them unchanged.
    const float inputLevel = processor.inputLevelDb[0].load();
    const float outputMeter = processor.parameters.getParameter ("outputMeter")->getValue();

    instance->updateParameter ("MasterBypassID", 1.0);
    // Coefficients are generated after the update so that the bypass takes effect before the next
    // block is processed.
    instance->generateCoefficients();

    const auto quiet = noiseBlock (numChannels(), 256, 2, 0.01f);
    auto block = quiet;
    instance->process (block);

    // Under bypass the output must equal the quiet input sample for sample.
    EXPECT_TRUE (sameSamples (block, quiet));
    EXPECT_EQ (processor.inputLevelDb[0].load(), inputLevel);
    EXPECT_EQ (processor.parameters.getParameter ("outputMeter")->getValue(), outputMeter);
}

INSTANTIATE_TEST_SUITE_P (Layouts, AaxNativeProcessing, ::testing::Values (AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo),
                          [] (const auto& info) { return info.param == AAX_eStemFormat_Mono ? "Mono" : "Stereo"; });

TEST (AaxNativePreparation, ABlockLongerThanAnyBeforePreparesAgainOnTheAudioThread)
{
    auto instance = startedInstance();
    auto& processor = equaliserOf (*instance);
    EXPECT_EQ (processor.getBlockSize(), 1024);

    struct BlockCase { int samples; int blockSizeAfter; };
    // The block size only grows: 1024 stays, 2048 raises it, and the later 512 and 1500 leave it
    // at 2048.
    for (const auto& c : { BlockCase { 1024, 1024 }, BlockCase { 2048, 2048 }, BlockCase { 512, 2048 }, BlockCase { 1500, 2048 } })
    {
        auto block = noiseBlock (2, c.samples, c.samples);
        instance->process (block);
        EXPECT_EQ (processor.getBlockSize(), c.blockSizeAfter) << c.samples;
    }
}

//==============================================================================
TEST (AaxEndToEnd, HostDrivesAnInstanceAndRestoresItsChunksIntoASecond)
{
    // Register, create, initialise and reset the fields.
    const auto& registered = registration();
    ASSERT_EQ (registered.result, AAX_SUCCESS);
    auto first = startedInstance();
    ASSERT_EQ (first->generateCoefficients(), AAX_SUCCESS);

    // Automate and process natively.
    automateAudibleSettings (*first);
    automate (*first, "phase", 1.0);
    for (int i = 0; i < 8; ++i)
    {
        auto block = noiseBlock (2, 480, 200 + i);
        first->process (block);
    }
    auto& firstProcessor = equaliserOf (*first);

    // Save: index 0 'elck' with every host parameter, index 1 'juce' with the plug-in state.
    const auto chunks = first->saveChunks();
    // Index 0 holds the control chunk and index 1 the plug-in state.
    ASSERT_EQ (chunks.size(), 2u);
    EXPECT_EQ (chunks[0].id, elck);
    EXPECT_EQ (chunks[1].id, juceChunk);

    const auto controls = decodeControls (chunks[0].data);
    // 33 entries: the first 32 follow controlIds() in order and the last is MasterBypassID.
    ASSERT_EQ (controls.size(), 33u);
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& id = i < 32 ? controlIds()[i] : std::string ("MasterBypassID");
        EXPECT_EQ (controls[i].first, id);
        EXPECT_EQ (controls[i].second, first->parameter (id)->GetNormalizedValue()) << id;
    }

    juce::MemoryBlock state;
    firstProcessor.getStateInformation (state);
    // The 'juce' chunk must hold exactly the bytes that getStateInformation returns.
    EXPECT_EQ (chunks[1].data, std::vector<std::uint8_t> (static_cast<const std::uint8_t*> (state.getData()),
                                                          static_cast<const std::uint8_t*> (state.getData()) + state.getSize()));

    // Restore into a second instance.
    auto second = startedInstance();
    // Events from startup are cleared, so only those caused by the restore remain.
    second->clearAutomationEvents();
    ASSERT_EQ (second->restoreChunk (chunks[1]), AAX_SUCCESS);

    auto& secondProcessor = equaliserOf (*second);
    EXPECT_EQ (controlValues (secondProcessor), controlValues (firstProcessor));

    const auto events = second->automationEvents();
    ASSERT_GE (events.size(), 32u);
    // The last 32 events must announce each control in controlIds() order as a set event carrying
    // the restored value.
    const auto announced = std::vector<AutomationEvent> (events.end() - 32, events.end());
    for (size_t i = 0; i < 32; ++i)
    {
        EXPECT_EQ (announced[i].kind, AutomationEvent::Kind::set);
        EXPECT_EQ (announced[i].parameterID, controlIds()[i]);
        EXPECT_FLOAT_EQ (float (announced[i].value), firstProcessor.parameters.getParameter (controlIds()[i])->getValue());
    }
    // Restoring the plug-in state must never announce MasterBypassID.
    for (const auto& event : events)
        EXPECT_NE (event.parameterID, "MasterBypassID");
    for (const auto& id : controlIds())
        EXPECT_EQ (second->parameter (id)->GetNormalizedValue(), first->parameter (id)->GetNormalizedValue()) << id;

    // Both now sound the same.
    juce::MemoryBlock restoredState;
    secondProcessor.getStateInformation (restoredState);
    EXPECT_EQ (restoredState, state);
}

TEST (AaxEndToEnd, TheControlChunkRestoresEveryHostParameterIncludingMasterBypass)
{
    auto first = startedInstance();
    automateAudibleSettings (*first);
    // Bypass is set so that the check below can show the control chunk restores it too, unlike the
    // plug-in state chunk.
    first->updateParameter ("MasterBypassID", 1.0);
    const auto chunks = first->saveChunks();

    auto second = startedInstance();
    ASSERT_EQ (second->restoreChunk (chunks.at (0)), AAX_SUCCESS);
    // Walks all 33 host parameters by manager index, not only the 32 controls.
    for (int i = 0; i < 33; ++i)
    {
        const auto& id = first->effect().ParameterManager().GetParameter (i)->Identifier();
        EXPECT_EQ (second->parameter (id)->GetNormalizedValue(), first->parameter (id)->GetNormalizedValue()) << id;
    }
    EXPECT_EQ (controlValues (equaliserOf (*second)), controlValues (equaliserOf (*first)));
}

TEST (AaxEndToEnd, BrokenChunksAreRefusedWithoutChangingTheInstance)
{
    auto instance = startedInstance();
    const auto before = controlValues (equaliserOf (*instance));

    struct BrokenCase { const char* name; SavedChunk chunk; AAX_Result result; };
    // The short chunk is too small for even the count. The cut chunk's length field asks for more
    // bytes than the single byte that follows. A plug-in state that cannot be parsed still returns
    // success but must leave the values unchanged.
    const BrokenCase cases[] {
        { "unknown chunk", { AAX_FourCC ('a', 'b', 'c', 'd'), { 1, 2, 3 } }, AAX_ERROR_INVALID_CHUNK_ID },
        { "short control chunk", { elck, { 1, 0 } }, AAX_ERROR_INCORRECT_CHUNK_SIZE },
        { "control chunk cut inside an ID", { elck, { 1, 0, 0, 0, 200, 0, 0, 0, 'x' } }, AAX_ERROR_INCORRECT_CHUNK_SIZE },
        { "plug-in state that is not one", { juceChunk, { 'n', 'o', 'p', 'e' } }, AAX_SUCCESS },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (instance->restoreChunk (c.chunk), c.result);
        EXPECT_EQ (controlValues (equaliserOf (*instance)), before);
    }
}

//==============================================================================
TEST (AaxView, TheViewTakesTheProcessorsEditorOrNoneCleanly)
{
    auto instance = startedInstance();
    auto& processor = equaliserOf (*instance);

    ASSERT_EQ (instance->openView(), AAX_SUCCESS);
    auto* gui = dynamic_cast<AAXClasses::JuceAAX_GUI*> (instance->gui());
    ASSERT_NE (gui, nullptr);

    float width = -1.0f, height = -1.0f;
    EXPECT_EQ (gui->GetViewSize (&width, &height), AAX_SUCCESS);

    // Both branches are checked, so the test passes whether or not the processor has an editor.
    // Without one, the view reports a size of zero.
    if (processor.hasEditor())
    {
        ASSERT_NE (instance->viewComponent(), nullptr);
        EXPECT_EQ (processor.getActiveEditor(), gui->getEditor());
        EXPECT_EQ (instance->viewComponent(), static_cast<juce::Component*> (gui->getEditor()));
        EXPECT_GT (width, 0.0f);
        EXPECT_GT (height, 0.0f);
    }
    else
    {
        EXPECT_EQ (gui->getEditor(), nullptr);
        EXPECT_EQ (instance->viewComponent(), nullptr);
        EXPECT_EQ (width, 0.0f);
        EXPECT_EQ (height, 0.0f);
    }

    instance->closeView();
    // Closing the view must release the processor's active editor.
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
