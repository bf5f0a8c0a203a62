#include "cli/ParameterSettings.h"

#include "aax/JuceAAXProcessor.h"
#include "cli/Arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <iterator>
#include <tuple>
#include <utility>

namespace qirel::cli
{
namespace
{
/** The parameters hold floats, so a range end of 0.2 is kept as 0.2000000029..., which nobody can
    type. A value the parameters report is taken as the shortest decimal that gives the same float:
    the number as the plug-in was given it and as a person writes it. */
double asWritten (double value)
{
    std::array<char, 32> text {};
    const auto [end, error] = std::to_chars (text.data(), text.data() + text.size(), float (value));
    double written = value;
    if (error == std::errc())
        std::from_chars (text.data(), end, written);
    return written;
}

/** The host parameter's range, lowest first, with its ends as a person writes them. */
std::pair<double, double> writtenRange (const AAX_CParameter& parameter)
{
    return { asWritten (std::min (parameter.RealMinimum(), parameter.RealMaximum())),
             asWritten (std::max (parameter.RealMinimum(), parameter.RealMaximum())) };
}

juce::AudioProcessor& processorOf (const host::HostInstance& instance)
{
    return dynamic_cast<AAXClasses::JuceAAX_Processor&> (instance.effect()).getPluginInstance();
}

std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = char (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

/** How many single-letter insertions, deletions or replacements turn one text into the other. */
size_t editDistance (const std::string& a, const std::string& b)
{
    std::vector<size_t> previous (b.size() + 1), current (b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1) });
        std::swap (previous, current);
    }
    return previous[b.size()];
}

/** The IDs the user most likely meant: the one that differs only in case, else those fewest
    edits away, when they are near enough to be a slip rather than another word. */
std::vector<std::string> closestIds (const std::string& id, const std::vector<std::string>& known)
{
    const auto wanted = lowerCase (id);
    for (const auto& candidate : known)
        if (lowerCase (candidate) == wanted)
            return { candidate };

    const auto nearEnough = std::max<size_t> (2, id.size() / 3);
    auto best = nearEnough;
    std::vector<std::string> closest;
    for (const auto& candidate : known)
    {
        const auto distance = editDistance (wanted, lowerCase (candidate));
        if (distance > best)
            continue;
        if (distance < best)
        {
            closest.clear();
            best = distance;
        }
        closest.push_back (candidate);
    }
    return closest;
}

const juce::HostedAudioProcessorParameter* pluginParameter (const host::HostInstance& instance, const std::string& id)
{
    for (auto* parameter : processorOf (instance).getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID().toStdString() == id)
                return withId;
    return nullptr;
}

bool isMeter (const host::HostInstance& instance, const std::string& id)
{
    const auto* parameter = pluginParameter (instance, id);
    return parameter != nullptr && AAXClasses::isMeterParameter (*parameter);
}

bool isSwitch (const host::HostInstance& instance, const std::string& id)
{
    const auto* parameter = pluginParameter (instance, id);
    return parameter != nullptr && parameter->isBoolean();
}

/** The one-line refusal of an ID the instance has no parameter for, naming what was likely meant. */
std::string unknownIdMessage (const host::HostInstance& instance, const std::string& id)
{
    if (isMeter (instance, id))
        return "cannot set '" + id + "': it is a meter, which the plug-in sets itself";

    const auto& manager = instance.effect().ParameterManager();
    std::vector<std::string> known;
    for (std::int32_t index = 0; index < manager.NumParameters(); ++index)
        known.push_back (manager.GetParameter (index)->Identifier());

    const auto closest = closestIds (id, known);
    if (closest.empty())
        return "unknown parameter ID '" + id + "' (--help lists every parameter ID)";

    std::string names;
    for (size_t i = 0; i < closest.size(); ++i)
        names += (i == 0 ? "" : i + 1 == closest.size() ? " or " : ", ") + closest[i];
    return "unknown parameter ID '" + id + "' (did you mean " + names + "?)";
}
} // namespace

Setting parseSetting (const std::string& text)
{
    const auto equals = text.find ('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError ("--set needs ID=VALUE, got '" + text + "'");
    const auto id = text.substr (0, equals);
    const auto typed = text.substr (equals + 1);
    return { id, parseNumber (typed, "value for " + id), typed };
}

void applySettings (host::HostInstance& instance, const std::vector<Setting>& settings)
{
    for (const auto& [id, value, typed] : settings)
    {
        const auto* parameter = instance.parameter (id);
        if (parameter == nullptr)
            throw UsageError (unknownIdMessage (instance, id));

        const auto [low, high] = writtenRange (*parameter);
        if (value < low || value > high)
            throw UsageError ("value " + typed + " for " + id + " is outside " + formatNumber (low) + " to " + formatNumber (high));
        // A switch would otherwise round any value between to off or on.
        if (isSwitch (instance, id) && value != 0.0 && value != 1.0)
            throw UsageError ("value " + typed + " for " + id + " is neither 0 (off) nor 1 (on)");
        instance.updateParameter (id, parameter->RealToNormalized (value));
    }
}

std::string settingsText (const host::HostInstance& instance, const std::vector<Setting>& settings)
{
    if (settings.empty())
        return "defaults";
    std::string text;
    for (auto setting = settings.begin(); setting != settings.end(); ++setting)
    {
        // A parameter set more than once holds the last value given it.
        if (std::any_of (std::next (setting), settings.end(), [&] (const Setting& later) { return later.id == setting->id; }))
            continue;
        text += (text.empty() ? "" : " ") + setting->id + "=";
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (pluginParameter (instance, setting->id));
        // A parameter holds values on its own steps, so the value it took is the one to report.
        const auto held = parameter != nullptr ? asWritten (parameter->convertFrom0to1 (parameter->getValue())) : setting->value;
        const auto heldText = formatNumber (held);
        text += heldText;
        if (heldText != formatNumber (setting->value))
            text += " (from " + setting->typed + ")";
    }
    return text;
}

std::vector<ParameterEntry> controlParameters (const host::HostInstance& instance)
{
    std::vector<ParameterEntry> entries;
    for (auto* parameter : processorOf (instance).getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || AAXClasses::isMeterParameter (*parameter))
            continue;
        const auto id = ranged->getParameterID().toStdString();
        const auto* hostParameter = instance.parameter (id);
        if (hostParameter == nullptr)
            continue;

        ParameterEntry entry;
        entry.id = id;
        entry.name = hostParameter->Name();
        entry.unit = ranged->getLabel().toStdString();
        std::tie (entry.minimum, entry.maximum) = writtenRange (*hostParameter);
        entry.defaultValue = asWritten (ranged->convertFrom0to1 (ranged->getDefaultValue()));
        entry.isSwitch = ranged->isBoolean();
        entries.push_back (entry);
    }
    return entries;
}

std::string parameterTable (const std::vector<ParameterEntry>& parameters)
{
    using Row = std::array<std::string, 5>;
    std::vector<Row> rows { { "ID", "name", "range", "default", "unit" } };
    for (const auto& p : parameters)
        rows.push_back ({ p.id, p.name, formatNumber (p.minimum) + " to " + formatNumber (p.maximum),
                          formatNumber (p.defaultValue), p.isSwitch ? "switch: 0 off, 1 on" : p.unit });

    std::array<size_t, 5> widths {};
    for (const auto& row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max (widths[column], row[column].size());

    std::string table;
    for (const auto& row : rows)
    {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column)
            line += "  " + row[column] + std::string (widths[column] - row[column].size(), ' ');
        table += juce::String (line).trimEnd().toStdString() + "\n";
    }
    return table;
}
} // namespace qirel::cli
