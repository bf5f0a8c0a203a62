// The files a run writes: shared files, outputs that cannot be created, are no regular file or go
// through links, writes that fail, signals, moves into place and permissions.

#include "HostCommandLineFixture.h"

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace cli_test;

TEST_F (HostCommandLine, NoFileIsBothReadAndWrittenOrWrittenTwice)
{
    writeWav ("a.wav", 1, 48000.0, 480);
    ASSERT_EQ (run ({ "render", "--in", path ("a.wav"), "--save-state", path ("s.bin") }).status, 0);
    const auto input = folder.getChildFile ("a.wav");
    // Sets up different spellings of one file: symbolic.wav and hard.wav both reach a.wav, while
    // dangling.wav is a relative link to new-state.bin, which does not exist yet.
    ASSERT_EQ (::symlink (path ("a.wav").c_str(), path ("symbolic.wav").c_str()), 0);
    ASSERT_EQ (::link (path ("a.wav").c_str(), path ("hard.wav").c_str()), 0);
    // The link text is relative, so it resolves inside the scratch folder and dangles until a run
    // would create new-state.bin there.
    ASSERT_EQ (::symlink ("new-state.bin", path ("dangling.wav").c_str()), 0);
    // The same file as a.wav with a "/./" step, so a plain comparison of path strings would not
    // see that the two are one.
    const auto dotted = folder.getFullPathName().toStdString() + "/./a.wav";

    struct SharedCase { const char* name; std::vector<std::string> arguments; };
    // The last two cases name files that do not exist yet, so sameness has to be judged by where
    // each path would land, not only by comparing existing files.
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

    // The baselines are taken once, after every link was made, so each case is compared with the
    // same state and a case that wrote something also makes the later cases fail.
    const auto wavBefore = contentsOf (input);
    const auto stateBefore = contentsOf (folder.getChildFile ("s.bin"));
    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // expectRefused gets the text the message must contain; the three checks after it confirm
        // that the refusal came before anything was written.
        expectRefused (run (c.arguments), "name the same file");
        EXPECT_EQ (contentsOf (input), wavBefore);
        EXPECT_EQ (contentsOf (folder.getChildFile ("s.bin")), stateBefore);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, AnOutputThatCannotBeCreatedIsRefusedWithTwoAndLeavesNoOutput)
{
    // Nothing can be created in /proc/self, not even by root.
    struct WriteCase { const char* name; std::vector<std::string> arguments; };
    // In the second case out.wav itself could be made, so the unchanged listing at the end shows
    // that no out.wav stays behind when the later state output fails.
    const WriteCase cases[] {
        { "output", { "render", "--rate", "8000", "--out", "/proc/self/out.wav" } },
        { "state after the output", { "render", "--rate", "8000", "--out", path ("out.wav"), "--save-state", "/proc/self/state.bin" } },
    };

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        expectRefused (result, "cannot write");
        // StartsWith pins the message to the very start of the error text, so nothing may be
        // printed before it.
        EXPECT_THAT (result.err, StartsWith ("qirel-host: cannot write"));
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
    // Value-initialised, so a failing lstat gives a pair of zeros, which no existing file's kind
    // equals.
    struct stat info {};
    // lstat, not stat, so a symbolic link reports itself and a test sees when a link was replaced
    // by what it pointed at.
    if (::lstat (path.c_str(), &info) != 0)
        return {};
    // Only the type bits of st_mode are kept, so a change of permissions alone does not count as a
    // change of kind; st_rdev tells one device from another.
    return { info.st_mode & S_IFMT, info.st_rdev };
}
} // namespace

namespace
{
/** A socket bound to a name in the file system, closed and its name removed when it goes: JUCE
    takes a socket for a folder (its mode has the folder bit) and cannot delete it. */
class BoundSocket
{
public:
    // Only stores the path; nothing exists in the file system until bind is called.
    explicit BoundSocket (const std::string& pathIn) : path (pathIn) {}
    // The name is unlinked even when binding failed; unlinking a name that does not exist just
    // fails.
    ~BoundSocket()
    {
        if (handle >= 0)
            ::close (handle);
        ::unlink (path.c_str());
    }

    // Copying is deleted because two copies would each close the same descriptor and remove the
    // same name.
    BoundSocket (const BoundSocket&) = delete;
    BoundSocket& operator= (const BoundSocket&) = delete;

    /** False when it cannot be bound. */
    bool bind()
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and its terminating NUL, so a path as long as the field is
        // refused; with a 108-byte field, 107 characters is the longest accepted.
        if (path.size() >= sizeof (address.sun_path))
            return false;
        std::strcpy (address.sun_path, path.c_str());
        // SOCK_CLOEXEC keeps the descriptor from reaching programs the test starts.
        handle = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // When socket fails the handle stays negative and && stops before bind; when bind fails
        // the open handle is still closed by the destructor.
        return handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

private:
    std::string path;
    // -1 marks that no socket was made, which the destructor checks before closing.
    int handle = -1;
};
} // namespace

