/*
 * Checks what the plug-in's AAX entry point reports to a simulated host: one effect with its
 * names, category, package, meters and factory pointers, and two components, mono then stereo,
 * each with twelve context fields, a property map, one native proc and one TI proc. Most tests
 * read the recorded description through registration(), effect() and componentAt(), so the same
 * expectations cover both components through the componentCases rows. The failure tests call
 * registerPlugin with RegistrationOptions that refuse a host object, make the trace service throw
 * or raise an exception from one host call, then compare the returned code and trace lines. The
 * last tests check the stem-format table and which bus layouts the processor accepts.
 */
#include "AaxTestSupport.h"

#include "aax/AAXFormats.h"
#include "aax/EffectDescription.h"
#include "aax/JuceAAXGUI.h"
#include "aax/PelloryAAXDSPParameters.h"
#include "platform/aax/AAX_Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace qirel_aax_test;
using qirel::host::FieldKind;
using qirel::host::PropertyList;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
using Properties = std::vector<std::pair<int, AAX_CPropertyValue>>;

// Takes a reference to an array of exactly five chars, so only a four-letter literal plus its
// terminator compiles; a longer or shorter literal is a type error, not a wrong code.
constexpr AAX_CTypeID fourCC (const char (&text)[5])
{
    return AAX_FourCC (text[0], text[1], text[2], text[3]);
}

// Uses at(), so an index past the recorded components throws, and the test fails on the exception
// instead of reading past the vector.
const qirel::host::ComponentRecord& componentAt (size_t index)
{
    return effect().components.at (index);
}

/** The plug-in draws its own window. */
constexpr AAX_CPropertyValue usesClientGUI = 0;

// The property list each native proc must carry, compared as a whole vector, so both order and
// count matter. Only the stem format, which fills two keys, and the two IDs differ between
// components; for the mono row that is stem format 0x00000001 with "jcbb" and "jybb".
Properties expectedNativeProperties (AAX_CPropertyValue stemFormat, AAX_CTypeID nativeID, AAX_CTypeID audioSuiteID)
{
    return { { 11, AAX_CPropertyValue (fourCC ("Qvrn")) }, { 12, AAX_CPropertyValue (fourCC ("PLEQ")) }, { 60, 1 },
             { 51, stemFormat }, { 52, stemFormat }, { 151, usesClientGUI },
             { 13, AAX_CPropertyValue (nativeID) }, { 14, AAX_CPropertyValue (audioSuiteID) }, { 304, 1 }, { 309, 1 } };
}

// One registered component: its position in effect().components, its stem format, its three type
// IDs, its instance-cycle count and the module file and entry symbol of its TI proc.
struct ComponentCase
{
    const char* name;
    size_t index;
    AAX_CPropertyValue stemFormat;
    AAX_CTypeID nativeID, audioSuiteID, tiID;
    AAX_CPropertyValue instanceCycles;
    const char* moduleFile;
    const char* entrySymbol;
};

// Row order follows registration order: mono at index 0, stereo at 1. Each tiID must equal its
// nativeID XOR fourCC("DSP "), as the property test checks.
const ComponentCase componentCases[] {
    { "mono", 0, 0x00000001, fourCC ("jcbb"), fourCC ("jybb"), 0x2E303242, 2100, "Pellory_Mono_TI.dll", "Pellory_DSP_Algorithm_Mono" },
    { "stereo", 1, 0x00010002, fourCC ("jccc"), fourCC ("jycc"), 0x2E303343, 3400, "Pellory_Stereo_TI.dll", "Pellory_DSP_Algorithm_Stereo" },
};
} // namespace

// Registration must succeed with no trace lines, and the effect must carry exactly one name, one
// category and the two package names in this order.
TEST (AaxDescription, RegistersOneEffectWithItsNamesCategoryAndPackage)
{
    const auto& registered = registration();
    ASSERT_EQ (registered.result, AAX_SUCCESS);
    EXPECT_TRUE (registered.receivedPluginDefinition);
    EXPECT_TRUE (registered.traces.empty());

    const auto& description = registered.description;
    ASSERT_EQ (description.effects.size(), 1u);
    EXPECT_THAT (effect().names, ElementsAre ("Qirel-EQ"));
    EXPECT_THAT (effect().categories, ElementsAre (1u));
    EXPECT_EQ (description.manufacturerName, "Quorvane");
    EXPECT_THAT (description.packageNames, ElementsAre ("Six-band graphical equalizer and filters", "Qirel-EQ"));
    EXPECT_EQ (description.packageVersion, 0x00010000u);
    EXPECT_THAT (effect().effectID, ::testing::StartsWith ("com.quorvane."));
    EXPECT_TRUE (effect().resources.empty());
}

