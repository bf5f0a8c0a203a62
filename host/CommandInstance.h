#pragma once

#include "host/HostInstance.h"
#include "host/Registration.h"

#include <memory>

namespace qirel::host
{
/** The registered effect a command runs; throws when the plug-in did not register. */
const EffectRecord& describedEffect (const Registration& registration);

/** An instance of the effect, started at the rate with one or two channels; throws when it does not start. */
std::unique_ptr<HostInstance> startInstance (const EffectRecord& effect, double rate, int channels);
} // namespace qirel::host