// Every entry of specials is offered as each of the three outputs; each run must be refused as not
// a regular file, and afterwards neither the entry's own kind nor /dev/null may have changed.
TEST_F (HostCommandLine, OutputsThatAreNoRegularFilesAreRefusedAndLeftAsTheyWere)
{
    // A FIFO can hang a run: opening one for writing blocks until a reader opens it.
    ASSERT_EQ (::mkfifo (path ("fifo.png").c_str(), 0600), 0);
    BoundSocket socket (path ("socket.png"));
    ASSERT_TRUE (socket.bind());
    ASSERT_EQ (::symlink ("/dev/null", path ("null-link.png").c_str()), 0);

    // Stand-ins in the scratch folder come first: the system's own /dev/null is offered only once
    // they all held, so that a broken build run as root does not replace it.
    std::vector<std::pair<const char*, std::string>> specials {
        { "FIFO", path ("fifo.png") }, { "socket", path ("socket.png") }, { "link to /dev/null", path ("null-link.png") },
    };
    // mknod of a character device succeeds only for a process with the privilege to make devices;
    // otherwise the case is left out. It goes to the front so it is tried first.
    if (::mknod (path ("device.png").c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0)   // root only
        specials.insert (specials.begin(), { "character device", path ("device.png") });
    // Appended last, so the check in the loop can see whether any entry before it failed.
    specials.emplace_back ("/dev/null", "/dev/null");

    // The real /dev/null's kind and device number are recorded once; every run below is checked
    // against them.
    const auto nullDevice = kindAt ("/dev/null");
    ASSERT_EQ (nullDevice.first, S_IFCHR);
    const auto filesBefore = filesIn();
    // target is both the argument passed and the path whose kind must survive; for the link case
    // that kind is the link itself, as kindAt does not follow it.
    for (const auto& [special, target] : specials)
    {
        // HasFailure covers every failure so far in this test, so a single scratch-folder entry
        // that was not refused keeps any run away from the real /dev/null.
        if (target == "/dev/null" && HasFailure())
        {
            ADD_FAILURE() << "/dev/null not tried, since a stand-in was not refused";
            break;
        }
        const auto kindBefore = kindAt (target);
        // Taken by value, so pushing the target does not change outputOptions for the next entry.
        for (auto arguments : outputOptions)
        {
            arguments.push_back (target);
            // arguments[size - 2] is the option the path belongs to, since the target was just
            // pushed last; e.g. "FIFO as .../fifo.png of render --save-state".
            SCOPED_TRACE (std::string (special) + " as " + arguments.back() + " of " + arguments.front() + " " + arguments[arguments.size() - 2]);

            // The FIFO's path goes along to runUnlessItHangsOn, as the one path a run could block
            // on.
            expectRefused (runUnlessItHangsOn (arguments, path ("fifo.png")), "not a regular file");
            EXPECT_EQ (kindAt (target), kindBefore) << "replaced";
            EXPECT_EQ (kindAt ("/dev/null"), nullDevice) << "/dev/null replaced";
            // filesIn's listing must match the one before the loop, so a refused run leaves no
            // temporary file behind.
            EXPECT_EQ (filesIn(), filesBefore);
        }
    }
}

// Outputs reached through symbolic links are written where the links resolve, each link keeps its
// text, and the resolved file becomes a regular file beginning with the format's leading bytes.
TEST_F (HostCommandLine, AnOutputThroughASymbolicLinkReplacesTheFileItNamesAndTheLinkStays)
{
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("pictures").createDirectory());
    // real.wav already exists, so the first case replaces an existing file through a link.
    folder.getChildFile ("real.wav").replaceWithText ("an older file");

    struct LinkCase { const char* name; std::vector<std::string> arguments; const char* link; std::string linksTo; const char* target; std::string magic; };
    // Each case gives the link's name, the text it holds, the file it finally reaches and the
    // bytes expected there; e.g. "sub/../state.bin" resolves to state.bin in the scratch folder,
    // which does not exist yet.
    const LinkCase cases[] {
        { "render --out, a link to a file", { "render", "--rate", "8000", "--out", path ("audio-link.wav") },
          "audio-link.wav", "real.wav", "real.wav", "RIFF" },
        { "render --save-state, a link through a folder to no file yet", { "render", "--rate", "8000", "--save-state", path ("state-link.bin") },
          "state-link.bin", "sub/../state.bin", "state.bin", "VC2!" },
        { "snapshot --out, a link by absolute path to a link", { "snapshot", "--out", path ("picture-link.png") },
          "picture-link.png", path ("pictures/link.png"), "pictures/real.png", "\x89PNG" },
    };
    // The second hop of the third case: picture-link.png holds this link's absolute path, and this
    // link holds "real.png", resolved inside pictures, so the output lands at pictures/real.png.
    ASSERT_EQ (::symlink ("real.png", path ("pictures/link.png").c_str()), 0);
    for (const auto& c : cases)
        ASSERT_EQ (::symlink (c.linksTo.c_str(), path (c.link).c_str()), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        ASSERT_EQ (result.status, 0) << result.err;

        // readlink adds no terminating NUL and returns -1 on failure; clamping the length at zero
        // turns a failure into an empty text that cannot equal linksTo.
        std::string linkText (4096, '\0');
        const auto length = ::readlink (path (c.link).c_str(), linkText.data(), linkText.size());
        EXPECT_EQ (linkText.substr (0, size_t (std::max<ssize_t> (length, 0))), c.linksTo) << "the link was replaced";
        // lstat on the resolved path must see a regular file, so a target that ended up as a link
        // fails here.
        EXPECT_EQ (kindAt (path (c.target)).first, S_IFREG);
        EXPECT_TRUE (startsWithBytes (folder.getChildFile (c.target), c.magic));
    }

    // Nothing else was written, the temporary files beside their targets included.
    juce::StringArray files;
    // A recursive walk that lists files only, so the sub and pictures folders are absent, while
    // any leftover file beside a target, in any folder, appears.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        files.add (file.getRelativePathFrom (folder));
    // A case-sensitive sort makes the joined list independent of the order the walk returns.
    files.sort (false);
    EXPECT_EQ (files.joinIntoString (" "),
               "audio-link.wav picture-link.png pictures/link.png pictures/real.png real.wav state-link.bin state.bin");
}