// Meters must be registered in this order, which is neither alphabetical by name nor by type
// value; each carries only property 200 with its type and 201 set to 1.
TEST (AaxDescription, MetersFollowParameterOrderWithTheirTypes)
{
    struct MeterCase { const char* id; const char* name; AAX_CPropertyValue type; };
    const MeterCase expected[] { { "Metr", "Gain Reduction Meter", 2 }, { "Mets", "Output Meter", 1 },
                                 { "Mett", "Input Meter", 0 }, { "Metu", "Gate Reduction Meter", 3 },
                                 { "Metv", "Gate Open Meter", 4 } };

    const auto& meters = effect().meters;
    ASSERT_EQ (meters.size(), std::size (expected));
    for (size_t i = 0; i < meters.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (qirel::host::fourCharText (meters[i].id), expected[i].id);
        EXPECT_EQ (meters[i].name, expected[i].name);
        // Compared as a whole vector, so an extra property on a meter fails the test too.
        EXPECT_EQ (meters[i].properties.entries, (Properties { { 200, expected[i].type }, { 201, 1 } }));
    }
}

// The view factory must be registered first under id 1, then the effect-parameters factory under
// id 0; the function addresses are compared as void pointers.
TEST (AaxDescription, RegistersTheViewFactoryThenTheEffectParametersFactory)
{
    const auto& procPtrs = effect().procPtrs;
    ASSERT_EQ (procPtrs.size(), 2u);
    EXPECT_EQ (procPtrs[0].id, 1);
    EXPECT_EQ (procPtrs[0].procPtr, reinterpret_cast<void*> (&AAXClasses::JuceAAX_GUI::Create));
    EXPECT_EQ (procPtrs[1].id, 0);
    EXPECT_EQ (procPtrs[1].procPtr, reinterpret_cast<void*> (&AAXClasses::PelloryAAXDSPParameters::Create));
}

TEST (AaxDescription, DescribesExactlyMonoThenStereo)
{
    const auto& components = effect().components;
    ASSERT_EQ (components.size(), 2u);
    for (const auto& c : componentCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (componentAt (c.index).properties.get (51), c.stemFormat);
        EXPECT_EQ (componentAt (c.index).properties.get (52), c.stemFormat);
    }
    // Neither mixed direction finds a component, so the host cannot pair a mono input with a
    // stereo output or the reverse.
    EXPECT_EQ (effect().componentFor (AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo), nullptr);
    EXPECT_EQ (effect().componentFor (AAX_eStemFormat_Stereo, AAX_eStemFormat_Mono), nullptr);
}

// Both components must declare the same twelve fields at indexes 0 to 11 in order. The sizes here
// match the other tests: field 10 at 372 bytes is the posted coefficient packet, and field 11 at
// 780 bytes is the state block that reset zeroes.
TEST (AaxDescription, EveryComponentDeclaresTheTwelveContextFields)
{
    struct FieldCase { AAX_CFieldIndex index; FieldKind kind; std::uint32_t size; std::uint32_t portType; };
    const FieldCase expected[] {
        { 0, FieldKind::audioIn, 0, 0 },      { 1, FieldKind::audioOut, 0, 0 },
        { 2, FieldKind::bufferLength, 0, 0 }, { 3, FieldKind::dataInPort, 4, 1 },
        { 4, FieldKind::privateData, 8, 0 },  { 5, FieldKind::privateData, 8, 0 },
        { 6, FieldKind::privateData, 8, 0 },  { 7, FieldKind::privateData, 4, 0 },
        { 8, FieldKind::meters, 5, 0 },       { 9, FieldKind::privateData, 8, 0 },
        { 10, FieldKind::dataInPort, 372, 1 }, { 11, FieldKind::privateData, 780, 0 },
    };

    for (const auto& c : componentCases)
    {
        SCOPED_TRACE (c.name);
        const auto& fields = componentAt (c.index).fields;
        ASSERT_EQ (fields.size(), std::size (expected));
        for (size_t i = 0; i < fields.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (fields[i].index, expected[i].index);
            EXPECT_EQ (fields[i].kind, expected[i].kind);
            EXPECT_EQ (fields[i].size, expected[i].size);
            EXPECT_EQ (fields[i].portType, expected[i].portType);
        }
        // Field 8 lists the five meter IDs in the same order as the meters test, so tap i of the
        // meter field belongs to meter i.
        EXPECT_THAT (fields[8].meterIDs, ElementsAre (fourCC ("Metr"), fourCC ("Mets"), fourCC ("Mett"),
                                                      fourCC ("Metu"), fourCC ("Metv")));
        EXPECT_EQ (componentAt (c.index).numAuxOutputStems, 0);
    }
}

