/*
 * Tests for the EQ processor as a host framework sees it: fixed answers to the framework's
 * queries, the bus layouts it accepts, every parameter checked against a table kept in layout
 * order, and how values are limited, snapped and read from typed text. Further tests check that
 * changing a control, but not a meter, sets coefficientsDirty, including from another thread and
 * after a state restore. The rest cover peak telemetry stored as decibels, destruction without
 * preparing, and which re-preparations keep the running engine's state. Each test builds its own
 * processor, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "plugin/ParameterTables.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace qirel_test;

namespace
{
using Category = juce::AudioProcessorParameter::Category;

// Kind picks the checks a row gets: switches are read as bools, float controls against their
// range, and meters are the only rows expected not to be automatable.
enum class Kind { floatControl, switchControl, meter };

// One expected parameter: its range is given as minimum, maximum, interval and skew, and
// defaultText is the text shown at the default value.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, interval, skew, defaultValue;
    const char* label;
    Category category;
    const char* defaultText;
};

constexpr auto generic = Category::genericParameter;

// The parameter list, row by row, in layout order.
const ParameterRow parameterTable[] = {
    { "inputGain",          "Input Gain",           Kind::floatControl,  -24, 24,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "phase",              "Phase Invert",         Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "filtersOn",          "Filters",              Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "highPassOn",         "Low Cut In",           Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "lowPassOn",          "High Cut In",          Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "highPass",           "Low Cut Frequency",    Kind::floatControl,  20, 500,     1.0f,  0.35f, 20,    "Hz", generic, "20" },
    { "lowPass",            "High Cut Frequency",   Kind::floatControl,  2000, 22000, 1.0f,  0.32f, 22000, "Hz", generic, "22000" },
    { "eqOn",               "EQ",                   Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "lowOn",              "Low Band",             Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "lowMidOn",           "Low Mid Band",         Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "mid1On",             "Mid 1 Band",           Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "mid2On",             "Mid 2 Band",           Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "highMidOn",          "High Mid Band",        Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "highOn",             "High Band",            Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "lowFreq",            "Low Shelf Frequency",  Kind::floatControl,  20, 2000,    1.0f,  0.35f, 100,   "Hz", generic, "100" },
    { "lowGain",            "Low Shelf",            Kind::floatControl,  -15, 15,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "lowMidFreq",         "Low Mid Frequency",    Kind::floatControl,  100, 2000,   1.0f,  0.35f, 350,   "Hz", generic, "350" },
    { "lowMidGain",         "Low Mid Gain",         Kind::floatControl,  -15, 15,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "lowMidQ",            "Low Mid Q",            Kind::floatControl,  0.2f, 12,    0.01f, 0.35f, 0.9f,  "",   generic, "0.90" },
    { "mid1Freq",           "Mid 1 Frequency",      Kind::floatControl,  180, 6000,   1.0f,  0.35f, 800,   "Hz", generic, "800" },
    { "mid1Gain",           "Mid 1 Gain",           Kind::floatControl,  -15, 15,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "mid1Q",              "Mid 1 Q",              Kind::floatControl,  0.2f, 12,    0.01f, 0.35f, 2,     "",   generic, "2.00" },
    { "mid2Freq",           "Mid 2 Frequency",      Kind::floatControl,  300, 12000,  1.0f,  0.35f, 1600,  "Hz", generic, "1600" },
    { "mid2Gain",           "Mid 2 Gain",           Kind::floatControl,  -15, 15,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "mid2Q",              "Mid 2 Q",              Kind::floatControl,  0.2f, 12,    0.01f, 0.35f, 2,     "",   generic, "2.00" },
    { "highMidFreq",        "High Mid Frequency",   Kind::floatControl,  600, 12000,  1.0f,  0.35f, 3000,  "Hz", generic, "3000" },
    { "highMidGain",        "High Mid Gain",        Kind::floatControl,  -15, 15,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "highMidQ",           "High Mid Q",           Kind::floatControl,  0.2f, 12,    0.01f, 0.35f, 0.9f,  "",   generic, "0.90" },
    { "highFreq",           "High Shelf Frequency", Kind::floatControl,  2000, 22000, 1.0f,  0.35f, 12000, "Hz", generic, "12000" },
    { "highGain",           "High Shelf",           Kind::floatControl,  -15, 15,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "outputGain",         "Output Gain",          Kind::floatControl,  -24, 24,     0.1f,  1.0f,  0,     "dB", generic, "0.0" },
    { "bypass",             "Bypass",               Kind::switchControl, 0, 1, 0, 1, 0, "", generic, "Off" },
    { "gainReductionMeter", "Gain Reduction Meter", Kind::meter, 0, 24, 0, 1, 0, "", Category::compressorLimiterGainReductionMeter, "0.0000000" },
    { "outputMeter",        "Output Meter",         Kind::meter, 0, 1,  0, 1, 0, "", Category::outputMeter,                         "0.0000000" },
    { "inputMeter",         "Input Meter",          Kind::meter, 0, 1,  0, 1, 0, "", Category::inputMeter,                          "0.0000000" },
    { "gateReductionMeter", "Gate Reduction Meter", Kind::meter, 0, 1,  0, 1, 0, "", Category::expanderGateGainReductionMeter,      "0.0000000" },
    { "gateOpenMeter",      "Gate Open Meter",      Kind::meter, 0, 1,  0, 1, 0, "", Category::analysisMeter,                       "0.0000000" },
};

// Sorts ids by spelling alone: every meter id in the table contains "Meter" and no control id
// does.
bool isControl (const std::string& id)
{
    return id.find ("Meter") == std::string::npos;
}

/** A value for the parameter that differs from its current one. */
float anotherValue (QirelEQAudioProcessor& p, const std::string& id)
{
    auto& param = parameter (p, id);
    const auto normalised = param.getValue();
    // Jumps to the opposite end of the normalised range: lowGain at 0 dB sits at 0.5, so it
    // returns -15; a switch at 0 returns 1 and a meter at 0 returns its maximum.
    return param.convertFrom0to1 (normalised < 0.5f ? 1.0f : 0.0f);
}
} // namespace

