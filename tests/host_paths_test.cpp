// Paths as the system reads them: relative to the working folder, a leading "~" as part of the
// name and ".." resolved by the system (behind a link it leads elsewhere than its text suggests).

#include "HostCommandLineFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <pwd.h>

using ::testing::HasSubstr;
using namespace cli_test;

namespace
{
/** Runs the test in another working folder and goes back afterwards. */
class InWorkingFolder
{
public:
    // Saves the current working folder before switching, so the destructor can return to it even
    // when a failed assertion ends the test early.
    explicit InWorkingFolder (const std::filesystem::path& folder) : previous (std::filesystem::current_path())
    {
        std::filesystem::current_path (folder);
    }
    ~InWorkingFolder() { std::filesystem::current_path (previous); }

    // Not copyable: a copy would restore the saved folder a second time when it is destroyed.
    InWorkingFolder (const InWorkingFolder&) = delete;
    InWorkingFolder& operator= (const InWorkingFolder&) = delete;

private:
    std::filesystem::path previous;
};

std::string homeOf (const char* user)
{
    const auto* entry = ::getpwnam (user);
    // A user the system does not know gives /nonexistent, so the later not-written check still has
    // a path to look at.
    return entry != nullptr ? entry->pw_dir : "/nonexistent";
}

/** A name nobody else uses, so that a stray file outside the scratch folder is surely this test's. */
std::string uniqueName (const char* extension)
{
    // A random 64-bit value in hex keeps the names of different cases and runs apart.
    return "qirel-paths-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString() + extension;
}

/** A file the run must not write, outside the scratch folder; removed if a faulty run wrote it. */
void expectNotWritten (const std::string& place)
{
    // The error_code overloads do not throw, so a place that cannot be checked counts as not
    // written and a failed remove is ignored.
    std::error_code error;
    if (std::filesystem::exists (place, error))
    {
        ADD_FAILURE() << "wrote " << place;
        std::filesystem::remove (place, error);
    }
}

/** The scratch folder's path and the name joined as text: juce::File would read both "~" and "..". */
class HostPaths : public HostCommandLine
{
protected:
    // Plain string joining, so "~" and ".." in name stay exactly as typed for the system to
    // resolve.
    std::string scratch (const std::string& name) const { return folder.getFullPathName().toStdString() + "/" + name; }

    /** A folder "real/deep" and a link to it, "link": the system reads link/.. as "real". */
    void SetUp() override
    {
        HostCommandLine::SetUp();
        // Literal "~root" and "~" folders inside scratch give paths with a leading tilde a place
        // to land when read relative to the working folder.
        std::filesystem::create_directories (scratch ("real/deep"));
        std::filesystem::create_directory (scratch ("~root"));
        std::filesystem::create_directory (scratch ("~"));
        // The link's target is relative, so scratch/link leads to scratch/real/deep and
        // scratch/link/.. is scratch/real, while cutting ".." as text would give scratch itself.
        std::filesystem::create_directory_symlink ("real/deep", scratch ("link"));
    }
};
} // namespace

