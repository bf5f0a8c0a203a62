#pragma once

#include <functional>
#include <string>

namespace AAX
{
/** Where trace lines go: the host's trace service while the host has set one, else nowhere. */
using TraceSink = std::function<void (const std::string& line)>;

/** Installs a sink for the current scope and restores the previous one on exit. */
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
