// Signals during a run, in this process and in children of it: a signal is only recorded, handlers
// and ignored signals found are kept, a crash stays a crash, a recorded signal ends the program
// as itself, a private folder is made new and private and removed whole, and a death test's child
// leaves no settings home behind.

#include "ScratchFolder.h"
#include "cli/PrivateFolder.h"
#include "cli/PrivateSettingsHome.h"
#include "cli/Signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using qirel::cli::StopOnSignals;

/** The wait status of a child process that runs the code and exits 0 (no core file, whatever
    kills it). Only the child runs the code, so whatever it leaves in this process's state dies
    with it. */
int statusOfChild (const std::function<void()>& code)
{
    const auto child = ::fork();
    if (child == 0)
    {
        // Soft and hard core limits of 0 mean a crash writes no core file.
        const rlimit noCore {};
        ::setrlimit (RLIMIT_CORE, &noCore);
        ::alarm (60);   // against a hang only
        code();
        // _Exit runs no atexit handlers or static destructors, so a child that gets past the code
        // ends at once with 0 and tears down none of the test state it copied.
        std::_Exit (0);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    // Returns the raw wait status, which describe turns into text.
    return status;
}

std::string killedBy (int signal)
{
    // sigabbrev_np gives the name without its SIG prefix, such as TERM, and null for a number it
    // does not know, which is then printed as a number.
    return std::string ("killed by SIG") + (::sigabbrev_np (signal) != nullptr ? ::sigabbrev_np (signal) : std::to_string (signal).c_str());
}

std::string describe (int status)
{
    // Turns a wait status into text so a failure shows how the child ended, for example "killed by
    // SIGTERM" or "exited with 3".
    return WIFSIGNALED (status) ? killedBy (WTERMSIG (status)) : "exited with " + std::to_string (WEXITSTATUS (status));
}

struct sigaction actionOf (int signal)
{
    // With a null new action, sigaction only reads the current one.
    struct sigaction action {};
    ::sigaction (signal, nullptr, &action);
    return action;
}

// Counters bumped by the handlers below; volatile std::sig_atomic_t is a type a signal handler may
// write.
volatile std::sig_atomic_t profilerSamples = 0, ownSignals = 0;
void profilerHandler (int, siginfo_t*, void*) { profilerSamples = profilerSamples + 1; }
void ownHandler (int) { ownSignals = ownSignals + 1; }

/** Sets the signal's action while it lives, and then puts back the one before. */
class ActionWhileAlive
{
public:
    // The previous action is saved by the same call that installs the new one, and the destructor
    // installs it again.
    ActionWhileAlive (int signalIn, const struct sigaction& action) : signal (signalIn) { ::sigaction (signal, &action, &previous); }
    ~ActionWhileAlive() { ::sigaction (signal, &previous, nullptr); }

private:
    int signal;
    struct sigaction previous {};
};

// Every other field is zeroed, leaving an empty mask and no flags.
struct sigaction handledBy (void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    return action;
}
} // namespace

TEST (Signals, HandlersAndIgnoredSignalsFoundAtTheStartAreKept)
{
    // A sampling profiler's SIGPROF, a library's SIGUSR1, and a SIGHUP ignored by nohup.
    struct sigaction profiler {};
    // SA_SIGINFO makes the three-argument sa_sigaction the handler called, which is why that field
    // is compared below.
    profiler.sa_sigaction = profilerHandler;
    profiler.sa_flags = SA_SIGINFO | SA_RESTART;
    // Before StopOnSignals starts, SIGPROF and SIGUSR1 have handlers, SIGHUP is ignored, and
    // SIGTERM is at its default.
    const ActionWhileAlive profiling (SIGPROF, profiler), library (SIGUSR1, handledBy (ownHandler)),
        nohup (SIGHUP, handledBy (SIG_IGN)), plain (SIGTERM, handledBy (SIG_DFL));
    profilerSamples = 0;
    ownSignals = 0;
    {
        const StopOnSignals signals;
        // While StopOnSignals lives, the handlers and the ignored signal found are still in place,
        // and SIGTERM, which was at its default, has been taken over.
        EXPECT_EQ (actionOf (SIGPROF).sa_sigaction, profilerHandler);
        EXPECT_EQ (actionOf (SIGUSR1).sa_handler, ownHandler);
        EXPECT_EQ (actionOf (SIGHUP).sa_handler, SIG_IGN);
        EXPECT_NE (actionOf (SIGTERM).sa_handler, SIG_DFL) << "a signal left to its default is not stopped for";

        // Each raise behaves as before: each handler counts once, SIGHUP does nothing, and none of
        // the three asks the run to stop.
        std::raise (SIGPROF);
        std::raise (SIGUSR1);
        std::raise (SIGHUP);
        EXPECT_EQ (profilerSamples, 1);
        EXPECT_EQ (ownSignals, 1);
        EXPECT_FALSE (signals.stopRequested()) << "someone else's signal stopped the run";
    }
    // Leaving the scope puts SIGTERM back to its default and leaves the others as they were.
    EXPECT_EQ (actionOf (SIGPROF).sa_sigaction, profilerHandler);
    EXPECT_EQ (actionOf (SIGUSR1).sa_handler, ownHandler);
    EXPECT_EQ (actionOf (SIGHUP).sa_handler, SIG_IGN);
    EXPECT_EQ (actionOf (SIGTERM).sa_handler, SIG_DFL);
}