// Each output that cannot be written, for a reason known before anything plays, must be refused
// with the "cannot write" prefix, create nothing, and leave the locked folder empty.
TEST_F (HostCommandLine, OutputsThatCannotBeWrittenAreRefusedBeforeAnythingPlays)
{
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // Mode 0555 lets anyone list and enter locked, but nobody bound by permissions can create in
    // it.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    // One character more than a single name may have, so the name is too long even before ".png"
    // is added.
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
    // Two cases on the snapshot's extension, then each output option with each unwritable path:
    // three by three, or three by four with the read-only folder, so 11 or 14 cases in all.
    std::vector<RefusedCase> cases {
        { "snapshot of an unknown format", { "snapshot", "--out", path ("out.gif") }, "must end in .png, .jpg or .jpeg" },
        { "snapshot without an extension", { "snapshot", "--out", path ("out") }, "must end in .png, .jpg or .jpeg" },
    };
    for (const auto& output : outputOptions)
        for (const auto& u : unwritable)
        {
            auto arguments = output;
            arguments.push_back (u.path);
            // output[size - 1] is the option the path follows, giving labels like "missing folder
            // as render --save-state".
            cases.push_back ({ std::string (u.name) + " as " + output.front() + " " + output[output.size() - 1], arguments, u.mentions });
        }

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        expectRefused (result, c.mentions);
        EXPECT_THAT (result.err, StartsWith ("qirel-host: cannot write"));
        EXPECT_EQ (filesIn(), filesBefore);
        // An empty locked folder shows that no staging file or folder was made inside it before
        // the refusal.
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

#ifdef QIREL_HOST_PROGRAM
namespace
{
// The process environment, walked below to pass this process's variables on to the child.
extern "C" char** environ;

/** The qirel-host program run as a child process, its output kept in files. */
class Program
{
public:
    // Everything a run is set up by; the Program constructor reads it once, before forking.
    struct Options
    {
        std::vector<std::string> arguments;
        std::string temporaryFolder;         // TMPDIR for the child
        std::string logs;                    // where its standard output and error go (two files)
        // Used as both the soft and hard RLIMIT_FSIZE of the child; when empty the limit is
        // infinite.
        std::optional<rlim_t> fileSizeLimit;
        bool fileSizeSignalIgnored = true;   // so that a write past the limit fails, whatever the program does
        std::optional<std::pair<uid_t, gid_t>> user;   // run as this user and group alone (needs root)
        std::vector<std::string> environment;          // more variables, before those of this process
    };

    /** The status the child exits with when it cannot become the user it should run as. */
    static constexpr int cannotChangeUser = 126;

    // Starts the child at once: the parent only records its process id and returns, while the
    // child redirects its output, resets signals and limits, may change user, then runs the
    // program.
    explicit Program (const Options& options)
        : outPath (options.logs + "/out.txt"), errPath (options.logs + "/err.txt")
    {
        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<std::string> arguments { QIREL_HOST_PROGRAM };
        // QIREL_HOST_PROGRAM comes first as argv[0], which execve also takes as the file to run.
        arguments.insert (arguments.end(), options.arguments.begin(), options.arguments.end());
        // TMPDIR leads, then the caller's extra variables, then each inherited variable except
        // TMPDIR, so the child sees a single TMPDIR, the one given.
        std::vector<std::string> environment { "TMPDIR=" + options.temporaryFolder };
        environment.insert (environment.end(), options.environment.begin(), options.environment.end());
        // Comparing 7 characters matches exactly "TMPDIR=" at the start, so a variable such as
        // TMPDIR_X is kept.
        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "TMPDIR=", 7) != 0)
                environment.emplace_back (*variable);
        // Builds the NULL-terminated char* arrays execve takes; they point into the strings, so
        // arguments and environment must stay alive and unchanged until execve.
        const auto pointers = [] (std::vector<std::string>& texts)
        {
            std::vector<char*> list;
            for (auto& text : texts)
                list.push_back (text.data());
            list.push_back (nullptr);
            return list;
        };
        auto argv = pointers (arguments), envp = pointers (environment);
        // noCore is zero-initialised, a soft and hard limit of zero, so a signal whose default
        // action dumps core writes no core file into the test's folders.
        const rlimit noCore {}, fileSize { options.fileSizeLimit.value_or (RLIM_INFINITY), options.fileSizeLimit.value_or (RLIM_INFINITY) };
        const auto user = options.user;
        const auto fileSizeSignal = options.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL;

        // fork gives the parent the child's id and the child zero; the parent leaves here and the
        // rest runs only in the child, which ends with status 127 if execve fails.
        child = ::fork();
        if (child != 0)
            return;
        // O_TRUNC empties logs left by an earlier run, since every Program of a fixture writes
        // into the same logs folder.
        const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (out, 1);
        ::dup2 (err, 2);
        // execve keeps the signal mask, so signals blocked in the test process are unblocked
        // before the program starts.
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        // Whatever this test run inherited, the program starts as from a plain shell.
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal (signal, SIG_DFL);
        ::signal (SIGXFSZ, fileSizeSignal);
        ::setrlimit (RLIMIT_CORE, &noCore);
        ::setrlimit (RLIMIT_FSIZE, &fileSize);
        // Groups first, then the group id, then the user id: once the user id is no longer root
        // the other two could not be changed. Any failure ends the child with cannotChangeUser,
        // which the callers turn into a skip.
        if (user && (::setgroups (0, nullptr) != 0 || ::setgid (user->second) != 0 || ::setuid (user->first) != 0))
            ::_exit (cannotChangeUser);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    // A test that ends early through a failed assertion still kills and reaps the child, so no run
    // keeps writing into the scratch folder.
    ~Program()
    {
        if (! waited)
        {
            ::kill (child, SIGKILL);
            finish();
        }
    }

    void send (int signal) const { ::kill (child, signal); }

    /** Waits for the child's end and gives its wait status. */
    int finish()
    {
        if (! waited)
            ::waitpid (child, &status, 0);
        waited = true;
        return status;
    }

    // Reads the whole log; only after finish is the child's output complete.
    std::string out() const { return juce::File (outPath).loadFileAsString().toStdString(); }
    std::string err() const { return juce::File (errPath).loadFileAsString().toStdString(); }

private:
    std::string outPath, errPath;
    pid_t child = -1;
    int status = 0;
    bool waited = false;
};

/** The staging folders a run left in the folder. */
std::vector<std::string> stagingLeftIn (const juce::File& folder)
{
    std::vector<std::string> left;
    // Non-recursive, matching files and folders alike, since a staged output may be either.
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".qirel-host-*"))
        left.push_back (entry.getFileName().toStdString());
    return left;
}

/** Waits, up to ten seconds, until the run has staged a file at least this long (in a staging
    folder, or beside its target); false if it never does. */
bool waitForStagedFile (const juce::File& folder, juce::int64 atLeastBytes)
{
    // Polls about once a millisecond until the deadline; e.g. 256 * 1024 asks for a staged file of
    // 262144 bytes or more.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        // An entry that is a folder has each file inside it checked; an entry that is itself a
        // file is checked as it is.
        for (const auto& staging : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".qirel-host-*"))
            for (const auto& staged : staging.isDirectory() ? staging.findChildFiles (juce::File::findFiles, false) : juce::Array { staging })
                if (staged.getSize() >= atLeastBytes)
                    return true;
        juce::Thread::sleep (1);
    }
    return false;
}

// True as soon as the folder holds any entry, file or folder; false once ten seconds pass with it
// still empty.
bool waitUntilSomethingIsIn (const juce::File& folder)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

std::string signalName (int signal)
{
    // sigabbrev_np gives the name without "SIG", e.g. "TERM" for SIGTERM, and null for a number it
    // does not know, which is then shown as digits.
    return ::sigabbrev_np (signal) != nullptr ? ::sigabbrev_np (signal) : std::to_string (signal);
}
} // namespace

/** A scratch folder with the outputs in one folder, the child's temporary folder and its logs in others. */
class HostProgram : public HostCommandLine
{
protected:
    void SetUp() override
    {
        HostCommandLine::SetUp();
        // Makes the three folders the Program options point at; a failing ASSERT here stops the
        // test before its body runs.
        for (const auto* name : { "outputs", "tmp", "logs" })
            ASSERT_TRUE (folder.getChildFile (name).createDirectory());
    }

    juce::File outputs() const { return folder.getChildFile ("outputs"); }
    juce::File temporary() const { return folder.getChildFile ("tmp"); }
    std::string output (const char* name) const { return outputs().getChildFile (name).getFullPathName().toStdString(); }

    // Fills Options in declared order: the child's TMPDIR, the logs folder, no size limit, SIGXFSZ
    // ignored, the own user and no extra variables.
    Program::Options options (std::vector<std::string> arguments) const
    {
        return { std::move (arguments), temporary().getFullPathName().toStdString(), path ("logs"), std::nullopt, true, std::nullopt, {} };
    }

    /** A mono input long enough that a slow render is still running when the test acts. */
    std::string longInput()
    {
        // 8000 × 600 = 4,800,000 mono frames at 8000 Hz, ten minutes of audio.
        writeWav ("long.wav", 1, 8000.0, 8000 * 600);
        return path ("long.wav");
    }

