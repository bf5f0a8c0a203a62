#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qirel::cli
{
// The commands of qirel-host, one file each. Each takes the whole argument list (the command's
// name first), throws UsageError for a bad argument and another exception when the run fails,
// and returns the exit status.
int describe (const std::vector<std::string>& arguments, std::ostream& out);
int render (const std::vector<std::string>& arguments, std::ostream& out);
int packet (const std::vector<std::string>& arguments, std::ostream& out);
int snapshot (const std::vector<std::string>& arguments, std::ostream& out);
int show (const std::vector<std::string>& arguments, std::ostream& out);

/** What a command's --help shows, kept beside the command so that it changes with its options. */
struct CommandHelp
{
    std::string usage;      // how the command is called, from its name on; may wrap onto more lines
    std::string summary;    // what it does, in a line or two
    std::vector<std::pair<std::string, std::string>> options;   // each option and what it does, with its default
    bool takesSettings = false;   // --set: the help lists the parameters
    std::string notes {};         // what the options alone don't say, shown after them
};

CommandHelp describeHelp();
CommandHelp renderHelp();
CommandHelp packetHelp();
CommandHelp snapshotHelp();
CommandHelp showHelp();
} // namespace qirel::cli
