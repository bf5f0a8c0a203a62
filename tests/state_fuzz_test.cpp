#include <gtest/gtest.h>

#include "ExpectedJuceAssertions.h"
#include "ProcessorFixture.h"
#include "SaveRestoresAgain.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <map>
#include <string_view>

using namespace qirel_test;

namespace
{
/** Fixed seed: every run feeds the same blocks, so a failure can be replayed. */
constexpr std::uint32_t fuzzSeed = 0x51e1'0f5au;

class Random
{
public:
    explicit Random (std::uint32_t seed) : engine (seed) {}

    std::size_t below (std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t> (0, n - 1) (engine); }
    std::uint8_t byte() { return static_cast<std::uint8_t> (below (256)); }
    std::uint32_t word() { return static_cast<std::uint32_t> (engine()); }

    template <typename T>
    const T& pick (const std::vector<T>& items) { return items[below (items.size())]; }

private:
    std::mt19937 engine;
};

/** Well-formed UTF-8 up to the first zero byte, by the table of RFC 3629: per lead byte, the
    range its first continuation byte must fall in, and how many follow. */
bool isValidUtf8 (const std::vector<std::uint8_t>& block)
{
    const auto length = std::min<std::size_t> (block.size() - 8, lengthField (block));
    const auto* p = block.data() + 8;
    const auto* end = p + length;

    struct Row { std::uint8_t firstLead, lastLead, low, high; int continuations; };
    constexpr Row table[] { { 0xc2, 0xdf, 0x80, 0xbf, 1 }, { 0xe0, 0xe0, 0xa0, 0xbf, 2 }, { 0xe1, 0xec, 0x80, 0xbf, 2 },
                            { 0xed, 0xed, 0x80, 0x9f, 2 }, { 0xee, 0xef, 0x80, 0xbf, 2 }, { 0xf0, 0xf0, 0x90, 0xbf, 3 },
                            { 0xf1, 0xf3, 0x80, 0xbf, 3 }, { 0xf4, 0xf4, 0x80, 0x8f, 3 } };

    while (p < end && *p != 0)
    {
        const auto lead = *p++;
        if (lead < 0x80)
            continue;

        const auto* row = std::find_if (std::begin (table), std::end (table),
                                        [lead] (const Row& r) { return lead >= r.firstLead && lead <= r.lastLead; });
        if (row == std::end (table) || end - p < row->continuations || *p < row->low || *p > row->high)
            return false;
        for (int i = 0; i < row->continuations; ++i, ++p)
            if ((*p & 0xc0) != 0x80)
                return false;
    }
    return true;
}

/** XML's rule for names: its NameStartChar production for the first character, NameChar for
    the rest. */
bool isXmlName (const juce::String& name)
{
    struct Range { juce::juce_wchar first, last; };
    static constexpr Range startCharacters[] { { ':', ':' }, { 'A', 'Z' }, { '_', '_' }, { 'a', 'z' }, { 0xc0, 0xd6 },
                                               { 0xd8, 0xf6 }, { 0xf8, 0x2ff }, { 0x370, 0x37d }, { 0x37f, 0x1fff },
                                               { 0x200c, 0x200d }, { 0x2070, 0x218f }, { 0x2c00, 0x2fef }, { 0x3001, 0xd7ff },
                                               { 0xf900, 0xfdcf }, { 0xfdf0, 0xfffd }, { 0x10000, 0xeffff } };
    static constexpr Range otherCharacters[] { { '-', '-' }, { '.', '.' }, { '0', '9' }, { 0xb7, 0xb7 },
                                               { 0x300, 0x36f }, { 0x203f, 0x2040 } };
    const auto within = [] (const auto& ranges, juce::juce_wchar c)
    {
        return std::any_of (std::begin (ranges), std::end (ranges), [c] (const Range& r) { return c >= r.first && c <= r.last; });
    };

    auto p = name.getCharPointer();
    if (p.isEmpty() || ! within (startCharacters, p.getAndAdvance()))
        return false;

    while (! p.isEmpty())
        if (const auto c = p.getAndAdvance(); ! within (startCharacters, c) && ! within (otherCharacters, c))
            return false;

    return true;
}

/** Whether `test` holds for an attribute (name and value) of the element or of one below it. */
bool anyAttribute (const juce::XmlElement& element, const std::function<bool (const juce::String&, const juce::String&)>& test)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (test (element.getAttributeName (i), element.getAttributeValue (i)))
            return true;

