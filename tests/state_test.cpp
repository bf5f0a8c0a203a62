#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "SaveRestoresAgain.h"

#include "plugin/ParameterTables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using namespace qirel_test;

namespace
{
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

std::string document (const std::string& children, const std::string& root = "PelloryEQState",
                      const std::string& rootAttributes = {})
{
    return declaration + " <" + root + rootAttributes + ">" + children + "</" + root + ">";
}

std::string paramElement (const std::string& id, const std::string& value)
{
    return R"(<PARAM id=")" + id + R"(" value=")" + value + R"("/>)";
}

/** The framework's text for a value held in the tree (a float widened to double). */
std::string valueText (float value)
{
    return juce::var (static_cast<double> (value)).toString().toStdString();
}

std::vector<std::string> idsInCharacterCodeOrder()
{
    auto ids = allParameterIds();
    std::sort (ids.begin(), ids.end());
    return ids;
}

std::unique_ptr<juce::XmlElement> parseSaved (const std::vector<std::uint8_t>& block)
{
    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (block.data()) + 8,
                                                   static_cast<int> (lengthField (block))));
}

void expectWellFormedBlock (const std::vector<std::uint8_t>& block)
{
    ASSERT_GE (block.size(), 9u);
    EXPECT_EQ (std::string (block.begin(), block.begin() + 4), "VC2!");
    EXPECT_EQ (lengthField (block), block.size() - 9);
    EXPECT_EQ (block.back(), 0);
    const auto text = textOf (block);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
}

void expectUnchanged (QirelEQAudioProcessor& p, const Snapshot& before)
{
    EXPECT_EQ (allValues (p), before.values);
    EXPECT_TRUE (p.parameters.state == before.tree) << "the tree was replaced";
    EXPECT_EQ (p.parameters.state.toXmlString(), before.treeXml);
}

/** A document carrying values that differ from both a new processor and setNonDefaultValues. */
std::vector<std::uint8_t> distinctDocument()
{
    QirelEQAudioProcessor source;
    setNonDefaultValues (source);
    setValue (source, "lowGain", -11.0f);
    setValue (source, "bypass", 0.0f);
    setValue (source, "mid2Q", 9.5f);
    return save (source);
}
} // namespace

//==============================================================================
TEST (StateDocument, NewProcessorSavesTheDefaultDocumentByteForByte)
{
    QirelEQAudioProcessor p;
    const auto block = save (p);
    expectWellFormedBlock (block);

    std::string children;
    for (const auto& id : idsInCharacterCodeOrder())
        children += paramElement (id, valueText (valueOf (p, id)));

    const auto expectedText = document (children);
    EXPECT_EQ (textOf (block), expectedText);
    EXPECT_EQ (block.size(), expectedText.size() + 9);

    // The saved numbers read back as the values themselves, switches and meters as 0.
    const auto xml = parseSaved (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 37);
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id").toStdString();
        SCOPED_TRACE (id);
        EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), valueOf (p, id));
    }
}

TEST (StateDocument, SavingTwiceGivesTheSameBytesAndNeedsNoMessageThreadFlush)
{
    QirelEQAudioProcessor p;
    setNonDefaultValues (p);
    const auto first = save (p);
    EXPECT_EQ (save (p), first);

    // A value changed just before the save is in it: the save flushes by itself.
    setValue (p, "lowGain", 12.5f);
    const auto xml = parseSaved (save (p));
    ASSERT_NE (xml, nullptr);
    auto* lowGain = xml->getChildByAttribute ("id", "lowGain");
    ASSERT_NE (lowGain, nullptr);
    EXPECT_FLOAT_EQ (static_cast<float> (lowGain->getDoubleAttribute ("value")), 12.5f);
}

TEST (StateDocument, SaveReplacesWhatTheBlockHeld)
{
    QirelEQAudioProcessor p;
    juce::MemoryBlock block (100000, true);
    p.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    EXPECT_EQ (std::vector<std::uint8_t> (bytes, bytes + block.getSize()), save (p));
}

TEST (StateDocument, EditorSizeIsWrittenAsRootAttributes)
{
    QirelEQAudioProcessor p;
    EXPECT_FALSE (p.getStoredEditorSize().width.has_value());
    EXPECT_FALSE (p.getStoredEditorSize().height.has_value());

    p.storeEditorSize ({ 1200, 570 });
    EXPECT_EQ (p.getStoredEditorSize().width, 1200);
    EXPECT_EQ (p.getStoredEditorSize().height, 570);

    const auto text = textOf (save (p));
    EXPECT_EQ (text.rfind (declaration + R"( <PelloryEQState editorWidth="1200" editorHeight="570"><PARAM id="bypass" )", 0), 0u)
        << text;
}

//==============================================================================
TEST (StateRoundTrip, ValuesAndRootAttributesReachAFreshProcessor)
{
    QirelEQAudioProcessor source;
    setNonDefaultValues (source);
    source.storeEditorSize ({ 1333, 633 });
    const auto block = save (source);
    expectWellFormedBlock (block);

    QirelEQAudioProcessor restored;
    restore (restored, block);

    expectSameValues (restored, source);
    EXPECT_EQ (restored.getStoredEditorSize().width, 1333);
    EXPECT_EQ (restored.getStoredEditorSize().height, 633);
    EXPECT_EQ (save (restored), block);
}

TEST (StateRoundTrip, RestoringIntoTheSameProcessorKeepsItsValues)
{
    QirelEQAudioProcessor p;
    setNonDefaultValues (p);
    const auto values = allValues (p);
    const auto block = save (p);

    restore (p, block);
    EXPECT_EQ (allValues (p), values);
    EXPECT_EQ (save (p), block);
}