TEST (Signals, ASignalIsOnlyRecordedAndTheRunUnwindsThenEndsAsThatSignal)
{
    // SIGTERM starts at its default whatever the test runner set, so StopOnSignals takes it over.
    const ActionWhileAlive plain (SIGTERM, handledBy (SIG_DFL));
    {
        const StopOnSignals signals;
        EXPECT_FALSE (signals.stopRequested());
        EXPECT_NO_THROW (signals.throwIfStopRequested());
        // The handler only records SIGTERM, so raise returns and the process lives on; the stop
        // shows as the flag and then as a thrown Interrupted.
        std::raise (SIGTERM);
        EXPECT_TRUE (signals.stopRequested());
        EXPECT_THROW (signals.throwIfStopRequested(), qirel::cli::Interrupted);
    }
    // The recorded signal outlives the scope and its handler, so it can still end the program
    // after everything has unwound.
    EXPECT_EQ (qirel::cli::recordedSignal(), SIGTERM) << "the signal was forgotten as the scope ended";
    EXPECT_EQ (actionOf (SIGTERM).sa_handler, SIG_DFL);
    // With the record cleared, endByRecordedSignal has no signal to end by and returns.
    qirel::cli::forgetRecordedSignal();
    qirel::cli::endByRecordedSignal();   // none recorded: returns

    // In each child the signal is first set to its default, because a handled or ignored signal
    // would be kept and never recorded; ending by it must then kill the child with that same
    // signal.
    for (const auto signal : { SIGINT, SIGTERM, SIGHUP, SIGUSR1 })
    {
        SCOPED_TRACE (killedBy (signal));
        const auto status = statusOfChild ([signal]
                                           {
                                               ::signal (signal, SIG_DFL);
                                               {
                                                   const StopOnSignals signals;
                                                   // As shown above, the raise is only recorded, so the
                                                   // child goes on to endByRecordedSignal.
                                                   std::raise (signal);
                                               }
                                               qirel::cli::endByRecordedSignal();
                                           });
        EXPECT_EQ (describe (status), killedBy (signal));
    }
}

TEST (Signals, ACrashInsideTheScopeIsReportedAsACrash)
{
    // Each case names the signal its crash raises, and the child must die by exactly that signal
    // rather than exit.
    struct CrashCase { const char* name; int signal; void (*crash)(); };
    const CrashCase cases[] {
#if defined (__x86_64__) || defined (__i386__)
        // A breakpoint: the instruction does not fault again if a handler returns.
        { "a breakpoint", SIGTRAP, [] { asm volatile ("int3"); } },
#endif
        { "a bad address", SIGSEGV, []
          {
              // Both the pointer and what it points to are volatile, so the store through null is
              // not optimised away.
              volatile int* volatile nowhere = nullptr;
              *nowhere = 1;
          } },
        { "an abort", SIGABRT, [] { std::abort(); } },
    };
    const juce::File scratch (juce::File::createTempFile ("qirel-crash"));
    ASSERT_TRUE (scratch.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto status = statusOfChild ([&]
                                           {
                                               // The crash signals start at their defaults, so the
                                               // result reflects what StopOnSignals does with them
                                               // and not the runner's own handlers.
                                               for (const auto signal : { SIGTRAP, SIGSEGV, SIGABRT })
                                                   ::signal (signal, SIG_DFL);
                                               const StopOnSignals signals;
                                               // A private folder exists in the scratch folder when
                                               // the crash happens.
                                               const qirel::cli::PrivateFolder folder (scratch.getFullPathName().toStdString(), "crash");
                                               c.crash();
                                           });
#if defined (__SANITIZE_ADDRESS__)
        if (c.signal == SIGSEGV)   // AddressSanitizer reports it and exits
            continue;
#endif
        // Whatever StopOnSignals and PrivateFolder do on the way, the status must still show the
        // crash's own signal.
        EXPECT_EQ (describe (status), killedBy (c.signal));
    }
    // This also removes any folder a crashed child left in the scratch folder.
    scratch.deleteRecursively();
}

