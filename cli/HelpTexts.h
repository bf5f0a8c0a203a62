#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qirel::cli
{
/** Every line of help fits a terminal of this many columns. */
inline constexpr size_t helpWidth = 80;

/** What a command's --help shows. The texts are paragraphs, re-flowed to the help's width. */
struct CommandHelp
{
    std::string name;                    // as typed after qirel-host
    std::string purpose;                 // what it does, in a line, for the list of commands
    std::vector<std::string> usage;      // its options as the usage shows them, each kept whole on a line
    std::string summary;                 // what it does
    std::vector<std::pair<std::string, std::string>> options;   // each option and what it does, with its default
    bool takesSettings = false;          // --set: the help lists the parameters
    bool writesFiles = false;            // points to what the general help says of outputs
    std::string notes {};                // what the options alone don't say, shown after them
};

CommandHelp describeHelp();
CommandHelp renderHelp();
CommandHelp packetHelp();
CommandHelp snapshotHelp();
CommandHelp showHelp();

/** qirel-host --help: how the program is called, a line on each command, how the outputs are
    written and what the exit status means. */
std::string generalHelpText (const std::vector<CommandHelp>& commands);

/** COMMAND --help, with the table of the parameters that --set takes. */
std::string commandHelpText (const CommandHelp& help, const std::string& parameterTable);

/** qirel-host --version: the program's name and the project's version. */
std::string versionText();

/** The words in lines of at most helpWidth columns: the first line starts with `first`, the
    others with `indent` spaces. A word longer than a line gets a line of its own. */
std::string wrapWords (const std::vector<std::string>& words, const std::string& first, size_t indent);

/** The text re-flowed into lines of at most helpWidth columns, each starting with `indent`
    spaces; a blank line separates paragraphs, any other line break in the text is a space. */
std::string wrapText (const std::string& text, size_t indent = 0);
} // namespace qirel::cli