//==============================================================================
namespace
{
struct RefusedBlock
{
    std::string what;
    std::vector<std::uint8_t> block;
};

/** The settings of a state whose root the parser ended early, so that a host lost them;
    "mid1On" and "mid1Gain" differ from those of the processor the refusals are tried on. */
const std::string someSettings = paramElement ("eqOn", "1") + paramElement ("mid1On", "1") + paramElement ("mid1Gain", "6");

struct UnreadableDocument
{
    std::string what, text;
};

/** Documents that are no XML, or no XML the plug-in or a person editing its state writes, and
    that the framework's parser would read without a word: most of them with settings lost. */
std::vector<UnreadableDocument> unreadableDocuments()
{
    std::vector<UnreadableDocument> cases {
        // The parser ends the root early, or reads nothing after it: the settings that follow
        // are lost.
        { "an unquoted attribute on the root", document (someSettings, "PelloryEQState", " a=b") },
        { "a stray end tag before the parameters", document ("</x>" + someSettings) },
        { "an unquoted value in a child", document (R"(<PARAM id=eqOn value="1"/>)" + someSettings) },
        { "elements after an empty root", declaration + " <PelloryEQState/>" + someSettings },
        { "elements after the root", document (paramElement ("lowGain", "1")) + someSettings },
        // Markup the parser takes although it is no XML.
        { "an end tag that names another element", document (R"(<PARAM id="eqOn" value="1"></x>)" + someSettings) },
        { "an end tag without its '>'", document (someSettings).substr (0, document (someSettings).size() - 1) },
        { "text after the root", document (someSettings) + " x" },
        { "a comment inside a tag", document (someSettings, "PelloryEQState", R"( <!-- c --> note="1")") },
        { "no space between attributes", document (R"(<PARAM id="eqOn"value="1"/>)" + someSettings) },
        { "'<' in an attribute value", document (R"(<Extra note="a<b"/>)" + someSettings) },
        // The plug-in never writes CDATA; the parser keeps each section as an element of text.
        { "an empty CDATA section", document (someSettings + "<![CDATA[]]>") },
        { "a CDATA section", document ("<![CDATA[ <x/> ]]>" + someSettings) },
        { "a document type", "<!DOCTYPE PelloryEQState>" + document (someSettings) },
    };

    // The parser reads an unknown entity as its name, appending it to a growing value; XML
    // names five entities, in lower case, and characters by number.
    for (const auto* reference : { "&zz;", "&AMP;", "&Lt;", "&nbsp;", "&#X41;", "&#x;", "&#;", "&#x0000000041;",
                                    "&#0000000000065;",
                                    // Numbers that are no XML character: past U+10FFFF, surrogates,
                                    // controls other than tab, newline and return, U+FFFE and U+FFFF.
                                    "&#999999999999;", "&#xFFFFFFFF;", "&#x110000;", "&#1114112;", "&#xD800;",
                                    "&#xDFFF;", "&#0;", "&#1;", "&#x1F;", "&#xFFFE;", "&#xFFFF;" })
        cases.push_back ({ std::string ("the reference ") + reference,
                           document (R"(<Extra note="a)" + std::string (reference) + R"("/>)" + someSettings) });

    // The same characters written as they are.
    for (const auto* character : { "\x01", "\x08", "\x0b", "\x0c", "\x1f", "\xef\xbf\xbe", "\xef\xbf\xbf" })
        cases.push_back ({ "the character " + juce::String::toHexString (character, static_cast<int> (std::strlen (character))).toStdString(),
                           document (R"(<Extra note="a)" + std::string (character) + R"("/>)" + someSettings) });

    return cases;
}

std::vector<RefusedBlock> refusedBlocks()
{
    const auto good = distinctDocument();
    const auto goodText = textOf (good);
    std::vector<RefusedBlock> cases;

    cases.push_back ({ "no data", {} });
    for (std::size_t size = 1; size <= 8; ++size)
        cases.push_back ({ "block of " + std::to_string (size) + " bytes", { good.begin(), good.begin() + static_cast<long> (size) } });

    for (const auto* magic : { "VC1!", "vc2!", "!2CV", "VC2?" })
    {
        auto block = good;
        std::copy (magic, magic + 4, block.begin());
        cases.push_back ({ std::string ("magic ") + magic, block });
    }

    for (const std::uint32_t length : { 0u, 0x80000000u, 0x80000010u, 0xffffffffu, 0xfffffff7u })
    {
        auto block = good;
        putLength (block, length);
        cases.push_back ({ "length " + std::to_string (length), block });
    }

    {
        auto block = good;
        block[8] = 0;
        cases.push_back ({ "text starting with a zero byte", block });
    }
    {
        std::vector<std::uint8_t> block { 'V', 'C', '2', '!', 5, 0, 0, 0, 0 };
        cases.push_back ({ "nine bytes, empty text", block });
    }

    {
        // JUCE's decoder would complete the last sequence from the bytes after the block.
        auto block = wrap (document (paramElement ("lowGain", "3")) + "\xe2");
        block.pop_back();
        cases.push_back ({ "text ending inside a UTF-8 sequence", block });
    }
    {
        auto block = wrap ("<PelloryEQState><");
        block.pop_back();
        cases.push_back ({ "text ending in '<' at the block's end", block });
    }
    cases.push_back ({ "invalid UTF-8", wrap (document (std::string (R"(<PARAM id="lowGain" value="3" note=")") + "\xff\xfe\"/>")) });
    cases.push_back ({ "plain text", wrap ("hello world") });
    cases.push_back ({ "json", wrap (R"({"lowGain": 3})") });
    cases.push_back ({ "lone bracket", wrap ("<") });
    cases.push_back ({ "declaration only", wrap (declaration) });

    const auto body = goodText.substr (goodText.find ("<PARAM"));
    const auto children = body.substr (0, body.rfind ("</"));
    for (const auto* root : { "OtherState", "PelloryEQStat", "PelloryEQStateV2", "PARAM", "Pellory_EQState" })
        cases.push_back ({ std::string ("root ") + root, wrap (document (children, root)) });

    for (auto& c : unreadableDocuments())
        cases.push_back ({ std::move (c.what), wrap (c.text) });

    return cases;
}
} // namespace

