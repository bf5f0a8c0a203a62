#pragma once

#include <csignal>
#include <span>
#include <stdexcept>
#include <vector>

namespace qirel::cli
{
/** While it lives, each of the given signals whose action is still the default when it starts
    takes the given action instead. A signal that is ignored (nohup, a background job) or has a
    handler of someone else's (a profiler's SIGPROF, a library's SIGALRM) is left alone. */
class DefaultActionsReplaced
{
public:
    DefaultActionsReplaced (std::span<const int> signals, void (*action) (int));
    ~DefaultActionsReplaced();

    DefaultActionsReplaced (const DefaultActionsReplaced&) = delete;
    DefaultActionsReplaced& operator= (const DefaultActionsReplaced&) = delete;

private:
    std::vector<int> replaced;
};

/** The standard signals whose default action ends a program, and that a run may be asked to stop
    by (SIGKILL and SIGSTOP cannot be caught; SIGXFSZ belongs to FileSizeSignalIgnored; the crash
    signals SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP and SIGSYS are left to crash). */
inline constexpr int stoppingSignals[] {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

/** Thrown where a long step stops because a StopOnSignals scope recorded a signal: it unwinds the
    run, whose destructors remove what it made, and the program then ends by that signal. */
struct Interrupted : std::runtime_error
{
    explicit Interrupted (int signal);
};

/** While it lives, each of the given signals (where its action is the default) only records that
    it came; the long loops ask for it and unwind. Nothing is done inside the handler, so whatever
    the run is doing when the signal comes (moving files into place, removing a folder) finishes
    whole. A recorded signal stays recorded after the scope, for endByRecordedSignal. */
class StopOnSignals
{
public:
    explicit StopOnSignals (std::span<const int> signals = stoppingSignals);

    bool stopRequested() const noexcept;

    /** Throws Interrupted if a signal has been recorded. */
    void throwIfStopRequested() const;

private:
    DefaultActionsReplaced actions;
};

/** While it lives, SIGXFSZ (if its action is the default) is ignored, so that a write past the
    file-size limit fails as a write that can be checked (EFBIG) instead of ending the process. */
class FileSizeSignalIgnored
{
public:
    FileSizeSignalIgnored();

private:
    DefaultActionsReplaced actions;
};

/** The signal a StopOnSignals scope recorded, or 0. */
int recordedSignal() noexcept;

/** Forgets the recorded signal, once it has been answered otherwise than by ending the program. */
void forgetRecordedSignal() noexcept;

/** If a signal was recorded, ends the process by it, as it would have ended it at once, so that
    the exit status still names it; returns only when none was. */
void endByRecordedSignal() noexcept;
} // namespace qirel::cli
