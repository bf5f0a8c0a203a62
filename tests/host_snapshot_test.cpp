/*
 * Runs the snapshot command through the fixture and checks the picture files it writes, the window
 * size and input it reports, and what it leaves untouched. The picture format follows the output
 * name, the size follows --size or falls back to 1600 x 760, and the playing audio shows in the
 * pixels. Further tests check that the user's remembered editor size, HOME and XDG_CONFIG_HOME
 * stay as they were, and that PrivateSettingsHome swaps and restores them. The rest check that
 * this process's timers still keep time afterwards, and how TMPDIR decides where the private home
 * may be made.
 */
#include "HostCommandLineFixture.h"

#include "cli/PrivateSettingsHome.h"
#include "plugin/RememberedEditorSize.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>

using ::testing::HasSubstr;
using namespace cli_test;

TEST_F (HostCommandLine, SnapshotWritesTheFormatItsNameAsks)
{
    struct FormatCase { const char* file; const char* format; std::string magic; };
    // A lower-case .jpg and an upper-case .JPEG both give JPEG, so the extension is read without
    // case; magic holds the three bytes a JPEG file starts with.
    const FormatCase cases[] {
        { "shot.jpg", "JPEG", "\xFF\xD8\xFF" },
        { "Shot.JPEG", "JPEG", "\xFF\xD8\xFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto result = run ({ "snapshot", "--out", path (c.file) });
        ASSERT_EQ (result.status, 0) << result.err;
        // The report names the file and, in brackets, the format chosen for it.
        EXPECT_THAT (result.out, HasSubstr (std::string (c.file) + " (" + c.format + ")"));
        EXPECT_TRUE (startsWithBytes (folder.getChildFile (c.file), c.magic));
        // Loading the file back checks that all of it decodes, not just its first bytes.
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile (c.file)).isValid());
    }
}

