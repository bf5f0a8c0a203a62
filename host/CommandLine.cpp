#include "host/CommandLine.h"

#include "host/Arguments.h"
#include "host/Commands.h"

namespace qirel::host
{
namespace
{
constexpr const char* describeUsage = "qirel-host describe\n";
constexpr const char* renderUsage =
    "qirel-host render [--in FILE.wav] [--out FILE.wav] [--rate HZ] [--block N] [--layout mono|stereo]\n"
    "                         [--state FILE] [--set ID=VALUE]... [--save-state FILE]\n";
constexpr const char* packetUsage = "qirel-host packet [--rate HZ] [--set ID=VALUE]...\n";
constexpr const char* snapshotUsage = "qirel-host snapshot --out FILE.png [--size WxH] [--in FILE.wav] [--set ID=VALUE]...\n";
constexpr const char* showUsage = "qirel-host show [--in FILE.wav] [--set ID=VALUE]...\n";

std::string usageOf (const std::string& command)
{
    if (command == "describe") return std::string ("usage: ") + describeUsage;
    if (command == "render") return std::string ("usage: ") + renderUsage;
    if (command == "packet") return std::string ("usage: ") + packetUsage;
    if (command == "snapshot") return std::string ("usage: ") + snapshotUsage;
    if (command == "show") return std::string ("usage: ") + showUsage;
    return std::string ("usage: ") + describeUsage + "       " + renderUsage + "       " + packetUsage + "       "
         + snapshotUsage + "       " + showUsage;
}

bool isHelp (const std::string& argument)
{
    return argument == "--help" || argument == "-h" || argument == "help";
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

        const auto& command = arguments.front();
        const auto isCommand = command == "describe" || command == "render" || command == "packet"
                             || command == "snapshot" || command == "show";
        if (isHelp (command) || (isCommand && arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")))
        {
            out << usageOf (isHelp (command) ? std::string() : command);
            return 0;
        }
        if (command == "describe") return describe (arguments, out);
        if (command == "render") return render (arguments, out);
        if (command == "packet") return packet (arguments, out);
        if (command == "snapshot") return snapshot (arguments, out);
        if (command == "show") return show (arguments, out);
        throw UsageError ("unknown command '" + command + "' (describe, render, packet, snapshot or show)");
    }
    catch (const UsageError& error)
    {
        err << "qirel-host: " << oneLine (error.what()) << "\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        err << "qirel-host: " << oneLine (error.what()) << "\n";
        return 1;
    }
}
} // namespace qirel::host
