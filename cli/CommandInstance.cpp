/*
 * Takes the first effect from a plug-in's registration and starts a host instance of it. Both
 * failures are thrown as std::runtime_error, not UsageError, so runCommandLine reports them with
 * exit status 1.
 */
#include "cli/CommandInstance.h"

#include <stdexcept>
#include <string>

namespace qirel::cli
{
const host::EffectRecord& describedEffect (const host::Registration& registration)
{
    if (registration.result != AAX_SUCCESS || registration.description.effects.empty())
        throw std::runtime_error ("the plug-in did not register (result " + std::to_string (registration.result) + ")");
    return registration.description.effects.front();
}

std::unique_ptr<host::HostInstance> startInstance (const host::EffectRecord& effect, double rate, int channels)
{
    host::InstanceConfig config;
    config.sampleRate = rate;
    // Input and output share one stem format: a channel count of 1 is mono and any other count is
    // stereo, so callers pass only 1 or 2.
    config.inputFormat = config.outputFormat = channels == 1 ? AAX_eStemFormat_Mono : AAX_eStemFormat_Stereo;
    auto instance = std::make_unique<host::HostInstance> (effect, config);
    if (const auto result = instance->start(); result != AAX_SUCCESS)
        throw std::runtime_error ("the instance did not start (result " + std::to_string (result) + ")");
    return instance;
}
} // namespace qirel::cli