TEST (StateRestore, RefusedBlocksChangeNoValueAndKeepTheTree)
{
    QirelEQAudioProcessor p;
    setValue (p, "lowGain", -8.0f);
    setValue (p, "eqOn", 1.0f);
    p.storeEditorSize ({ 900, 428 });

    for (const auto& c : refusedBlocks())
    {
        SCOPED_TRACE (c.what);
        const auto before = Snapshot::of (p);
        p.coefficientsDirty = false;
        restore (p, c.block);
        expectUnchanged (p, before);
        EXPECT_FALSE (p.coefficientsDirty.load());
    }
}

TEST (StateRestore, LengthBeyondTheBlockIsCutToTheBytesPresent)
{
    auto block = distinctDocument();
    const auto textLength = lengthField (block);

    for (const std::uint32_t length : { textLength + 1, textLength + 1000, 0x7fffffffu })
    {
        SCOPED_TRACE (length);
        QirelEQAudioProcessor source;
        restore (source, block);
        const auto expected = allValues (source);

        auto edited = block;
        putLength (edited, length);
        QirelEQAudioProcessor p;
        restore (p, edited);
        EXPECT_EQ (allValues (p), expected);
    }
}

//==============================================================================
namespace
{
struct AcceptedCase
{
    const char* what;
    std::vector<std::pair<std::string, float>> before;  // set on top of setNonDefaultValues
    std::string children;
    std::vector<std::pair<std::string, float>> after;   // every other value must stay as it was
};

const AcceptedCase acceptedCases[] = {
    { "value above the range", {}, paramElement ("lowGain", "99"), { { "lowGain", 15.0f } } },
    { "value below the range", {}, paramElement ("inputGain", "-99"), { { "inputGain", -24.0f } } },
    { "value between steps", {}, paramElement ("lowGain", "-3.04"), { { "lowGain", -3.0f } } },
    { "frequency between steps", {}, paramElement ("highPass", "20.6"), { { "highPass", 21.0f } } },
    { "Q between steps", {}, paramElement ("lowMidQ", "1.234"), { { "lowMidQ", 1.23f } } },
    { "switch values snap to 0 or 1", { { "phase", 1.0f }, { "eqOn", 0.0f } },
      paramElement ("eqOn", "0.7") + paramElement ("phase", "0.2"), { { "eqOn", 1.0f }, { "phase", 0.0f } } },
    { "missing value gives the default", { { "lowMidFreq", 1000.0f } },
      R"(<PARAM id="lowMidFreq"/>)", { { "lowMidFreq", 350.0f } } },
    { "text that is not a number counts as 0, then the range applies", {},
      paramElement ("lowGain", "loud") + paramElement ("highPass", "abc") + paramElement ("lowMidQ", ""),
      { { "lowGain", 0.0f }, { "highPass", 20.0f }, { "lowMidQ", 0.2f } } },
    { "nan counts as 0", {}, paramElement ("lowGain", "nan") + paramElement ("highFreq", "NaN"),
      { { "lowGain", 0.0f }, { "highFreq", 2000.0f } } },
    { "infinities are limited to the range", {}, paramElement ("highGain", "inf") + paramElement ("lowMidGain", "-inf"),
      { { "highGain", 15.0f }, { "lowMidGain", -15.0f } } },
    { "later duplicate wins", {}, paramElement ("lowGain", "3") + paramElement ("lowGain", "-4"), { { "lowGain", -4.0f } } },
    { "meter values are restored", {}, paramElement ("gateOpenMeter", "0.875") + paramElement ("inputMeter", "7"),
      { { "gateOpenMeter", 0.875f }, { "inputMeter", 1.0f } } },
    { "missing parameters keep their current values", { { "mid1Q", 5.5f } }, paramElement ("lowGain", "1"),
      { { "lowGain", 1.0f } } },
    { "no children at all", {}, "", {} },
    { "ids match case-sensitively", {}, paramElement ("LOWGAIN", "2") + paramElement ("lowgain", "2"), {} },
    { "any element naming a parameter binds to it", {}, R"(<Other id="lowGain" value="2"/>)", { { "lowGain", 2.0f } } },
    { "unknown ids and other elements change nothing", {},
      paramElement ("futureKnob", "3") + R"(<Extra note="x"/><PARAM value="1"/>)", {} },
    { "of a repeated attribute the first counts, in the next save too", {},
      R"(<PARAM id="lowGain" value="3" value="5"/><PARAM id="mid1Q" id="mid2Q" value="4"/>)",
      { { "lowGain", 3.0f }, { "mid1Q", 4.0f } } },
    { "instructions inside the root, followed by elements", {},
      R"(<?note a?><PARAM id="lowGain" value="2"/> <?note b?><!-- c --> <?note c?>)", { { "lowGain", 2.0f } } },
    { "text between and inside elements is dropped, their order kept", {},
      "text " + paramElement ("lowGain", "3") + " more &amp; " + paramElement ("lowGain", "-4") + "<Extra>inner</Extra> end",
      { { "lowGain", -4.0f } } },
    { "references in a value", {}, paramElement ("lowGain", "&#45;&#x32;&#46;5"), { { "lowGain", -2.5f } } },
};
} // namespace

