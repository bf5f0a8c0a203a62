/*
 * Tests isSafeSettingsFile, the check that decides whether a settings file goes on to JUCE's
 * PropertiesFile. The fixture writes given bytes into a scratch "Qirel-EQ.settings" and asks the
 * check about them. Table tests pin down hand-written files it must accept and ones it must
 * refuse, including the limits on name and value length, key count and file size. Round-trip tests
 * write files through JUCE, either directly or through RememberedEditorSize as a resized window
 * does, and require the result to be accepted again. A seeded fuzz loop runs in a separate process
 * under a 60 s alarm; it mutates real and hostile files and requires every accepted file to
 * survive a JUCE read, a size change and a save.
 */
#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "SettingsFileForms.h"
#include "cli/PrivateSettingsHome.h"
#include "plugin/PluginProcessor.h"
#include "plugin/RememberedEditorSize.h"
#include "plugin/SettingsFileCheck.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace
{
using quorvane::isSafeSettingsFile;
using quorvane::RememberedEditorSize;
using qirel_test::binarySettings;

// These are the keys RememberedEditorSize stores the editor's width and height under; the
// key-count limits below leave room for exactly these two.
constexpr auto widthKey = RememberedEditorSize::widthKey;
constexpr auto heightKey = RememberedEditorSize::heightKey;

/** The declaration and line breaks JUCE's XML writer gives a settings file. */
const auto declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"s;

std::string keyElement (const std::string& name, const std::string& value)
{
    // The element comes after JUCE's CRLF and two-space indent; name and value go in raw, so
    // callers pass text that is already escaped.
    return "\r\n  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>";
}

/** A file as JUCE lays it out, holding the given elements. */
std::string settingsDocument (const std::string& elements)
{
    // The root closes after a CRLF, and the document ends with one.
    return declaration + "<PROPERTIES>" + elements + "\r\n</PROPERTIES>\r\n";
}

/** Keys "key<first>" onwards, each holding "1". */
std::string keyElements (int count, int first = 0)
{
    std::string elements;
    // For example, keyElements (3, 5) gives key5, key6 and key7.
    for (int i = first; i < first + count; ++i)
        elements += keyElement ("key" + std::to_string (i), "1");
    return elements;
}

std::string repeated (const std::string& text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    // An empty block gives an empty string without reading getData.
    return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** The file's bytes as a C string literal would show them, for failure messages. */
std::string shown (const std::string& bytes, std::size_t most = 600)
{
    std::string text;
    for (const auto c : bytes.substr (0, most))
    {
        const auto byte = static_cast<unsigned char> (c);
        // Printable ASCII passes through except the backslash, which is escaped along with
        // everything else as \xNN, so the message stays unambiguous and zero bytes stay visible.
        if (byte >= 0x20 && byte < 0x7f && c != '\\')
            text += c;
        else
            text += juce::String::formatted ("\\x%02x", byte).toStdString();
    }
    // Only the first `most` bytes are shown, and longer input gets its size appended: 700 bytes
    // show 600, then "... (700 bytes)".
    return text + (bytes.size() > most ? "... (" + std::to_string (bytes.size()) + " bytes)" : "");
}

/** A scratch folder of this test's for the files it checks, removed afterwards. */
class SettingsFileCheck : public ScratchFolderTest
{
protected:
    SettingsFileCheck() : ScratchFolderTest ("qirel-settings-check") {}

    /** Writes the bytes as they are (an empty file stays a file), in place. */
    void write (const std::string& bytes) const
    {
        // Every case reuses the same file, so truncation keeps a shorter case from inheriting the
        // tail of a longer one.
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
        // ASSERT_TRUE here returns only from write, so accepts still checks whatever reached the
        // disk, while the failure is still recorded.
        ASSERT_TRUE (out.good());
    }

    bool accepts (const std::string& bytes) const
    {
        write (bytes);
        // The check is given the file, not the bytes, so it judges what is actually on disk.
        return isSafeSettingsFile (file);
    }

    // Every write and check in a test goes to this one path inside the scratch folder.
    const juce::File file { folder.getChildFile ("Qirel-EQ.settings") };
};

struct TextCase
{
    const char* name;
    std::string bytes;
};

//==============================================================================
TEST_F (SettingsFileCheck, AcceptsWhatJuceWritesForThePluginAndPlainHandMadeVariants)
{
    // 128 bytes is the longest name accepted; 129 is refused in the next test.
    const auto longName = std::string (128, 'n');
    // 1,022 'v' plus the two-byte 'é' makes exactly 1,024 bytes, the longest value accepted; one
    // byte more is refused in the next test.
    const auto longValue = std::string (1022, 'v') + "\xc3\xa9"; // 1,024 bytes once read
    const TextCase cases[] {
        { "the plug-in's two keys as JUCE writes them", settingsDocument (keyElement (widthKey, "1600") + keyElement (heightKey, "760")) },
        { "no keys as JUCE writes them", declaration + "<PROPERTIES/>\r\n" },
        { "no declaration, line feeds and tabs", "<PROPERTIES>\n\t<VALUE name=\"theme\" val=\"dark\"/>\n</PROPERTIES>" },
        { "an empty root with a closing tag", "<PROPERTIES></PROPERTIES>" },
        { "single quotes, val first, spaces before the ends", "<PROPERTIES ><VALUE val='2000' name='editorWidth' /></PROPERTIES >" },
        { "a VALUE closed by its own tag, only whitespace inside",
          settingsDocument ("<VALUE name=\"a\" val=\"b\">\r\n  </VALUE >") },
        { "attributes wrapped onto a second line, as JUCE does after a long name",
          settingsDocument ("\r\n  <VALUE name=\"" + std::string (60, 'n') + "\"\r\n        val=\"1\"/>") },
        { "the named entities other than '<'", settingsDocument (keyElement ("a&amp;b", "&amp;&gt;&quot;&apos;")) },
        { "decimal references as JUCE writes them", settingsDocument (keyElement ("k", "a&#10;b&#9;c&#13;&#1;&#94;&#96;&#233;&#128512;")) },
        { "UTF-8 as it is", settingsDocument (keyElement ("\xc3\xbc" "ber", "\xe2\x9c\x93 \xf0\x9f\x98\x80")) },
        { "an empty value", settingsDocument (keyElement ("k", "")) },
        { "the longest name and value", settingsDocument (keyElement (longName, longValue)) },
        { "254 keys of others' leave room for the plug-in's two", settingsDocument (keyElements (254)) },
        { "256 keys with the plug-in's two",
          settingsDocument (keyElements (254) + keyElement (widthKey, "1") + keyElement (heightKey, "1")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // On failure the file's bytes are printed escaped, beside the case name from the trace.
        EXPECT_TRUE (accepts (c.bytes)) << shown (c.bytes);
    }
}

TEST_F (SettingsFileCheck, RefusesEverythingElse)
{
    // Both helpers wrap a body in JUCE's layout, so each case differs from an accepted file only
    // in the part its name states.
    const auto document = [] (const std::string& elements) { return settingsDocument (elements); };
    const auto withValue = [] (const std::string& value) { return settingsDocument (keyElement ("k", value)); };
    const auto real = settingsDocument (keyElement (widthKey, "1600") + keyElement (heightKey, "760"));
    // This feeds JUCE's binary and compressed forms below: they carry the same two good keys and
    // must still be refused.
    const qirel_test::SettingsValues stored { { widthKey, "1600" }, { heightKey, "760" } };

    // The limits are pinned from both sides against the accepted cases: names of 128 vs 129 bytes,
    // values of 1,024 vs 1,025 bytes after entity decoding, and 256 vs 257 keys in all, which
    // leaves 254 for other keys beside the two sizes.
    const TextCase cases[] {
        // Forms and document structure the plug-in never writes.
        { "the binary form", bytesOf (binarySettings (stored)) },
        { "the compressed form", bytesOf (binarySettings (stored, true)) },
        { "empty", "" },
        { "a byte-order mark", "\xef\xbb\xbf" + real },
        { "another declaration", "<?xml version=\"1.0\"?><PROPERTIES/>" },
        { "whitespace before the declaration", " " + real },
        { "a processing instruction", document ("<?pi x?>") },
        { "a comment", document ("<!-- c -->") },
        { "a comment before the root", "<!-- c --><PROPERTIES/>" },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]><PROPERTIES/>" },
        { "CDATA holding '&'", document ("<VALUE name=\"k\"><![CDATA[a&b]]></VALUE>") },
        { "another root", "<SETTINGS/>" },
        { "the root in lower case", "<properties/>" },
        { "a longer root name", "<PROPERTIESX/>" },
        { "an attribute on the root", "<PROPERTIES a=\"1\"/>" },
        { "another element", document ("<OTHER/>") },
        { "a longer element name", document ("<VALUEX name=\"k\" val=\"1\"/>") },
        { "a VALUE holding an element", document ("<VALUE name=\"k\"><a/></VALUE>") },
        { "text in a VALUE", document ("<VALUE name=\"k\" val=\"1\">x</VALUE>") },
        { "text in the root", document ("x" + keyElement ("k", "1")) },
        { "a third attribute", document ("<VALUE name=\"k\" val=\"1\" other=\"2\"/>") },
        { "no val", document ("<VALUE name=\"k\"/>") },
        { "no name", document ("<VALUE val=\"1\"/>") },
        { "an empty name", document (keyElement ("", "1")) },
        { "name twice", document ("<VALUE name=\"k\" name=\"j\" val=\"1\"/>") },
        { "no space between the attributes", document ("<VALUE name=\"k\"val=\"1\"/>") },
        { "spaces around '='", document ("<VALUE name = \"k\" val=\"1\"/>") },
        { "an unquoted value", document ("<VALUE name=k val=\"1\"/>") },
        { "mismatched quotes", document ("<VALUE name=\"k' val=\"1\"/>") },
        { "unclosed root", declaration + "<PROPERTIES>" + keyElement ("k", "1") },
        { "another closing tag", "<PROPERTIES></PROPERTIESX>" },
        { "something after the root", real + "x" },
        { "a second root", real + "<PROPERTIES/>" },
        { "a zero byte after the root", real + "\0"s },
        { "a zero byte between elements", document ("\0"s + keyElement ("k", "1")) },
        { "the root too far in", std::string (200, ' ') + "<PROPERTIES/>" },
        // What a name or value may hold.
        { "'<' as an entity", withValue ("&lt;a/&gt;") },
        { "'<' as a reference", withValue ("&#60;a/>") },
        { "'<' as it is", withValue ("<a/>") },
        { "a hexadecimal reference", withValue ("&#x41;") },
        { "an unknown entity", withValue ("&nbsp;") },
        { "an entity in capitals", withValue ("&AMP;") },
        { "a bare '&'", withValue ("a & b") },
        { "a reference to NUL", withValue ("&#0;") },
        { "a reference to a surrogate", withValue ("&#55296;") },
        { "a reference past U+10FFFF", withValue ("&#1114112;") },
        { "a reference of eight digits", withValue ("&#00000065;") },
        { "an unclosed reference", withValue ("&#65") },
        { "an empty reference", withValue ("&#;") },
        { "a tab as it is", withValue ("a\tb") },
        { "a line break as it is", withValue ("a\nb") },
        { "a control character", withValue ("\x01") },
        { "DEL", withValue ("\x7f") },
        { "a C1 control character", withValue ("\xc2\x85") },
        { "an overlong form", withValue ("\xc0\xaf") },
        { "a surrogate in UTF-8", withValue ("\xed\xa0\x80") },
        { "UTF-8 past U+10FFFF", withValue ("\xf4\x90\x80\x80") },
        { "a stray continuation byte", withValue ("\x80") },
        { "a character cut by the quote", withValue ("\xc3") },
        { "a character cut by the end of the file", "<PROPERTIES><VALUE name=\"k\" val=\"\xe2\x9c" },
        { "a UTF-8 control character in a name", document (keyElement ("\xc2\x9f", "1")) },
        // Limits, with room for what JUCE writes.
        { "a name of 129 bytes", document (keyElement (std::string (129, 'n'), "1")) },
        { "a value of 1,025 bytes once read", withValue (std::string (1023, 'v') + "\xc3\xa9") },
        { "a value of 1,025 bytes by references", withValue (std::string (1024, 'v') + "&amp;") },
        { "255 keys of others' leave no room for the plug-in's two", document (keyElements (255)) },
        { "257 keys with the plug-in's two", document (keyElements (255) + keyElement (widthKey, "1") + keyElement (heightKey, "1")) },
        { "over 64 KiB, if only by whitespace", document (std::string (65536, ' ')) },
        { "within 64 KiB as it is, not once JUCE escapes it", [&document]
          {
              std::string elements;
              // Forty keys of 500 two-byte 'é' give 1,000-byte values, each under the value limit,
              // and 40,000 bytes as the file stands. JUCE's writer gives such characters three
              // times the bytes, about 120,000, well over 65,536, so only the size once escaped
              // decides the refusal.
              for (int i = 0; i < 40; ++i)
                  elements += keyElement ("k" + std::to_string (i), repeated ("\xc3\xa9", 500));
              return document (elements);
          }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (accepts (c.bytes)) << shown (c.bytes);
    }
}

TEST_F (SettingsFileCheck, TakesNoFileAsEmptyAndAFileOnlyThroughALink)
{
    // A missing file is accepted.
    EXPECT_TRUE (isSafeSettingsFile (file)) << "no file";

    EXPECT_TRUE (folder.getChildFile ("real").replaceWithText ("<PROPERTIES/>"));
    // createSymbolicLink is called on the target, so this makes `file` a link to "real"; the check
    // must follow the link and accept the good file behind it.
    EXPECT_TRUE (folder.getChildFile ("real").createSymbolicLink (file, true));
    EXPECT_TRUE (isSafeSettingsFile (file)) << "a link to a good file";

    // Deleting the link leaves "real" alone and frees the name for a folder.
    EXPECT_TRUE (file.deleteFile());
    EXPECT_TRUE (file.createDirectory());
    EXPECT_FALSE (isSafeSettingsFile (file)) << "a folder";
}

//==============================================================================
/** What JUCE writes for this plug-in: a settings object made as the plug-in makes it, given the
    values, then saved. */
std::string writtenByJuce (const juce::File& file, const qirel_test::SettingsValues& values)
{
    // The file is built with the plug-in's own options, so its format and layout are those the
    // plug-in saves.
    juce::PropertiesFile properties (file, RememberedEditorSize::settingsOptions());
    for (const auto& [key, value] : values)
        properties.setValue (key, value);
    // This uses EXPECT rather than ASSERT, so the helper still returns the text for the failure
    // message.
    EXPECT_TRUE (properties.save());
    return file.loadFileAsString().toStdString();
}

juce::StringPairArray readByJuce (const juce::File& file)
{
    // A fresh PropertiesFile loads the file when constructed, and getAllProperties returns every
    // key it read.
    return juce::PropertiesFile (file, RememberedEditorSize::settingsOptions()).getAllProperties();
}

TEST_F (SettingsFileCheck, EveryFileThePluginWritesIsAcceptedAgainWithOtherKeysKept)
{
    // Values of every kind of character JUCE escapes or leaves alone, each read back as it was.
    juce::String everyAscii;
    // Every ASCII code from 1 to 127, so JUCE's escaping of quotes, ampersands, control characters
    // and the rest is exercised; zero is left out.
    for (juce::juce_wchar c = 1; c < 128; ++c)
        everyAscii += juce::String::charToString (c);
    // '<' is dropped because the check refuses it in every form, raw, as an entity or as a
    // reference, so a file JUCE wrote with it could never pass.
    everyAscii = everyAscii.removeCharacters ("<");

    // These include the longest name and value allowed, 128 and 1,024 bytes, and an empty value.
    const qirel_test::SettingsValues others {
        { "theme", "dark" }, { "scale", "1.25" }, { "path", "C:\\Users\\a b\\x.txt" }, { "quoted", "\"it's\" & more >" },
        { "lines", "one\ntwo\r\nthree\tfour" }, { "unicode", juce::String::fromUTF8 ("\xc3\xbc" "ber \xe2\x9c\x93 \xf0\x9f\x98\x80") },
        { "ascii", everyAscii }, { juce::String::repeatedString ("n", 128), juce::String::repeatedString ("v", 1024) },
        { "empty", {} },
    };

    struct Case { const char* name; qirel_test::SettingsValues values; };
    const Case cases[] {
        { "the two sizes", { { widthKey, "1600" }, { heightKey, "760" } } },
        { "the two sizes at their ends", { { widthKey, "-2147483648" }, { heightKey, "2147483647" } } },
        { "nothing", {} },
        { "ordinary other keys", others },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from no file; otherwise PropertiesFile would load the previous case's
        // keys and keep them.
        file.deleteFile();
        const auto first = writtenByJuce (file, c.values);
        EXPECT_TRUE (isSafeSettingsFile (file)) << shown (first);

        // Read back, sizes set again as the plug-in sets them, and written again.
        const auto read = readByJuce (file);
        // Matching counts show that no key was lost or added on the way through JUCE.
        EXPECT_EQ (read.size(), static_cast<int> (c.values.size()));
        for (const auto& [key, value] : c.values)
            EXPECT_EQ (read[key], value) << key;

        // The file is loaded again before the two sizes are written over it, so the second save
        // holds the case's other keys plus the new sizes, and it must still pass.
        const auto second = writtenByJuce (file, { { widthKey, "1200" }, { heightKey, "570" } });
        EXPECT_TRUE (isSafeSettingsFile (file)) << shown (second);
    }
}

TEST_F (SettingsFileCheck, TheWindowsOwnWritesAreAcceptedAfterEveryResize)
{
    // This is the real location the plug-in uses, so it is cleared before and after the test, and
    // earlier runs neither feed this one nor see it.
    const auto settings = RememberedEditorSize::settingsFileLocation();
    settings.deleteFile();

    // A bare component that restores its size from the processor on construction and hands every
    // new size to RememberedEditorSize when resized.
    struct Window : juce::Component
    {
        explicit Window (QirelEQAudioProcessor& p) : size (p) { size.restore (*this); }
        void resized() override { size.store (getWidth(), getHeight()); }
        RememberedEditorSize size;
    };

    QirelEQAudioProcessor p;
    for (const auto& [width, height] : { std::pair (1600, 760), std::pair (800, 380), std::pair (2400, 1140), std::pair (1000, 1000) })
    {
        SCOPED_TRACE (width);
        {
            // The window lives only in this block, so the file is checked after the window is
            // gone.
            Window window (p);
            window.setSize (width, height);
        }
        ASSERT_TRUE (settings.existsAsFile());
        EXPECT_TRUE (isSafeSettingsFile (settings)) << shown (settings.loadFileAsString().toStdString());
        // The width JUCE reads back must be the last one set.
        EXPECT_EQ (readByJuce (settings)[widthKey], juce::String (width));
    }
    settings.deleteFile();
}

//==============================================================================
/** Fixed seed: every run makes the same files, so a failure can be replayed. */
constexpr std::uint32_t fuzzSeed = 0x5e77'1235u;
// The corpus files are run first, unchanged; a tenth of all cases, 600, must be accepted for the
// run to count.
constexpr int fuzzCases = 6000;

class Random
{
public:
    explicit Random (std::uint32_t seed) : engine (seed) {}

    // Uniform in [0, n - 1]; n of 0 gives 0, since a distribution over [0, n - 1] would wrap to
    // the whole size_t range.
    std::size_t below (std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t> (0, n - 1) (engine); }
    // below (256) reaches every byte value, zero included.
    char byte() { return static_cast<char> (below (256)); }

    // items must not be empty, because an empty vector still yields index 0.
    template <typename T>
    const T& pick (const std::vector<T>& items) { return items[below (items.size())]; }

private:
    // The engine is seeded once, so the same build makes the same draws on every run.
    std::mt19937 engine;
};

/** Pieces of markup, entities and encodings that mutations insert. */
const std::vector<std::string> fragments {
    "<VALUE name=\"k\" val=\"1\"/>", "<VALUE name=\"editorWidth\" val=\"2000\"/>", "</VALUE>", "<PROPERTIES>", "</PROPERTIES>",
    "<", ">", "/>", "\"", "'", "=", " ", "\r\n", "\t", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#10;", "&#60;", "&#0;",
    "&#1114111;", "&#x41;", "&", "&#", ";", "<![CDATA[", "]]>", "<!--", "-->", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<?", "?>", "<!DOCTYPE a [<!ENTITY e \"<a>\">]>", "&e;", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xc3", "\x80", "\xef\xbb\xbf",
    "\0"s, "name=\"\"", "val=\"<a><b/></a>\"", "PROP", "CPRP",
};

/** What mutations put inside a name or value: mostly what may stand there, some that may not. */
const std::vector<std::string> attributeFragments {
    "x", "1200", " ", "&amp;", "&gt;", "&quot;", "&apos;", "'", ">", "&#10;", "&#9;", "&#1;", "&#233;", "&#128512;",
    "\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9f\x98\x80", std::string (100, 'v'), std::string (300, 'w'), repeated ("&quot;", 50),
    "&lt;", "&#60;", "<", "\"", "&", "\n",
};

/** The files mutations start from: what the plug-in writes, and files made to hurt. */
std::vector<std::string> fuzzCorpus (const juce::File& scratch)
{
    const auto text = [] (const juce::String& t) { return t.toStdString(); };
    // 3,000 unclosed "<n>" tags, for nesting depth.
    const auto deep = settingsDocument (repeated ("<n>", 3000));
    // Two thousand extra attributes on one VALUE, far past the two allowed.
    const auto wide = "<PROPERTIES><VALUE name=\"k\" val=\"1\"" + [] {
        std::string attributes;
        for (int i = 0; i < 2000; ++i)
            attributes += " a" + std::to_string (i) + "=\"1\"";
        return attributes;
    }() + "/></PROPERTIES>";
    // 340,000 "<a>" openings, over a million characters, stored as one value in the binary forms
    // below.
    const auto nested = juce::String::repeatedString ("<a>", 340000);
    const qirel_test::SettingsValues sizes { { widthKey, "1600" }, { heightKey, "760" } };
    const qirel_test::SettingsValues withOthers { { widthKey, "1200" }, { heightKey, "570" }, { "theme", "dark & \"light\"" },
                                                  { "note", juce::String::fromUTF8 ("\xc3\xbc" "ber\n\xf0\x9f\x98\x80") } };
    // The real files are written beside the checked file, each under a name of its own.
    return {
        // Real.
        writtenByJuce (scratch.getSiblingFile ("real-1"), sizes),
        writtenByJuce (scratch.getSiblingFile ("real-2"), withOthers),
        writtenByJuce (scratch.getSiblingFile ("real-3"), {}),
        writtenByJuce (scratch.getSiblingFile ("real-4"), qirel_test::manyKeys (254, "12345")),
        text (qirel_test::settingsText (withOthers)),
        // Laid out by hand with characters that JUCE's writer gives three times the bytes.
        text (qirel_test::settingsText (qirel_test::manyKeys (20, juce::String::fromUTF8 (repeated ("\xc3\xa9", 250).c_str())))),
        // Hostile.
        deep,
        wide,
        settingsDocument (keyElements (2000)),
        bytesOf (binarySettings ({ { "k", nested } }, false, std::numeric_limits<int>::min())),
        bytesOf (binarySettings ({ { "k", nested } }, true, std::numeric_limits<int>::min())),
        bytesOf (binarySettings (sizes)),
        bytesOf (binarySettings (withOthers, true)),
        settingsDocument (keyElement ("k", "&lt;a&gt;&lt;b/&gt;&lt;/a&gt;")),
        settingsDocument (keyElement ("k", "&amp;&#10;&#x41;&bogus;&AMP;&#99999999;")),
        settingsDocument ("<VALUE name=\"k\"><![CDATA[a & <b>]]></VALUE>"),
        settingsDocument ("<!-- a comment -->" + keyElement ("k", "1") + "<?pi ?>"),
        "<!DOCTYPE PROPERTIES [<!ENTITY e \"<a>\">]><PROPERTIES><VALUE name=\"k\" val=\"&e;\"/></PROPERTIES>",
        settingsDocument (keyElement (std::string (5000, 'n'), std::string (5000, 'v'))),
        settingsDocument ("<VALUE name=\"k\">" + repeated ("<a>", 200) + repeated ("</a>", 200) + "</VALUE>"),
        "\xef\xbb\xbf" + settingsDocument (keyElement (widthKey, "1600")),
    };
}

/** Where a name or value starts, if the file has one. */
std::optional<std::size_t> someAttributeStart (Random& random, const std::string& bytes)
{
    std::vector<std::size_t> starts;
    for (const auto* opening : { "name=\"", "val=\"" })
        for (auto at = bytes.find (opening); at != std::string::npos; at = bytes.find (opening, at + 1))
            starts.push_back (at + std::char_traits<char>::length (opening));
    if (starts.empty())
        return std::nullopt;
    // One start is chosen uniformly from all of them.
    return random.pick (starts);
}

/** A copy of a run of the file's "VALUE" elements, each under a name of its own, after the
    originals: files grow towards the limits in keys and size. */
void copySomeKeys (Random& random, std::string& bytes)
{
    const std::string opening = "<VALUE name=\"";
    // The search starts at a random offset, so any element can begin the run; an offset of
    // bytes.size() finds nothing and the step does nothing.
    const auto start = bytes.find (opening, random.below (bytes.size() + 1));
    // The end is the first "/>" at or after a random point between the start and the last byte, so
    // a run spans one element or several; with no start, end stays npos.
    const auto end = start == std::string::npos ? start : bytes.find ("/>", start + random.below (bytes.size() - start));
    if (end == std::string::npos)
        return;

    // end + 2 keeps the "/>".
    auto copy = bytes.substr (start, end + 2 - start);
    // One random number from 0 to 99,999 goes at the front of every copied name, so name="k" might
    // become name="4217k".
    const auto mark = std::to_string (random.below (100000));
    for (auto at = copy.find (opening); at != std::string::npos; at = copy.find (opening, at + 1))
        copy.insert (at + opening.size(), mark);
    // The copy goes in right after the run it copies.
    bytes.insert (end + 2, copy);
}

std::string mutated (Random& random, std::string bytes, const std::vector<std::string>& others)
{
    // Each file gets one to three mutations.
    for (auto steps = 1 + random.below (3); steps > 0; --steps)
    {
        // at may equal the size, which means an insertion at the end; the byte edits then do
        // nothing.
        const auto at = random.below (bytes.size() + 1);
        // The span is 1 to 64 bytes, cut to what lies after at, so it is 0 at the end.
        const auto span = std::min (bytes.size() - at, 1 + random.below (64));

        // Draws 7 and 8 both fall to the default, so attribute insertions are twice as likely as
        // any other step.
        switch (random.below (9))
        {
            // Flips one random bit of the byte.
            case 0: if (at < bytes.size()) bytes[at] = static_cast<char> (bytes[at] ^ (1 << random.below (8))); break;
            case 1: if (at < bytes.size()) bytes[at] = random.byte(); break;
            case 2: bytes.insert (at, random.pick (fragments)); break;
            case 3: bytes.erase (at, span); break;
            // Duplicates the span at a second random place.
            case 4: bytes.insert (random.below (bytes.size() + 1), bytes.substr (at, span)); break;
            case 5:
            {
                const auto& other = random.pick (others);
                // Keeps the head up to at, then continues with the tail of another pool file from
                // a random point.
                bytes = bytes.substr (0, at) + other.substr (random.below (other.size() + 1));
                break;
            }
            case 6: copySomeKeys (random, bytes); break;
            default:
                // The insertion needs a name or a value in the file; without one, this step
                // changes nothing.
                if (const auto start = someAttributeStart (random, bytes))
                    bytes.insert (*start, random.pick (attributeFragments));
                break;
        }
    }
    return bytes;
}

/** Runs the fuzz cases; the first failure, told with its seed, case and file, or none. Every
    refused file is left alone; every accepted one is read by JUCE, given a size as the plug-in
    does, written, and must be accepted again. Accepted files join the files that later cases
    mutate, so that mutations build on each other: more keys, longer values. */
std::optional<std::string> firstFuzzFailure (const juce::File& file, const std::function<bool (const std::string&)>& accepts)
{
    // At most 2,000 files to mutate from.
    constexpr std::size_t largestPool = 2000;
    const auto corpus = fuzzCorpus (file);
    // The pool starts as the corpus, which stays at its front.
    auto pool = corpus;
    Random random (fuzzSeed);
    int accepted = 0;

    for (int i = 0; i < fuzzCases; ++i)
    {
        const auto isOriginal = static_cast<std::size_t> (i) < corpus.size();
        // Cases below the corpus size run corpus files as they are; later cases mutate a pool file
        // and splice only with pool files.
        const auto bytes = isOriginal ? corpus[static_cast<std::size_t> (i)] : mutated (random, random.pick (pool), pool);
        const auto failure = [&] (const std::string& what)
        {
            // The message is built only on failure; "now" shows the file after JUCE's save.
            return "seed " + std::to_string (fuzzSeed) + ", case " + std::to_string (i) + ": " + what + "\nfile: " + shown (bytes)
                 + "\nnow: " + shown (file.loadFileAsString().toStdString());
        };

        // accepts writes the bytes to the file, so an accepted case is on disk for JUCE below, and
        // a refused one never reaches JUCE.
        if (! accepts (bytes))
            continue;

        ++accepted;
        // Only mutated files join the pool, since corpus files already stand at its front.
        if (! isOriginal)
        {
            if (pool.size() < largestPool)
                pool.push_back (bytes);
            else
                pool[corpus.size() + random.below (largestPool - corpus.size())] = bytes;
        }

        {
            juce::PropertiesFile properties (file, RememberedEditorSize::settingsOptions());
            // The block ends the PropertiesFile's life before the file is checked again.
            if (! properties.isValidFile())
                return failure ("accepted, but JUCE cannot read it");
            // A random width from -1,000 to 3,999 and the smallest int as height, so the rewritten
            // file holds sizes of both signs and the longest int text, 11 characters.
            properties.setValue (widthKey, static_cast<int> (random.below (5000)) - 1000);
            properties.setValue (heightKey, std::numeric_limits<int>::min());
            if (! properties.save())
                return failure ("JUCE could not write it");
        }

        // The file JUCE has just written must still pass.
        if (! isSafeSettingsFile (file))
            return failure ("accepted, but refused once JUCE wrote it");
    }

    // Accepted files are the ones that exercise JUCE's reader and writer.
    if (accepted < fuzzCases / 10)
        return "only " + std::to_string (accepted) + " cases accepted";

    // No failure, and enough cases were accepted.
    return std::nullopt;
}

TEST_F (SettingsFileCheck, FuzzedFilesNeverCrashOrHangAndWhatPassesStaysAcceptedOnceWritten)
{
    // In a fresh run of this program under a deadline: a crash or a hang ends that run. Its
    // private home and scratch folder are made in this test's, removed whatever became of it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Set before EXPECT_EXIT, so the child process inherits it.
    const qirel::cli::ScopedEnvironmentVariable temporaryFolder ("TMPDIR", folder.getFullPathName());
    // With the threadsafe style, the child re-executes this test binary for this test alone. alarm
    // (60) sends SIGALRM, which by default kills the child, so a hang ends in a signal rather than
    // exit code 0. _Exit skips destructors, and code 1 reports either a fuzz failure or any failed
    // expectation recorded in the child, such as in writtenByJuce. The empty pattern matches any
    // stderr.
    EXPECT_EXIT (
        {
            alarm (60);
            const auto failure = firstFuzzFailure (file, [this] (const std::string& bytes) { return accepts (bytes); });
            if (failure.has_value())
                std::fprintf (stderr, "%s\n", failure->c_str());
            std::_Exit (failure.has_value() || HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");
}
} // namespace
