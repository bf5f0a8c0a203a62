/*
 * Signals that would end the process are turned into a recorded number, which long loops poll and
 * turn into Interrupted; afterwards endByRecordedSignal ends the process by that same signal. Each
 * scope swaps in its action only where the default was set, and puts the default back when it
 * ends.
 */
#include "cli/Signals.h"

#include <cstdlib>
#include <string>

#include <pthread.h>

namespace qirel::cli
{
namespace
{
// Shared by every scope. The handler does nothing but store here, and a later signal overwrites an
// earlier one.
volatile std::sig_atomic_t received = 0;

void record (int signal)
{
    received = signal;
}

void setAction (int signal, void (*action) (int))
{
    struct sigaction wanted {};
    wanted.sa_handler = action;
    // A slow system call goes on; the loops see the flag soon enough.
    wanted.sa_flags = SA_RESTART;
    ::sigaction (signal, &wanted, nullptr);
}
} // namespace

DefaultActionsReplaced::DefaultActionsReplaced (std::span<const int> signals, void (*action) (int))
{
    for (const auto signal : signals)
    {
        struct sigaction current {};
        // Only defaults are replaced, so resetting to SIG_DFL at the end restores exactly what was
        // there.
        if (::sigaction (signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        {
            setAction (signal, action);
            replaced.push_back (signal);
        }
    }
}

DefaultActionsReplaced::~DefaultActionsReplaced()
{
    for (const auto signal : replaced)
        setAction (signal, SIG_DFL);
}

Interrupted::Interrupted (int signal) : std::runtime_error ("stopped by signal " + std::to_string (signal)) {}

StopOnSignals::StopOnSignals (std::span<const int> signals) : actions (signals, record) {}

bool StopOnSignals::stopRequested() const noexcept
{
    return received != 0;
}

void StopOnSignals::throwIfStopRequested() const
{
    if (const int signal = received; signal != 0)
        throw Interrupted (signal);
}

namespace
{
constexpr int fileSizeSignal[] { SIGXFSZ };
}

FileSizeSignalIgnored::FileSizeSignalIgnored() : actions (fileSizeSignal, SIG_IGN) {}

int recordedSignal() noexcept
{
    return received;
}

void forgetRecordedSignal() noexcept
{
    received = 0;
}

void endByRecordedSignal() noexcept
{
    const int signal = received;
    if (signal == 0)
        return;
    // Back to the default first, or raise would only record the signal again.
    setAction (signal, SIG_DFL);
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signal);
    ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    ::raise (signal);
    std::_Exit (128 + signal);   // only if something caught it after all
}
} // namespace qirel::cli