//==============================================================================
TEST (ProcessorObject, AnswersTheFrameworksQuestions)
{
    QirelEQAudioProcessor p;

    EXPECT_EQ (p.getName(), "Qirel-EQ");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    // The processor's own "bypass" is an ordinary parameter: the framework adds the master bypass.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    // hasEditor/createEditor are left out until the editor exists.

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Negative and out-of-range indices included: with one program, every index leaves the current
    // program at 0 and every name empty.
    for (int index : { -1, 0, 3, 7 })
    {
        SCOPED_TRACE (index);
        p.setCurrentProgram (index);
        p.changeProgramName (index, "Renamed");
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (index), juce::String());
    }
}

TEST (ProcessorObject, HandOffMembersStartAtRest)
{
    QirelEQAudioProcessor p;

    for (int channel = 0; channel < 2; ++channel)
    {
        // Levels start at -100 dB, the same floor the telemetry test expects for silent or invalid
        // peaks.
        EXPECT_EQ (p.inputLevelDb[static_cast<std::size_t> (channel)].load(), -100.0f);
        EXPECT_EQ (p.outputLevelDb[static_cast<std::size_t> (channel)].load(), -100.0f);
    }
    EXPECT_FALSE (p.dspTelemetryActive.load());
    EXPECT_FALSE (p.analyserEnabled.load());
    // Unlike the other flags, coefficientsDirty starts set.
    EXPECT_TRUE (p.coefficientsDirty.load());
    EXPECT_EQ (p.currentSampleRate.load(), 44100.0);
    EXPECT_EQ (p.analyserWritePosition.load(), 0u);
    // ASSERT stops at the first nonzero sample instead of reporting every one.
    for (const auto& sample : p.analyserFifo)
        ASSERT_EQ (sample.load(), 0.0f);
}

