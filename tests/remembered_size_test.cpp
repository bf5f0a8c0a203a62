/*
 * Tests how the plug-in remembers its editor size. Window stands in for the editor: on
 * construction it restores a size through RememberedEditorSize, and every layout stores the size
 * back. A stored size goes into the processor's state tree and, after a delay, into a settings
 * file in the framework's XML properties form; closing a window writes any pending change at once.
 * Restoring takes each side from the file, else from the project, else from a default, and clamps
 * it. The helpers edit the project's saved XML, read the file back, and pump the message loop so
 * timing can be observed. The fixture removes the file around each test, so tests cannot affect
 * one another.
 */
#include <gtest/gtest.h>

#include "SettingsFileForms.h"
#include "cli/PrivateSettingsHome.h"
#include "plugin/PluginProcessor.h"
#include "plugin/RememberedEditorSize.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using quorvane::RememberedEditorSize;
using qirel_test::binarySettings;
using qirel_test::manyKeys;
using qirel_test::settingsText;
using Values = qirel_test::SettingsValues;

// The same key names are used for the file's entries and for the project document's attributes.
constexpr auto widthKey = RememberedEditorSize::widthKey;
constexpr auto heightKey = RememberedEditorSize::heightKey;

juce::File settingsLocation() { return RememberedEditorSize::settingsFileLocation(); }

/** Stands in for the editor: the size limits leave it at 800 x 380 before the restore, and
    every layout stores the size. */
struct Window : juce::Component
{
    // The 800 x 380 size is set first. layouts is then reset, so the count covers only the layouts
    // caused by the restore and by later resizes.
    explicit Window (QirelEQAudioProcessor& p) : size (p)
    {
        setSize (800, 380);
        layouts = 0;
        size.restore (*this);
    }

    void resized() override
    {
        // Every layout stores the size, so tests observe storing simply by resizing the window.
        ++layouts;
        size.store (getWidth(), getHeight());
    }

    RememberedEditorSize size;
    int layouts = 0;
};

