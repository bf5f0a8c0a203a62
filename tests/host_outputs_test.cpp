// The files a run writes: shared files, failed writes, outputs that are no regular file, links and
// folders that cannot be written.

#include "HostCommandLineFixture.h"

#include <climits>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace host_cli_test;

TEST_F (HostCommandLine, NoFileIsBothReadAndWrittenOrWrittenTwice)
{
    writeWav ("a.wav", 1, 48000.0, 480);
    ASSERT_EQ (run ({ "render", "--in", path ("a.wav"), "--save-state", path ("s.bin") }).status, 0);
    const auto input = folder.getChildFile ("a.wav");
    ASSERT_EQ (::symlink (path ("a.wav").c_str(), path ("symbolic.wav").c_str()), 0);
    ASSERT_EQ (::link (path ("a.wav").c_str(), path ("hard.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("new-state.bin", path ("dangling.wav").c_str()), 0);
    const auto dotted = folder.getFullPathName().toStdString() + "/./a.wav";

    struct SharedCase { const char* name; std::vector<std::string> arguments; };
    const SharedCase cases[] {
        { "--in and --out", { "render", "--in", path ("a.wav"), "--out", path ("a.wav") } },
        { "--out spelled with ./", { "render", "--in", path ("a.wav"), "--out", dotted } },
        { "--out through a symbolic link", { "render", "--in", path ("a.wav"), "--out", path ("symbolic.wav") } },
        { "--out through a hard link", { "render", "--in", path ("a.wav"), "--out", path ("hard.wav") } },
        { "--in and --save-state", { "render", "--in", path ("a.wav"), "--save-state", path ("a.wav") } },
        { "--state and --save-state", { "render", "--state", path ("s.bin"), "--save-state", path ("s.bin") } },
        { "--state and --out", { "render", "--state", path ("s.bin"), "--out", path ("s.bin") } },
        { "--out and --save-state, both new", { "render", "--out", path ("new.wav"), "--save-state", path ("new.wav") } },
        { "--out through a link to the new --save-state", { "render", "--out", path ("dangling.wav"), "--save-state", path ("new-state.bin") } },
        { "snapshot over its input", { "snapshot", "--in", path ("a.wav"), "--out", path ("symbolic.wav") } },
    };

    const auto wavBefore = contentsOf (input);
    const auto stateBefore = contentsOf (folder.getChildFile ("s.bin"));
    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr ("name the same file"));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_EQ (contentsOf (input), wavBefore);
        EXPECT_EQ (contentsOf (folder.getChildFile ("s.bin")), stateBefore);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, AFailedWriteExitsWithTwoAndLeavesNoOutput)
{
    // Nothing can be created in /proc/self, not even by root.
    struct WriteCase { const char* name; std::vector<std::string> arguments; };
    const WriteCase cases[] {
        { "output", { "render", "--rate", "8000", "--out", "/proc/self/out.wav" } },
        { "state after the output", { "render", "--rate", "8000", "--out", path ("out.wav"), "--save-state", "/proc/self/state.bin" } },
    };

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, StartsWith ("qirel-host: cannot write"));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

namespace
{
/** The three outputs a run can write, each as the arguments that lead up to its path. */
const std::vector<std::vector<std::string>> outputOptions {
    { "render", "--rate", "8000", "--out" },
    { "render", "--rate", "8000", "--save-state" },
    { "snapshot", "--out" },
};

/** What lstat sees at a path: its kind and, for a device, which one. */
std::pair<mode_t, dev_t> kindAt (const std::string& path)
{
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        return {};
    return { info.st_mode & S_IFMT, info.st_rdev };
}
} // namespace

TEST_F (HostCommandLine, OutputsThatAreNoRegularFilesAreRefusedAndLeftAsTheyWere)
{
    ASSERT_EQ (::mkfifo (path ("fifo.png").c_str(), 0600), 0);
    const auto socketHandle = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT (path ("socket.png").size(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, path ("socket.png").c_str());
    ASSERT_EQ (::bind (socketHandle, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::symlink ("/dev/null", path ("null-link.png").c_str()), 0);

    // Stand-ins in the scratch folder come first: the system's own /dev/null is offered only once
    // they all held, so that a broken build run as root does not replace it.
    std::vector<std::pair<const char*, std::string>> specials {
        { "FIFO", path ("fifo.png") }, { "socket", path ("socket.png") }, { "link to /dev/null", path ("null-link.png") },
    };
    if (::mknod (path ("device.png").c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0)   // root only
        specials.insert (specials.begin(), { "character device", path ("device.png") });
    specials.emplace_back ("/dev/null", "/dev/null");

    const auto nullDevice = kindAt ("/dev/null");
    ASSERT_EQ (nullDevice.first, S_IFCHR);
    const auto filesBefore = filesIn();
    for (const auto& [special, target] : specials)
    {
        if (target == "/dev/null" && HasFailure())
        {
            ADD_FAILURE() << "/dev/null not tried, since a stand-in was not refused";
            break;
        }
        const auto kindBefore = kindAt (target);
        for (auto arguments : outputOptions)
        {
            arguments.push_back (target);
            SCOPED_TRACE (std::string (special) + " as " + arguments.back() + " of " + arguments.front() + " " + arguments[arguments.size() - 2]);

            expectRefused (runUnlessItHangsOn (arguments, path ("fifo.png")), "not a regular file");
            EXPECT_EQ (kindAt (target), kindBefore) << "replaced";
            EXPECT_EQ (kindAt ("/dev/null"), nullDevice) << "/dev/null replaced";
            EXPECT_EQ (filesIn(), filesBefore);
        }
    }
    ::close (socketHandle);
}

TEST_F (HostCommandLine, AnOutputThroughASymbolicLinkReplacesTheFileItNamesAndTheLinkStays)
{
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("pictures").createDirectory());
    folder.getChildFile ("real.wav").replaceWithText ("an older file");

    struct LinkCase { const char* name; std::vector<std::string> arguments; const char* link; std::string linksTo; const char* target; std::string magic; };
    const LinkCase cases[] {
        { "render --out, a link to a file", { "render", "--rate", "8000", "--out", path ("audio-link.wav") },
          "audio-link.wav", "real.wav", "real.wav", "RIFF" },
        { "render --save-state, a link through a folder to no file yet", { "render", "--rate", "8000", "--save-state", path ("state-link.bin") },
          "state-link.bin", "sub/../state.bin", "state.bin", "VC2!" },
        { "snapshot --out, a link by absolute path to a link", { "snapshot", "--out", path ("picture-link.png") },
          "picture-link.png", path ("pictures/link.png"), "pictures/real.png", "\x89PNG" },
    };
    ASSERT_EQ (::symlink ("real.png", path ("pictures/link.png").c_str()), 0);
    for (const auto& c : cases)
        ASSERT_EQ (::symlink (c.linksTo.c_str(), path (c.link).c_str()), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        ASSERT_EQ (result.status, 0) << result.err;

        std::string linkText (4096, '\0');
        const auto length = ::readlink (path (c.link).c_str(), linkText.data(), linkText.size());
        EXPECT_EQ (linkText.substr (0, size_t (std::max<ssize_t> (length, 0))), c.linksTo) << "the link was replaced";
        EXPECT_EQ (kindAt (path (c.target)).first, S_IFREG);
        EXPECT_TRUE (startsWithBytes (folder.getChildFile (c.target), c.magic));
    }

    // Nothing else was written, the temporary files beside their targets included.
    juce::StringArray files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        files.add (file.getRelativePathFrom (folder));
    files.sort (false);
    EXPECT_EQ (files.joinIntoString (" "),
               "audio-link.wav picture-link.png pictures/link.png pictures/real.png real.wav state-link.bin state.bin");
}

TEST_F (HostCommandLine, OutputsThatCannotBeWrittenAreRefusedBeforeAnythingPlays)
{
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    const std::string longName (NAME_MAX + 1, 'n');

    struct Unwritable { const char* name; std::string path; const char* mentions; };
    std::vector<Unwritable> unwritable {
        { "missing folder", path ("absent/out.png"), "its folder does not exist" },
        { "name longer than the system takes", path ((longName + ".png").c_str()), "name too long" },
        { "name ending in a slash", path ("out.png") + "/", "cannot end in '/'" },
    };
    // Only where permissions hold (not for root) can a folder refuse a new file.
    if (locked.getChildFile ("probe").create())
        locked.getChildFile ("probe").deleteFile();
    else
        unwritable.push_back ({ "read-only folder", path ("locked/out.png"), "permission denied" });

    struct RefusedCase { std::string name; std::vector<std::string> arguments; const char* mentions; };
    std::vector<RefusedCase> cases {
        { "snapshot of an unknown format", { "snapshot", "--out", path ("out.gif") }, "must end in .png, .jpg or .jpeg" },
        { "snapshot without an extension", { "snapshot", "--out", path ("out") }, "must end in .png, .jpg or .jpeg" },
    };
    for (const auto& output : outputOptions)
        for (const auto& u : unwritable)
        {
            auto arguments = output;
            arguments.push_back (u.path);
            cases.push_back ({ std::string (u.name) + " as " + output.front() + " " + output[output.size() - 1], arguments, u.mentions });
        }

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = std::chrono::steady_clock::now();
        const auto result = run (c.arguments);
        // A snapshot plays for a second before it writes: a refusal after that came too late.
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 1.0);
        expectRefused (result, c.mentions);
        EXPECT_THAT (result.err, StartsWith ("qirel-host: cannot write"));
        EXPECT_EQ (filesIn(), filesBefore);
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}
