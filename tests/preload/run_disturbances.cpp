// Loaded into qirel-host (LD_PRELOAD) by the program tests, to disturb a run as the world can:
//   QIREL_PRELOAD_PROFILER=1         a sampling profiler: a SIGPROF handler and a 1 ms ITIMER_PROF
//                                    timer, set up before main as profilers do;
//   QIREL_PRELOAD_AFTER_MKDIR=swap   right after a folder whose name starts with
//                                    QIREL_PRELOAD_PREFIX is made (mkdirat or mkdtemp), someone
//                                    renames it to NAME-moved and puts a folder of theirs (0755,
//                                    holding theirs.txt) under its name;
//   QIREL_PRELOAD_AFTER_MKDIR=signal right after such a folder is made, SIGTERM arrives.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t samples = 0;

void takeSample (int, siginfo_t*, void*)
{
    samples = samples + 1;
}

__attribute__ ((constructor)) void startProfiler()
{
    if (const auto* wanted = std::getenv ("QIREL_PRELOAD_PROFILER"); wanted == nullptr || std::strcmp (wanted, "1") != 0)
        return;
    struct sigaction action {};
    action.sa_sigaction = takeSample;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction (SIGPROF, &action, nullptr);
    const itimerval everyMillisecond { { 0, 1000 }, { 0, 1000 } };
    ::setitimer (ITIMER_PROF, &everyMillisecond, nullptr);
}

template <typename Function>
Function* next (const char* name)
{
    return reinterpret_cast<Function*> (::dlsym (RTLD_NEXT, name));
}

int realMkdirat (int at, const char* path, mode_t mode)
{
    static auto* real = next<int (int, const char*, mode_t)> ("mkdirat");
    return real (at, path, mode);
}

bool isWatched (const char* path)
{
    const auto* prefix = std::getenv ("QIREL_PRELOAD_PREFIX");
    const auto* slash = std::strrchr (path, '/');
    const auto* name = slash != nullptr ? slash + 1 : path;
    return prefix != nullptr && *prefix != 0 && std::strncmp (name, prefix, std::strlen (prefix)) == 0;
}

/** What happens to the folder at the path (relative to the folder handle) once it is made. */
void disturb (int at, const char* path)
{
    const auto* what = std::getenv ("QIREL_PRELOAD_AFTER_MKDIR");
    if (what == nullptr || ! isWatched (path))
        return;
    const auto savedErrno = errno;
    if (std::strcmp (what, "signal") == 0)
        ::raise (SIGTERM);
    if (std::strcmp (what, "swap") == 0)
    {
        const auto moved = std::string (path) + "-moved";
        ::renameat (at, path, at, moved.c_str());
        realMkdirat (at, path, 0755);
        ::fchmodat (at, path, 0755, 0);
        const auto theirs = std::string (path) + "/theirs.txt";
        const auto file = ::openat (at, theirs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0)
        {
            [[maybe_unused]] const auto written = ::write (file, "theirs", 6);
            ::close (file);
        }
    }
    errno = savedErrno;
}

} // namespace

extern "C" int mkdirat (int at, const char* path, mode_t mode)
{
    const auto made = realMkdirat (at, path, mode);
    if (made == 0)
        disturb (at, path);
    return made;
}

extern "C" char* mkdtemp (char* pattern)
{
    static auto* real = next<char* (char*)> ("mkdtemp");
    auto* made = real (pattern);
    if (made != nullptr)
        disturb (AT_FDCWD, made);
    return made;
}
