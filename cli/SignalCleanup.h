#pragma once

#include <csignal>
#include <string>

namespace qirel::cli
{
/** A folder this process has just made, which must not outlive its use. It is held by an open
    handle, with a handle to the folder it is in, its name there and its device and inode, so that
    what is removed is always this folder: if someone renames it away and puts something of theirs
    under its name, the folder is emptied where it now is and their tree is left alone.
    The destructor removes it with everything in it, and so, while a CleanupOnSignals scope is
    active, does a signal that ends the process or a crash; what the signal handler needs is kept
    in fixed storage, filled here, so that it needs no allocation. */
class OwnFolder
{
public:
    /** Takes hold of the folder at the path, which this process has just made. When it cannot
        (no handle, or more such folders at once than the fixed storage has room for), removes
        the folder if it is still empty and throws std::system_error. */
    explicit OwnFolder (const std::string& path);
    ~OwnFolder();

    OwnFolder (const OwnFolder&) = delete;
    OwnFolder& operator= (const OwnFolder&) = delete;

    /** A handle to the folder, open for reading, valid while this lives. */
    int handle() const noexcept;

    /** From now on the folder stays with what is in it, for good: neither a signal, nor a crash,
        nor the destructor removes it. */
    void keep() noexcept;

private:
    int slot;
};

/** While it lives: every standard signal whose default action ends the process (SIGINT, SIGTERM,
    SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 and the like), unless ignored when it starts,
    removes every OwnFolder and then ends the process as that signal ends it; SIGSEGV, SIGBUS,
    SIGABRT, SIGFPE, SIGILL, SIGTRAP and SIGSYS remove them too and then go to the handler that was
    there before (a sanitizer's, or the default), so that a crash is still reported as a crash.
    SIGXFSZ is ignored meanwhile, so that a write past the file-size limit fails as a write that
    can be checked (EFBIG) instead of ending the process. One at a time. */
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

/** While it lives, files are being moved into place: a signal that ends the process waits until
    they have all arrived or all gone back, and nothing is removed by a crash, so that no user's
    file is caught half way. */
class SignalsWaitForMoves
{
public:
    SignalsWaitForMoves();
    ~SignalsWaitForMoves();

    /** Whether a signal has come that will end the process as this ends. */
    bool signalWaiting() const noexcept;

    SignalsWaitForMoves (const SignalsWaitForMoves&) = delete;
    SignalsWaitForMoves& operator= (const SignalsWaitForMoves&) = delete;
};
} // namespace qirel::cli
