#include "cli/SignalCleanup.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qirel::cli
{
namespace
{
//==============================================================================
// Everything the handler reads lives in fixed storage, filled before any signal can need it.

enum SlotState : int { freeSlot, filling, armed, removing, kept };

/** A registered folder as the handler reaches it: by handles and identity, never by path. */
struct Slot
{
    std::atomic<int> state { freeSlot };
    pid_t owner = 0;    // a forked child must not remove its parent's folders
    int parent = -1, folder = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] {};
};

std::array<Slot, 32> slots;

enum Phase : int { running, moving, ending };
std::atomic<int> phase { running };
std::atomic<int> deferredSignal { 0 };

// The standard signals whose default action ends the process (SIGKILL and SIGSTOP cannot be
// caught; SIGXFSZ is ignored instead, see CleanupOnSignals).
constexpr int terminatingSignals[] {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int crashSignals[] { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS };

std::array<struct sigaction, NSIG> previousActions {};
std::array<bool, NSIG> handled {};
std::atomic<bool> scopeActive { false };

// A stack overflow leaves no stack for the handler, so it runs on one of its own.
alignas (16) std::array<char, 256 * 1024> signalStack;

sigset_t terminatingSet() noexcept
{
    sigset_t set;
    sigemptyset (&set);
    for (const auto signal : terminatingSignals)
        sigaddset (&set, signal);
    return set;
}

//==============================================================================
// Removal with system calls only: no allocation, no locks.

struct DirectoryEntry   // the kernel's linux_dirent64
{
    ino64_t inode;
    off64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

constexpr int deepestFolder = 16;

bool removeEntry (int parent, const char* name, int depth) noexcept;

/** Removes what the folder holds; false when something stays. Entries are read again from the
    start after each pass, since removing them while reading may skip some. */
bool emptyFolder (int folder, int depth) noexcept
{
    alignas (DirectoryEntry) char entries[2048];
    for (;;)
    {
        bool removedAny = false, keptAny = false;
        ::lseek (folder, 0, SEEK_SET);
        for (long read; (read = ::syscall (SYS_getdents64, folder, entries, sizeof (entries))) > 0;)
        {
            for (long at = 0; at < read;)
            {
                const auto* entry = reinterpret_cast<const DirectoryEntry*> (entries + at);
                at += entry->length;
                if (std::strcmp (entry->name, ".") == 0 || std::strcmp (entry->name, "..") == 0)
                    continue;
                if (removeEntry (folder, entry->name, depth))
                    removedAny = true;
                else
                    keptAny = true;
            }
        }
        if (! keptAny)
            return true;
        if (! removedAny)
            return false;
    }
}

bool removeEntry (int parent, const char* name, int depth) noexcept
{
    if (::unlinkat (parent, name, 0) == 0 || errno == ENOENT)
        return true;
    if (depth < deepestFolder)
    {
        const auto folder = ::openat (parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0)
        {
            emptyFolder (folder, depth + 1);
            ::close (folder);
        }
    }
    return ::unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

constexpr timespec removalPause { 0, 10'000'000 };

/** Empties the folder through its own handle, wherever it now is, and then removes its name from
    the folder it was made in only while that name still leads to it: a folder put there under
    the same name by someone else is not ours. False when something could not be removed. (If the
    name is swapped between the check and the removal, only an empty folder can go.) */
bool removeFolder (const Slot& slot) noexcept
{
    const auto emptied = emptyFolder (slot.folder, 1);
    struct stat info {};
    if (::fstatat (slot.parent, slot.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return emptied && errno == ENOENT;
    if (info.st_dev != slot.device || info.st_ino != slot.inode)
        return emptied;
    return ::unlinkat (slot.parent, slot.name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

/** Moves an armed slot to the given state, waiting while its folder is being removed elsewhere
    (by a handler on another thread), for at most the given number of pauses; false when the slot
    is not armed (its folder is kept, or the wait ran out). */
bool takeArmed (Slot& slot, SlotState next, int pausesAllowed = INT_MAX) noexcept
{
    for (auto expected = int (armed); ! slot.state.compare_exchange_weak (expected, next); expected = armed)
    {
        if (expected != removing || pausesAllowed-- == 0)
            return false;
        ::nanosleep (&removalPause, nullptr);
    }
    return true;
}

/** Lets child processes end first, for up to two seconds: they write into the folders too (JUCE
    runs gsettings for the desktop's theme, which makes a cache, folders and all, in the private
    home) and would make them again after they were removed. */
void waitForChildProcesses() noexcept
{
    for (int pauses = 0; pauses < 200;)
    {
        const auto child = ::waitpid (-1, nullptr, WNOHANG);
        if (child < 0)
            return;
        if (child == 0)
        {
            ::nanosleep (&removalPause, nullptr);
            ++pauses;
        }
    }
}

bool isOurs (const Slot& slot, pid_t self) noexcept
{
    const auto state = slot.state.load (std::memory_order_acquire);
    return (state == armed || state == removing) && slot.owner == self;
}

void removeRegisteredFolders() noexcept
{
    const auto self = ::getpid();
    if (std::none_of (slots.begin(), slots.end(), [self] (const Slot& slot) { return isOurs (slot, self); }))
        return;

    waitForChildProcesses();
    // This process's other threads keep running meanwhile: what they add is removed on another try.
    // A folder this very thread was removing when the signal came must not be waited for forever.
    constexpr int tries = 20, pausesForAnotherRemoval = 200;
    for (auto& slot : slots)
        if (isOurs (slot, self) && takeArmed (slot, removing, pausesForAnotherRemoval))
        {
            for (int attempt = 1; ! removeFolder (slot) && attempt < tries; ++attempt)
                ::nanosleep (&removalPause, nullptr);
            slot.state.store (armed, std::memory_order_release);
        }
}

//==============================================================================
[[noreturn]] void endBySignal (int signal) noexcept
{
    removeRegisteredFolders();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (signal, &defaultAction, nullptr);
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signal);
    ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    ::raise (signal);
    ::_exit (128 + signal);   // only if the signal was caught again somehow
}

void onTerminatingSignal (int signal) noexcept
{
    auto expected = int (running);
    if (! phase.compare_exchange_strong (expected, ending) && expected == moving)
    {
        deferredSignal.store (signal);   // ended once the files being moved are all in place or all back
        return;
    }
    endBySignal (signal);
}

void onCrashSignal (int signal, siginfo_t* info) noexcept
{
    if (phase.load() != moving)
        removeRegisteredFolders();
    ::sigaction (signal, &previousActions[size_t (signal)], nullptr);
    // A fault happens again when the handler returns; a signal that was sent is sent again.
    if (info == nullptr || info->si_code <= 0)
        ::raise (signal);
}

void onSignal (int signal, siginfo_t* info, void*)
{
    const auto savedErrno = errno;
    for (const auto terminating : terminatingSignals)
        if (signal == terminating)
            onTerminatingSignal (signal);
    for (const auto crash : crashSignals)
        if (signal == crash)
            onCrashSignal (signal, info);
    errno = savedErrno;
}

void install (int signal, bool unlessIgnored)
{
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    action.sa_mask = terminatingSet();

    auto& previous = previousActions[size_t (signal)];
    ::sigaction (signal, nullptr, &previous);
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (unlessIgnored && previous.sa_handler == SIG_IGN)
        return;
    handled[size_t (signal)] = ::sigaction (signal, &action, nullptr) == 0;
}

/** A write past the file-size limit then fails with EFBIG, which the checked writes report, and
    the run ends as any failed write does, removing what it staged. */
void ignoreFileSizeSignal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    handled[SIGXFSZ] = ::sigaction (SIGXFSZ, &ignore, &previousActions[SIGXFSZ]) == 0;
}

//==============================================================================
int freeSlotTakenForFilling()
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (auto expected = int (freeSlot); slots[i].state.compare_exchange_strong (expected, filling))
            return int (i);
    errno = EMFILE;
    return -1;
}

/** Fills the slot with handles to the folder at the path and its identity; false with errno set. */
bool fill (Slot& slot, const std::string& path)
{
    const auto slash = path.rfind ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto parent = slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
    if (name.empty() || name.size() > NAME_MAX)
    {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy (slot.name, name.c_str(), name.size() + 1);
    slot.parent = ::open (parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (slot.parent >= 0)
        slot.folder = ::openat (slot.parent, slot.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (slot.folder < 0 || ::fstat (slot.folder, &info) != 0)
        return false;
    slot.device = info.st_dev;
    slot.inode = info.st_ino;
    slot.owner = ::getpid();
    return true;
}

void closeHandles (Slot& slot) noexcept
{
    for (auto* handle : { &slot.folder, &slot.parent })
    {
        if (*handle >= 0)
            ::close (*handle);
        *handle = -1;
    }
}

/** Holds back, on this thread, the signals whose handler removes the folders, so that none of
    them finds a folder half removed here. */
class TerminatingSignalsHeldBack
{
public:
    TerminatingSignalsHeldBack() noexcept
    {
        const auto set = terminatingSet();
        ::pthread_sigmask (SIG_BLOCK, &set, &previous);
    }
    ~TerminatingSignalsHeldBack() { ::pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    TerminatingSignalsHeldBack (const TerminatingSignalsHeldBack&) = delete;
    TerminatingSignalsHeldBack& operator= (const TerminatingSignalsHeldBack&) = delete;

private:
    sigset_t previous;
};
} // namespace

OwnFolder::OwnFolder (const std::string& path) : slot (freeSlotTakenForFilling())
{
    if (slot >= 0 && fill (slots[size_t (slot)], path))
    {
        slots[size_t (slot)].state.store (armed, std::memory_order_release);
        return;
    }
    const auto error = errno;
    if (slot >= 0)
    {
        closeHandles (slots[size_t (slot)]);
        slots[size_t (slot)].state.store (freeSlot, std::memory_order_release);
    }
    // Only an empty folder can be removed by name: the one just made, at worst someone's empty one.
    ::rmdir (path.c_str());
    throw std::system_error (error, std::generic_category(), "cannot take hold of the folder '" + path + "'");
}

OwnFolder::~OwnFolder()
{
    auto& own = slots[size_t (slot)];
    const TerminatingSignalsHeldBack heldBack;
    if (takeArmed (own, removing))
        removeFolder (own);
    closeHandles (own);
    own.state.store (freeSlot, std::memory_order_release);
}

int OwnFolder::handle() const noexcept
{
    return slots[size_t (slot)].folder;
}

void OwnFolder::keep() noexcept
{
    takeArmed (slots[size_t (slot)], kept);
}

CleanupOnSignals::CleanupOnSignals()
{
    if (scopeActive.exchange (true))
        throw std::logic_error ("signal cleanup is already active");

    stack_t current {};
    if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0)
    {
        stack_t own {};
        own.ss_sp = signalStack.data();
        own.ss_size = signalStack.size();
        ownsSignalStack = ::sigaltstack (&own, nullptr) == 0;
    }
    handled.fill (false);
    for (const auto signal : terminatingSignals)
        install (signal, true);
    for (const auto signal : crashSignals)
        install (signal, false);
    ignoreFileSizeSignal();
}

CleanupOnSignals::~CleanupOnSignals()
{
    for (size_t signal = 0; signal < handled.size(); ++signal)
        if (handled[signal])
            ::sigaction (int (signal), &previousActions[signal], nullptr);
    if (ownsSignalStack)
    {
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack (&off, nullptr);
    }
    scopeActive = false;
}

SignalsWaitForMoves::SignalsWaitForMoves()
{
    auto expected = int (running);
    while (! phase.compare_exchange_weak (expected, moving))
    {
        if (expected == moving)
            throw std::logic_error ("files are already being moved into place");
        // Another thread's handler is ending the process: the moves must not start.
        if (expected == ending)
            for (;;)
                ::pause();
        expected = running;
    }
}

bool SignalsWaitForMoves::signalWaiting() const noexcept
{
    const auto signal = deferredSignal.load();
    return signal != 0 && handled[size_t (signal)];
}

SignalsWaitForMoves::~SignalsWaitForMoves()
{
    phase.store (running);
    if (const auto signal = deferredSignal.exchange (0); signal != 0 && handled[size_t (signal)])
    {
        phase.store (ending);
        endBySignal (signal);
    }
}
} // namespace qirel::cli