TEST (ProcessorObject, DeclaresOneStereoInputAndOneStereoOutputBus)
{
    QirelEQAudioProcessor p;

    // ASSERT so the bus pointers read below exist.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);

    const auto* input = p.getBus (true, 0);
    const auto* output = p.getBus (false, 0);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (input->isEnabledByDefault());
    EXPECT_TRUE (output->isEnabledByDefault());
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorObject, SupportsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        const char* what;
        std::vector<Set> inputs, outputs;
        bool supported;
    };

    // Only equal mono or stereo layouts are accepted; a missing or disabled bus on either side and
    // any multichannel set are refused.
    const LayoutCase cases[] = {
        { "mono to mono",        { Set::mono() },            { Set::mono() },            true },
        { "stereo to stereo",    { Set::stereo() },          { Set::stereo() },          true },
        { "stereo to mono",      { Set::stereo() },          { Set::mono() },            false },
        { "mono to stereo",      { Set::mono() },            { Set::stereo() },          false },
        { "disabled to stereo",  { Set::disabled() },        { Set::stereo() },          false },
        { "no input bus",        {},                         { Set::stereo() },          false },
        { "stereo to disabled",  { Set::stereo() },          { Set::disabled() },        false },
        { "no output bus",       { Set::stereo() },          {},                         false },
        { "5.1 to 5.1",          { Set::create5point1() },   { Set::create5point1() },   false },
        { "LCR to LCR",          { Set::createLCR() },       { Set::createLCR() },       false },
    };

    QirelEQAudioProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioProcessor::BusesLayout layout;
        // An empty vector adds nothing, which stands for no bus on that side.
        layout.inputBuses.addArray (c.inputs.data(), static_cast<int> (c.inputs.size()));
        layout.outputBuses.addArray (c.outputs.data(), static_cast<int> (c.outputs.size()));
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported);
    }
}

TEST (ProcessorObject, FrameworkAppliesASupportedLayoutAndKeepsTheOldOneOnRefusal)
{
    using Set = juce::AudioChannelSet;
    QirelEQAudioProcessor p;

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getTotalNumInputChannels(), 1);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (Set::mono());
    monoToStereo.outputBuses.add (Set::stereo());
    // A refused layout leaves the mono layout applied, so the output stays at one channel.
    EXPECT_FALSE (p.setBusesLayout (monoToStereo));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
}

//==============================================================================
TEST (ProcessorParameters, MatchTheTableRowByRowInLayoutOrder)
{
    QirelEQAudioProcessor p;
    const auto& params = p.getParameters();
    // The counts must match before the loop indexes the table by parameter position.
    ASSERT_EQ (params.size(), static_cast<int> (std::size (parameterTable)));

    for (int index = 0; index < params.size(); ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.id);

        // Every parameter, switch or float, must be ranged so the common checks below apply.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->paramID, row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getParameterIndex(), index);
        // Lookup by id must return the same object found by position.
        EXPECT_EQ (p.parameters.getParameter (row.id), ranged);
        // A length of 100 is enough for the full name, so no shortened form is compared.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_EQ (ranged->getCategory(), row.category);
        EXPECT_EQ (ranged->isAutomatable(), row.kind != Kind::meter);
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        // For example lowMidQ shows "0.90" and each meter shows seven decimals.
        EXPECT_EQ (ranged->getCurrentValueAsText(), row.defaultText);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FALSE (range.symmetricSkew);

        // Switches default to off and read as On or Off; continue skips the float range checks
        // that follow.
        if (row.kind == Kind::switchControl)
        {
            auto* toggle = dynamic_cast<juce::AudioParameterBool*> (ranged);
            ASSERT_NE (toggle, nullptr);
            EXPECT_FALSE (toggle->get());
            EXPECT_EQ (ranged->getDefaultValue(), 0.0f);
            EXPECT_EQ (ranged->getText (1.0f, 10), "On");
            EXPECT_EQ (ranged->getText (0.0f, 10), "Off");
            EXPECT_EQ (valueOf (p, row.id), 0.0f);
            continue;
        }

        auto* floating = dynamic_cast<juce::AudioParameterFloat*> (ranged);
        ASSERT_NE (floating, nullptr);
        EXPECT_EQ (range.start, row.minimum);
        EXPECT_EQ (range.end, row.maximum);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, row.skew);
        // EXPECT_FLOAT_EQ allows a few units of float rounding rather than exact equality.
        EXPECT_FLOAT_EQ (floating->get(), row.defaultValue);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        // The state's raw value is the unsnapped default, off by float rounding at most.
        EXPECT_NEAR (valueOf (p, row.id), row.defaultValue, 1.0e-3f);
    }
}

TEST (ProcessorParameters, CutFrequenciesStartAtTheOuterEndsOfTheirRanges)
{
    QirelEQAudioProcessor p;
    // highPass starts at its range start (20 Hz) and lowPass at its range end (22000 Hz).
    EXPECT_EQ (valueOf (p, "highPass"), parameter (p, "highPass").getNormalisableRange().start);
    EXPECT_EQ (valueOf (p, "lowPass"), parameter (p, "lowPass").getNormalisableRange().end);
}