    // Both places a run may use must be clear: no staging entry among the outputs, and nothing at
    // any depth in the child's TMPDIR.
    void expectNothingLeftBehind() const
    {
        EXPECT_THAT (stagingLeftIn (outputs()), ::testing::IsEmpty());
        juce::StringArray left;
        for (const auto& entry : temporary().findChildFiles (juce::File::findFilesAndDirectories, true))
            left.add (entry.getRelativePathFrom (temporary()));
        EXPECT_EQ (left.joinIntoString (" "), "") << "the private settings folder stayed";
    }
};

// Each output is run with a size limit that makes one of its writes fail, once over an existing
// file and once as a new one; the run must exit 1 and leave the target as it was.
TEST_F (HostProgram, AWriteThatFailsAtItsEndFailsTheRunAndChangesNothing)
{
    struct LimitCase { const char* name; std::vector<std::string> command; const char* target; bool imageOfVaryingSize; };
    const LimitCase cases[] {
        { "WAV", { "render", "--rate", "8000", "--out" }, "out.wav", false },
        { "saved state", { "render", "--rate", "8000", "--save-state" }, "state.bin", false },
        { "PNG", { "snapshot", "--out" }, "shot.png", true },
        { "JPEG", { "snapshot", "--out" }, "shot.jpg", true },
    };
    const juce::String previous = "the user's own file";

    for (const auto& c : cases)
    {
        const auto target = outputs().getChildFile (c.target);
        // One run with the given limit, returning the wait status and both logs; finish has reaped
        // the child before the Program goes out of scope.
        const auto runWithLimit = [&] (std::optional<rlim_t> limit)
        {
            auto arguments = c.command;
            arguments.push_back (target.getFullPathName().toStdString());
            auto settings = options (arguments);
            settings.fileSizeLimit = limit;
            Program program (settings);
            const auto status = program.finish();
            return std::tuple (status, program.out(), program.err());
        };

        // The whole file's size, so that the limit falls at its end (anywhere in a picture, whose
        // size differs a little from run to run).
        ASSERT_EQ (std::get<0> (runWithLimit (std::nullopt)), 0) << c.name;
        const auto size = target.getSize();
        ASSERT_GT (size, 100) << c.name;
        // A WAV or state has the same size every time, so size - 1 fails its last byte, e.g. 1000
        // bytes gives 999; a picture's size varies, so half, e.g. 500, falls inside it.
        const auto limit = rlim_t (c.imageOfVaryingSize ? size / 2 : size - 1);

        // existed comes first, so the second pass deletes the file that the first pass preserved.
        for (const bool existed : { true, false })
        {
            SCOPED_TRACE (std::string (c.name) + (existed ? " over an existing file" : " as a new file"));
            if (existed)
            {
                ASSERT_TRUE (target.replaceWithText (previous));
            }
            else
            {
                // Removed, so a failed run must not leave a partial file where there was none.
                ASSERT_TRUE (target.deleteFile());
            }

            const auto [status, out, err] = runWithLimit (limit);
            // SIGXFSZ is ignored in these runs, so a write past the limit fails with an error and
            // the run must exit by itself; otherwise the message names the signal.
            ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? signalName (WTERMSIG (status)) : "?");
            EXPECT_EQ (WEXITSTATUS (status), 1) << err;
            EXPECT_THAT (err, HasSubstr ("qirel-host: cannot write '" + target.getFullPathName().toStdString() + "': file too large"));
            EXPECT_THAT (out, ::testing::Not (HasSubstr ("wrote")));
            EXPECT_EQ (target.existsAsFile(), existed);
            if (existed)
            {
                EXPECT_EQ (target.loadFileAsString(), previous);
            }
            expectNothingLeftBehind();
        }
    }
}

// Each signal whose default action ends a program is sent mid-run; the child must end by that same
// signal, with the earlier files intact and no staging or settings folder left.
TEST_F (HostProgram, ASignalEndsTheRunAsItEndsAProgramAndLeavesNothingBehind)
{
    const auto input = longInput();
    const juce::String previousAudio = "the user's audio", previousState = "the user's state";
    struct SignalCase { const char* command; int signal; };
    const SignalCase cases[] {
        { "render", SIGTERM }, { "render", SIGINT }, { "render", SIGHUP },
        { "snapshot", SIGTERM }, { "snapshot", SIGINT }, { "snapshot", SIGHUP },
        // Every other signal whose default action ends a program.
        { "render", SIGQUIT }, { "render", SIGUSR1 }, { "render", SIGUSR2 }, { "render", SIGPIPE }, { "render", SIGALRM },
        { "render", SIGXCPU }, { "render", SIGVTALRM }, { "render", SIGPROF }, { "render", SIGIO },
        { "snapshot", SIGQUIT }, { "snapshot", SIGUSR1 }, { "snapshot", SIGALRM },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.command) + " sent " + signalName (c.signal));
        // render writes out.wav and state.bin; snapshot writes shot.png, so for it state.bin is
        // only checked to stay as it was.
        const bool render = std::string (c.command) == "render";
        const auto audio = outputs().getChildFile (render ? "out.wav" : "shot.png");
        const auto state = outputs().getChildFile ("state.bin");
        // Both files get known text before each case, so each case checks only its own run.
        ASSERT_TRUE (audio.replaceWithText (previousAudio));
        ASSERT_TRUE (state.replaceWithText (previousState));

        // With the long input and --block 1, the render is still staging audio when the signal
        // comes.
        Program program (options (render ? std::vector<std::string> { "render", "--in", input, "--block", "1", "--out", output ("out.wav"),
                                                                       "--save-state", output ("state.bin") }
                                         : std::vector<std::string> { "snapshot", "--out", output ("shot.png") }));
        // Mid-run: the audio well under way, or the window's private settings folder made.
        ASSERT_TRUE (render ? waitForStagedFile (outputs(), 256 * 1024) : waitUntilSomethingIsIn (temporary()))
            << "the run never got under way: " << program.err();
        // A snapshot plays for a second once its settings folder is made: this is well inside it.
        if (! render)
            juce::Thread::sleep (100);
        program.send (c.signal);

        const auto status = program.finish();
        // WIFSIGNALED demands a death by signal; ending by an exit, whatever the status, fails
        // here.
        ASSERT_TRUE (WIFSIGNALED (status)) << "exited with " << WEXITSTATUS (status) << ": " << program.err();
        // Names are compared, not numbers, so a mismatch prints e.g. "TERM" against "INT".
        EXPECT_EQ (signalName (WTERMSIG (status)), signalName (c.signal));
        EXPECT_EQ (audio.loadFileAsString(), previousAudio);
        EXPECT_EQ (state.loadFileAsString(), previousState);
        expectNothingLeftBehind();
    }
}