TEST_F (HostPaths, OutputPathsAreReadAsTheSystemReadsThem)
{
    // An unset HOME falls back to /nonexistent so the not-written check still has a path.
    const std::string home = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "/nonexistent";

    struct PathCase { std::string name; std::vector<std::string> arguments; std::string lands; std::string notAt; };
    std::vector<PathCase> cases;
    // Appends the typed path as the last argument and names the case by command, flag and path,
    // e.g. "render --out ~x.wav"; lands is relative to scratch, and notAt is where reading the
    // path another way would write.
    const auto add = [&] (std::vector<std::string> command, const std::string& typed, const std::string& lands,
                          const std::string& notAt) {
        command.push_back (typed);
        cases.push_back ({ command[0] + " " + command[command.size() - 2] + " " + typed, command, lands, notAt });
    };
    const std::vector<std::string> renderOut { "render", "--rate", "8000", "--out" };
    const std::vector<std::string> saveState { "render", "--rate", "8000", "--save-state" };

    auto name = uniqueName (".wav");
    // Tilde cases: expanding the tilde would write under / or a home folder instead of the literal
    // ~ folders made in SetUp.
    add (renderOut, "~" + name, "~" + name, "/~" + name);
    name = uniqueName (".wav");
    add (renderOut, "~root/" + name, "~root/" + name, homeOf ("root") + "/" + name);
    name = uniqueName (".wav");
    add (renderOut, "~/" + name, "~/" + name, home + "/" + name);
    name = uniqueName (".state");
    add (saveState, "~" + name, "~" + name, "/~" + name);
    name = uniqueName (".png");
    add ({ "snapshot", "--out" }, "~" + name, "~" + name, "/~" + name);
    name = uniqueName (".wav");
    // Dot-dot cases, relative and absolute: the system reads link/.. as real, while resolving it
    // as text would land in scratch itself.
    add (renderOut, "link/../" + name, "real/" + name, scratch (name));
    name = uniqueName (".wav");
    add (renderOut, scratch ("link/../" + name), "real/" + name, scratch (name));
    name = uniqueName (".state");
    add (saveState, "link/../" + name, "real/" + name, scratch (name));

    // Switched only after the cases are built; from here relative names resolve inside scratch
    // until the destructor restores the folder.
    const InWorkingFolder inScratch (folder.getFullPathName().toStdString());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 0) << result.err;
        // Each file must appear where the system puts it and nowhere at the alternative place,
        // which is removed if present so later cases start clean.
        EXPECT_TRUE (std::filesystem::is_regular_file (scratch (c.lands))) << c.lands;
        expectNotWritten (c.notAt);
    }
}

TEST_F (HostPaths, InputPathsAreReadAsTheSystemReadsThem)
{
    // One input and a state saved from it are made first, then copied under tilde spellings so
    // each case finds a real file under the name it types.
    writeWav ("real/in.wav", 1, 48000.0, 480);
    ASSERT_EQ (run ({ "render", "--in", scratch ("real/in.wav"), "--save-state", scratch ("real/s.bin") }).status, 0);
    for (const auto* copy : { "~root/in.wav", "~/in.wav", "~in.wav" })
        std::filesystem::copy_file (scratch ("real/in.wav"), scratch (copy));
    std::filesystem::copy_file (scratch ("real/s.bin"), scratch ("~root/s.bin"));

    struct InputCase { std::vector<std::string> arguments; };
    const InputCase cases[] {
        { { "render", "--in", "~in.wav" } },
        { { "render", "--in", "~root/in.wav" } },
        { { "render", "--in", "~/in.wav" } },
        { { "render", "--in", "link/../in.wav" } },
        { { "render", "--in", scratch ("link/../in.wav") } },
        { { "render", "--state", "~root/s.bin" } },
        { { "render", "--state", "link/../s.bin" } },
    };

    const InWorkingFolder inScratch (folder.getFullPathName().toStdString());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[1] + " " + c.arguments[2]);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 0) << result.err;
        // The output quotes the path exactly as it was given, not an expanded or shortened form.
        EXPECT_THAT (result.out, HasSubstr ("'" + c.arguments[2] + "'"));
    }

    // The same file under both spellings is one file.
    const auto shared = run ({ "render", "--in", "link/../in.wav", "--out", "real/in.wav" });
    // link/../in.wav leads to scratch/real/in.wav, the output's own file, although the two names
    // differ as text.
    EXPECT_EQ (shared.status, 2);
    EXPECT_THAT (shared.err, HasSubstr ("name the same file"));
}

