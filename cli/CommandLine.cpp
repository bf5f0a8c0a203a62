#include "cli/CommandLine.h"

#include "cli/Arguments.h"
#include "cli/CommandInstance.h"
#include "cli/Commands.h"
#include "cli/HelpTexts.h"
#include "cli/ParameterSettings.h"
#include "cli/Signals.h"

#include <optional>

namespace qirel::cli
{
namespace
{
struct Command
{
    int (*run) (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
    CommandHelp (*help)();
};

constexpr Command commands[] {
    { describe, describeHelp },
    { render, renderHelp },
    { packet, packetHelp },
    { snapshot, snapshotHelp },
    { show, showHelp },
};

const Command* findCommand (const std::string& name)
{
    for (const auto& command : commands)
        if (name == command.help().name)
            return &command;
    return nullptr;
}

std::string generalHelp()
{
    std::vector<CommandHelp> helps;
    for (const auto& command : commands)
        helps.push_back (command.help());
    return generalHelpText (helps);
}

/** The parameters as the plug-in itself reports them, from an instance started as --set finds it. */
std::string parameterTable()
{
    const auto registration = host::registerPlugin();
    const auto instance = startInstance (describedEffect (registration), defaultRate, 2);
    return parameterTable (controlParameters (*instance));
}

std::string commandHelp (const Command& command)
{
    const auto help = command.help();
    return commandHelpText (help, help.takesSettings ? parameterTable() : std::string());
}

bool isHelp (const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

/** A flag given a value, as --help=yes, is refused rather than read as the flag. */
void refuseJoinedValue (const std::string& argument)
{
    const auto [name, joinedValue] = splitOption (argument);
    if (joinedValue && (isHelp (name) || name == "--version"))
        throw UsageError (name + " takes no value, got '" + argument + "'");
}

/** --help or -h where an option may stand: every option takes one value, joined to it after '=' or
    as the next argument. A value that happens to read "--help" (a file named so) is no request. */
bool asksForHelp (const std::vector<std::string>& arguments)
{
    for (size_t position = 1; position < arguments.size();)
    {
        refuseJoinedValue (arguments[position]);
        if (isHelp (arguments[position]))
            return true;
        position += splitOption (arguments[position]).joinedValue ? 1 : 2;
    }
    return false;
}

const Command& commandNamed (const std::string& name)
{
    const auto* command = findCommand (name);
    if (command == nullptr)
        throw UsageError ("unknown command '" + name + "' ('qirel-host --help' lists the commands)");
    return *command;
}

/** What the program does when its first argument is no command: the help, the version, or a refusal. */
std::optional<std::string> programRequest (const std::vector<std::string>& arguments)
{
    const auto& first = arguments.front();
    refuseJoinedValue (first);
    if (isHelp (first) || first == "--version")
    {
        if (arguments.size() > 1)
            throw UsageError (first + " takes no arguments, got '" + arguments[1] + "'");
        return first == "--version" ? versionText() : generalHelp();
    }
    if (first == "help")
    {
        if (arguments.size() > 2)
            throw UsageError ("help takes at most a command, got '" + arguments[2] + "'");
        return arguments.size() == 1 ? generalHelp() : commandHelp (commandNamed (arguments[1]));
    }
    return std::nullopt;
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
            throw UsageError ("no command given ('qirel-host --help' lists the commands)");

        if (const auto text = programRequest (arguments))
        {
            out << *text;
            return 0;
        }
        const auto& command = commandNamed (arguments.front());
        if (asksForHelp (arguments))
        {
            out << commandHelp (command);
            return 0;
        }
        return command.run (arguments, out, err);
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