TEST (StateRestore, AcceptedDocumentsFollowTheRestoreRules)
{
    for (const auto& c : acceptedCases)
    {
        SCOPED_TRACE (c.what);
        QirelEQAudioProcessor p;
        setNonDefaultValues (p);
        for (const auto& [id, value] : c.before)
            setValue (p, id, value);

        std::map<std::string, float> expected;
        for (const auto& id : allParameterIds())
            expected[id] = valueOf (p, id);
        for (const auto& [id, value] : c.after)
            expected[id] = value;

        const auto treeBefore = p.parameters.state;
        restore (p, wrap (document (c.children)));
        EXPECT_FALSE (p.parameters.state == treeBefore) << "the document was refused";

        for (const auto& id : allParameterIds())
        {
            SCOPED_TRACE (id);
            EXPECT_NEAR (valueOf (p, id), expected[id], 1.0e-4f);
        }

        // Whatever the document held, the next save carries every parameter with a number.
        const auto xml = parseSaved (save (p));
        ASSERT_NE (xml, nullptr);
        for (const auto& id : allParameterIds())
        {
            SCOPED_TRACE (id);
            juce::XmlElement* last = nullptr;
            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == juce::String (id))
                    last = child;
            ASSERT_NE (last, nullptr);
            EXPECT_TRUE (last->hasAttribute ("value"));
        }

        QirelEQAudioProcessor fresh;
        restore (fresh, save (p));
        expectSameValues (fresh, p);
    }
}

TEST (StateRestore, ReferencesAreReadAsTheirCharactersAndWrittenAgain)
{
    // XML's five entities and characters by number, in decimal or hexadecimal, up to U+10FFFF.
    const std::string note = "&amp;&lt;&gt;&quot;&apos;&#233;&#xe9;&#x10FFFF;&#1114111;&#9;&#10;&#13;&#x20;&#x7f;";
    const auto characters = juce::String::fromUTF8 ("&<>\"'\xc3\xa9\xc3\xa9\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbf\t\n\r \x7f");

    QirelEQAudioProcessor p;
    restore (p, wrap (document (R"(<Extra note=")" + note + R"("/>)" + paramElement ("lowGain", "2"))));
    ASSERT_EQ (p.parameters.state.getChildWithName ("Extra").getProperty ("note").toString(), characters);

    // The writer writes every character but plain ASCII as a reference, and the save restores.
    const auto saved = save (p);
    EXPECT_NE (textOf (saved).find (R"(note="&amp;&lt;&gt;&quot;'&#233;&#233;&#1114111;&#1114111;&#9;&#10;&#13; &#127;")"), std::string::npos)
        << textOf (saved);
    QirelEQAudioProcessor fresh;
    restore (fresh, saved);
    EXPECT_EQ (fresh.parameters.state.getChildWithName ("Extra").getProperty ("note").toString(), characters);
    EXPECT_FLOAT_EQ (valueOf (fresh, "lowGain"), 2.0f);
}

TEST (StateRestore, MissingParameterIsAppendedInIdOrderAndSavedWithItsValue)
{
    QirelEQAudioProcessor p;
    setValue (p, "mid1Q", 5.5f);
    setValue (p, "lowGain", 2.0f);
    const auto mid1Q = valueOf (p, "mid1Q");

    restore (p, wrap (document (paramElement ("lowGain", "-1") + paramElement ("highGain", "1"))));
    EXPECT_EQ (valueOf (p, "mid1Q"), mid1Q);
    EXPECT_FLOAT_EQ (valueOf (p, "lowGain"), -1.0f);

    const auto block = save (p);
    const auto xml = parseSaved (block);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 37);

    // The document's children first, then the 35 it lacked in ascending ID order.
    std::vector<std::string> order;
    for (auto* child : xml->getChildIterator())
    {
        order.push_back (child->getStringAttribute ("id").toStdString());
        EXPECT_TRUE (child->hasAttribute ("value")) << order.back();
    }
    std::vector<std::string> expectedOrder { "lowGain", "highGain" };
    for (const auto& id : idsInCharacterCodeOrder())
        if (id != "lowGain" && id != "highGain")
            expectedOrder.push_back (id);
    EXPECT_EQ (order, expectedOrder);

    EXPECT_EQ (static_cast<float> (xml->getChildByAttribute ("id", "mid1Q")->getDoubleAttribute ("value")), mid1Q);

    QirelEQAudioProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (valueOf (fresh, "mid1Q"), mid1Q);
    expectSameValues (fresh, p);
}

TEST (StateRestore, UnknownChildrenAndRootAttributesAreSavedAgain)
{
    QirelEQAudioProcessor p;
    setNonDefaultValues (p);
    const auto values = allValues (p);

    restore (p, wrap (document (paramElement ("futureKnob", "3") + R"(<Extra note="keep me"/>)",
                                "PelloryEQState", R"( custom="x" editorWidth="1000" editorHeight="475")")));
    EXPECT_EQ (allValues (p), values);
    EXPECT_EQ (p.getStoredEditorSize().width, 1000);
    EXPECT_EQ (p.getStoredEditorSize().height, 475);

    const auto xml = parseSaved (save (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("custom"), "x");
    ASSERT_NE (xml->getChildByAttribute ("id", "futureKnob"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "futureKnob")->getStringAttribute ("value"), "3");
    ASSERT_NE (xml->getChildByName ("Extra"), nullptr);
    EXPECT_EQ (xml->getChildByName ("Extra")->getStringAttribute ("note"), "keep me");
    EXPECT_EQ (xml->getNumChildElements(), 39);
    EXPECT_TRUE (textOf (save (p)).find (R"(<PARAM id="futureKnob" value="3"/><Extra note="keep me"/>)") != std::string::npos);
}

TEST (StateRestore, RootNameIsComparedIgnoringCaseAndKeepsItsSpelling)
{
    QirelEQAudioProcessor p;
    restore (p, wrap (document (paramElement ("lowGain", "4"), "pelloryeqstate")));
    EXPECT_FLOAT_EQ (valueOf (p, "lowGain"), 4.0f);
    EXPECT_EQ (p.parameters.state.getType().toString(), "pelloryeqstate");

    const auto saved = save (p);
    EXPECT_EQ (textOf (saved).rfind (declaration + " <pelloryeqstate>", 0), 0u);

    // Documents in either spelling keep being accepted, by this processor and by a new one.
    QirelEQAudioProcessor fresh;
    restore (fresh, saved);
    EXPECT_FLOAT_EQ (valueOf (fresh, "lowGain"), 4.0f);

    restore (p, wrap (document (paramElement ("lowGain", "5"))));
    EXPECT_FLOAT_EQ (valueOf (p, "lowGain"), 5.0f);
    restore (p, wrap (document (paramElement ("lowGain", "6"), "PELLORYEQSTATE")));
    EXPECT_FLOAT_EQ (valueOf (p, "lowGain"), 6.0f);
    EXPECT_EQ (p.parameters.state.getType().toString(), "PELLORYEQSTATE");
}

TEST (StateRestore, ControlChangeMarksCoefficientsDirtyAndMeterOnlyChangeDoesNot)
{
    QirelEQAudioProcessor p;
    setNonDefaultValues (p);

    const auto withChild = [&p] (const char* id, const char* value)
    {
        auto tree = p.parameters.copyState();
        for (auto child : tree)
            if (child.getProperty ("id").toString() == id)
                child.setProperty ("value", value, nullptr);
        return wrap (singleLine (*tree.createXml()));
    };

    struct DirtyCase { const char* id; const char* value; bool dirty; };
    const DirtyCase cases[] = {
        { "eqOn", "0", true },   { "lowGain", "-2", true },   { "bypass", "0", true },
        { "inputMeter", "0.1", false }, { "gateOpenMeter", "0", false }, { "gainReductionMeter", "20", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto block = withChild (c.id, c.value);
        p.coefficientsDirty = false;
        restore (p, block);
        EXPECT_FLOAT_EQ (valueOf (p, c.id), std::stof (c.value));
        EXPECT_EQ (p.coefficientsDirty.load(), c.dirty);
    }

    // The same document again changes nothing at all.
    const auto same = save (p);
    p.coefficientsDirty = false;
    restore (p, same);
    EXPECT_FALSE (p.coefficientsDirty.load());
}

//==============================================================================
TEST (StateThreads, SavesRestoresAndEditorSizeWritesOnSeveralThreads)
{
    QirelEQAudioProcessor p;
    const auto a = distinctDocument();
    QirelEQAudioProcessor other;
    const auto b = save (other);
    std::atomic<bool> badSave { false };

    std::thread saver ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            const auto block = save (p);
            if (block.size() < 9 || lengthField (block) != block.size() - 9 || parseSaved (block) == nullptr)
                badSave = true;
        }
    });
    std::thread restorer ([&]
    {
        for (int i = 0; i < 200; ++i)
            restore (p, (i % 2) == 0 ? a : b);
    });
    std::thread sizer ([&]
    {
        for (int i = 0; i < 400; ++i)
        {
            p.storeEditorSize ({ 800 + i, 380 + i });
            [[maybe_unused]] const auto size = p.getStoredEditorSize();
        }
    });
    std::thread automation ([&]
    {
        for (int i = 0; i < 400; ++i)
            setValue (p, "lowGain", static_cast<float> (i % 30) - 15.0f);
    });

    saver.join();
    restorer.join();
    sizer.join();
    automation.join();
    EXPECT_FALSE (badSave.load());

    p.storeEditorSize ({ 1111, 528 });
    QirelEQAudioProcessor fresh;
    restore (fresh, save (p));
    EXPECT_EQ (fresh.getStoredEditorSize().width, 1111);
    expectSameValues (fresh, p);
}

