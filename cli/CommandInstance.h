#pragma once

#include "host/HostInstance.h"
#include "host/Registration.h"

#include <memory>

namespace qirel::cli
{
/** The registered effect a command runs; throws when the plug-in did not register. */
const host::EffectRecord& describedEffect (const host::Registration& registration);

/** An instance of the effect, started at the rate with one or two channels; throws when it does not start. */
std::unique_ptr<host::HostInstance> startInstance (const host::EffectRecord& effect, double rate, int channels);
} // namespace qirel::cli
