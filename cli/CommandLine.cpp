#include "cli/CommandLine.h"

#include "cli/Arguments.h"
#include "cli/CommandInstance.h"
#include "cli/Commands.h"
#include "cli/ParameterSettings.h"
#include "cli/Signals.h"

namespace qirel::cli
{
namespace
{
struct Command
{
    const char* name;
    int (*run) (const std::vector<std::string>& arguments, std::ostream& out);
    CommandHelp (*help)();
};

constexpr Command commands[] {
    { "describe", describe, describeHelp },
    { "render", render, renderHelp },
    { "packet", packet, packetHelp },
    { "snapshot", snapshot, snapshotHelp },
    { "show", show, showHelp },
};

/** What every command's exit status means, for the help. */
constexpr const char* exitStatusText =
    "Exit status: 0 when the command did all it was asked; 1 when the run failed, such as an output that could\n"
    "not be written, flushed, closed or moved into place (no file named is changed); 2 when the command was\n"
    "refused before it ran: a bad argument, an input that cannot be read or an output that cannot be written.\n"
    "Ended by SIGINT (Ctrl-C), SIGTERM or SIGHUP (or another signal that ends a program), render and snapshot\n"
    "end as killed by it and leave nothing behind: their outputs are all unwritten, or all written when it came\n"
    "as they were being moved into place. On SIGINT, SIGTERM or SIGHUP, show closes its window as its close\n"
    "button does and exits 0.\n";

const Command* findCommand (const std::string& name)
{
    for (const auto& command : commands)
        if (name == command.name)
            return &command;
    return nullptr;
}

std::string overallUsage()
{
    std::string usage;
    for (const auto& command : commands)
        usage += (usage.empty() ? "usage: " : "       ") + command.help().usage;
    return usage + "'qirel-host COMMAND --help' lists a command's options and the parameters --set takes.\n\n" + exitStatusText;
}

bool isHelp (const std::string& argument)
{
    return argument == "--help" || argument == "-h" || argument == "help";
}

/** --help or -h where an option may stand: every option takes one value, so every other argument
    after the command. A value that happens to read "--help" (a file named so) is no request. */
bool asksForHelp (const std::vector<std::string>& arguments)
{
    for (size_t position = 1; position < arguments.size(); position += 2)
        if (arguments[position] == "--help" || arguments[position] == "-h")
            return true;
    return false;
}

/** The parameters as the plug-in itself reports them, from an instance started as --set finds it. */
std::string parameterHelp()
{
    const auto registration = host::registerPlugin();
    const auto instance = startInstance (describedEffect (registration), defaultRate, 2);
    return "Parameters for --set ID=VALUE:\n" + parameterTable (controlParameters (*instance))
         + "\nA band acts only while its section is on too: eqOn=1 mid1On=1 mid1Gain=6 lifts mid1Freq by 6 dB;\n"
           "the cut filters need filtersOn=1 and highPassOn=1 (low cut) or lowPassOn=1 (high cut).\n"
           "A value between a parameter's steps is rounded to the nearest: 0.1 dB for a gain, 1 Hz for a\n"
           "frequency, 0.01 for a Q.\n";
}

std::string commandHelp (const Command& command)
{
    auto help = command.help();
    help.options.emplace_back ("--help, -h", "print this help and do nothing else");

    size_t width = 0;
    for (const auto& [option, text] : help.options)
        width = std::max (width, option.size());

    auto text = "usage: " + help.usage + "\n" + help.summary + "\n\nOptions:\n";
    for (const auto& [option, explanation] : help.options)
        text += "  " + option + std::string (width - option.size() + 2, ' ') + explanation + "\n";
    if (! help.notes.empty())
        text += "\n" + help.notes;
    if (help.takesSettings)
        text += "\n" + parameterHelp();
    return text + "\n" + exitStatusText;
}

/** The message as one line: names and paths the user typed may hold line breaks. */
std::string oneLine (std::string text)
{
    for (auto& c : text)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}
} // namespace

int runCommandLine (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    try
    {
        if (arguments.empty())
            throw UsageError ("no command given (describe, render, packet, snapshot or show)");

        const auto& name = arguments.front();
        if (isHelp (name))
        {
            out << overallUsage();
            return 0;
        }
        const auto* command = findCommand (name);
        if (command == nullptr)
            throw UsageError ("unknown command '" + name + "' (describe, render, packet, snapshot or show)");
        if (asksForHelp (arguments))
        {
            out << commandHelp (*command);
            return 0;
        }
        return command->run (arguments, out);
    }
    catch (const Interrupted&)   // nothing to say: the program ends by the signal
    {
        return exitRunFailed;
    }
    catch (const UsageError& error)
    {
        err << "qirel-host: " << oneLine (error.what()) << "\n";
        return exitRefused;
    }
    catch (const std::exception& error)   // RunFailure, and whatever else stopped the run
    {
        err << "qirel-host: " << oneLine (error.what()) << "\n";
        return exitRunFailed;
    }
}
} // namespace qirel::cli