//==============================================================================
namespace
{
/** A document whose root holds the given number of nested elements, opened by `open` and closed
    by `close` at each level. */
std::vector<std::uint8_t> nestedDocument (int levels, const std::string& open, const std::string& close,
                                          const std::string& before = {}, const std::string& after = {})
{
    std::string inner = before;
    inner.reserve (static_cast<std::size_t> (levels) * (open.size() + close.size()) + before.size() + after.size());
    for (int i = 0; i < levels; ++i)
        inner += open;
    for (int i = 0; i < levels; ++i)
        inner += close;
    return wrap (document (paramElement ("lowGain", "3.0") + inner + after));
}

/** Runs the call on a thread with a host-sized stack, as hosts call the state functions. */
void onSmallStackThread (std::function<void()> call)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 512 * 1024);
    pthread_t thread;
    const auto started = pthread_create (&thread, &attributes,
                                         [] (void* argument) -> void*
                                         {
                                             (*static_cast<std::function<void()>*> (argument))();
                                             return nullptr;
                                         },
                                         &call);
    pthread_attr_destroy (&attributes);
    ASSERT_EQ (started, 0);
    pthread_join (thread, nullptr);
}
} // namespace

TEST (StateRestore, DeeplyNestedDocumentsAreRefusedWithoutReachingTheParser)
{
    struct NestingCase { const char* what; int levels; std::string open, close, before = {}, after = {}; };
    const NestingCase cases[] {
        { "2,000 plain levels", 2000, "<n>", "</n>" },
        { "30,000 plain levels", 30000, "<n>", "</n>" },
        { "'>' inside attribute values", 2000, R"(<n a=">" b='>'>)", "</n>" },
        { "comments and text between levels", 2000, "<n><!-- > -->x", "</n>" },
        { "just past the limit", 33, "<n>", "</n>" },
        // Read as closed at once, these would hide the levels inside what follows in a value.
        { "after a comment opened as '<!-->'", 30000, "<c>", "", R"(<!--> <b x="--> )", R"("></b>)" },
        { "after an instruction opened as '<?>'", 30000, "<c>", "", R"(<?><b y="?>)", R"("/>)" },
    };

    QirelEQAudioProcessor p;
    setValue (p, "lowGain", -8.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = nestedDocument (c.levels, c.open, c.close, c.before, c.after);
        EXPECT_FALSE (QirelEQAudioProcessor::isRestorableState (block.data(), static_cast<int> (block.size())));

        const auto before = Snapshot::of (p);
        onSmallStackThread ([&] { restore (p, block); });
        expectUnchanged (p, before);
    }
}

