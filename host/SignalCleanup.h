#pragma once

#include <csignal>
#include <string>

namespace qirel::host
{
/** A folder of this process's own that must not outlive it: while a CleanupOnSignals scope is
    active, a signal that ends the process (or a crash) removes the folder with everything in it.
    The path is copied into fixed storage here, so the signal handler needs no allocation. */
class RemovedOnSignal
{
public:
    /** Throws when more such folders are held at once than the fixed storage has room for. */
    explicit RemovedOnSignal (const std::string& folder);
    ~RemovedOnSignal();

    RemovedOnSignal (const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator= (const RemovedOnSignal&) = delete;

private:
    int slot;
};

/** While it lives: SIGINT, SIGTERM and SIGHUP (unless ignored when it starts) remove every
    RemovedOnSignal folder and then end the process as that signal ends it; SIGSEGV, SIGBUS,
    SIGABRT, SIGFPE and SIGILL remove them too and then go to the handler that was there before
    (a sanitizer's, or the default), so that a crash is still reported as a crash. One at a time. */
class CleanupOnSignals
{
public:
    CleanupOnSignals();
    ~CleanupOnSignals();

    CleanupOnSignals (const CleanupOnSignals&) = delete;
    CleanupOnSignals& operator= (const CleanupOnSignals&) = delete;

private:
    bool ownsSignalStack = false;
};

/** While it lives, files are being moved into place: a terminating signal waits until they have
    all arrived or all gone back, and nothing is removed by a crash, so that no user's file is
    caught half way. */
class SignalsWaitForMoves
{
public:
    SignalsWaitForMoves();
    ~SignalsWaitForMoves();

    SignalsWaitForMoves (const SignalsWaitForMoves&) = delete;
    SignalsWaitForMoves& operator= (const SignalsWaitForMoves&) = delete;
};

/** Removes a folder and everything in it without following links, using only calls that are
    safe in a signal handler; false when something could not be removed. */
bool removeTreeSafely (const char* path) noexcept;
} // namespace qirel::host