// A component's map is its native properties plus four more. The TI proc carries that full map and
// the native proc only the native part, with no init proc, background proc or requested proc ID on
// either.
TEST (AaxDescription, ComponentPropertiesAndTheMapAtEachRegistration)
{
    for (const auto& c : componentCases)
    {
        SCOPED_TRACE (c.name);
        const auto& component = componentAt (c.index);
        auto nativeProperties = expectedNativeProperties (c.stemFormat, c.nativeID, c.audioSuiteID);
        auto allProperties = nativeProperties;
        // For mono this appends property 15 as 0x2E303242, 54 as 2, 63 as 2100 and 62 as 250.
        allProperties.insert (allProperties.end(), { { 15, AAX_CPropertyValue (c.tiID) }, { 54, 2 },
                                                     { 63, c.instanceCycles }, { 62, 250 } });

        EXPECT_EQ (component.numPropertyMaps, 1);
        EXPECT_EQ (component.properties.entries, allProperties);

        ASSERT_EQ (component.nativeProcs.size(), 1u);
        const auto& native = component.nativeProcs.front();
        EXPECT_EQ (native.processProc, &AAXClasses::algorithmProcessCallback);
        EXPECT_EQ (native.properties.entries, nativeProperties);
        EXPECT_FALSE (native.hasInstanceInitProc || native.hasBackgroundProc || native.requestedProcID);

        ASSERT_EQ (component.tiProcs.size(), 1u);
        const auto& ti = component.tiProcs.front();
        EXPECT_EQ (ti.moduleFile, c.moduleFile);
        EXPECT_EQ (ti.entrySymbol, c.entrySymbol);
        EXPECT_EQ (ti.properties.entries, allProperties);
        EXPECT_FALSE (ti.hasInstanceInitSymbol || ti.hasBackgroundSymbol || ti.requestedProcID);

        // Dereferencing get (15) relies on the property being present, which the full-map equality
        // above has already required.
        EXPECT_EQ (AAX_CTypeID (*component.properties.get (15)), c.nativeID ^ fourCC ("DSP "));
    }
}

// Counts processor instances before and after, so a refused registration must fail before any
// processor is built.
TEST (AaxDescription, WithoutAnEffectDescriptorFailsAndConstructsNoProcessor)
{
    const auto createdBefore = AAXClasses::pluginInstancesCreated();

    qirel::host::RegistrationOptions options;
    options.refuseEffectDescriptor = true;
    const auto refused = qirel::host::registerPlugin (options);

    // -20004 is AAX_ERROR_NULL_OBJECT, as the expected trace text spells out.
    EXPECT_EQ (refused.result, -20004);
    EXPECT_FALSE (refused.receivedPluginDefinition);
    EXPECT_EQ (AAXClasses::pluginInstancesCreated(), createdBefore);
    EXPECT_TRUE (refused.description.effects.empty());
    EXPECT_THAT (refused.traces, ElementsAre ("AAX_CheckedResult - throwing AAX_ERROR_NULL_OBJECT (-20004)",
                                              "AAXRegisterPlugin exception caught: AAX_ERROR_NULL_OBJECT (-20004)"));
}

// The options are set after the array is built, so each row starts from a default
// RegistrationOptions and changes only its own flags.
TEST (AaxDescription, HostSideFailuresOfTheEntryAreTracedAndMappedToCodes)
{
    struct HostCase
    {
        const char* name;
        qirel::host::RegistrationOptions options;
        ACFRESULT result;
        std::vector<std::string> traces;
    };
    HostCase cases[] {
        { "no plug-in definition", {}, -20004,
          { "AAX_CheckedResult - throwing AAX_ERROR_NULL_OBJECT (-20004)",
            "AAXRegisterPlugin exception caught: AAX_ERROR_NULL_OBJECT (-20004)" } },
        // The trace of the failed result throws, and so does the handler's own trace.
        { "trace service throws while handling", {}, ACFRESULT (0x8000FFFF),
          { "AAX_CheckedResult - throwing AAX_ERROR_NULL_OBJECT (-20004)",
            "AAXRegisterPlugin exception caught: trace service failed" } },
    };
    cases[0].options.refusePluginDefinition = true;
    cases[1].options.refuseEffectDescriptor = true;
    cases[1].options.traceThrows = true;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto failed = qirel::host::registerPlugin (c.options);
        EXPECT_EQ (failed.result, c.result);
        EXPECT_FALSE (failed.receivedPluginDefinition);
        EXPECT_EQ (failed.traces, c.traces);
    }
}

