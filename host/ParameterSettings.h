#pragma once

#include "host/HostInstance.h"

#include <string>
#include <utility>
#include <vector>

namespace qirel::host
{
/** One --set ID=VALUE: a parameter's ID and its value in the parameter's own units. */
using Setting = std::pair<std::string, double>;

Setting parseSetting (const std::string& text);

/** Sets each parameter in turn; refuses an unknown ID or a value outside the parameter's range. */
void applySettings (HostInstance& instance, const std::vector<Setting>& settings);

/** The settings as the user gave them, for a run's report: "defaults" when there are none. */
std::string settingsText (const std::vector<Setting>& settings);
} // namespace qirel::host