TEST_F (HostCommandLine, SnapshotWritesTheWindowAtItsSizeWithAudioPlaying)
{
    writeWav ("mono.wav", 1, 48000.0, 48000);
    // The same settings go to every case, so the cases differ only in input and size.
    const std::vector<std::string> settings { "--set", "eqOn=1", "--set", "lowOn=1", "--set", "lowGain=-4", "--set", "mid1On=1",
                                              "--set", "mid1Gain=6", "--set", "filtersOn=1", "--set", "highPassOn=1" };
    struct Case { const char* file; std::vector<std::string> options; int width, height; const char* input; };
    // 800 x 380 is half the default 1600 x 760 each way; the input line reads "built-in test
    // signal" without --in and "mono" for the one-channel file.
    const Case cases[] {
        { "editor-1600x760-stereo.png", {}, 1600, 760, "built-in test signal" },
        { "editor-800x380-stereo.png", { "--size", "800x380" }, 800, 380, "built-in test signal" },
        // Without --size the window opens at the plug-in's default size, whatever the last run's was.
        { "editor-1600x760-mono.png", { "--in", path ("mono.wav") }, 1600, 760, "mono" },
        { "editor-800x380-mono.png", { "--in", path ("mono.wav"), "--size", "800x380" }, 800, 380, "mono" },
    };

    // Left in the build folder to be looked at.
    const auto pictures = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-snapshots");
    // createDirectory also succeeds when the folder is left from an earlier run, and the pictures
    // are then overwritten in place.
    ASSERT_TRUE (pictures.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = pictures.getChildFile (c.file);
        std::vector<std::string> arguments { "snapshot", "--out", file.getFullPathName().toStdString() };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        arguments.insert (arguments.end(), settings.begin(), settings.end());

        const auto result = run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_THAT (result.out, HasSubstr (c.input));
        EXPECT_THAT (result.out, HasSubstr ("window:       " + std::to_string (c.width) + " x " + std::to_string (c.height)));

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        // The picture has exactly the window size reported.
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
}

TEST_F (HostCommandLine, SnapshotShowsTheAudioThatPlays)
{
    writeWav ("sine.wav", 2, 48000.0, 48000);
    // Two channels of 48000 samples at 48000 Hz, all zero, written at 24 bits.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (folder.getChildFile ("silence.wav").createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    ASSERT_EQ (run ({ "snapshot", "--in", path ("sine.wav"), "--out", path ("sine.png") }).status, 0);
    ASSERT_EQ (run ({ "snapshot", "--in", path ("silence.wav"), "--out", path ("silence.png") }).status, 0);
    const auto playing = juce::ImageFileFormat::loadFrom (folder.getChildFile ("sine.png"));
    const auto quiet = juce::ImageFileFormat::loadFrom (folder.getChildFile ("silence.png"));
    ASSERT_TRUE (playing.isValid() && quiet.isValid());

    // The spectrum in the display and the meters to its sides move with the sound.
    const auto region = [] (juce::Rectangle<int> area, const juce::Image& a, const juce::Image& b) {
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };
    // At the default 1600 x 760, the first area spans x 188 to 1412 and y 140 to 382, and the
    // second is the strip 188 wide down the whole left side.
    EXPECT_GT (region ({ 188, 140, 1224, 242 }, playing, quiet), 1000) << "the spectrum does not show the sine";
    EXPECT_GT (region ({ 0, 0, 188, 760 }, playing, quiet), 100) << "the input meters do not show the sine";
}

namespace
{
/** Every file and folder below a folder, with its size and the millisecond of its last change, to
    show what a run wrote. */
std::map<juce::String, std::pair<juce::int64, juce::int64>> everythingBelow (const juce::File& folder)
{
    // Keyed by full path, so a file made, removed, grown or rewritten changes the map.
    std::map<juce::String, std::pair<juce::int64, juce::int64>> found;
    // The true makes the walk go into every subfolder.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        found[entry.getFile().getFullPathName()] = { entry.getFileSize(), entry.getModificationTime().toMilliseconds() };
    return found;
}

std::optional<std::string> environmentVariable (const char* name)
{
    // An unset variable gives nullopt, which keeps it apart from one set to an empty string.
    if (const auto* value = std::getenv (name))
        return value;
    return std::nullopt;
}
} // namespace

TEST_F (HostCommandLine, SnapshotLeavesTheUsersRememberedSizeAlone)
{
    // The tests' own home stands for the user's: the snapshot must neither read nor write it.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The settings file must lie under the home so that the scans of the home below cover it.
    const auto settings = quorvane::RememberedEditorSize::settingsFileLocation();
    ASSERT_TRUE (settings.isAChildOf (home));
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    // Holds a remembered size of 1200 x 570 and an unrelated theme value; the second case expects
    // 1600 x 760 rather than this size.
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                              "  <VALUE name=\"editorWidth\" val=\"1200\"/>\n  <VALUE name=\"editorHeight\" val=\"570\"/>\n"
                              "  <VALUE name=\"theme\" val=\"dark\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE (settings.replaceWithText (text, false, false, "\n"));
    // An hour old, so that a rewrite within the same second still shows.
    ASSERT_TRUE (settings.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    // Kept to show that the runs leave this process's environment as they found it.
    const auto homeBefore = environmentVariable ("HOME");
    const auto configHomeBefore = environmentVariable ("XDG_CONFIG_HOME");

    struct Case { const char* name; std::vector<std::string> options; const char* window; };
    const Case cases[] {
        { "a size of its own", { "--size", "1000x475" }, "window:       1000 x 475" },
        { "the default size, not the user's", {}, "window:       1600 x 760" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken afresh for each case, so each run is checked on its own.
        const auto before = everythingBelow (home);
        std::vector<std::string> arguments { "snapshot", "--out", path ("shot.png") };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());

        const auto result = run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_THAT (result.out, HasSubstr (c.window));
        // Comparing the text byte for byte catches any rewrite, even one with the same values.
        EXPECT_EQ (settings.loadFileAsString(), text);
        EXPECT_EQ (everythingBelow (home), before) << "a file below the home was written, or another one made";
        EXPECT_EQ (environmentVariable ("HOME"), homeBefore);
        EXPECT_EQ (environmentVariable ("XDG_CONFIG_HOME"), configHomeBefore);
    }
}

TEST (PrivateSettingsHome, GivesAnEmptyHomeOfItsOwnThenPutsEverythingBack)
{
    const auto elsewhere = std::filesystem::temp_directory_path() / "elsewhere";
    // Runs once with XDG_CONFIG_HOME set to a folder elsewhere and once with it unset.
    for (const auto& configHome : { std::optional<juce::String> (juce::String (elsewhere.string())), std::optional<juce::String>() })
    {
        SCOPED_TRACE (configHome.value_or ("XDG_CONFIG_HOME unset"));
        // Sets the variable, or unsets it for the empty optional, for this pass, and puts back
        // what was there afterwards.
        const qirel::cli::ScopedEnvironmentVariable outer ("XDG_CONFIG_HOME", configHome);
        const auto homeBefore = environmentVariable ("HOME");
        const auto configHomeBefore = environmentVariable ("XDG_CONFIG_HOME");
        std::filesystem::path folder;
        {
            const qirel::cli::PrivateSettingsHome home ("qirel-private-home-test");
            folder = home.folder();
            EXPECT_TRUE (folder.is_absolute());
            // The new home is never the one HOME held before.
            EXPECT_NE (std::optional (folder.string()), homeBefore);
            EXPECT_EQ (environmentVariable ("HOME"), folder.string());
            EXPECT_EQ (environmentVariable ("XDG_CONFIG_HOME"), (folder / ".config").string());
            // std::filesystem::is_empty throws for a missing path, so this also shows .config was
            // made.
            EXPECT_TRUE (std::filesystem::is_empty (folder / ".config"));

            const auto settings = quorvane::RememberedEditorSize::settingsFileLocation();
            EXPECT_TRUE (settings.isAChildOf (juce::File (folder.string())));
            // A file written in the private home must go with it when the scope ends.
            ASSERT_TRUE (settings.create().wasOk());
        }
        // Leaving the scope removes the folder with the file made in it and puts both variables
        // back, including an unset one.
        EXPECT_FALSE (std::filesystem::exists (folder)) << "the folder and what was written there are removed";
        EXPECT_EQ (environmentVariable ("HOME"), homeBefore);
        EXPECT_EQ (environmentVariable ("XDG_CONFIG_HOME"), configHomeBefore);
    }
}

TEST_F (HostCommandLine, TheFrameworksTimersKeepTimeAfterASnapshot)
{
    // At the largest size the picture takes longest to paint and write, while the view's timers fall due.
    ASSERT_EQ (run ({ "snapshot", "--out", path ("shot.png"), "--size", "2400x1140" }).status, 0);

    struct Stopwatch final : juce::Timer
    {
        void timerCallback() override
        {
            // Measured from the Stopwatch's construction, just before startTimer.
            firedAfterMs = juce::Time::getMillisecondCounterHiRes() - startedMs;
            // Stopping in the first callback makes isTimerRunning turn false once the timer has
            // fired.
            stopTimer();
        }

        double startedMs = juce::Time::getMillisecondCounterHiRes();
        double firedAfterMs = -1.0;
    };

    // A timer started right after the snapshot fires when asked, give or take a few milliseconds,
    // not a hundred or more early (late only means a loaded machine).
    Stopwatch stopwatch;
    stopwatch.startTimer (500);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    while (stopwatch.isTimerRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    ASSERT_GE (stopwatch.firedAfterMs, 0.0) << "never fired";
    // 450 allows 50 ms early on a 500 ms timer; no upper bound is checked.
    EXPECT_GT (stopwatch.firedAfterMs, 450.0);
}

TEST_F (HostCommandLine, SnapshotTakesAnEmptyTmpdirAsUnset)
{
    // An empty juce::String, unlike an empty optional, sets TMPDIR to the empty string.
    const qirel::cli::ScopedEnvironmentVariable tmpdir ("TMPDIR", juce::String());
    const auto result = run ({ "snapshot", "--out", path ("shot.png"), "--size", "800x380" });
    EXPECT_EQ (result.status, 0) << result.err;
}

TEST_F (HostCommandLine, SnapshotMakesItsPrivateHomeOnlyWhereNobodyElseCanPutAnotherInItsPlace)
{
    struct TemporaryCase { const char* name; mode_t mode; const char* refusal; };
    // Only a folder writable by its owner alone, or a shared one with the sticky bit, is accepted;
    // a mode of 0 means the folder is not made at all.
    const TemporaryCase cases[] {
        { "private", 0700, nullptr },
        { "shared-sticky", 01777, nullptr },
        { "shared", 0777, "others may write to it, and it is not sticky as /tmp is" },
        { "group-writable", 0770, "others may write to it, and it is not sticky as /tmp is" },
        { "missing", 0, "the temporary folder (TMPDIR) cannot be used: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto temporary = path (c.name);
        if (c.mode != 0)
        {
            // Made at 0700 and then given its mode with chmod, so the umask cannot take bits from
            // the mode asked for.
            ASSERT_EQ (::mkdir (temporary.c_str(), 0700), 0);
            ASSERT_EQ (::chmod (temporary.c_str(), c.mode), 0);
        }
        const qirel::cli::ScopedEnvironmentVariable tmpdir ("TMPDIR", juce::String (temporary));
        const auto result = run ({ "snapshot", "--out", path ("shot.png"), "--size", "800x380" });
        if (c.refusal == nullptr)
        {
            EXPECT_EQ (result.status, 0) << result.err;
        }
        else
        {
            // A refused TMPDIR ends the run with status 1 and the reason on err.
            EXPECT_EQ (result.status, 1);
            EXPECT_THAT (result.err, HasSubstr (c.refusal));
        }
        if (c.mode != 0)
        {
            // Accepted or refused, the run leaves nothing in the temporary folder.
            EXPECT_TRUE (juce::File (temporary).findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
        }
    }
}