TEST_F (HostPaths, ALinkInASharedFolderIsFollowedOnlyWhereTheSystemWouldFollowIt)
{
    // Handing a link to another user needs lchown as root, so other runners skip.
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user can only be made as root";

    // A folder like /tmp: everyone may write, only owners may delete. Root runs the program. The
    // link is the output's name, or a folder on its way.
    constexpr uid_t someoneElse = 54321, folderOwner = 54322;
    struct LinkCase { const char* name; uid_t linkOwner; bool toFolder; bool followed; };
    // Only links owned by the runner (uid 0) or by the folder's owner are followed, whether the
    // link is the output itself or a folder on its way.
    const LinkCase cases[] {
        { "the runner's own link", 0, false, true },
        { "the folder owner's link", folderOwner, false, true },
        { "another user's link", someoneElse, false, false },
        { "the runner's own link to a folder", 0, true, true },
        { "the folder owner's link to a folder", folderOwner, true, true },
        { "another user's link to a folder", someoneElse, true, false },
    };
    const auto shared = scratch ("shared");
    // mkdir's mode is reduced by the umask, so chmod afterwards sets 01777 exactly: writable by
    // all, with the sticky bit.
    ASSERT_EQ (::mkdir (shared.c_str(), 0777), 0);
    ASSERT_EQ (::chmod (shared.c_str(), 01777), 0);
    // Owning the folder makes folderOwner's links the folder owner's links in the cases.
    ASSERT_EQ (::chown (shared.c_str(), folderOwner, folderOwner), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto victim = scratch ("real/victim.wav");
        // The victim is reset each case, so a followed link shows as RIFF bytes replacing KEEP.
        ASSERT_TRUE (juce::File (victim).replaceWithText ("KEEP"));
        const auto link = shared + (c.toFolder ? "/folder-link" : "/out.wav");
        // The previous case's link is removed first because create_symlink fails on an existing
        // name.
        std::filesystem::remove (link);
        std::filesystem::create_symlink (c.toFolder ? scratch ("real") : victim, link);
        // lchown changes the link itself, not the file it points to.
        ASSERT_EQ (::lchown (link.c_str(), c.linkOwner, c.linkOwner), 0);

        // For a link to a folder, the output goes through it to scratch/real/victim.wav.
        const auto out = c.toFolder ? link + "/victim.wav" : link;
        const auto result = run ({ "render", "--rate", "8000", "--out", out });
        if (c.followed)
        {
            EXPECT_EQ (result.status, 0) << result.err;
            EXPECT_TRUE (startsWithBytes (juce::File (victim), "RIFF"));
        }
        else
        {
            // The refusal names the culprit: "it" when the output itself is the link, the quoted
            // link path when a folder on the way is.
            expectRefused (result, "cannot write output '" + out + "': " + (c.toFolder ? "'" + link + "'" : std::string ("it"))
                                       + " is a link in a shared folder made by another user");
            EXPECT_EQ (juce::File (victim).loadFileAsString(), "KEEP");
        }
        // Either way the link is left in place as a link.
        EXPECT_TRUE (std::filesystem::is_symlink (link));
    }
}