TEST (Signals, AWritePastTheFileSizeLimitFailsAsAWriteAndLeavesNoTemporaryFile)
{
    // As the window's settings file is saved while show runs under "ulimit -f 0".
    const juce::File scratch (juce::File::createTempFile ("qirel-file-size"));
    ASSERT_TRUE (scratch.createDirectory());
    const auto settingsFile = scratch.getChildFile ("size.settings");

    // Runs once with FileSizeSignalIgnored alive and once without, each in a child of its own.
    for (const bool ignored : { true, false })
    {
        SCOPED_TRACE (ignored ? "while FileSizeSignalIgnored lives" : "without it");
        const auto status = statusOfChild ([&]
                                           {
                                               ::signal (SIGXFSZ, SIG_DFL);
                                               // With a file size limit of 0, the first byte
                                               // written goes past it.
                                               const rlimit nothing {};
                                               ::setrlimit (RLIMIT_FSIZE, &nothing);
                                               // The optional lets the same code run with or
                                               // without the guard alive.
                                               std::optional<qirel::cli::FileSizeSignalIgnored> fileSizeLimit;
                                               if (ignored)
                                                   fileSizeLimit.emplace();
                                               juce::PropertiesFile::Options options;
                                               options.millisecondsBeforeSaving = -1;   // no timer in this child
                                               juce::PropertiesFile settings (settingsFile, options);
                                               settings.setValue ("editorWidth", 1200);
                                               // Exit code 3 would mean the save reported success;
                                               // 0 means it failed, as a write past the limit must.
                                               std::_Exit (settings.saveIfNeeded() ? 3 : 0);
                                           });
        // With the guard the write fails and the child exits 0; without it, SIGXFSZ kills the
        // child.
        EXPECT_EQ (describe (status), ignored ? std::string ("exited with 0") : killedBy (SIGXFSZ));
        if (ignored)
        {
            // The failed save leaves no file behind, whether the settings file or a temporary one.
            EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "a temporary file stayed";
        }
        // The folder is made anew so each case starts empty.
        scratch.deleteRecursively();
        ASSERT_TRUE (scratch.createDirectory());
    }
    scratch.deleteRecursively();
}

//==============================================================================
class PrivateFolders : public ScratchFolderTest
{
protected:
    // Each test gets its own scratch folder, reached as folder, under this prefix.
    PrivateFolders() : ScratchFolderTest ("qirel-private-folder-test") {}
};

TEST_F (PrivateFolders, AreMadeNewAndPrivateUnderNamesOfTheirOwnAndGoWithAllTheyHold)
{
    {
        // Two folders made with the same prefix in the same place must still get distinct names.
        const qirel::cli::PrivateFolder first (folder.getFullPathName().toStdString(), "made"),
            second (folder.getFullPathName().toStdString(), "made");
        EXPECT_NE (first.path(), second.path());
        for (const auto* made : { &first, &second })
        {
            EXPECT_THAT (made->path(), ::testing::StartsWith (folder.getFullPathName().toStdString() + "/made-"));
            struct stat info {};
            ASSERT_EQ (::stat (made->path().c_str(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            // Only the owner's read, write and search bits are set, with no setuid, setgid or
            // sticky bit.
            EXPECT_EQ (info.st_mode & 07777, 0700u);
            EXPECT_EQ (info.st_uid, ::geteuid());
        }
        // A nested folder, a file inside it and a link back to the scratch folder all have to go
        // when the scope ends.
        ASSERT_TRUE (juce::File (first.path()).getChildFile ("deep/deeper").createDirectory());
        ASSERT_TRUE (juce::File (first.path()).getChildFile ("deep/deeper/f.txt").replaceWithText ("x"));
        ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), (first.path() + "/link").c_str()), 0);
    }
    // Leaving the scope removed both folders with all they held.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    {
        qirel::cli::PrivateFolder kept (folder.getFullPathName().toStdString(), "kept");
        // After keep, the folder stays in place once the object is gone.
        kept.keep();
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findDirectories, false, "kept-*").size(), 1);
}

TEST_F (PrivateFolders, AUmaskThatTakesAwayTheUsersOwnRightsStillGivesAUsableFolder)
{
    // 0277 masks the owner's write bit and every group and other bit, so a plain 0700 request
    // would come out as 0500.
    const auto previous = ::umask (0277);
    // The try lets the umask be put back even if making the folder throws.
    try
    {
        const qirel::cli::PrivateFolder made (folder.getFullPathName().toStdString(), "masked");
        // Writing a file inside shows the folder has the owner's write right despite the mask.
        EXPECT_TRUE (juce::File (made.path()).getChildFile ("f.txt").replaceWithText ("x"));
    }
    catch (const std::exception& failure)
    {
        ADD_FAILURE() << failure.what();
    }
    ::umask (previous);
    // The masked folder was still removed when its scope ended.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (TestProgram, ADeathTestsChildLeavesNoSettingsHomeBehind)
{
    // The child is this program started again; it ends with _Exit and removes nothing. What it
    // makes in the temporary folder before the statement runs lands in this scratch folder too.
    const auto style = GTEST_FLAG_GET (death_test_style);
    // The style is changed for this test only and put back at its end.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto scratch = juce::File::createTempFile ("qirel-death-test");
    ASSERT_TRUE (scratch.createDirectory());
    {
        // TMPDIR points at the scratch folder only while the death test runs.
        const qirel::cli::ScopedEnvironmentVariable temporaryFolder ("TMPDIR", scratch.getFullPathName());
        EXPECT_EXIT (std::_Exit (0), ::testing::ExitedWithCode (0), "");
    }
    // Searches the whole scratch folder, however deep, for a qirel-tests-* folder.
    EXPECT_EQ (scratch.findChildFiles (juce::File::findDirectories, true, "qirel-tests-*").size(), 0) << "the child's settings home stayed";
    scratch.deleteRecursively();
    GTEST_FLAG_SET (death_test_style, style);
}