// The state's target turns into a folder while the render stages; the run must exit 1, and the
// audio output, which could still be written, must keep its old contents as well.
TEST_F (HostProgram, AnOutputThatBecomesAFolderDuringTheRunLeavesEveryUsersFileAsItWas)
{
    const auto input = longInput();
    ASSERT_TRUE (outputs().getChildFile ("a.wav").replaceWithText ("KEEP"));
    ASSERT_TRUE (outputs().getChildFile ("b.state").replaceWithText ("S"));

    Program program (options ({ "render", "--in", input, "--block", "16", "--out", output ("a.wav"), "--save-state", output ("b.state") }));
    // Waiting for 64 KiB of staged data makes the swap below happen while the run is writing.
    ASSERT_TRUE (waitForStagedFile (outputs(), 64 * 1024)) << program.err();
    // The file is deleted and a folder made under its name, so the program finds a folder where
    // its regular file was.
    ASSERT_TRUE (outputs().getChildFile ("b.state").deleteFile());
    ASSERT_TRUE (outputs().getChildFile ("b.state").createDirectory());

    const auto status = program.finish();
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_THAT (program.err(), HasSubstr ("b.state': it is no longer a regular file"));
    EXPECT_EQ (outputs().getChildFile ("a.wav").loadFileAsString(), "KEEP");
    EXPECT_TRUE (outputs().getChildFile ("b.state").isDirectory());
    expectNothingLeftBehind();
}

// With SIGXFSZ at its default action, which ends a program, the run must still exit 1 with "file
// too large", so the program keeps that signal from ending it.
TEST_F (HostProgram, AFileSizeLimitFailsTheRunAsAFailedWriteDoesWhenItsSignalWouldEndTheProgram)
{
    struct LimitCase { std::vector<std::string> arguments; const char* target; };
    const LimitCase cases[] {
        { { "render", "--rate", "8000", "--out", output ("out.wav") }, "out.wav" },
        { { "render", "--rate", "8000", "--save-state", output ("state.bin") }, "state.bin" },
        { { "snapshot", "--out", output ("shot.png") }, "shot.png" },
    };
    const juce::String previous = "the user's own file";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto target = outputs().getChildFile (c.target);
        ASSERT_TRUE (target.replaceWithText (previous));
        auto settings = options (c.arguments);
        // Below every output's size, while the messages still fit in the logs.
        settings.fileSizeLimit = 1000;
        settings.fileSizeSignalIgnored = false;
        Program program (settings);

        const auto status = program.finish();
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? signalName (WTERMSIG (status)) : "?");
        EXPECT_EQ (WEXITSTATUS (status), 1) << program.err();
        EXPECT_THAT (program.err(), HasSubstr ("qirel-host: cannot write '" + target.getFullPathName().toStdString() + "': file too large"));
        EXPECT_EQ (target.loadFileAsString(), previous);
        expectNothingLeftBehind();
    }
}

namespace
{
/** Waits, up to ten seconds, until the folder holds a folder whose name matches the pattern. */
std::optional<juce::File> waitForFolder (const juce::File& in, const juce::String& pattern)
{
    // Polls about once a millisecond; the first matching folder found is returned.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (const auto found = in.findChildFiles (juce::File::findDirectories, false, pattern); ! found.isEmpty())
            return found[0];
        juce::Thread::sleep (1);
    }
    return std::nullopt;
}
} // namespace

