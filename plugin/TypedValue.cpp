#include "plugin/TypedValue.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

namespace quorvane
{
namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }

/** Digits with at most one decimal point and an optional sign, read whatever the locale. The
    shape is checked first because from_chars would also take exponents, "inf" and "nan". */
std::optional<double> readDecimal (std::string_view text)
{
    const bool negative = ! text.empty() && text.front() == '-';
    if (! text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix (1);

    const bool plainDecimal = std::all_of (text.begin(), text.end(), [] (char c) { return isDigit (c) || c == '.'; })
                              && std::count (text.begin(), text.end(), '.') <= 1
                              && std::any_of (text.begin(), text.end(), isDigit);
    if (! plainDecimal)
        return std::nullopt;

    double value = 0.0;
    const auto* end = text.data() + text.size();
    if (const auto [stop, error] = std::from_chars (text.data(), end, value); error != std::errc() || stop != end)
        return std::nullopt;
    return negative ? -value : value;
}

/** Removes a trailing word in any letter case, and the space before it; says whether it was there. */
bool dropTrailing (juce::String& text, const juce::String& word)
{
    if (word.isEmpty() || ! text.endsWithIgnoreCase (word))
        return false;
    text = text.dropLastCharacters (word.length()).trimEnd();
    return true;
}
} // namespace

std::optional<float> readTypedValue (const juce::String& text, const juce::String& unit)
{
    auto number = text.trim();
    dropTrailing (number, unit);
    const double scale = (unit == "Hz" && dropTrailing (number, "k")) ? 1000.0 : 1.0;

    const auto value = readDecimal (number.toStdString());
    if (! value)
        return std::nullopt;

    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float> (std::clamp (*value * scale, -largest, largest));
}

float TypedFloatParameter::getValueForText (const juce::String& text) const
{
    return convertTo0to1 (readTypedValue (text, getLabel()).value_or (get()));
}
} // namespace quorvane
