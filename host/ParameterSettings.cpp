/*
 * Parses --set ID=VALUE arguments, applies them to a hosted instance and describes them for a
 * report. Values stay in the parameter's own units until applySettings checks the range and
 * converts them to normalized form for updateParameter.
 */
#include "host/ParameterSettings.h"

#include "host/Arguments.h"

#include <algorithm>

namespace qirel::host
{
Setting parseSetting (const std::string& text)
{
    const auto equals = text.find ('=');
    // Splits at the first '=', so 'gain=-3' gives ID 'gain' and value -3; a leading '=' would
    // leave the ID empty.
    if (equals == std::string::npos || equals == 0)
        throw UsageError ("--set needs ID=VALUE, got '" + text + "'");
    const auto id = text.substr (0, equals);
    return { id, parseNumber (text.substr (equals + 1), "value for " + id) };
}

void applySettings (HostInstance& instance, const std::vector<Setting>& settings)
{
    for (const auto& [id, value] : settings)
    {
        const auto* parameter = instance.parameter (id);
        if (parameter == nullptr)
            throw UsageError ("unknown parameter ID '" + id + "'");

        // Ordered with min and max, since a parameter's minimum may lie above its maximum.
        const auto low = std::min (parameter->RealMinimum(), parameter->RealMaximum());
        const auto high = std::max (parameter->RealMinimum(), parameter->RealMaximum());
        if (value < low || value > high)
            throw UsageError ("value " + formatNumber (value) + " for " + id + " is outside " + formatNumber (low)
                              + " to " + formatNumber (high));
        instance.updateParameter (id, parameter->RealToNormalized (value));
    }
}

std::string settingsText (const std::vector<Setting>& settings)
{
    if (settings.empty())
        return "defaults";
    std::string text;
    for (const auto& [id, value] : settings)
        text += (text.empty() ? "" : " ") + id + "=" + formatNumber (value);
    return text;
}
} // namespace qirel::host
