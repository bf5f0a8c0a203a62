#pragma once

#include "host/HostInstance.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qirel::cli
{
/** One --set ID=VALUE: a parameter's ID and its value in the parameter's own units, with the value
    as the user typed it, for messages. */
struct Setting
{
    std::string id;
    double value = 0.0;
    std::string typed;
};

Setting parseSetting (const std::string& text);

/** Sets each parameter in turn; refuses an unknown ID, a value outside the parameter's range and a
    switch's value other than 0 or 1. Then writes to notes a line for each setting that cannot
    change the sound because of a switch, naming the switch. */
void applySettings (host::HostInstance& instance, const std::vector<Setting>& settings, std::ostream& notes);

/** The settings applied to the instance, for a run's report: each value as the parameter holds it,
    rounded to the parameter's step, with the value typed where that differs; "defaults" when
    there are none. */
std::string settingsText (const host::HostInstance& instance, const std::vector<Setting>& settings);

/** One of the plug-in's control parameters as --set takes it: the range ends and the default in
    the parameter's own units, each as a person writes it. */
struct ParameterEntry
{
    std::string id, name, unit;
    double minimum = 0.0, maximum = 1.0, defaultValue = 0.0;
    bool isSwitch = false;
};

/** The plug-in's control parameters in its own order, read from the instance's processor and
    host parameters; the meters are left out, as they cannot be set. */
std::vector<ParameterEntry> controlParameters (const host::HostInstance& instance);

/** The parameters as a table for the help: ID, name, range, default and unit, one line each. */
std::string parameterTable (const std::vector<ParameterEntry>& parameters);
} // namespace qirel::cli