    return std::any_of (element.getChildIterator().begin(), element.getChildIterator().end(),
                        [&test] (const juce::XmlElement* child) { return anyAttribute (*child, test); });
}

/** The same for the tag names of the element and those below it (text elements have none). */
bool anyTagName (const juce::XmlElement& element, const std::function<bool (const juce::String&)>& test)
{
    return (! element.isTextElement() && test (element.getTagName()))
        || std::any_of (element.getChildIterator().begin(), element.getChildIterator().end(),
                        [&test] (const juce::XmlElement* child) { return anyTagName (*child, test); });
}

/** Whether every element and attribute name is an XML name (JUCE's parser takes others, and
    asserts only in builds with JUCE's assertions on). */
bool hasOnlyXmlNames (const juce::XmlElement& document)
{
    const auto notXml = [] (const juce::String& name, const auto&...) { return ! isXmlName (name); };
    return ! anyTagName (document, notXml) && ! anyAttribute (document, notXml);
}

/** Whether an attribute holds what JUCE's value tree reads as binary data: one named "base64:..."
    whose value has a '.'; the plug-in never writes binary data. */
bool holdsBinaryData (const juce::XmlElement& document)
{
    return anyAttribute (document, [] (const juce::String& name, const juce::String& value)
                         { return name.startsWith ("base64:") && value.containsChar ('.'); });
}

/** The block's document; none for text that is not valid UTF-8, that the parser cannot read, or
    that holds a name that is no XML name. */
std::unique_ptr<juce::XmlElement> parseText (const std::vector<std::uint8_t>& block)
{
    if (! isValidUtf8 (block))
        return {};
    const auto length = std::min<std::size_t> (block.size() - 8, lengthField (block));
    // The names decide, not whether JUCE objected: its objections exist only in some builds.
    const ExpectedJuceAssertions objections;
    auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (block.data()) + 8, static_cast<int> (length)));
    return xml != nullptr && hasOnlyXmlNames (*xml) ? std::move (xml) : nullptr;
}

/** The text of the block up to its length and its first zero byte, where the parser stops. */
std::string parsedText (const std::vector<std::uint8_t>& block)
{
    const auto length = std::min<std::size_t> (block.size() - 8, lengthField (block));
    std::string text (block.begin() + 8, block.begin() + 8 + static_cast<long> (length));
    return text.substr (0, text.find ('\0'));
}

/** Whether the text is one document by XML's grammar, as far as a saved state needs it:
    whitespace, comments and instructions around one element; tags complete, attribute values
    quoted and free of '<', each end tag naming the element it closes; no CDATA section or
    document type, which the plug-in never writes. Names are taken loosely here: the parsed
    document's names are checked on their own. */
