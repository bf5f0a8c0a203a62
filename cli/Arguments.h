#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qirel::cli
{
/** A bad argument, or an input or output refused before the run: reported in one line, exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** A run that could not finish, such as an output that could not be written, flushed, closed or
    moved into place: reported in one line, exit status 1. */
struct RunFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

inline constexpr int exitRunFailed = 1, exitRefused = 2;

inline constexpr double minimumRate = 8000.0, maximumRate = 384000.0, defaultRate = 48000.0;
inline constexpr int maximumBlock = 65536, defaultBlock = 512;
inline constexpr double maximumSeconds = 600.0;

double parseNumber (const std::string& text, const std::string& what);
double parseRate (const std::string& text);
/** What --rate takes, for the help. */
std::string rateText();
int parseBlock (const std::string& text);

/** The number as a person writes it: at most six decimals, no trailing zeros. */
std::string formatNumber (double value);

/** An argument as an option's name and, when written --name=VALUE, the value joined to it. */
struct SplitOption
{
    std::string name;
    std::optional<std::string> joinedValue;
};

SplitOption splitOption (const std::string& argument);

/** Walks the arguments after the command; every option takes one value, as --name VALUE or
    --name=VALUE, and only --set may be given more than once. */
class OptionReader
{
public:
    OptionReader (const std::vector<std::string>& argumentsIn, std::vector<std::string> knownIn)
        : arguments (argumentsIn), known (std::move (knownIn)) {}

    bool next (std::string& option, std::string& value);

private:
    const std::vector<std::string>& arguments;
    std::vector<std::string> known, given;
    size_t position = 1;
};
} // namespace qirel::cli