TEST_F (HostPaths, ALinkToNothingCreatesWhatItNamesWhereItsFolderExists)
{
    // Link targets are relative to the link's folder: to-new.wav points into the existing real
    // folder, to-nowhere.wav into a missing absent folder, and real/to-absent to
    // scratch/real/absent.
    ASSERT_EQ (::symlink ("real/made.wav", scratch ("to-new.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("absent/made.wav", scratch ("to-nowhere.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("absent", scratch ("real/to-absent").c_str()), 0);

    const auto created = run ({ "render", "--rate", "8000", "--out", scratch ("to-new.wav") });
    EXPECT_EQ (created.status, 0) << created.err;
    // The run writes the WAV where the link leads and keeps the link itself.
    EXPECT_TRUE (startsWithBytes (juce::File (scratch ("real/made.wav")), "RIFF"));
    EXPECT_TRUE (std::filesystem::is_symlink (scratch ("to-new.wav")));

    struct DanglingCase { std::string out, mentions; };
    // Three ways the output's folder is missing: at the end of a link to a file, behind a link
    // used as a folder, and with no link at all; the first two quote the link and its target text.
    const DanglingCase cases[] {
        { scratch ("to-nowhere.wav"), "its folder does not exist where the link '" + scratch ("to-nowhere.wav") + "' leads ('absent/made.wav')" },
        { scratch ("real/to-absent/x.wav"), "its folder does not exist where the link '" + scratch ("real/to-absent") + "' leads ('absent')" },
        { scratch ("absent/x.wav"), "its folder does not exist" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        expectRefused (run ({ "render", "--rate", "8000", "--out", c.out }), "cannot write output '" + c.out + "': " + c.mentions);
    }
    // No refused run may create the missing folder on its way.
    EXPECT_FALSE (std::filesystem::exists (scratch ("absent")));
}

TEST_F (HostPaths, NamesAreBytesWhetherOrNotTheyAreUtf8)
{
    // Latin-1 names, as older systems and archives make them: 0xe9 is "e acute", and no UTF-8.
    const std::string cafe = "caf\xe9", folderName = "d\xe9";
    // The folder and the renamed input carry the non-UTF-8 byte in their names from the start.
    ASSERT_EQ (::mkdir (scratch (folderName).c_str(), 0755), 0);
    writeWav ("in.wav", 1, 8000.0, 800);
    ASSERT_EQ (::rename (scratch ("in.wav").c_str(), scratch ("in-" + cafe + ".wav").c_str()), 0);

    struct NameCase { std::vector<std::string> arguments; std::string written; };
    const NameCase cases[] {
        { { "render", "--rate", "8000", "--out", scratch (cafe + ".wav") }, cafe + ".wav" },
        { { "render", "--rate", "8000", "--out", scratch (cafe + ".WAV") }, cafe + ".WAV" },
        { { "render", "--rate", "8000", "--save-state", scratch (folderName + "/y.state") }, folderName + "/y.state" },
        { { "render", "--in", scratch ("in-" + cafe + ".wav"), "--out", scratch (folderName + "/" + cafe + ".wav") }, folderName + "/" + cafe + ".wav" },
        { { "snapshot", "--out", scratch (cafe + ".png") }, cafe + ".png" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[c.arguments.size() - 2]);
        const auto result = run (c.arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_TRUE (std::filesystem::is_regular_file (scratch (c.written)));
        // The printed path carries the same bytes as the name given.
        EXPECT_THAT (result.out, HasSubstr (scratch (c.written)));
        // Each written file is removed so the final listing shows only what existed before the
        // cases.
        ASSERT_EQ (::unlink (scratch (c.written).c_str()), 0);
    }

    // Nothing else was made: no private folder or file under a changed name.
    std::vector<std::string> left;
    // Lists every entry under scratch relative to it; sorting makes the comparison independent of
    // directory order, with "~" sorting after letters.
    for (const auto& entry : std::filesystem::recursive_directory_iterator (scratch ("")))
        left.push_back (entry.path().lexically_relative (scratch ("")).string());
    std::sort (left.begin(), left.end());
    // Only SetUp's folders, the now empty byte-named folder and the renamed input remain.
    EXPECT_EQ (left, (std::vector<std::string> { "d\xe9", "in-caf\xe9.wav", "link", "real", "real/deep", "~", "~root" }));
}

TEST_F (HostPaths, NamesTheSystemLinksToAPipeOrNothingAreRefusedAsSuch)
{
    int ends[2] {};
    ASSERT_EQ (::pipe (ends), 0);
    // The /proc/self/fd entry is a link the system resolves to the pipe end open as that
    // descriptor, so the output name leads to a FIFO.
    const auto pipeName = "/proc/self/fd/" + std::to_string (ends[1]);
    struct NameCase { std::vector<std::string> arguments; std::string mentions; };
    const NameCase cases[] {
        { { "render", "--rate", "8000", "--out", pipeName }, "cannot write output '" + pipeName + "': it is a FIFO, not a regular file" },
        { { "render", "--rate", "8000", "--out", "" }, "--out needs a value, not an empty one" },
        { { "render", "--rate", "8000", "--save-state", "" }, "--save-state needs a value, not an empty one" },
        { { "render", "--in", "" }, "--in needs a value, not an empty one" },
        { { "snapshot", "--out", "" }, "--out needs a value, not an empty one" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mentions);
        expectRefused (run (c.arguments), c.mentions);
    }
    ::close (ends[0]);
    ::close (ends[1]);
}
