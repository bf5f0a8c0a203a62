#pragma once

#include "host/Description.h"

#include <functional>

namespace qirel::host
{
struct RegistrationOptions
{
    /** The collection gives no effect descriptor. */
    bool refuseEffectDescriptor = false;
    /** The collection gives no plug-in definition. */
    bool refusePluginDefinition = false;
    /** The host's trace service throws on every line. */
    bool traceThrows = false;
    /** Called with the name of every description call before it is recorded; may throw. */
    std::function<void (const std::string& call)> onCall;
};

struct Registration
{
    ACFRESULT result = 0;
    bool receivedPluginDefinition = false;
    DescriptionRecord description;
    std::vector<std::string> traces;
};

/** Calls the bundle's registration entry with a recording collection. */
Registration registerPlugin (const RegistrationOptions& options = {});
} // namespace qirel::host