bool isWellFormedDocument (const std::string& text)
{
    static const std::regex startTag (R"(<([^\s/>=!?][^\s/>=]*)(?:\s+[^\s/>=]+\s*=\s*(?:"[^<"]*"|'[^<']*'))*\s*(/?)>)");
    static const std::regex endTag (R"(</([^\s>]+)\s*>)");
    std::vector<std::string> open;
    bool rootSeen = false;

    for (std::size_t at = 0; at < text.size();)
    {
        if (text[at] != '<')
        {
            // Text inside the root, whitespace around it.
            if (open.empty() && std::string_view (" \t\r\n").find (text[at]) == std::string_view::npos)
                return false;
            ++at;
            continue;
        }

        const auto from = text.begin() + static_cast<long> (at);
        const auto comment = text.compare (at, 4, "<!--") == 0;
        std::smatch tag;

        if (comment || text.compare (at, 2, "<?") == 0)
        {
            const auto close = text.find (comment ? "-->" : "?>", at + (comment ? 4 : 2));
            if (close == std::string::npos)
                return false;
            at = close + (comment ? 3 : 2);
        }
        else if (std::regex_search (from, text.end(), tag, endTag, std::regex_constants::match_continuous))
        {
            if (open.empty() || tag.str (1) != open.back())
                return false;
            open.pop_back();
            at += static_cast<std::size_t> (tag.length (0));
        }
        else if (! (rootSeen && open.empty()) && std::regex_search (from, text.end(), tag, startTag, std::regex_constants::match_continuous))
        {
            rootSeen = true;
            if (tag.length (2) == 0)
                open.push_back (tag.str (1));
            at += static_cast<std::size_t> (tag.length (0));
        }
        else
        {
            return false;
        }
    }

    return rootSeen && open.empty();
}

/** XML's Char production. */
bool isXmlCharacter (std::uint64_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

/** Whether every character of the text, and every character reference in it, is an XML
    character (the text is valid UTF-8). */
bool holdsOnlyXmlCharacters (const std::string& text)
{
    const auto decoded = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    for (auto p = decoded.getCharPointer(); ! p.isEmpty();)
        if (! isXmlCharacter (static_cast<std::uint64_t> (p.getAndAdvance())))
            return false;

    static const std::regex reference ("&#(x?)([0-9a-fA-F]+);");
    for (std::sregex_iterator it (text.begin(), text.end(), reference), last; it != last; ++it)
        if (! isXmlCharacter (std::stoull ((*it)[2].str(), nullptr, (*it)[1].length() > 0 ? 16 : 10)))
            return false;

    return true;
}

/** Text the restore refuses although the parser would take it, since it is no XML, or no XML
    that the plug-in or a person editing its state writes, or the parser cannot take it safely:
    a character that XML does not allow, and an '&' that does not start one of XML's five
    entities or a reference to a character within the digits the parser reads (it reads any other
    name as the name, and any number as a character). The limit on the references a value may
    hold is far above the few a mutated state holds. */
bool hasUnsafeMarkup (const std::vector<std::uint8_t>& block)
{
    const auto text = parsedText (block);
    static const std::regex badEntity (R"(&(?!(amp|quot|apos|lt|gt);|#[0-9]{1,12};|#x[0-9a-fA-F]{1,8};))");
    return std::regex_search (text, badEntity) || ! holdsOnlyXmlCharacters (text);
}

/** Whether the text may hold what the parser never gets past, so that the oracle must not parse
    it: a processing instruction inside an element followed by text (after whitespace, comments
    and more instructions). The parser reads such text from where it stood before the
    instruction, meets the instruction again, and loops. Searched for in the raw text, so also
    found inside attribute values, where it does no harm: such blocks may go either way. */
bool mayHangTheParser (const std::vector<std::uint8_t>& block)
{
    static const std::regex instructionThenText (R"(<\?[\s\S]*?\?>(?:\s|<!--[\s\S]*?-->|<\?[\s\S]*?\?>)*[^<\s])");
    return std::regex_search (parsedText (block), instructionThenText);
}

enum class Outcome { refused, accepted, either };

/** Independent statement of which blocks a restore must accept. */
Outcome expectedOutcome (const std::vector<std::uint8_t>& block)
{
    if (block.size() < 9 || std::string (block.begin(), block.begin() + 4) != "VC2!")
        return Outcome::refused;

    const auto length = static_cast<std::int32_t> (lengthField (block));
    if (length <= 0 || ! isValidUtf8 (block) || hasUnsafeMarkup (block) || ! isWellFormedDocument (parsedText (block)))
        return Outcome::refused;

    if (mayHangTheParser (block))
        return Outcome::either;

    const auto xml = parseText (block);
    const auto accept = xml != nullptr && xml->getTagName().equalsIgnoreCase ("PelloryEQState") && ! holdsBinaryData (*xml);
    return accept ? Outcome::accepted : Outcome::refused;
}

/** Independent statement of the values an accepted document leaves: the last element naming a
    parameter decides, by the first of any repeated attribute; no "value" means the default; text
    reads as a number (NaN as 0), limited to the range and snapped; a parameter that no element
    names keeps its value. */
std::map<std::string, float> expectedValues (QirelEQAudioProcessor& p, const juce::XmlElement& document)
{
    std::map<std::string, const juce::XmlElement*> bound;
    for (auto* child : document.getChildIterator())
        if (const auto id = child->getStringAttribute ("id").toStdString(); p.parameters.getParameter (id) != nullptr)
            bound[id] = child;

    std::map<std::string, float> expected;
    for (const auto& id : allParameterIds())
    {
        auto& param = parameter (p, id);
        const auto found = bound.find (id);

        if (found == bound.end())
            expected[id] = valueOf (p, id);
        else if (! found->second->hasAttribute ("value"))
            expected[id] = param.convertFrom0to1 (param.getDefaultValue());
        else
        {
            auto value = found->second->getStringAttribute ("value").getDoubleValue();
            if (std::isnan (value))
                value = 0.0;
            const auto& range = param.getNormalisableRange();
            const auto limited = static_cast<float> (std::clamp (value, static_cast<double> (range.start), static_cast<double> (range.end)));
            expected[id] = param.convertFrom0to1 (param.convertTo0to1 (limited));
        }
    }
    return expected;
}

std::vector<std::uint8_t> withText (const std::string& text) { return wrap (text); }

const std::vector<std::string> fragments {
    "<", ">", "/>", "</PARAM>", "\"", "'", "=", " ", "\t", "<PARAM id=\"lowGain\" value=\"", "<PARAM id=\"eqOn\"/>",
    "<PARAM id=\"mid1Q\" value=\"nan\"/>", "value=\"nan\"", "value=\"1e39\"", "value=\"-inf\"", "value=\"\"", "id=\"\"",
    "id=\"futureKnob\"", "&amp;", "&#0;", "&#xFFFF;", "&bogus;", "&", "<!--", "-->", "<!-->", "<![CDATA[", "]]>", "<![CDATA[]]>", "<?xml", "?>", "<?>",
    "\xff\xfe", "\xc3\x28", "\xe2\x82", std::string ("\0", 1), "pelloryeqstate", "PelloryEQState", "<PelloryEQState>",
    "</PelloryEQState>", "<!DOCTYPE x [<!ENTITY a \"b\">]>", "9999999999999999999999", "-0", "0x10", "1.5e", "--3",
    " id=\"lowGain\"", " value=\"-7\"", " base64:blob=\"9.AAAA\"", " base64:note=\"text\"", "base64:",
    "</x>", " a=b", "&zz;", "&AMP;", "&#xD800;", "&#1114111;", "&#1114112;", "&#x41;", "\x01", "\xef\xbf\xbf", "\xc3\xa9",
};

struct Generator
{
    const char* name;
    int count;
    std::function<std::vector<std::uint8_t> (Random&)> make;
};
} // namespace

TEST (StateFuzz, RandomAndMutatedBlocksNeverCrashAndRefusalsChangeNothing)
{
    // A valid document whose values differ from the processor's own ones.
    QirelEQAudioProcessor source;
    setNonDefaultValues (source);
    setValue (source, "lowGain", -11.0f);
    setValue (source, "mid2Q", 9.5f);
    source.storeEditorSize ({ 1010, 480 });
    const auto valid = save (source);
    const auto validText = textOf (valid);

    QirelEQAudioProcessor lowerCaseSource;
    restore (lowerCaseSource, wrap (juce::String (validText).replace ("PelloryEQState", "pelloryeqstate").toStdString()));
    const auto otherText = textOf (save (lowerCaseSource));

    QirelEQAudioProcessor homeSource;
    setValue (homeSource, "eqOn", 1.0f);
    setValue (homeSource, "lowMidGain", 7.0f);
    const auto home = save (homeSource);

    const std::vector<Generator> generators {
        { "random bytes", 300, [] (Random& r)
          {
              std::vector<std::uint8_t> block (r.below (49));
              for (auto& b : block) b = r.byte();
              return block;
          } },
        { "valid header, random rest", 300, [] (Random& r)
          {
              std::vector<std::uint8_t> block (8 + r.below (64));
              for (auto& b : block) b = r.byte();
              std::copy_n ("VC2!", 4, block.begin());
              return block;
          } },
        { "truncated block", 400, [&valid] (Random& r)
          {
              return std::vector<std::uint8_t> (valid.begin(), valid.begin() + static_cast<long> (r.below (valid.size() + 1)));
          } },
        { "length field edit", 400, [&valid] (Random& r)
          {
              auto block = valid;
              const auto length = lengthField (valid);
              const std::vector<std::uint32_t> lengths { 0u, 1u, 2u, length - 1, length, length + 1, 0x7fffffffu,
                                                         0x80000000u, 0xffffffffu, r.word(), static_cast<std::uint32_t> (r.below (length)) };
              putLength (block, r.pick (lengths));
              return block;
          } },
        { "byte flips", 1000, [&valid] (Random& r)
          {
              auto block = valid;
              for (auto flips = 1 + r.below (8); flips > 0; --flips)
              {
                  // Half of the flips land in the header, where one byte decides everything.
                  const auto at = r.below (2) == 0 ? r.below (9) : r.below (block.size());
                  block[at] = r.byte();
              }
              return block;
          } },
        { "xml splice", 1200, [&validText] (Random& r)
          {
              auto text = validText;
              for (auto edits = 1 + r.below (3); edits > 0; --edits)
              {
                  const auto at = r.below (text.size() + 1);
                  const auto cut = std::min (r.below (41), text.size() - at);
                  text.replace (at, cut, r.pick (fragments));
              }
              return withText (text);
          } },
        { "elements dropped and appended", 600, [&validText] (Random& r)
          {
              auto text = validText;
              for (auto drops = r.below (4); drops > 0; --drops)
              {
                  const auto at = text.find ("<PARAM", r.below (text.size()));
                  if (at != std::string::npos)
                      text.erase (at, text.find ("/>", at) + 2 - at);
              }

              const std::vector<std::string> values { "nan", "-nan", "inf", "-inf", "1e39", "abc", "", " 7", "0.05",
                                                      "-3.04", "12345", "-0", "2.5e3", "0x10" };
              std::string appended;
              for (auto count = r.below (4); count > 0; --count)
              {
                  const auto& id = r.pick (allParameterIds());
                  appended += r.below (5) == 0 ? "<PARAM id=\"" + id + "\"/>"
                                               : "<PARAM id=\"" + id + "\" value=\"" + r.pick (values) + "\"/>";
              }
              text.insert (text.rfind ("</"), appended);
              return withText (text);
          } },
        { "two documents spliced", 400, [&validText, &otherText] (Random& r)
          {
              const auto& first = r.below (2) == 0 ? validText : otherText;
              const auto& second = r.below (2) == 0 ? validText : otherText;
              return withText (first.substr (0, r.below (first.size() + 1)) + second.substr (r.below (second.size() + 1)));
          } },
    };

    QirelEQAudioProcessor p;
    restore (p, home);
    int accepted = 0, refused = 0;
    Random random (fuzzSeed);

    for (const auto& generator : generators)
    {
        for (int index = 0; index < generator.count && ! HasFailure(); ++index)
        {
            SCOPED_TRACE (testing::Message() << generator.name << " #" << index);
            const auto block = generator.make (random);
            const auto before = Snapshot::of (p);
            const auto outcome = expectedOutcome (block);
            const auto expected = outcome == Outcome::accepted ? expectedValues (p, *parseText (block)) : std::map<std::string, float> {};

            restore (p, block);
            const auto wasAccepted = ! (p.parameters.state == before.tree);

            if (outcome != Outcome::either)
            {
                EXPECT_EQ (wasAccepted, outcome == Outcome::accepted) << (wasAccepted ? "a block to refuse was accepted"
                                                                                      : "an acceptable block was refused");
            }

            if (! wasAccepted)
            {
                ++refused;
                EXPECT_EQ (allValues (p), before.values);
                EXPECT_EQ (p.parameters.state.toXmlString(), before.treeXml);
                continue;
            }

            ++accepted;

            for (const auto& id : allParameterIds())
            {
                const auto value = valueOf (p, id);
                const auto& range = parameter (p, id).getNormalisableRange();
                EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end) << id << " = " << value;
                if (outcome == Outcome::accepted)
                {
                    EXPECT_NEAR (value, expected.at (id), 1.0e-5f * std::max (1.0f, std::abs (expected.at (id)))) << id;
                }
            }

            // The next save is one to accept, names every parameter, and restores again, also
            // after the editor and automation wrote into the state.
            const auto saved = save (p);
            ASSERT_EQ (expectedOutcome (saved), Outcome::accepted);
            const auto xml = parseText (saved);
            for (const auto& id : allParameterIds())
                EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;

            expectEverySaveRestoresAgain (p);
            restore (p, home);
        }
    }

    // The generators must reach both outcomes, or the test checks less than it claims.
    if (! HasFailure())
    {
        EXPECT_GT (accepted, 100);
        EXPECT_GT (refused, 1000);
    }
}
