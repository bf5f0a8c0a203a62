#include "cli/ParameterSettings.h"

#include "aax/JuceAAXProcessor.h"
#include "cli/Arguments.h"
#include "plugin/EditorTables.h"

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

/** A name reduced to what tells it apart when someone types it for an ID: letter case, spaces,
    '-' and '_' left out. */
std::string asWord (const std::string& text)
{
    std::string word;
    for (const auto c : lowerCase (text))
        if (c != ' ' && c != '-' && c != '_')
            word += c;
    return word;
}

/** The band's Q parameter; the shelves, the first band and the last, have none. */
const char* qIdOf (size_t band)
{
    using namespace quorvane::editor;
    return band >= 1 && band <= qIds.size() ? qIds[band - 1] : nullptr;
}

/** The items as a person lists them: "a", "a or b", "a, b or c". */
std::string listed (const std::vector<std::string>& items, const std::string& conjunction)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " " + conjunction + " " : ", ") + items[i];
    return text;
}

/** The IDs fewest edits away, when they are near enough to be a slip rather than another word. */
std::vector<std::string> closestIds (const std::string& id, const std::vector<std::string>& known)
{
    const auto wanted = lowerCase (id);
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

/** A label the window shows, which someone may type for an ID, and the parameters it stands for. */
struct WindowLabel
{
    std::string shown;
    std::vector<std::string> ids;
};

std::vector<WindowLabel> windowLabels()
{
    std::vector<WindowLabel> labels {
        { "INPUT", { "inputGain" } }, { "OUTPUT", { "outputGain" } }, { "POLARITY", { "phase" } },
        { "FILTERS IN", { "filtersOn" } }, { "EQ IN", { "eqOn" } }, { "LOW CUT", { "highPass" } }, { "HIGH CUT", { "lowPass" } },
    };
    using namespace quorvane::editor;
    constexpr std::array<const char*, numBands> bandLabels { "LOW", "LOW MID", "MID 1", "MID 2", "HIGH MID", "HIGH" };
    for (size_t band = 0; band < bandLabels.size(); ++band)
    {
        WindowLabel label { bandLabels[band], { bandOnIds[band], frequencyIds[band], gainIds[band] } };
        if (const auto* q = qIdOf (band))
            label.ids.push_back (q);
        labels.push_back (label);
    }
    return labels;
}

/** The IDs the user most likely meant, and what they are when that is no slip of spelling: the ID
    that differs only in letter case, the parameters a word of the window stands for, the
    parameter of that name, else the IDs fewest edits away. */
std::pair<std::vector<std::string>, std::string> likelyMeant (const host::HostInstance& instance, const std::string& typed,
                                                              const std::vector<std::string>& known)
{
    for (const auto& candidate : known)
        if (lowerCase (candidate) == lowerCase (typed))
            return { { candidate }, {} };
    for (const auto& label : windowLabels())
        if (asWord (label.shown) == asWord (typed))
            return { label.ids, "the window's " + label.shown + (label.ids.size() > 1 ? " band" : "") };
    for (const auto& parameter : controlParameters (instance))
        if (asWord (parameter.name) == asWord (typed))
            return { { parameter.id }, "named " + parameter.name };
    return { closestIds (typed, known), {} };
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

    const auto [meant, what] = likelyMeant (instance, id, known);
    if (meant.empty())
        return "unknown parameter ID '" + id + "' (--help lists every parameter ID)";
    return "unknown parameter ID '" + id + "' (did you mean " + listed (meant, "or") + (what.empty() ? "" : ", " + what) + "?)";
}

bool isOn (const host::HostInstance& instance, const std::string& id)
{
    return pluginParameter (instance, id)->getValue() >= 0.5f;
}

/** The switches that must be on for the parameter to change the sound, the section's first; bypass,
    which must be off for every parameter, aside. The cut filters need filtersOn and their own IN,
    a band eqOn and its own IN, whether the parameter shapes the filter or switches it in. */
std::vector<std::string> switchesFor (const std::string& id)
{
    if (id == "highPass")
        return { "filtersOn", "highPassOn" };
    if (id == "lowPass")
        return { "filtersOn", "lowPassOn" };
    if (id == "highPassOn" || id == "lowPassOn")
        return { "filtersOn" };

    using namespace quorvane::editor;
    for (size_t band = 0; band < numBands; ++band)
    {
        if (id == bandOnIds[band])
            return { "eqOn" };
        const auto* q = qIdOf (band);
        if (id == frequencyIds[band] || id == gainIds[band] || (q != nullptr && id == q))
            return { "eqOn", bandOnIds[band] };
    }
    return {};
}

/** Why the setting cannot change the sound, and how to let it; empty when it can. */
std::string ineffectiveNote (const host::HostInstance& instance, const std::string& id)
{
    std::vector<std::string> reasons, remedies;
    if (id != "bypass" && isOn (instance, "bypass"))
    {
        reasons.push_back ("bypass is on");
        remedies.push_back ("--set bypass=0");
    }
    for (const auto& needed : switchesFor (id))
        if (! isOn (instance, needed))
        {
            reasons.push_back (needed + " is off");
            remedies.push_back ("--set " + needed + "=1");
        }
    if (reasons.empty())
        return {};

    std::string remedy;
    for (const auto& r : remedies)
        remedy += (remedy.empty() ? "" : " ") + r;
    return "note: " + id + " has no effect while " + listed (reasons, "and") + " (" + remedy + ")";
}

/** Whether a later setting of the same parameter replaces this one. */
bool replacedLater (const std::vector<Setting>& settings, std::vector<Setting>::const_iterator setting)
{
    return std::any_of (std::next (setting), settings.end(), [&] (const Setting& later) { return later.id == setting->id; });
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

void applySettings (host::HostInstance& instance, const std::vector<Setting>& settings, std::ostream& notes)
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

    // Switching something off is never wasted; any other setting is when a switch keeps it out.
    for (auto setting = settings.begin(); setting != settings.end(); ++setting)
        if (! replacedLater (settings, setting) && ! (isSwitch (instance, setting->id) && setting->value == 0.0))
            if (const auto note = ineffectiveNote (instance, setting->id); ! note.empty())
                notes << "qirel-host: " << note << "\n";
}

std::string settingsText (const host::HostInstance& instance, const std::vector<Setting>& settings)
{
    if (settings.empty())
        return "defaults";
    std::string text;
    for (auto setting = settings.begin(); setting != settings.end(); ++setting)
    {
        // A parameter set more than once holds the last value given it.
        if (replacedLater (settings, setting))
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