TEST (ProcessorParameters, LimitAndSnapValuesToTheirRanges)
{
    struct SnapCase { const char* id; float requested, expected; };
    // Cases cover limiting above and below, snapping to the interval (0.1 dB, 1 Hz, 0.01 Q), a
    // switch at 0.7 going to on, and meters limited too; highPass 20.6 snaps to 21 while 20.4
    // snaps to 20.
    const SnapCase cases[] = {
        { "lowGain", 99.0f, 15.0f },        { "lowGain", -3.04f, -3.0f },    { "inputGain", -30.0f, -24.0f },
        { "highPass", 20.4f, 20.0f },       { "highPass", 20.6f, 21.0f },    { "lowPass", 30000.0f, 22000.0f },
        { "lowMidQ", 1.234f, 1.23f },       { "mid1Q", 0.05f, 0.2f },        { "eqOn", 0.7f, 1.0f },
        { "gateOpenMeter", 2.0f, 1.0f },    { "gainReductionMeter", 30.0f, 24.0f },
    };

    QirelEQAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.requested));
        auto& param = parameter (p, c.id);
        // The value goes in through its normalised form as a host sets it, and valueOf then reads
        // the stored value.
        param.setValueNotifyingHost (param.convertTo0to1 (c.requested));
        EXPECT_NEAR (valueOf (p, c.id), c.expected, 1.0e-4f);
    }
}

// What a host gets when it hands a parameter a typed text: the unit the parameter shows and "k"
// for thousands of hertz are read; text that is not a number in that unit leaves the value as it is.
TEST (ProcessorParameters, TypedTextReadsTheUnitAndLeavesNonNumbersAtTheCurrentValue)
{
    // NaN marks a case where the text must leave the value where it was; the check below
    // substitutes before for it.
    constexpr float current = std::numeric_limits<float>::quiet_NaN();
    struct TextCase { const char* id; float before; const char* text; float expected; };
    // For example "5k" is refused for a dB parameter, "5 dB" for a hertz parameter, "-20" is
    // limited to -15 dB, and "0.2 k" reads as 200 Hz.
    const TextCase cases[] = {
        { "inputGain", 12.0f, "abc", current },      { "inputGain", 12.0f, "", current },
        { "inputGain", 12.0f, "5k", current },       { "inputGain", 12.0f, "6 Hz", current },
        { "inputGain", 12.0f, "-6 dB", -6.0f },      { "inputGain", 12.0f, "+6dB", 6.0f },
        { "outputGain", -24.0f, "abc", current },    { "outputGain", -24.0f, " -1.5 db ", -1.5f },
        { "lowGain", 0.0f, "-20", -15.0f },          { "lowGain", 3.0f, "4.5 dB", 4.5f },
        { "lowPass", 9000.0f, "5k", 5000.0f },       { "lowPass", 9000.0f, "5 kHz", 5000.0f },
        { "lowPass", 9000.0f, "5.5K", 5500.0f },     { "lowPass", 9000.0f, "15000 Hz", 15000.0f },
        { "lowPass", 9000.0f, "abc", current },      { "lowPass", 9000.0f, "5 dB", current },
        { "lowMidFreq", 500.0f, "1.2khz", 1200.0f }, { "highPass", 100.0f, "0.2 k", 200.0f },
        { "mid1Q", 3.0f, "3.5", 3.5f },              { "mid1Q", 3.0f, "abc", current },
        { "mid1Q", 3.0f, "2 Hz", current },          { "mid1Q", 3.0f, "2k", current },
    };

    QirelEQAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " '" + c.text + "'");
        auto& param = parameter (p, c.id);
        // The value is set first so a refused text can be seen to leave it unchanged.
        param.setValueNotifyingHost (param.convertTo0to1 (c.before));

        // getValueForText returns a normalised value, converted back here to compare in the
        // parameter's own units.
        const auto read = param.convertFrom0to1 (param.getValueForText (c.text));
        EXPECT_NEAR (read, std::isnan (c.expected) ? c.before : c.expected, 1.0e-3f);
    }
}

