#pragma once

#include <functional>
#include <string>

namespace AAX
{
/** Where trace lines go: the host's trace service while the host has set one, else nowhere. */
using TraceSink = std::function<void (const std::string& line)>;

/** Installs a sink for the current scope on the calling thread and restores that thread's
    previous one on exit. Traces on other threads do not reach it. */
class ScopedTraceSink
{
public:
    explicit ScopedTraceSink (TraceSink sink);
    ~ScopedTraceSink();

    ScopedTraceSink (const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator= (const ScopedTraceSink&) = delete;

private:
    TraceSink previous;
};

void Trace (const std::string& line);
} // namespace AAX