// A private folder of the run is renamed away and a new folder holding another tree takes its
// name; the SIGTERM that follows must end the run without removing that tree.
TEST_F (HostProgram, ASignalNeverRemovesWhatTookAPrivateFoldersPlace)
{
    // Someone who can write where the program made a private folder renames it away, makes a folder
    // of their own under its name and moves into it a tree the program's user may delete.
    const auto input = longInput();
    struct TakenCase { const char* name; std::vector<std::string> arguments; juce::File in; const char* pattern; };
    const TakenCase cases[] {
        { "the staged output's folder", { "render", "--in", input, "--block", "1", "--out", output ("a.wav") }, outputs(), ".qirel-host-*" },
        { "the snapshot's settings folder", { "snapshot", "--out", output ("shot.png") }, temporary(), "qirel-host-settings-*" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // victim is rebuilt each case, since the previous case moved it into the folder that was
        // then deleted.
        const auto victim = folder.getChildFile ("victim");
        ASSERT_TRUE (victim.createDirectory());
        ASSERT_TRUE (victim.getChildFile ("p.txt").replaceWithText ("S"));
        const auto movedAway = c.in.getChildFile ("moved-away");

        Program program (options (c.arguments));
        // The folder's name is only known once the run has made it, so the pattern is matched
        // while the run is going.
        const auto made = waitForFolder (c.in, c.pattern);
        ASSERT_TRUE (made.has_value()) << "the run never made its folder: " << program.err();
        // Rename first, then a new folder under the same name, then the tree moved in: the name
        // now leads to a folder the program did not make.
        ASSERT_EQ (::rename (made->getFullPathName().toRawUTF8(), movedAway.getFullPathName().toRawUTF8()), 0);
        ASSERT_TRUE (made->createDirectory());
        ASSERT_EQ (::rename (victim.getFullPathName().toRawUTF8(), made->getChildFile ("victim").getFullPathName().toRawUTF8()), 0);
        program.send (SIGTERM);

        const auto status = program.finish();
        ASSERT_TRUE (WIFSIGNALED (status)) << "exited with " << WEXITSTATUS (status) << ": " << program.err();
        EXPECT_EQ (signalName (WTERMSIG (status)), signalName (SIGTERM));
        EXPECT_EQ (made->getChildFile ("victim/p.txt").loadFileAsString(), "S") << "what took the folder's place was removed";
        // Both folders are removed, so neither remains for the next case or for the checks after
        // the test.
        made->deleteRecursively();
        movedAway.deleteRecursively();
    }
}

#ifdef QIREL_TEST_PRELOAD
namespace
{
/** The options with the library that disturbs a run loaded, doing what the variables ask. */
Program::Options disturbed (Program::Options options, std::vector<std::string> variables)
{
    // LD_PRELOAD makes the dynamic loader load the test library into the child before its other
    // libraries.
    variables.push_back (std::string ("LD_PRELOAD=") + QIREL_TEST_PRELOAD);
#if defined (__SANITIZE_ADDRESS__)
    // The library comes before the sanitizer's runtime, which would otherwise refuse to start.
    const auto* sanitizerOptions = std::getenv ("ASAN_OPTIONS");
    // Any ASAN_OPTIONS already set are kept, with the new option appended after a colon.
    variables.push_back ("ASAN_OPTIONS=" + (sanitizerOptions != nullptr ? std::string (sanitizerOptions) + ":" : std::string())
                         + "verify_asan_link_order=0");
#endif
    // The variables replace options.environment as a whole; Program then places them after TMPDIR
    // and before the inherited ones.
    options.environment = std::move (variables);
    return options;
}

std::string statusText (int status)
{
    // Gives e.g. "exited with 0" or "ended by signal TERM", so one failure message shows both how
    // the run ended and with what.
    return WIFSIGNALED (status) ? "ended by signal " + signalName (WTERMSIG (status)) : "exited with " + std::to_string (WEXITSTATUS (status));
}
} // namespace

// With the library told to act as a profiler, both commands must exit 0, write their output and
// leave nothing behind.
TEST_F (HostProgram, UnderASamplingProfilerTheRunKeepsItsHandlerAndEndsWell)
{
    // The profiler's SIGPROF handler and its 1 ms timer are set before main, as profilers do.
    struct ProfiledCase { std::vector<std::string> arguments; const char* written; };
    const ProfiledCase cases[] {
        { { "render", "--out", output ("out.wav"), "--save-state", output ("state.bin") }, "out.wav" },
        { { "snapshot", "--out", output ("shot.png") }, "shot.png" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.front());
        // QIREL_PRELOAD_PROFILER is read by the preloaded library.
        Program program (disturbed (options (c.arguments), { "QIREL_PRELOAD_PROFILER=1" }));
        EXPECT_EQ (statusText (program.finish()), "exited with 0") << program.err();
        EXPECT_TRUE (outputs().getChildFile (c.written).existsAsFile());
        expectNothingLeftBehind();
    }
}

// The library renames a just-made private folder away and puts a folder of its own under the name;
// the program must stop with the case's status, report the swap, and neither write into nor remove
// either folder.
TEST_F (HostProgram, AFolderPutInThePlaceOfAPrivateFolderJustMadeIsNeitherWrittenIntoNorRemoved)
{
    // Someone who can write where the folder is made renames it away at once and puts a folder of
    // theirs (0755, holding a file) under its name.
    struct SwapCase { const char* name; std::vector<std::string> arguments; juce::File in; const char* prefix; int status; };
    // The status differs per case: 2 when the staging folder is swapped, 1 when the snapshot's
    // settings folder is.
    const SwapCase cases[] {
        { "the staged output's folder", { "render", "--out", output ("a.wav") }, outputs(), ".qirel-host-", 2 },
        { "the snapshot's settings folder", { "snapshot", "--out", output ("shot.png") }, temporary(), "qirel-host-settings-", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // QIREL_PRELOAD_PREFIX limits the swap to folders whose names begin with the case's
        // prefix.
        Program program (disturbed (options (c.arguments), { "QIREL_PRELOAD_AFTER_MKDIR=swap", std::string ("QIREL_PRELOAD_PREFIX=") + c.prefix }));
        EXPECT_EQ (statusText (program.finish()), "exited with " + std::to_string (c.status));
        EXPECT_THAT (program.err(), HasSubstr ("another folder took the place of the private folder"));

        const auto theirs = c.in.findChildFiles (juce::File::findDirectories, false, juce::String (c.prefix) + "*");
        // Exactly two folders with the prefix must remain: the one the program made, renamed with
        // a "-moved" ending, and the one put in its place.
        ASSERT_EQ (theirs.size(), 2) << "their folder and the one made";
        for (const auto& made : theirs)
        {
            if (made.getFileName().endsWith ("-moved"))
            {
                EXPECT_EQ (made.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the folder made was written into";
                continue;
            }
            // The other folder must still hold exactly its one file, theirs.txt, with its text
            // unchanged.
            const auto inside = made.findChildFiles (juce::File::findFilesAndDirectories, false);
            ASSERT_EQ (inside.size(), 1) << "their folder was written into";
            EXPECT_EQ (inside[0].getFileName(), "theirs.txt");
            EXPECT_EQ (inside[0].loadFileAsString(), "theirs");
        }
        // The test removes both, since the program must remove neither.
        for (const auto& made : theirs)
            made.deleteRecursively();
        // The output, named last in the arguments, was never created.
        EXPECT_FALSE (juce::File (c.arguments.back()).exists());
        expectNothingLeftBehind();
    }
}

// The library sends SIGTERM right after a folder with the case's prefix is made; the run must end
// by that signal with the outputs as they were and no folder left.
TEST_F (HostProgram, ASignalJustAfterAPrivateFolderIsMadeEndsTheRunAndLeavesNothingBehind)
{
    struct EarlyCase { std::vector<std::string> arguments; const char* prefix; };
    // The last two cases both run snapshot, aimed once at its staging folder among the outputs and
    // once at its settings folder in TMPDIR; ".qirel-host-" does not match the settings names,
    // which have no leading dot.
    const EarlyCase cases[] {
        { { "render", "--out", output ("out.wav"), "--save-state", output ("state.bin") }, ".qirel-host-" },
        { { "snapshot", "--out", output ("shot.png") }, ".qirel-host-" },
        { { "snapshot", "--out", output ("shot.png") }, "qirel-host-settings-" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.front() + " and " + c.prefix);
        // out.wav holds known text in every case, though only render writes it.
        ASSERT_TRUE (outputs().getChildFile ("out.wav").replaceWithText ("the user's audio"));
        Program program (disturbed (options (c.arguments), { "QIREL_PRELOAD_AFTER_MKDIR=signal", std::string ("QIREL_PRELOAD_PREFIX=") + c.prefix }));
        EXPECT_EQ (statusText (program.finish()), "ended by signal TERM") << program.err();
        EXPECT_EQ (outputs().getChildFile ("out.wav").loadFileAsString(), "the user's audio");
        EXPECT_FALSE (outputs().getChildFile ("state.bin").exists());
        EXPECT_FALSE (outputs().getChildFile ("shot.png").exists());
        expectNothingLeftBehind();
    }
}
#endif

namespace
{
/** Whether another user can pass through every folder on the way to this one. */
bool othersCanPass (const juce::File& place)
{
    // Walks from the folder up to the root; stat follows links, and a folder that cannot be
    // stat'ed or lacks S_IXOTH ends the walk with false.
    for (auto folder = place;; folder = folder.getParentDirectory())
    {
        struct stat info {};
        if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
        if (folder.isRoot())
            return true;
    }
}

/** A temporary folder in which a folder of this test's can be reached by another user: TMPDIR may
    be private (mode 0700, as /run/user/UID is). */
std::optional<juce::File> placeOthersCanReach()
{
    // JUCE's temporary folder is tried first, then /tmp, then /var/tmp; the place must be a
    // folder, reachable by others up to the root, and writable and searchable by this process.
    for (const auto& place : { juce::File::getSpecialLocation (juce::File::tempDirectory), juce::File ("/tmp"), juce::File ("/var/tmp") })
        if (place.isDirectory() && othersCanPass (place) && ::access (place.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0)
            return place;
    return std::nullopt;
}
} // namespace

/** The program run by root as another user, in a scratch folder that user can reach; skipped
    where that cannot be. */
class HostProgramAsAnotherUser : public HostProgram
{
protected:
    // A user of no group but its own.
    static constexpr uid_t user = 4242;
    // The group has the user's own number; the child drops all supplementary groups, so the user
    // is in this group alone.
    static constexpr gid_t usersGroup = 4242;

    // reachable is initialised before this body runs; folder is then pointed at a randomly named
    // child of that place, and left as it is when none was found, for SetUp to skip.
    HostProgramAsAnotherUser()
    {
        if (reachable)
            folder = reachable->getChildFile ("qirel-host-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    }

    void SetUp() override
    {
        // Only root can change its user, and without a reachable place the other user could not
        // get into the scratch folder; both skip before any folder is made.
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can run the program as another user";
        if (! reachable)
            GTEST_SKIP() << "no temporary folder (TMPDIR, /tmp or /var/tmp) that another user can reach";
        // The folders made here belong to root; the modes below open outputs to everyone and tmp
        // to everyone with the sticky bit.
        HostProgram::SetUp();
        // The user's temporary folder is shared as /tmp is, sticky, so that the program takes it.
        ASSERT_EQ (::chmod (outputs().getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_EQ (::chmod (temporary().getFullPathName().toRawUTF8(), 01777), 0);
    }

    /** Runs the arguments as the user; skips the test where the user cannot be changed. */
    std::tuple<int, std::string, std::string> runAsUser (std::vector<std::string> arguments)
    {
        // The same options as any run, plus the user and group the child switches to before exec;
        // the wait status comes back unchanged so callers can recognise cannotChangeUser.
        auto settings = options (std::move (arguments));
        settings.user = { user, usersGroup };
        Program program (settings);
        const auto status = program.finish();
        return { status, program.out(), program.err() };
    }

private:
    // Looked up per fixture object, before the constructor body reads it.
    std::optional<juce::File> reachable = placeOthersCanReach();
};

// A file of the user's in a group the user is not in, mode 0664, is replaced by the user: the new
// file cannot keep that group, so the group's rights are dropped instead of going to the new
// group, turning 0664 into 0604.
TEST_F (HostProgramAsAnotherUser, AReplacedFileOfAGroupTheUserIsNotInLosesTheGroupsRights)
{
    // Files of the user's own that are in another group.
    constexpr gid_t otherGroup = 4343;
    for (const auto* name : { "out.wav", "state.bin" })
    {
        ASSERT_TRUE (outputs().getChildFile (name).replaceWithText ("old"));
        // Root gives the files to the user and to group 4343, which the user running the program
        // is not in.
        ASSERT_EQ (::chown (output (name).c_str(), user, otherGroup), 0);
        ASSERT_EQ (::chmod (output (name).c_str(), 0664), 0);
    }

    const auto [status, out, err] = runAsUser ({ "render", "--rate", "8000", "--out", output ("out.wav"), "--save-state", output ("state.bin") });
    // 126 means the child could not switch user; the test is then skipped instead of failing.
    if (WIFEXITED (status) && WEXITSTATUS (status) == Program::cannotChangeUser)
        GTEST_SKIP() << "cannot run as another user here";
    ASSERT_TRUE (WIFEXITED (status));
    ASSERT_EQ (WEXITSTATUS (status), 0) << err;

    for (const auto* name : { "out.wav", "state.bin" })
    {
        SCOPED_TRACE (name);
        struct stat info {};
        ASSERT_EQ (::stat (output (name).c_str(), &info), 0);
        EXPECT_EQ (info.st_uid, user);
        EXPECT_NE (info.st_gid, otherGroup);
        // Only owner and other bits survive: 0664 with its group bits cleared is 0604.
        EXPECT_EQ (info.st_mode & 07777, 0604u) << "the new group got the old group's rights";
    }
}

// Two targets the user may not replace, each offered as every output, must be refused with status
// 2 and a message naming the output kind and the reason, with nothing written.
TEST_F (HostProgramAsAnotherUser, AFileTheUserMayNotReplaceIsRefusedBeforeTheRun)
{
    // A folder like /tmp, of a third user, holding someone else's file that anyone may write.
    constexpr uid_t someoneElse = 54321, folderOwner = 54322;
    // sticky is set up like /tmp: mode 01777, owned by a third user, so the user can create files
    // there but not replace another user's file.
    const auto sticky = outputs().getChildFile ("sticky");
    ASSERT_TRUE (sticky.createDirectory());
    ASSERT_EQ (::chmod (sticky.getFullPathName().toRawUTF8(), 01777), 0);
    ASSERT_EQ (::chown (sticky.getFullPathName().toRawUTF8(), folderOwner, folderOwner), 0);

    struct TargetCase { const char* name; const char* file; uid_t owner; mode_t mode; const char* mentions; };
    // The first target is the user's own file with no write bit; the second is writable by all but
    // owned by someone else and lies in the sticky folder.
    const TargetCase targets[] {
        { "the user's own read-only file", "read-only", user, 0444, "it is read-only" },
        { "another user's file in a sticky folder", "sticky/theirs", someoneElse, 0666,
          "it is another user's file in a sticky folder (as /tmp is), where only its owner may replace it" },
    };
    struct OutputCase { std::vector<std::string> command; const char* extension; };
    const OutputCase outputCases[] {
        { { "render", "--rate", "8000", "--out" }, ".wav" },
        { { "render", "--rate", "8000", "--save-state" }, ".state" },
        { { "snapshot", "--out" }, ".png" },
    };

    for (const auto& target : targets)
        for (const auto& o : outputCases)
        {
            // The file name joins the target's base with the output's extension, e.g.
            // "sticky/theirs.png".
            const auto file = output ((std::string (target.file) + o.extension).c_str());
            SCOPED_TRACE (std::string (target.name) + " as " + o.command.front() + " " + o.command.back());
            ASSERT_TRUE (juce::File (file).replaceWithText ("KEEP"));
            // Owner and group are both set to the target's owner number.
            ASSERT_EQ (::chown (file.c_str(), target.owner, target.owner), 0);
            ASSERT_EQ (::chmod (file.c_str(), target.mode), 0);

            auto arguments = o.command;
            arguments.push_back (file);
            const auto [status, out, err] = runAsUser (arguments);
            if (WIFEXITED (status) && WEXITSTATUS (status) == Program::cannotChangeUser)
                GTEST_SKIP() << "cannot run as another user here";
            ASSERT_TRUE (WIFEXITED (status));
            EXPECT_EQ (WEXITSTATUS (status), 2) << err;
            // The kind is "snapshot" for a snapshot, "output" for render --out and "state" for
            // render --save-state, followed by the path and the reason.
            EXPECT_THAT (err, HasSubstr ("qirel-host: cannot write " + std::string (o.command.front() == "snapshot" ? "snapshot" : o.command.back() == "--out" ? "output" : "state")
                                         + " '" + file + "': " + target.mentions));
            EXPECT_EQ (out, "");
            EXPECT_EQ (juce::File (file).loadFileAsString(), "KEEP");
            // No staging entry was made in the sticky folder, beside the file it would have
            // replaced.
            EXPECT_THAT (stagingLeftIn (sticky), ::testing::IsEmpty());
            expectNothingLeftBehind();
        }
}
#endif

// An existing output's mode must survive its replacement; a new one gets 0666 less the umask, e.g.
// 0666 & ~027 = 0640.
TEST_F (HostCommandLine, AReplacedOutputKeepsItsPermissionsAndANewOneFollowsTheUmask)
{
    struct ModeCase { std::optional<mode_t> existing; mode_t umask; mode_t expected; };
    // The existing modes are kept whatever the umask, as 0640 under 077 and 0755 with its execute
    // bits under 022 show.
    const ModeCase cases[] {
        { 0600, 022, 0600 }, { 0640, 077, 0640 }, { 0755, 022, 0755 },
        { std::nullopt, 022, 0644 }, { std::nullopt, 077, 0600 }, { std::nullopt, 027, 0640 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.existing ? "replacing a file of mode " + std::to_string (*c.existing) : std::string ("a new file"))
                      + ", umask " + std::to_string (c.umask) + " (octal digits shown in decimal)");
        for (const auto* name : { "out.wav", "state.bin" })
        {
            // Deleted first, so the new-file cases start with no file and the others with a fresh
            // file of the given mode.
            folder.getChildFile (name).deleteFile();
            if (c.existing)
            {
                ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("old"));
                ASSERT_EQ (::chmod (path (name).c_str(), *c.existing), 0);
            }
        }

        // The umask is a process setting that children inherit; it is put back straight after the
        // run, before any assertion could leave the test early.
        const auto previousUmask = ::umask (c.umask);
        const auto result = run ({ "render", "--rate", "8000", "--out", path ("out.wav"), "--save-state", path ("state.bin") });
        ::umask (previousUmask);
        ASSERT_EQ (result.status, 0) << result.err;

        for (const auto* name : { "out.wav", "state.bin" })
        {
            struct stat info {};
            ASSERT_EQ (::stat (path (name).c_str(), &info), 0);
            // Permission bits are compared together with setuid, setgid and sticky.
            EXPECT_EQ (info.st_mode & 07777, c.expected) << name;
        }
    }
}

// Without root a 0444 output is refused and kept; as root it is replaced; either way its mode
// stays 0444 and no staging folder is left.
TEST_F (HostCommandLine, AReadOnlyOutputIsRefusedUnlessRootReplacesIt)
{
    // As cp does: root may replace a file nobody may write, and the file stays read-only.
    const auto root = ::geteuid() == 0;
    for (const auto& o : outputOptions)
    {
        // Picks an extension each output accepts: .state for --save-state, .png for snapshot, .wav
        // for render --out.
        const auto file = path (o.back() == "--save-state" ? "read-only.state" : o.front() == "snapshot" ? "read-only.png" : "read-only.wav");
        SCOPED_TRACE (o.front() + " " + o.back());
        ASSERT_TRUE (juce::File (file).replaceWithText ("KEEP"));
        ASSERT_EQ (::chmod (file.c_str(), 0444), 0);

        auto arguments = o;
        arguments.push_back (file);
        const auto result = run (arguments);
        if (root)
        {
            EXPECT_EQ (result.status, 0) << result.err;
            // Changed content shows that root's run really replaced the file.
            EXPECT_NE (juce::File (file).loadFileAsString(), "KEEP");
        }
        else
        {
            expectRefused (result, "'" + file + "': it is read-only");
            EXPECT_EQ (juce::File (file).loadFileAsString(), "KEEP");
        }
        struct stat info {};
        ASSERT_EQ (::stat (file.c_str(), &info), 0);
        // Checked in both branches, so root's replacement must still carry 0444.
        EXPECT_EQ (info.st_mode & 07777, 0444u);
        EXPECT_TRUE (folder.findChildFiles (juce::File::findDirectories, false, ".qirel-host-*").isEmpty());
    }
}

// Replaced outputs keep their group and mode 0640, and as root also their owner, since only root
// can give a file to another user.
TEST_F (HostCommandLine, AReplacedOutputKeepsItsGroupAndForRootItsOwner)
{
    struct OwnerCase { std::string name; uid_t owner; gid_t group; };
    std::vector<OwnerCase> cases;
    if (::geteuid() == 0)
    {
        // Root may chown to user and group numbers that have no entry, so any two do.
        cases.push_back ({ "another user's file in another group", 12345, 23456 });
    }
    else
    {
        // Without root, only a group the user is in, other than the one a new file gets.
        std::vector<gid_t> groups (size_t (std::max (::getgroups (0, nullptr), 0)));
        // getgroups with 0 returns the count, the second call fills the list; both are clamped at
        // zero, so an error yields an empty list.
        groups.resize (size_t (std::max (::getgroups (int (groups.size()), groups.data()), 0)));
        // The first group the user is in that is not the effective group, the one a new file
        // normally gets.
        if (const auto other = std::find_if (groups.begin(), groups.end(), [] (gid_t g) { return g != ::getegid(); }); other != groups.end())
            cases.push_back ({ "a file in another group of the user's", ::geteuid(), *other });
    }
    if (cases.empty())
        GTEST_SKIP() << "the user is in no group but its own";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto* name : { "out.wav", "state.bin" })
        {
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("old"));
            ASSERT_EQ (::chown (path (name).c_str(), c.owner, c.group), 0);
            ASSERT_EQ (::chmod (path (name).c_str(), 0640), 0);
        }

        const auto result = run ({ "render", "--rate", "8000", "--out", path ("out.wav"), "--save-state", path ("state.bin") });
        ASSERT_EQ (result.status, 0) << result.err;

        for (const auto* name : { "out.wav", "state.bin" })
        {
            struct stat info {};
            ASSERT_EQ (::stat (path (name).c_str(), &info), 0);
            EXPECT_EQ (info.st_uid, c.owner) << name;
            EXPECT_EQ (info.st_gid, c.group) << name;
            EXPECT_EQ (info.st_mode & 07777, 0640u) << name;
        }
    }
}

// Compares this test process's handler for every signal before and after a run, so a run that sets
// handlers must put every one back.
TEST_F (HostCommandLine, ARunLeavesHowEverySignalIsHandledAsItWas)
{
    const auto handling = []
    {
        // Handlers only: the C library adds flags of its own when an action is set again.
        std::vector<std::uintptr_t> all;
        for (int signal = 1; signal < NSIG; ++signal)
        {
            // Zeroed first, so a number sigaction refuses stays zero in both snapshots and
            // compares equal.
            struct sigaction action {};
            ::sigaction (signal, nullptr, &action);
            // The handler as an integer, so SIG_DFL, SIG_IGN and function handlers compare alike.
            all.push_back (reinterpret_cast<std::uintptr_t> (action.sa_handler));
        }
        return all;
    };
    const auto before = handling();
    ASSERT_EQ (run ({ "render", "--rate", "8000", "--out", path ("out.wav") }).status, 0);
    EXPECT_EQ (handling(), before);
}