// Round-trips the processor's state through the binary form a host saves; the result is null when
// the state holds no XML.
std::unique_ptr<juce::XmlElement> savedDocument (QirelEQAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

void restoreDocument (QirelEQAudioProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** Restores a project holding the given size attributes (none where empty), as a host would. */
void openProject (QirelEQAudioProcessor& p, std::optional<juce::String> width, std::optional<juce::String> height)
{
    // ASSERT_NE in a void helper returns from the helper on failure, so no restore follows a
    // missing document.
    auto xml = savedDocument (p);
    ASSERT_NE (xml, nullptr);

    // Both keys are removed first, so an empty optional leaves no attribute. A present value is
    // written exactly as given, even when it is empty or not a number.
    for (const auto& [key, value] : { std::pair { widthKey, width }, std::pair { heightKey, height } })
    {
        xml->removeAttribute (key);
        if (value.has_value())
            xml->setAttribute (key, *value);
    }

    restoreDocument (p, *xml);
}

std::pair<int, int> projectSize (QirelEQAudioProcessor& p)
{
    // A side missing from the project shows as -1.
    const auto stored = p.getStoredEditorSize();
    return { stored.width.value_or (-1), stored.height.value_or (-1) };
}

// Writes the text as 8-bit characters with no header bytes and LF line endings, so tests can
// compare the file's exact text later.
void writeSettings (const juce::String& text)
{
    ASSERT_TRUE (settingsLocation().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsLocation().replaceWithText (text, false, false, "\n"));
}

/** The file's keys and values, read as the framework's XML properties document; empty when the
    file is missing or not such a document. */
std::map<juce::String, juce::String> settingsOnDisk()
{
    std::map<juce::String, juce::String> values;
    // Yields nothing when the file does not parse or has a root other than PROPERTIES. With a
    // duplicated name, the last entry wins.
    if (const auto xml = juce::parseXMLIfTagMatches (settingsLocation(), "PROPERTIES"))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            values[value->getStringAttribute ("name")] = value->getStringAttribute ("val");
    return values;
}

std::pair<int, int> sizeOnDisk()
{
    const auto values = settingsOnDisk();
    const auto side = [&values] (const char* key)
    {
        const auto found = values.find (key);
        // A missing key gives -1. A value that is present but not a number gives 0, from
        // getIntValue.
        return found == values.end() ? -1 : found->second.getIntValue();
    };
    return { side (widthKey), side (heightKey) };
}

/** Pumps the message loop until the given time (milliseconds after start) has come. */
void pumpUntil (double start, double afterMs)
{
    // When the target time has already passed, the loop is not pumped at all.
    const auto remaining = start + afterMs - juce::Time::getMillisecondCounterHiRes();
    if (remaining > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (remaining));
}

/** Whether a look taken now still comes before the 500 ms save delay: on a loaded machine the
    loop can return late, and a later look says nothing about the delay. */
bool stillBeforeTheDelay (double start)
{
    // 480 ms leaves a 20 ms margin below the 500 ms delay.
    return juce::Time::getMillisecondCounterHiRes() - start < 480.0;
}

/** Pumps the message loop until the condition holds, for at most two seconds: time enough for a
    late timer on a loaded machine, too little for the framework's default three-second delay. */
template <typename Condition>
bool pumpUntilTrue (Condition condition)
{
    // Pumps in 10 ms slices and tests the condition once more at the end, so a condition met on
    // the last slice still counts.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    while (! condition() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

// Records the name of each property changed on the observed tree. It holds a reference, so the
// tree must outlive the listener.
struct PropertyChanges : juce::ValueTree::Listener
{
    explicit PropertyChanges (juce::ValueTree& observed) : tree (observed) { tree.addListener (this); }
    ~PropertyChanges() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        names.add (property.toString());
    }

    juce::ValueTree& tree;
    juce::StringArray names;
};

class RememberedSize : public ::testing::Test
{
protected:
    void SetUp() override { removeSettings(); }
    void TearDown() override { removeSettings(); }

    static void removeSettings()
    {
        const auto file = settingsLocation();
        // isSymbolicLink is checked as well, so a link whose target is missing is still removed.
        if (file.isSymbolicLink() || file.existsAsFile())
            file.deleteFile();
    }
};

//==============================================================================
struct RestoreCase
{
    const char* name;
    Values file; // no settings file at all when empty
    std::optional<juce::String> projectWidth, projectHeight;
    // The width and height the restored window must end up at.
    int width, height;
};

TEST_F (RememberedSize, RestoresFromFileThenProjectThenDefaultsEachSideClampedOnItsOwn)
{
    // Defaults are 1600 x 760. Each side is clamped to its own range, from 800 to 2400 wide and
    // 380 to 1140 high: 3000 x 200 becomes 2400 x 380, and 10 x 5000 becomes 800 x 1140. An
    // off-ratio 1000 x 1000 stays as it is. A side with no number ends at the minimum, and with
    // file height 950 and project width 1200 each side is taken from its own source.
    const std::vector<RestoreCase> cases {
        { "nothing stored", {}, {}, {}, 1600, 760 },
        { "project only", {}, "1200", "570", 1200, 570 },
        { "project width only", {}, "1200", {}, 1200, 760 },
        { "file wins over project", { { widthKey, "2000" }, { heightKey, "950" } }, "1200", "570", 2000, 950 },
        { "file wins per key", { { heightKey, "950" } }, "1200", "570", 1200, 950 },
        { "file width, default height", { { widthKey, "2000" } }, {}, {}, 2000, 760 },
        { "project too wide and too low", {}, "3000", "200", 2400, 380 },
        { "file too narrow and too high", { { widthKey, "10" }, { heightKey, "5000" } }, {}, {}, 800, 1140 },
        { "off the aspect ratio", {}, "1000", "1000", 1000, 1000 },
        { "no number in the project", {}, "wide", "", 800, 380 },
        { "no number in the file", { { widthKey, "abc" }, { heightKey, "" } }, "1200", "570", 800, 380 },
        { "beyond int's range", { { widthKey, "4294967296" } }, {}, "-99999999999", 2400, 380 },
        { "key names are case-sensitive", { { "EditorWidth", "2000" }, { "EDITORHEIGHT", "950" } }, "1200", "570", 1200, 570 },
        { "exactly the minimum", {}, "800", "380", 800, 380 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        removeSettings();
        if (! c.file.empty())
            writeSettings (settingsText (c.file));
        // Kept so a case that restores no new size can prove the file was left byte for byte as it
        // was.
        const auto fileBefore = settingsLocation().loadFileAsString();

        QirelEQAudioProcessor p;
        openProject (p, c.projectWidth, c.projectHeight);
        const auto projectBefore = p.getStoredEditorSize();

        // Applying a new size lays the window out once, and that layout stores it.
        const bool laidOut = c.width != 800 || c.height != 380;
        {
            // The window is scoped, so its destruction writes any pending change before the checks
            // below run.
            Window window (p);
            EXPECT_TRUE (window.size.isRestored());
            EXPECT_EQ (window.getWidth(), c.width);
            EXPECT_EQ (window.getHeight(), c.height);
            // When the restored size is the 800 x 380 the window already has, no layout happens,
            // so nothing is stored.
            EXPECT_EQ (window.layouts, laidOut ? 1 : 0);
        }

        if (laidOut)
        {
            EXPECT_EQ (projectSize (p), std::pair (c.width, c.height));
            EXPECT_EQ (sizeOnDisk(), std::pair (c.width, c.height));
            // Keys other than the two sizes must survive the write with their values unchanged.
            for (const auto& [key, value] : c.file)
            {
                if (key != widthKey && key != heightKey)
                {
                    EXPECT_EQ (settingsOnDisk()[key], value) << "other keys are kept";
                }
            }
        }
        else
        {
            EXPECT_EQ (p.getStoredEditorSize().width, projectBefore.width);
            EXPECT_EQ (p.getStoredEditorSize().height, projectBefore.height);
            // The file exists afterwards only when the case itself wrote one.
            EXPECT_EQ (settingsLocation().exists(), ! c.file.empty());
            EXPECT_EQ (settingsLocation().loadFileAsString(), fileBefore) << "nothing written";
        }
    }
}

//==============================================================================
TEST_F (RememberedSize, FileIsWrittenHalfASecondAfterTheLastChange)
{
    QirelEQAudioProcessor p;
    auto window = std::make_unique<Window> (p);
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    // With neither file nor project holding a size, the restore applies the 1600 x 760 default,
    // which is one layout.
    ASSERT_EQ (window->layouts, 1);

    pumpUntil (opened, 400);
    // The check only counts when the loop returned before the delay ran out, because a late return
    // would see a legitimate write.
    if (stillBeforeTheDelay (opened))
    {
        EXPECT_FALSE (settingsLocation().exists()) << "written before the delay";
    }
    // The file must then appear within the two-second limit of pumpUntilTrue.
    EXPECT_TRUE (pumpUntilTrue ([] { return sizeOnDisk() == std::pair (1600, 760); }));

    // A further change starts the delay again.
    window->setSize (1000, 475);
    const auto firstChange = juce::Time::getMillisecondCounterHiRes();
    pumpUntil (firstChange, 300);
    window->setSize (1200, 570);
    const auto lastChange = juce::Time::getMillisecondCounterHiRes();
    // True when the second change came before the first change's delay ran out, so the delay had
    // to restart from the second change.
    const auto restartedInTime = stillBeforeTheDelay (firstChange);
    pumpUntil (lastChange, 400);
    if (restartedInTime && stillBeforeTheDelay (lastChange))
    {
        EXPECT_EQ (sizeOnDisk(), std::pair (1600, 760)) << "written before the delay after the last change";
    }
    EXPECT_TRUE (pumpUntilTrue ([] { return sizeOnDisk() == std::pair (1200, 570); }));
    // A completed write leaves nothing pending in the settings file.
    EXPECT_FALSE (window->size.settingsFile()->needsToBeSaved());
}

TEST_F (RememberedSize, ClosingWritesAPendingChangeAtOnce)
{
    QirelEQAudioProcessor p;
    auto window = std::make_unique<Window> (p);
    window->setSize (1000, 475);
    // The delay has not run, so no file exists yet.
    EXPECT_FALSE (settingsLocation().exists());

    // Destroying the window writes the pending size at once, without the message loop being
    // pumped.
    window.reset();
    EXPECT_EQ (sizeOnDisk(), std::pair (1000, 475));
    EXPECT_EQ (projectSize (p), std::pair (1000, 475));
}

TEST_F (RememberedSize, AnUnchangedSizeNotifiesNoTreeListenerAndWritesNothing)
{
    // Tabs and an extra key: a rewrite by the framework would show in the text.
    const auto text = settingsText ({ { "theme", "dark" }, { widthKey, "1200" }, { heightKey, "570" } }).replace ("    ", "\t");
    writeSettings (text);

    QirelEQAudioProcessor p;
    openProject (p, "1200", "570");
    PropertyChanges changes (p.parameters.state);
    {
        Window window (p);
        // The file's 1200 x 570 differs from the window's starting 800 x 380, so the restore lays
        // the window out once.
        ASSERT_EQ (window.layouts, 1);
        // Setting the same size, laying out again and storing directly must each change nothing.
        window.setSize (1200, 570);
        window.resized();
        window.size.store (1200, 570);
        EXPECT_FALSE (window.size.settingsFile()->needsToBeSaved());
        // 700 ms is past the 500 ms delay, so any scheduled write would have happened by now.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    }

    // Even the restore's own store matched the project, so no property was set at all.
    EXPECT_TRUE (changes.names.isEmpty()) << changes.names.joinIntoString (", ");
    EXPECT_EQ (settingsLocation().loadFileAsString(), text);
}

TEST_F (RememberedSize, LaterStoresGoIntoARestoredProject)
{
    QirelEQAudioProcessor p;
    Window window (p);
    ASSERT_EQ (projectSize (p), std::pair (1600, 760));
    // This copy shares the tree object that is current before the project is restored.
    const auto treeBefore = p.parameters.state;
    PropertyChanges changes (p.parameters.state);

    openProject (p, "1200", "570");
    // Restoring the project replaced the processor's state tree.
    ASSERT_FALSE (p.parameters.state == treeBefore);
    EXPECT_EQ (projectSize (p), std::pair (1200, 570));
    // Restoring a project changes the stored size only; the open window keeps its size.
    EXPECT_EQ (window.getWidth(), 1600);
    changes.names.clear();

    window.setSize (1000, 475);
    // Width is notified before height, and both changes reach the new tree.
    EXPECT_EQ (changes.names, juce::StringArray (widthKey, heightKey));
    EXPECT_EQ (projectSize (p), std::pair (1000, 475));
    // The replaced tree still holds 1600, so the store went only to the current tree.
    EXPECT_EQ (static_cast<int> (treeBefore.getProperty (widthKey)), 1600) << "the replaced tree got the store";

    const auto saved = savedDocument (p);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute (widthKey), 1000);
    EXPECT_EQ (saved->getIntAttribute (heightKey), 475);
}

//==============================================================================
struct DamagedFileCase
{
    const char* name;
    // Each case damages the file in its own way before the window opens.
    std::function<bool()> damage; // false when this case cannot be made here
};

TEST_F (RememberedSize, AnUnreadableOrCorruptFileContributesNothingAndIsReplaced)
{
    const auto withText = [] (const juce::String& text)
    {
        return [text]
        {
            writeSettings (text);
            return true;
        };
    };
    const std::vector<DamagedFileCase> cases {
        { "binary garbage", []
          {
              writeSettings ({});
              // Arbitrary bytes that form no text document.
              const unsigned char bytes[] { 0x00, 0xff, 0x13, 0x37, 0x00, 0x42, 0x80, 0x7f, 0x01 };
              return settingsLocation().replaceWithData (bytes, sizeof (bytes));
          } },
        { "empty", withText ({}) },
        { "truncated", withText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"editorWidth\" val=\"2000\"/>\n  <VALUE name=\"editorHe") },
        { "wrong root", withText ("<SETTINGS><VALUE name=\"editorWidth\" val=\"2000\"/><VALUE name=\"editorHeight\" val=\"950\"/></SETTINGS>") },
        { "plain text", withText ("editorWidth=2000\neditorHeight=950\n") },
        { "dangling link", []
          {
              settingsLocation().getParentDirectory().createDirectory();
              // Makes the settings path a link to a sibling file that does not exist.
              return settingsLocation().getSiblingFile ("nowhere").createSymbolicLink (settingsLocation(), true);
          } },
        { "no read permission", []
          {
              writeSettings (settingsText ({ { widthKey, "2000" }, { heightKey, "950" } }));
              // Root reads the file anyway.
              return geteuid() != 0 && chmod (settingsLocation().getFullPathName().toRawUTF8(), 0) == 0;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        removeSettings();
        // Cases that cannot be set up on this machine are skipped rather than failed.
        if (! c.damage())
            continue;

        QirelEQAudioProcessor p;
        openProject (p, "1200", "570");
        {
            Window window (p);
            EXPECT_EQ (window.getWidth(), 1200);
            EXPECT_EQ (window.getHeight(), 570);
        }

        // The write replaced the link with a regular file.
        EXPECT_FALSE (settingsLocation().isSymbolicLink());
        EXPECT_EQ (sizeOnDisk(), std::pair (1200, 570));
        // Nothing from the damaged file survives: only the two size keys remain.
        EXPECT_EQ (settingsOnDisk().size(), 2u);
    }
}

TEST_F (RememberedSize, TwoWindowsOfTwoProcessorsShareTheFileLastWriteWins)
{
    // The extra key must survive every write made by either window.
    writeSettings (settingsText ({ { "theme", "dark" } }));
    QirelEQAudioProcessor a, b;
    auto windowA = std::make_unique<Window> (a);
    auto windowB = std::make_unique<Window> (b);

    const auto expectFile = [] (std::pair<int, int> size)
    {
        EXPECT_EQ (sizeOnDisk(), size);
        EXPECT_EQ (settingsOnDisk().size(), 3u);
        EXPECT_EQ (settingsOnDisk()["theme"], "dark");
    };

    windowA->setSize (1000, 475);
    windowB->setSize (1200, 570);
    // Both writes fall due within the 700 ms. B changed last, so the file holds B's size.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    expectFile ({ 1200, 570 });

    windowA->setSize (1100, 522);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    expectFile ({ 1100, 522 });

    // Closing writes only pending changes: B has none, so A's size stays.
    windowB.reset();
    // Closing B writes nothing, because B has nothing pending, so the file keeps A's size.
    expectFile ({ 1100, 522 });
    EXPECT_EQ (projectSize (a), std::pair (1100, 522));
    EXPECT_EQ (projectSize (b), std::pair (1200, 570));

    // Both pending: the window closed last wins.
    windowB = std::make_unique<Window> (b);
    // The file wins over B's project size of 1200 x 570, so the new window opens at the 1100 x 522
    // A last wrote.
    EXPECT_EQ (windowB->getWidth(), 1100) << "a new window opens at the size last written";
    windowB->setSize (2000, 950);
    windowA->setSize (1400, 665);
    // Each window's close writes its own pending size, so the window closed last decides the file.
    windowB.reset();
    expectFile ({ 2000, 950 });
    windowA.reset();
    expectFile ({ 1400, 665 });
}

//==============================================================================
void writeSettings (const juce::MemoryBlock& bytes)
{
    // An overload for raw bytes, used for the binary forms and for arbitrary content.
    ASSERT_TRUE (settingsLocation().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsLocation().replaceWithData (bytes.getData(), bytes.getSize()));
}

/** Opens a window over a project of 1200 x 570 and closes it; the window takes the project's
    size, and the write at closing leaves a file of the two keys. */
void expectTheFileIgnoredAndReplaced()
{
    QirelEQAudioProcessor p;
    openProject (p, "1200", "570");

    auto window = std::make_unique<Window> (p);
    EXPECT_EQ (window->getWidth(), 1200);
    EXPECT_EQ (window->getHeight(), 570);
    window.reset();

    // The replaced file must be a regular file, not a FIFO or a link.
    EXPECT_TRUE (std::filesystem::is_regular_file (settingsLocation().getFullPathName().toStdString()));
    EXPECT_EQ (settingsOnDisk(), (std::map<juce::String, juce::String> { { widthKey, "1200" }, { heightKey, "570" } }));
}

/** Distinct keys of three letters or digits, each holding nothing: many keys in few bytes. */
Values shortKeys (int count)
{
    // 62 symbols. Key i is made of symbol(i), symbol(i / 62) and symbol(i / 3844), each index
    // taken modulo 62. For example, i = 63 gives "BBA". Keys stay distinct up to 238,328, more
    // than the 150,000 used.
    const juce::String symbols ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    const auto symbol = [&symbols] (int i) { return juce::String::charToString (symbols[i % symbols.length()]); };

    Values values;
    for (int i = 0; i < count; ++i)
        values.emplace_back (symbol (i) + symbol (i / symbols.length()) + symbol (i / symbols.length() / symbols.length()), juce::String());
    return values;
}

struct HostileFileCase
{
    const char* name;
    std::function<void()> make;
};

std::vector<HostileFileCase> hostileFiles()
{
    // ASSERT inside this lambda only returns from the lambda, so a failed mkfifo still leaves the
    // case to run.
    const auto fifo = [] (bool behindALink)
    {
        ASSERT_TRUE (settingsLocation().getParentDirectory().createDirectory());
        const auto pipe = behindALink ? settingsLocation().getSiblingFile ("pipe") : settingsLocation();
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        if (behindALink)
        {
            // Puts a link at the settings path that points to the pipe.
            ASSERT_TRUE (pipe.createSymbolicLink (settingsLocation(), true));
        }
    };

    using juce::String;
    return {
        { "40,000 levels deep", [] { writeSettings (settingsText ({}).replace ("</PROPERTIES>", String::repeatedString ("<n>", 40000))); } },
        { "100,000 keys", [] { writeSettings (settingsText (manyKeys (100000))); } },
        { "20 MB", [] { writeSettings (settingsText ({ { "big", String::repeatedString ("x", 20 << 20) } })); } },
        { "binary, 100,000 keys", [] { writeSettings (binarySettings (manyKeys (100000))); } },
        { "compressed, 200,000 keys", [] { writeSettings (binarySettings (manyKeys (200000), true)); } },
        // The framework's XML writer parses every value, to see whether it holds XML.
        { "a value of 40,000 levels of XML text",
          [] { writeSettings (settingsText ({ { "deep", String::repeatedString ("&lt;n&gt;", 40000) } })); } },
        { "a binary value of 40,000 levels of XML text",
          [] { writeSettings (binarySettings ({ { "deep", String::repeatedString ("<n>", 40000) } })); } },
        // The framework first reads 8 KB alone, for the root's name, and reads on past an entity cut there.
        { "an entity cut by the first 8 KB", []
          {
              // Pads the attribute so the six-character entity starts 5 bytes before the 8192-byte
              // mark. It therefore straddles the end of the first read.
              const String start = "<?xml version=\"1.0\"?><PROPERTIES note=\"";
              writeSettings (start + String::repeatedString ("x", 8192 - start.length() - 5)
                             + "&#x41;\"><VALUE name=\"other\" val=\"1\"/></PROPERTIES>");
          } },
        // The framework's binary reader takes this count as a huge one and reads every pair.
        { "binary, a key count of -2147483648, a value of 340,000 nested elements",
          [] { writeSettings (binarySettings ({ { "k", String::repeatedString ("<a>", 340000) } }, false, std::numeric_limits<int>::min())); } },
        { "compressed, a key count of -2147483648, a value of 340,000 nested elements",
          [] { writeSettings (binarySettings ({ { "k", String::repeatedString ("<a>", 340000) } }, true, std::numeric_limits<int>::min())); } },
        { "compressed, a key count of -2147483648, 150,000 short keys",
          [] { writeSettings (binarySettings (shortKeys (150000), true, std::numeric_limits<int>::min())); } },
        { "a FIFO", [fifo] { fifo (false); } },
        { "a link to a FIFO", [fifo] { fifo (true); } },
    };
}

TEST_F (RememberedSize, HostileFilesOpenTheWindowAndAreReplacedByTheNextWrite)
{
    // Without a check, the framework's reader crashes, hangs or stalls on these. Each case runs
    // under a deadline, against a hang, in a fresh run of this program, whose private home is
    // made in a scratch folder of this test's, removed whatever became of the run. How fast a
    // window opens over such a file is measured in the benchmarks.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // createTempFile supplies a fresh name, which is then made a directory.
    const auto scratch = juce::File::createTempFile ("hostile-settings");
    ASSERT_TRUE (scratch.createDirectory());
    // TMPDIR applies to the child runs, which place their private home in this scratch directory.
    const qirel::cli::ScopedEnvironmentVariable temporaryFolder ("TMPDIR", scratch.getFullPathName());

    for (const auto& c : hostileFiles())
    {
        SCOPED_TRACE (c.name);
        // Each case runs in a forked child. alarm (60) kills a hung child, which fails the case.
        // std::_Exit skips destructors and exit handlers and reports 1 when any expectation failed
        // inside the child.
        EXPECT_EXIT (
            {
                alarm (60);
                c.make();
                expectTheFileIgnoredAndReplaced();
                std::_Exit (HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode (0), "");
    }

    scratch.deleteRecursively();
}

TEST_F (RememberedSize, OnlyTheXmlFormIsReadTheBinaryFormsContributeNothing)
{
    // The plug-in writes XML only, so a file in one of the framework's binary forms is no file of its.
    const Values stored { { "theme", "dark" }, { widthKey, "2000" }, { heightKey, "950" } };
    struct FormCase { const char* name; juce::MemoryBlock bytes; bool read; };
    const auto xml = settingsText (stored);
    const FormCase cases[] {
        { "XML", { xml.toRawUTF8(), xml.getNumBytesAsUTF8() }, true },
        { "binary", binarySettings (stored), false },
        { "compressed", binarySettings (stored, true), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        removeSettings();
        writeSettings (c.bytes);

        QirelEQAudioProcessor p;
        openProject (p, "1200", "570");
        {
            Window window (p);
            // Only the XML file supplies 2000 x 950; with either binary form the project's 1200 x
            // 570 is used.
            EXPECT_EQ (std::pair (window.getWidth(), window.getHeight()), c.read ? std::pair (2000, 950) : std::pair (1200, 570));
            window.setSize (1000, 475);
        }
        // A binary file is replaced by one holding only the two sizes, so its theme key is
        // dropped.
        std::map<juce::String, juce::String> written { { widthKey, "1000" }, { heightKey, "475" } };
        if (c.read)
            written["theme"] = "dark";
        EXPECT_EQ (settingsOnDisk(), written);
    }
}

TEST_F (RememberedSize, AFileAtTheLimitsIsReadAndStaysReadableOnceWritten)
{
    // 254 keys of others', with the longest name and value, leave just room for the plug-in's two.
    using juce::String;
    // The file holds 254 keys written by others, according to the existing comment. After the
    // first write it holds 256.
    auto keys = manyKeys (253, String::repeatedString ("x", 150));
    keys.emplace_back (String::repeatedString ("n", 128), String::repeatedString ("v", 1024));
    writeSettings (settingsText (keys));

    // The first opening finds no size in the file; the second reads it as the first one wrote it.
    auto expected = std::pair (1600, 760);
    // The first pass expects the defaults; each later pass expects the size the previous pass
    // wrote.
    for (const auto& next : { std::pair (1000, 475), std::pair (1200, 570) })
    {
        SCOPED_TRACE (next.first);
        QirelEQAudioProcessor p;
        auto window = std::make_unique<Window> (p);
        EXPECT_EQ (std::pair (window->getWidth(), window->getHeight()), expected);

        window->setSize (next.first, next.second);
        window.reset();

        const auto onDisk = settingsOnDisk();
        // 254 keys kept plus the two sizes.
        EXPECT_EQ (onDisk.size(), 256u);
        EXPECT_EQ (onDisk.at (keys.back().first), keys.back().second);
        EXPECT_EQ (sizeOnDisk(), next);
        expected = next;
    }
}

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
TEST_F (RememberedSize, LivesUnderXdgConfigHomeOnLinuxElseUnderDotConfig)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto ownConfig = home.getChildFile ("elsewhere");
    const auto dotConfig = home.getChildFile (".config");

    // An absolute path, with or without a trailing slash, is used as given. Unset, empty and
    // relative values fall back to the home directory's .config.
    const std::vector<std::pair<std::optional<juce::String>, juce::File>> cases {
        { ownConfig.getFullPathName(), ownConfig },
        { ownConfig.getFullPathName() + "/", ownConfig },
        { std::nullopt, dotConfig },
        { juce::String(), dotConfig },
        { "relative/config", dotConfig },
    };

    for (const auto& [xdgConfigHome, folder] : cases)
    {
        SCOPED_TRACE (xdgConfigHome.value_or ("(unset)"));
        const qirel::cli::ScopedEnvironmentVariable environment ("XDG_CONFIG_HOME", xdgConfigHome);
        const auto expected = folder.getChildFile ("Quorvane/Qirel-EQ.settings");
        EXPECT_EQ (RememberedEditorSize::settingsFileLocation(), expected);

        // Deleting the file first shows that opening and then closing a window creates it at the
        // expected place.
        expected.deleteFile();
        {
            QirelEQAudioProcessor p;
            Window window (p);
        }
        EXPECT_TRUE (expected.existsAsFile());
        expected.deleteFile();
    }
    ownConfig.deleteRecursively();
}
#endif

//==============================================================================
TEST_F (RememberedSize, SizeStoresAndSavedStateCallsOnTwoThreadsKeepPairsWhole)
{
    QirelEQAudioProcessor p;
    // 1200 x 580 satisfies h = 380 + (1200 - 800) / 2 = 580, so restoring this project mid-run
    // never breaks the rule.
    openProject (p, "1200", "580");
    juce::MemoryBlock project;
    p.getStateInformation (project);

    Window window (p);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };

    // Every size the window takes keeps h = 380 + (w - 800) / 2; so does the project's 1200 x 580.
    std::thread host ([&]
    {
        while (! done)
        {
            if (const auto xml = savedDocument (p))
            {
                const auto w = xml->getIntAttribute (widthKey), h = xml->getIntAttribute (heightKey);
                // A pair that breaks the rule mixes one store's width with another's height.
                if (h != 380 + (w - 800) / 2)
                    ++torn;
            }
            // Restoring the project on each pass replaces the state while the window keeps storing
            // sizes.
            p.setStateInformation (project.getData(), static_cast<int> (project.getSize()));
        }
    });

    // Step i sets 800 + 4i x 380 + 2i, which always fits the rule. For example, i = 100 gives 1200
    // x 580, and i = 380 gives 2320 x 1140.
    for (int i = 0; i <= 380; ++i)
        window.setSize (800 + 4 * i, 380 + 2 * i);

    done = true;
    host.join();
    EXPECT_EQ (torn.load(), 0);

    // After the thread stops, a store must still reach the tree the processor currently holds.
    window.setSize (1000, 480);
    EXPECT_EQ (projectSize (p), std::pair (1000, 480));
    EXPECT_EQ (savedDocument (p)->getIntAttribute (widthKey), 1000);
}
} // namespace
