#include "host/SignalCleanup.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qirel::host
{
namespace
{
//==============================================================================
// Everything the handler reads lives in fixed storage, filled before any signal can need it.

enum SlotState : int { freeSlot, filling, armed };

struct Slot
{
    std::atomic<int> state { freeSlot };
    pid_t owner = 0;    // a forked child must not remove its parent's folders
    char path[PATH_MAX] {};
};

std::array<Slot, 32> slots;

enum Phase : int { running, moving, ending };
std::atomic<int> phase { running };
std::atomic<int> deferredSignal { 0 };

constexpr int terminatingSignals[] { SIGINT, SIGTERM, SIGHUP };
constexpr int crashSignals[] { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };

std::array<struct sigaction, NSIG> previousActions {};
std::array<bool, NSIG> handled {};
std::atomic<bool> scopeActive { false };

// A stack overflow leaves no stack for the handler, so it runs on one of its own.
alignas (16) std::array<char, 256 * 1024> signalStack;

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

void removeRegisteredFolders() noexcept
{
    const auto self = ::getpid();
    auto isOurs = [self] (const Slot& slot) { return slot.state.load (std::memory_order_acquire) == armed && slot.owner == self; };
    if (std::none_of (slots.begin(), slots.end(), isOurs))
        return;

    waitForChildProcesses();
    // This process's other threads keep running meanwhile: what they add is removed on another try.
    constexpr int tries = 20;
    for (auto& slot : slots)
        if (isOurs (slot))
            for (int attempt = 1; ! removeTreeSafely (slot.path) && attempt < tries; ++attempt)
                ::nanosleep (&removalPause, nullptr);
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
    sigemptyset (&action.sa_mask);
    for (const auto terminating : terminatingSignals)
        sigaddset (&action.sa_mask, terminating);

    auto& previous = previousActions[size_t (signal)];
    ::sigaction (signal, nullptr, &previous);
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (unlessIgnored && previous.sa_handler == SIG_IGN)
        return;
    handled[size_t (signal)] = ::sigaction (signal, &action, nullptr) == 0;
}
} // namespace

//==============================================================================
bool removeTreeSafely (const char* path) noexcept
{
    return removeEntry (AT_FDCWD, path, 0);
}

RemovedOnSignal::RemovedOnSignal (const std::string& folder) : slot (-1)
{
    if (folder.size() >= PATH_MAX)
        throw std::runtime_error ("the path '" + folder + "' is too long to be removed on a signal");
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto expected = int (freeSlot);
        if (! slots[i].state.compare_exchange_strong (expected, filling))
            continue;
        slots[i].owner = ::getpid();
        std::memcpy (slots[i].path, folder.c_str(), folder.size() + 1);
        slots[i].state.store (armed, std::memory_order_release);
        slot = int (i);
        return;
    }
    throw std::runtime_error ("too many folders to remove on a signal");
}

RemovedOnSignal::~RemovedOnSignal()
{
    slots[size_t (slot)].state.store (freeSlot, std::memory_order_release);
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

SignalsWaitForMoves::~SignalsWaitForMoves()
{
    phase.store (running);
    if (const auto signal = deferredSignal.exchange (0); signal != 0 && handled[size_t (signal)])
    {
        phase.store (ending);
        endBySignal (signal);
    }
}
} // namespace qirel::host