// Each row makes the host's AddMeterDescription call throw a different kind of exception. A
// ResultError passes its own code through (-20043 here), while standard, other AAX and unknown
// exceptions all map to -20042. The trace uses the exception's message, or "unknown" for a thrown
// int.
TEST (AaxDescription, ExceptionsInsideTheDescriptionAreTracedAndMappedToCodes)
{
    struct ExceptionCase
    {
        const char* name;
        std::function<void()> raise;
        ACFRESULT result;
        const char* trace;
    };
    const ExceptionCase cases[] {
        { "standard", [] { throw std::runtime_error ("descriptor out of memory"); }, -20042,
          "AAXRegisterPlugin exception caught: descriptor out of memory" },
        { "result error", [] { throw AAX::Exception::ResultError (AAX_ERROR_INVALID_ARGUMENT); }, -20043,
          "AAXRegisterPlugin exception caught: AAX_ERROR_INVALID_ARGUMENT (-20043)" },
        { "other AAX", [] { throw AAX::Exception::Any ("host refused the meter"); }, -20042,
          "AAXRegisterPlugin exception caught: host refused the meter" },
        { "anything else", [] { throw 7; }, -20042, "AAXRegisterPlugin exception caught: unknown" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qirel::host::RegistrationOptions options;
        // Captures the row by reference; this is safe because registerPlugin runs inside the loop
        // body while the row still exists.
        options.onCall = [&c] (const std::string& call)
        {
            if (call == "AddMeterDescription")
                c.raise();
        };
        const auto failed = qirel::host::registerPlugin (options);
        EXPECT_EQ (failed.result, c.result);
        EXPECT_FALSE (failed.receivedPluginDefinition);
        EXPECT_THAT (failed.traces, ElementsAre (c.trace));
    }
}

// Only the AAX factory marks its processor as an AAX wrapper; a processor built directly keeps the
// undefined wrapper type.
TEST (AaxDescription, TheTemporaryProcessorIsCreatedAsAnAAXPlugIn)
{
    const auto processor = AAXClasses::createPluginInstance();
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_AAX);

    const QirelEQAudioProcessor ordinary;
    EXPECT_EQ (ordinary.wrapperType, juce::AudioProcessor::wrapperType_Undefined);
}

// The table must hold 34 formats, mono first and stereo second. Each must map to a channel set
// with the format's own channel count and back to the same format. The inner loop compares every
// pair, so any duplicate fails. The None format and the disabled set must map to each other.
TEST (AaxFormats, TableHoldsThirtyFourDistinctFormatsMonoThenStereo)
{
    const auto& formats = AAXClasses::aaxFormats;
    ASSERT_EQ (formats.size(), 34u);
    EXPECT_EQ (formats[0], 0x00000001u);
    EXPECT_EQ (formats[1], 0x00010002u);

    for (size_t i = 0; i < formats.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto set = AAXClasses::channelSetFromStemFormat (formats[i]);
        EXPECT_EQ (set.size(), AAX_STEM_FORMAT_CHANNEL_COUNT (formats[i]));
        EXPECT_EQ (AAXClasses::getFormatForAudioChannelSet (set), formats[i]);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE (formats[i], formats[j]);
    }

    EXPECT_TRUE (AAXClasses::channelSetFromStemFormat (AAX_eStemFormat_None).isDisabled());
    EXPECT_EQ (AAXClasses::getFormatForAudioChannelSet (juce::AudioChannelSet::disabled()), AAX_eStemFormat_None);
}

// Only matching mono/mono and stereo/stereo layouts are accepted; mixed, 5.1 and disabled inputs
// are refused.
TEST (AaxFormats, OnlyMatchingMonoAndStereoLayoutsAreSupported)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase { const char* name; Set input, output; bool supported; };
    const LayoutCase cases[] {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "disabled/stereo", Set::disabled(), Set::stereo(), false },
    };

    const auto processor = AAXClasses::createPluginInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        EXPECT_EQ (AAXClasses::JuceAAX_Processor::fullBusesLayoutFromMainLayout (*processor, c.input, c.output, layout),
                   c.supported);
        // The filled layout is checked only for supported rows, because a refused layout leaves
        // its contents unspecified by this test.
        if (c.supported)
        {
            EXPECT_EQ (layout.getMainInputChannelSet(), c.input);
            EXPECT_EQ (layout.getMainOutputChannelSet(), c.output);
        }
    }
}
