#include "cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qirel::cli
{
namespace
{
/** A number written in full that a double cannot hold, as the nearest a double comes: an
    infinity of its sign when it is too large, the smallest double of its sign when too small
    (not zero, which a switch would take for "off"). */
double beyondDouble (const char* first)
{
    // The C locale's reader, whatever locale the process is in: the number has a '.' point.
    static const auto cLocale = ::newlocale (LC_ALL_MASK, "C", nullptr);
    const auto nearest = ::strtod_l (first, nullptr, cLocale);
    return nearest != 0.0 ? nearest : std::copysign (std::numeric_limits<double>::denorm_min(), nearest);
}
} // namespace

double parseNumber (const std::string& text, const std::string& what)
{
    // People write "+6" for a boost; the number reader takes no plus sign, and only one sign is allowed.
    const auto* first = text.data();
    const auto* end = text.data() + text.size();
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        ++first;

    double value = 0.0;
    const auto [last, error] = std::from_chars (first, end, value);
    const auto tooLargeOrSmall = error == std::errc::result_out_of_range;
    if (last != end || (error != std::errc() && ! tooLargeOrSmall))
        throw UsageError (what + " '" + text + "' is not a number");
    // The range checks that follow say what is allowed, for 1e999 as for 99.
    if (tooLargeOrSmall)
        return beyondDouble (first);
    // "inf" and "nan" are words, not values anyone can set.
    if (! std::isfinite (value))
        throw UsageError (what + " '" + text + "' is not a number");
    return value;
}

double parseRate (const std::string& text)
{
    const auto rate = parseNumber (text, "sample rate");
    // A WAV header holds the rate as a whole number; anything else would be written as another rate.
    if (rate != std::floor (rate))
        throw UsageError ("sample rate " + text + " is not a whole number of Hz");
    if (rate < minimumRate || rate > maximumRate)
        throw UsageError ("sample rate " + text + " is out of range (8000 to 384000 Hz)");
    return rate;
}

std::string rateText()
{
    return "the sample rate, a whole number of Hz from " + formatNumber (minimumRate) + " to " + formatNumber (maximumRate);
}

int parseBlock (const std::string& text)
{
    const auto block = parseNumber (text, "block size");
    if (block != std::floor (block) || block < 1 || block > maximumBlock)
        throw UsageError ("block size " + text + " must be a whole number from 1 to 65536");
    return int (block);
}

std::string formatNumber (double value)
{
    return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}

SplitOption splitOption (const std::string& argument)
{
    const auto equals = argument.find ('=');
    if (! argument.starts_with ("--") || equals == std::string::npos)
        return { argument, std::nullopt };
    return { argument.substr (0, equals), argument.substr (equals + 1) };
}

bool OptionReader::next (std::string& option, std::string& value)
{
    if (position >= arguments.size())
        return false;
    auto [name, joinedValue] = splitOption (arguments[position++]);
    option = name;
    if (std::find (known.begin(), known.end(), option) == known.end())
        throw UsageError ("unknown option '" + option + "' ('qirel-host " + arguments.front() + " --help' lists the options)");
    // A second value for a one-value option would silently win; only --set adds to the first.
    if (option != "--set" && std::find (given.begin(), given.end(), option) != given.end())
        throw UsageError (option + " is given more than once; only --set may be repeated");
    given.push_back (option);
    if (! joinedValue && position >= arguments.size())
        throw UsageError (option + " needs a value");
    value = joinedValue ? *joinedValue : arguments[position++];
    if (value.empty())
        throw UsageError (option + " needs a value, not an empty one");
    return true;
}
} // namespace qirel::cli