TEST (StateRestore, NestingWellWithinTheLimitIsRestoredAsBefore)
{
    for (const int levels : { 1, 10, 30 })
    {
        SCOPED_TRACE (levels);
        const auto block = nestedDocument (levels, R"(<x id="lowMidGain" value="9"><!-- <n> -->)", "</x>");
        EXPECT_TRUE (QirelEQAudioProcessor::isRestorableState (block.data(), static_cast<int> (block.size())));

        QirelEQAudioProcessor p;
        restore (p, block);
        EXPECT_EQ (valueOf (p, "lowGain"), 3.0f);
    }
}

//==============================================================================
namespace
{
/** `count` attributes named prefix0, prefix1, ... with the value "1". */
std::string attributes (int count, const std::string& prefix = "a")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " " + prefix + std::to_string (i) + "=\"1\"";
    return text;
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    text.reserve (piece.size() * static_cast<std::size_t> (times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string withRootAttributes (std::string text, const std::string& attributes)
{
    return text.insert (text.find ("<PelloryEQState") + 15, attributes);
}

std::string withChildren (std::string text, const std::string& children)
{
    return text.insert (text.rfind ("</PelloryEQState>"), children);
}

/** A " note" attribute whose value is `length` bytes long and ends in `references` of "&amp;". */
std::string noteWithReferences (std::size_t length, int references)
{
    const auto referenceBytes = static_cast<std::size_t> (references) * 5;
    return " note=\"" + std::string (length - referenceBytes, 'x') + repeated ("&amp;", references) + "\"";
}

/** `count` elements of 256 attributes each, every name new to the document and to the process. */
std::string elementsOfNewNames (int count, const std::string& prefix)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<x" + attributes (256, prefix + std::to_string (i) + "_") + "/>";
    return text;
}
} // namespace

TEST (StateRestore, WideManyOrLongDocumentsAreRefused)
{
    struct WideCase { const char* what; std::string text; };
    const auto lowGain = paramElement ("lowGain", "3.0");
    const WideCase cases[] {
        // Without limits these take seconds to restore, and minutes for every save after.
        { "150,000 attributes on the root", document (lowGain, "PelloryEQState", attributes (150000, "wide")) },
        { "60,000 attributes on the root", document (lowGain, "PelloryEQState", attributes (60000)) },
        { "257 attributes on a child", document (lowGain + "<PARAM" + attributes (257) + "/>") },
        { "more than 16,384 attributes in all", document (lowGain + elementsOfNewNames (64, "refused")) },
        { "100,000 elements", document (lowGain + repeated ("<x/>", 100000)) },
        { "4,097 elements", document (lowGain + repeated ("<x/>", 4095)) },
        { "more than a mebibyte of text", document (lowGain, "PelloryEQState", " note=\"" + std::string (1 << 20, 'x') + "\"") },
        // Inside a tag the parser reads on from just after an unclosed comment or instruction,
        // taking every 'b="' that follows as one more attribute.
        { "attributes after an unclosed comment in a tag", document (lowGain, "PelloryEQState", " <!--" + repeated ("b=\"", 60000)) },
        { "an unclosed comment before every attribute", document (lowGain, "PelloryEQState", repeated (" <!--b=\"", 40000)) },
        { "attributes after an unclosed instruction in a tag", document (lowGain + "<a <?" + repeated ("b=\"", 60000) + "/>") },
        { "a header inside an unclosed comment", "<!--" + document (lowGain) },
        { "an unclosed CDATA section", document (lowGain + "<![CDATA[" + lowGain) },
    };

    QirelEQAudioProcessor p;
    setValue (p, "lowGain", -8.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = wrap (c.text);
        ASSERT_FALSE (QirelEQAudioProcessor::isRestorableState (block.data(), static_cast<int> (block.size())))
            << "a tree this wide would take minutes to compare";

        const auto before = Snapshot::of (p);
        restore (p, block);
        expectUnchanged (p, before);
    }
}

TEST (StateRestore, RealStatesPaddedToTheLimitsRestoreAndSaveAgain)
{
    QirelEQAudioProcessor source;
    setNonDefaultValues (source);
    const auto real = textOf (save (source));
    const auto withRoot = [&real] (const std::string& rootAttributes) { return withRootAttributes (real, rootAttributes); };
    // The editor's size fills the root's attributes to the limit without adding to them.
    const auto widest = withRoot (R"( editorWidth="1200" editorHeight="570")" + attributes (254));
    const auto longest = withRoot (" note=\"\"");
    // Room for the values and the editor's size that the saves write, at their longest.
    const auto textForTheSaves = std::size_t { 2048 };

    // A real state is the root, 37 children and 74 attributes.
    struct InsideCase { const char* what; std::string text; };
    const InsideCase cases[] {
        { "4,096 elements", withChildren (real, repeated (R"(<x id="y" value="1"/>)", 4058)) },
        { "16,384 attributes, 256 on an element, each name new", withChildren (widest, elementsOfNewNames (62, "inside")) },
        { "a mebibyte of text, less room for the saves",
          longest.substr (0, longest.find ("\"\"") + 1) + std::string ((1 << 20) - textForTheSaves - longest.size(), 'x')
              + longest.substr (longest.find ("\"\"") + 1) },
        { "32 levels", withChildren (real, repeated ("<n>", 31) + repeated ("</n>", 31)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LE (c.text.size(), std::size_t { 1 } << 20);
        const auto block = wrap (c.text);

        QirelEQAudioProcessor p;
        EXPECT_TRUE (QirelEQAudioProcessor::isRestorableState (block.data(), static_cast<int> (block.size())));
        restore (p, block);
        const auto saved = save (p);
        const auto savedAgain = save (p);
        expectSameValues (p, source);
        EXPECT_TRUE (saved == savedAgain);

        QirelEQAudioProcessor fresh;
        restore (fresh, saved);
        expectSameValues (fresh, source);
        EXPECT_TRUE (save (fresh) == saved) << "the saved document restores as it was";
    }
}

//==============================================================================
TEST (StateRestore, TextAfterAnInstructionInsideAnElementIsRefusedWithoutHanging)
{
    // The framework's parser reads such text from where it stood before the instruction, meets
    // the instruction again, and never returns. Each case runs in a fresh run of this program
    // under a deadline.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto lowGain = paramElement ("lowGain", "3");
    const std::pair<const char*, std::string> cases[] {
        { "text right after an instruction", document ("<?x?>t") },
        { "whitespace before the instruction", document (lowGain + " <?x?>t") },
        { "a comment and an instruction between them", document ("<?x?> <!-- c --><?y?> t" + lowGain) },
        { "in a child element", document ("<a><?x?>t</a>") },
        { "after a tag that an unquoted value ends", document ("<a b=c <?x?>t>") },
        { "after an instruction opened as '<?>'", document (R"(<?><b y="?>text"/>)") },
        { "after a comment opened as '<!-->'", document (R"(<!--><b y="--><?p?>text"/>)") },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        const auto block = wrap (text);
        EXPECT_EXIT (
            {
                alarm (10);
                EXPECT_FALSE (QirelEQAudioProcessor::isRestorableState (block.data(), static_cast<int> (block.size())));
                QirelEQAudioProcessor p;
                setValue (p, "lowGain", -8.0f);
                const auto before = Snapshot::of (p);
                restore (p, block);
                expectUnchanged (p, before);
                std::_Exit (testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode (0), "");
    }
}

//==============================================================================
namespace
{
bool isRestorable (const std::vector<std::uint8_t>& block)
{
    return QirelEQAudioProcessor::isRestorableState (block.data(), static_cast<int> (block.size()));
}
} // namespace

TEST (StateRestore, StatesThatWouldStallAHostAreRefusedAndThoseAtTheLimitsRestore)
{
    // The parser appends each entity to the value it reads, copying the value each time, and
    // the restore took text sections out one by one, each looked up from the start of its
    // element's children: without limits on both, the refused states take seconds to a minute.
    // All cases run in one fresh run of this program, under a deadline far beyond what linear
    // time needs; how fast they go is measured in the benchmarks.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    QirelEQAudioProcessor source;
    setNonDefaultValues (source);
    const auto real = textOf (save (source));
    const auto note = [&real] (const std::string& value) { return withRootAttributes (real, " note=\"" + value + "\""); };
    // Room for the values and the editor's size that the saves write, at their longest.
    const auto longestNote = (std::size_t { 1 } << 20) - 2048 - real.size();

    struct StallCase { const char* what; std::string text; bool accepted; };
    const StallCase cases[] {
        { "an attribute of 250,000 unknown entities (a megabyte)", note (repeated ("&zz;", 250000)), false },
        { "an attribute of 100,000 unknown entities", note (repeated ("&zz;", 100000)), false },
        { "an attribute of 50,000 references to U+10FFFF", note (repeated ("&#1114111;", 50000)), false },
        { "4,096 elements and 85,500 empty CDATA sections",
          withChildren (real, repeated ("<x/>", 4058) + repeated ("<![CDATA[]]>", 85500)), false },
        { "a value of nearly a mebibyte ending in 64 references",
          note (std::string (longestNote - 64 * 5, 'x') + repeated ("&amp;", 64)), true },
        { "values of 8 KiB holding 2^26 / 8 KiB references in all",
          withChildren (real, repeated ("<x" + noteWithReferences (8192, 128) + "/>", 64)), true },
        { "4,096 elements, each followed by text", withChildren (real, repeated ("<x/>t", 4058)), true },
    };

    for (const auto& c : cases)
        ASSERT_LE (c.text.size(), std::size_t { 1 } << 20) << c.what;

    EXPECT_EXIT (
        {
            alarm (60);
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.what);
                const auto block = wrap (c.text);
                EXPECT_EQ (isRestorable (block), c.accepted);

                QirelEQAudioProcessor p;
                const auto before = Snapshot::of (p);
                restore (p, block);

                if (c.accepted)
                {
                    expectSameValues (p, source);
                    expectEverySaveRestoresAgain (p);
                }
                else
                {
                    expectUnchanged (p, before);
                }
            }
            std::_Exit (testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (StateResave, StatesNearTheLimitsAreAcceptedOnlyWhenEverySaveOfThemIsAcceptedToo)
{
    // A save adds a child with an "id" and a "value" for each parameter a state lacks and a
    // "value" where a child has none, the editor adds its two size attributes to the root, and
    // the writer turns a newline into "&#10;" and writes binary data in full.
    struct LimitCase { const char* what; std::string text; bool accepted; };
    const std::string lowGainWith = R"(<PARAM id="lowGain")";
    const LimitCase cases[] {
        { "4,095 unknown children and no parameters (4,133 elements saved)", document (repeated ("<x/>", 4095)), false },
        { "4,059 unknown children and no parameters (4,097 elements saved)", document (repeated ("<x/>", 4059)), false },
        { "4,058 unknown children and no parameters (4,096 elements saved)", document (repeated ("<x/>", 4058)), true },
        { "64 elements of 256 attributes and no parameters", document (elementsOfNewNames (64, "all")), false },
        { "16,309 attributes and no parameters (16,385 saved)",
          document (elementsOfNewNames (63, "most") + "<x" + attributes (181) + "/>"), false },
        { "16,308 attributes and no parameters (16,384 saved)",
          document (elementsOfNewNames (63, "most") + "<x" + attributes (180) + "/>"), true },
        { "an attribute of 900,000 newlines (4.5 MB saved)",
          document ("", "PelloryEQState", " note=\"" + std::string (900000, '\n') + "\""), false },
        { "an attribute of 200,000 newlines (as many references in a value of 1,000,000 bytes saved)",
          document ("", "PelloryEQState", " note=\"" + std::string (200000, '\n') + "\""), false },
        { "an attribute of 3,000 newlines (as many references in a value of 15,000 bytes saved)",
          document ("", "PelloryEQState", " note=\"" + std::string (3000, '\n') + "\""), true },
        { "255 unknown attributes on the root", document ("", "PelloryEQState", attributes (255)), false },
        { "254 unknown attributes on the root", document ("", "PelloryEQState", attributes (254)), true },
        { "a parameter with 255 more attributes and no value", document (lowGainWith + attributes (255) + "/>"), false },
        { "a parameter with 254 more attributes and no value", document (lowGainWith + attributes (254) + "/>"), true },
        { "3,000,000 bytes of binary data", document ("", "PelloryEQState", R"( base64:blob="3000000.")"), false },
        { "binary data of a negative size", document ("", "PelloryEQState", R"( base64:blob="-1.")"), false },
        { "a few bytes of binary data in a child", document (R"(<x base64:blob="4.AAAAAA"/>)"), false },
        { "an attribute named base64: that holds no data", document ("", "PelloryEQState", R"( base64:note="text")"), true },
        // The parser copies a value once for each reference in it: a value's references times
        // its length, added up over the document, may be 2^26.
        { "a value of 1,000,000 bytes holding 67 references", document ("", "PelloryEQState", noteWithReferences (1000000, 67)), true },
        { "a value of 1,000,000 bytes holding 68 references", document ("", "PelloryEQState", noteWithReferences (1000000, 68)), false },
        { "two values of 500,000 bytes holding 67 references each",
          document ("<x" + noteWithReferences (500000, 67) + "/>", "PelloryEQState", noteWithReferences (500000, 67)), true },
        { "two values of 500,000 bytes holding 67 and 68 references",
          document ("<x" + noteWithReferences (500000, 68) + "/>", "PelloryEQState", noteWithReferences (500000, 67)), false },
        // The writer writes each of these as "&#233;".
        { "a note of 3,300 accented letters (a value of 19,800 bytes, 3,300 references, saved)",
          document ("", "PelloryEQState", " note=\"" + repeated ("\xc3\xa9", 3300) + "\""), true },
        { "a note of 3,400 accented letters (a value of 20,400 bytes, 3,400 references, saved)",
          document ("", "PelloryEQState", " note=\"" + repeated ("\xc3\xa9", 3400) + "\""), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = wrap (c.text);
        EXPECT_EQ (isRestorable (block), c.accepted);

        QirelEQAudioProcessor p;
        setNonDefaultValues (p);
        const auto before = Snapshot::of (p);
        restore (p, block);

        if (c.accepted)
        {
            EXPECT_FALSE (p.parameters.state == before.tree) << "the state was refused";
            expectEverySaveRestoresAgain (p);
        }
        else
        {
            expectUnchanged (p, before);
        }
    }
}

TEST (StateResave, TheLongestStateAcceptedIsAcceptedAgainWhateverItsSavesWrite)
{
    // Children without values and a root without the editor's size: the saves add all of them.
    std::string children;
    for (const auto& id : allParameterIds())
        children += R"(<PARAM id=")" + id + R"("/>)";
    const auto withNote = [&children] (std::size_t length)
    {
        return wrap (document (children, "PelloryEQState", " note=\"" + std::string (length, 'x') + "\""));
    };

    std::size_t longest = 0, tooLong = std::size_t { 1 } << 20;
    ASSERT_TRUE (isRestorable (withNote (longest)));
    ASSERT_FALSE (isRestorable (withNote (tooLong)));
    while (tooLong - longest > 1)
    {
        const auto middle = (longest + tooLong) / 2;
        (isRestorable (withNote (middle)) ? longest : tooLong) = middle;
    }

    QirelEQAudioProcessor p;
    const auto treeBefore = p.parameters.state;
    restore (p, withNote (longest));
    ASSERT_FALSE (p.parameters.state == treeBefore) << "the state was refused";
    expectEverySaveRestoresAgain (p);
}

//==============================================================================
TEST (StateDocument, TheParameterTablesListTheProcessorsParametersInOrder)
{
    // The restore completes a state from these tables, without a processor at hand.
    QirelEQAudioProcessor p;
    std::vector<std::string> tables (std::begin (quorvane::coefficientParameterIds), std::end (quorvane::coefficientParameterIds));
    tables.insert (tables.end(), std::begin (quorvane::meterParameterIds), std::end (quorvane::meterParameterIds));

    std::vector<std::string> processor;
    for (auto* parameter : p.getParameters())
        processor.push_back (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID.toStdString());

    EXPECT_EQ (processor, tables);
}