TEST (ProcessorParameters, TheTextAHostShowsReadsBackToTheSameValue)
{
    QirelEQAudioProcessor p;
    // Switches among these ids are skipped; only float parameters are read back.
    for (const auto* id : quorvane::coefficientParameterIds)
    {
        juce::RangedAudioParameter* param = &parameter (p, id);
        if (dynamic_cast<juce::AudioParameterFloat*> (param) == nullptr)
            continue;

        for (const auto normalised : { 0.0f, 0.37f, 0.5f, 1.0f })
        {
            const auto shown = param->getText (normalised, 0);
            SCOPED_TRACE (std::string (id) + " shown as " + shown.toStdString());
            const auto value = param->convertFrom0to1 (normalised);
            // Three spellings: the bare text, then the label after a space, then the label
            // attached; for Q the label is empty and all three are the same. Each must come back
            // within 1e-3 of the value at that normalised point.
            for (const auto& typed : { shown, shown + " " + param->getLabel(), shown + param->getLabel() })
                EXPECT_NEAR (param->convertFrom0to1 (param->getValueForText (typed)), value, 1.0e-3f);
        }
    }
}

//==============================================================================
TEST (ProcessorListener, EveryControlMarksCoefficientsDirty)
{
    QirelEQAudioProcessor p;

    for (const auto& id : allParameterIds())
    {
        if (! isControl (id))
            continue;

        SCOPED_TRACE (id);
        // The flag is cleared before each change so every control must set it on its own.
        p.coefficientsDirty = false;
        setValue (p, id, anotherValue (p, id));
        EXPECT_TRUE (p.coefficientsDirty.load());
    }
}

TEST (ProcessorListener, MetersDoNotMarkCoefficientsDirty)
{
    QirelEQAudioProcessor p;

    for (const auto& id : allParameterIds())
    {
        if (isControl (id))
            continue;

        SCOPED_TRACE (id);
        p.coefficientsDirty = false;
        setValue (p, id, anotherValue (p, id));
        // Confirms the meter really moved away from 0, so an unset flag shows the listener ignored
        // a real change.
        ASSERT_NE (valueOf (p, id), 0.0f);
        EXPECT_FALSE (p.coefficientsDirty.load());
    }
}

TEST (ProcessorListener, ChangeOnAnotherThreadMarksCoefficientsDirty)
{
    QirelEQAudioProcessor p;

    for (const auto& id : allParameterIds())
    {
        SCOPED_TRACE (id);
        p.coefficientsDirty = false;
        const auto target = anotherValue (p, id);
        // The thread is joined before the flag is read, so the write has finished; controls must
        // set the flag and meters must not.
        std::thread ([&] { setValue (p, id, target); }).join();
        EXPECT_EQ (p.coefficientsDirty.load(), isControl (id));
    }
}

TEST (ProcessorListener, SettingTheSameValueAgainLeavesTheFlagAlone)
{
    QirelEQAudioProcessor p;
    setValue (p, "lowGain", 6.0f);
    p.coefficientsDirty = false;
    // Storing an unchanged value must not count as a change.
    setValue (p, "lowGain", 6.0f);
    EXPECT_FALSE (p.coefficientsDirty.load());
}

//==============================================================================
TEST (ProcessorTelemetry, StoresPeaksAsDecibelsInBothSlots)
{
    // Each peak is turned into 20 * log10 with a floor of -100 dB and no ceiling: 0.5 gives
    // -6.0206 and 0.001 gives -60, while zero, negatives, NaN and 1e-6 all give -100.
    struct TelemetryCase { float inputPeak, outputPeak, inputDb, outputDb; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // The decibel value of the largest finite float, expected for an infinite peak.
    const auto largestPeakDb = 20.0f * std::log10 (std::numeric_limits<float>::max());
    const TelemetryCase cases[] = {
        { 0.5f, 1.0f, -6.0206f, 0.0f },
        { 0.0f, -1.0f, -100.0f, -100.0f },
        { 0.000001f, 0.000001f, -100.0f, -100.0f },     // -120 dB is limited to -100
        { nan, 2.0f, -100.0f, 6.0206f },                 // no upper limit
        { 0.00001f, 0.1f, -100.0f, -20.0f },
        { 0.001f, 0.25f, -60.0f, -12.0412f },
        { inf, -inf, largestPeakDb, -100.0f },          // an infinity stays finite, as the largest peak
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputPeak << " / " << c.outputPeak);
        // A fresh processor per case, so both slots start at -100 dB.
        QirelEQAudioProcessor p;
        p.setAaxDspTelemetry (c.inputPeak, c.outputPeak);

        // The single input and output peaks fill both channel slots with the same value.
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (p.inputLevelDb[channel].load(), c.inputDb, 1.0e-3f);
            EXPECT_NEAR (p.outputLevelDb[channel].load(), c.outputDb, 1.0e-3f);
        }
        EXPECT_TRUE (p.dspTelemetryActive.load());
    }
}

TEST (ProcessorTelemetry, NextNativeBlockClearsTheFlag)
{
    QirelEQAudioProcessor p;
    // Prepared first so processBlock runs on a ready engine.
    p.prepareToPlay (48000.0, 64);
    p.setAaxDspTelemetry (0.5f, 0.5f);
    ASSERT_TRUE (p.dspTelemetryActive.load());

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // Processing a block clears the telemetry flag set above.
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.dspTelemetryActive.load());
}

TEST (ProcessorTelemetry, TouchesNoParameter)
{
    QirelEQAudioProcessor p;
    // Every parameter value is kept to show the telemetry call leaves them all as they were.
    const auto before = allValues (p);
    p.coefficientsDirty = false;
    p.setAaxDspTelemetry (0.5f, 0.25f);
    EXPECT_EQ (allValues (p), before);
    EXPECT_FALSE (p.coefficientsDirty.load());
}

//==============================================================================
TEST (ProcessorLifetime, DestroyedRightAfterConstructionWithoutPreparing)
{
    // Run under ASan too: nothing may leak or be touched after destruction.
    for (int i = 0; i < 3; ++i)
    {
        // Built and destroyed at once, three times, without prepareToPlay.
        auto p = std::make_unique<QirelEQAudioProcessor>();
        p.reset();
    }
}

TEST (ProcessorLifetime, DestroyedAfterAStateRestoreReplacedTheTree)
{
    // The listener registrations are held by the parameter state, not by the tree.
    auto source = std::make_unique<QirelEQAudioProcessor>();
    // The source gets non-default values so the saved block differs from a fresh processor's
    // state.
    setNonDefaultValues (*source);
    const auto block = save (*source);

    auto p = std::make_unique<QirelEQAudioProcessor>();
    restore (*p, block);
    p->coefficientsDirty = false;
    setValue (*p, "eqOn", 0.0f);
    // The flag being set after the restore shows the listener is still attached to the restored
    // state.
    EXPECT_TRUE (p->coefficientsDirty.load());
    p.reset();
}

//==============================================================================
TEST (ProcessorPreparation, OnlyALongerBlockAtTheSameRateKeepsTheEngineRunning)
{
    // keeps says whether the re-prepared processor's first sample should match one that was never
    // re-prepared; only a longer block at the same rate without releaseResources should.
    struct Reprepare { const char* what; bool releaseFirst; double rate; int block; bool keeps; };
    const Reprepare cases[] {
        { "longer block, same rate", false, 48000.0, 4096, true },
        { "same block, same rate", false, 48000.0, 512, false },
        { "longer block, other rate", false, 96000.0, 4096, false },
        { "longer block after releaseResources", true, 48000.0, 4096, false },
    };

    // Builds a two-channel block filled with 0.5 at every sample.
    const auto dc = [] (int numSamples)
    {
        juce::AudioBuffer<float> block (2, numSamples);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.5f, numSamples);
        return block;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QirelEQAudioProcessor steady, reprepared;
        juce::MidiBuffer midi;
        for (auto* p : { &steady, &reprepared })
        {
            // Both processors get the same setting and the same first block, so their state
            // matches before the re-preparation.
            setValue (*p, "outputGain", -24.0f);
            p->prepareToPlay (48000.0, 512);
            auto block = dc (512);
            p->processBlock (block, midi);
        }

        if (c.releaseFirst)
            reprepared.releaseResources();
        reprepared.prepareToPlay (c.rate, c.block);

        auto expected = dc (64), actual = dc (64);
        steady.processBlock (expected, midi);
        reprepared.processBlock (actual, midi);
        // Equal first samples mean the engine state survived; the expectation flips with keeps.
        EXPECT_EQ (actual.getSample (0, 0) == expected.getSample (0, 0), c.keeps)
            << actual.getSample (0, 0) << " against " << expected.getSample (0, 0);
    }
}
