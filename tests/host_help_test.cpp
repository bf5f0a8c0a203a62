// What qirel-host's help says, read as a person reads it: the words, not where the lines break.

#include "HostCommandLineFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace cli_test;

namespace
{
// The five commands whose own help is checked; everyHelpRequest and the per-command tests iterate
// this list, so a command added here gets both help forms tested.
const std::vector<std::string> commandNames { "describe", "render", "packet", "snapshot", "show" };

/** The text with every run of spaces and line breaks as one space. */
std::string flowed (const std::string& text)
{
    // Tokenising on both characters with no quote characters leaves empty tokens between adjacent
    // separators; dropping them makes "a  b\n   c" join to "a b c", so wrapping and alignment
    // never affect a comparison.
    auto words = juce::StringArray::fromTokens (juce::String (text), " \n", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ").toStdString();
}

/** An entry of an indented list (an option or a command) and what follows it, up to the next
    entry or the end of the list, as flowed text; empty when the list has no such entry. */
std::string entryOf (const std::string& help, const std::string& term)
{
    const auto lines = juce::StringArray::fromLines (juce::String (help));
    std::string entry;
    for (const auto& line : lines)
    {
        // An entry line is indented by exactly two spaces; lines indented deeper are its
        // continuation and are collected with it.
        const auto isEntry = line.startsWith ("  ") && ! line.startsWith ("   ");
        // Once collection has begun, the next two-space entry or a blank line ends it.
        if (! entry.empty() && (isEntry || line.isEmpty()))
            break;
        // Appending a space lets a term that ends its line still match "  term ", while the space
        // after the term in the pattern keeps it from matching a longer word that begins with it.
        if (! entry.empty() || (isEntry && (line.toStdString() + " ").starts_with ("  " + term + " ")))
            entry += line.toStdString() + "\n";
    }
    // Example: "  --block N   (default:" followed by "      512)" flows to "--block N (default:
    // 512)"; with no matching entry the empty string is returned.
    return flowed (entry);
}

std::string helpOf (const std::vector<std::string>& request)
{
    const auto result = run (request);
    // EXPECT rather than ASSERT, since ASSERT only works in functions returning void; the output
    // is returned even when these checks fail, so the caller's own checks still report.
    EXPECT_EQ (result.status, 0) << result.err;
    EXPECT_EQ (result.err, "");
    return result.out;
}

std::vector<std::vector<std::string>> everyHelpRequest()
{
    // Three spellings of the general help, then for each command both "COMMAND --help" and "help
    // COMMAND", giving 3 + 5 × 2 = 13 requests.
    std::vector<std::vector<std::string>> requests { { "--help" }, { "-h" }, { "help" } };
    for (const auto& command : commandNames)
    {
        requests.push_back ({ command, "--help" });
        requests.push_back ({ "help", command });
    }
    return requests;
}
} // namespace

TEST_F (HostCommandLine, EveryHelpFitsEightyColumns)
{
    for (const auto& request : everyHelpRequest())
    {
        // For one-word requests the first and last words are the same, so the trace repeats it, as
        // in "-h -h".
        SCOPED_TRACE (request[0] + " " + request.back());
        const auto help = helpOf (request);
        ASSERT_FALSE (help.empty());
        for (const auto& line : juce::StringArray::fromLines (juce::String (help)))
            EXPECT_LE (line.length(), 80) << line;
    }
}

TEST_F (HostCommandLine, TheGeneralHelpSaysWhatEachCommandDoes)
{
    const auto help = helpOf ({ "--help" });
    EXPECT_THAT (help, StartsWith ("usage: qirel-host COMMAND"));
    const std::pair<std::string, std::string> commands[] {
        { "describe", "print the plug-in's description and parameters as JSON" },
        { "render", "play audio through the plug-in and write the result as WAV" },
        { "packet", "print the coefficient packet the plug-in sends its DSP, as JSON" },
        { "snapshot", "write a picture of the plug-in's window, as PNG or JPEG" },
        { "show", "open the plug-in's window and play audio through it in a loop" },
    };
    // Whole-entry equality, not a substring: the flowed entry must be exactly the command followed
    // by its description.
    for (const auto& [command, does] : commands)
        EXPECT_EQ (entryOf (help, command), command + " " + does);
    EXPECT_THAT (entryOf (help, "--version"), HasSubstr ("print the program's name and version"));
    EXPECT_THAT (flowed (help), HasSubstr ("A value may follow its option or be joined to it with '=': --in song.wav or --in=song.wav."));
    // All three spellings of the general help must print identical text.
    EXPECT_EQ (helpOf ({ "-h" }), help);
    EXPECT_EQ (helpOf ({ "help" }), help);
}

TEST_F (HostCommandLine, VersionPrintsTheProgramAndTheProjectVersion)
{
    const auto result = run ({ "--version" });
    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.out, std::string ("qirel-host (Qirel-EQ) ") + QIREL_PROJECT_VERSION + "\n");
    EXPECT_EQ (result.err, "");
}

TEST_F (HostCommandLine, NoCommandPointsToTheHelp)
{
    // Only the top-level refusals point to --help; "help play" just names the unknown command.
    expectRefused (run ({}), "no command given ('qirel-host --help' lists the commands)");
    expectRefused (run ({ "play" }), "unknown command 'play' ('qirel-host --help' lists the commands)");
    expectRefused (run ({ "help", "play" }), "unknown command 'play'");
}

TEST_F (HostCommandLine, TheOutputsAndTheExitStatusAreSaidOnceAndTheCommandsPointThere)
{
    const auto general = flowed (helpOf ({ "--help" }));
    const std::string exitStatus[] {
        "Exit status: 0 when the command did all it was asked; 1 when the run failed",
        "2 when the command was refused before it ran: a bad argument",
        "Ended by SIGINT (Ctrl-C), SIGTERM or SIGHUP",
    };
    const std::string outputs[] {
        "Outputs (render --out and --save-state, snapshot --out): each is written into a private folder (mode 0700)",
        "so a run leaves all of its outputs or none",
        "refused with status 2 before the run starts",
    };
    // Each sentence is matched against the flowed general help, so its line breaks and indentation
    // may change freely.
    for (const auto& said : exitStatus)
        EXPECT_THAT (general, HasSubstr (said));
    for (const auto& said : outputs)
        EXPECT_THAT (general, HasSubstr (said));

    for (const auto& command : commandNames)
    {
        SCOPED_TRACE (command);
        const auto help = flowed (helpOf ({ command, "--help" }));
        // A command's own help must not repeat these sentences; it points back to the general help
        // instead.
        for (const auto& said : exitStatus)
            EXPECT_THAT (help, Not (HasSubstr (said)));
        for (const auto& said : outputs)
            EXPECT_THAT (help, Not (HasSubstr (said)));
        EXPECT_THAT (help, HasSubstr ("Exit status and signals: as 'qirel-host --help' says."));
        // Only render and snapshot write files (render --out and --save-state, snapshot --out), so
        // only their help carries the outputs sentence and the other three must not.
        const auto writes = command == "render" || command == "snapshot";
        EXPECT_EQ (help.find ("Outputs are written whole or not at all; 'qirel-host --help' says how.") != std::string::npos, writes);
    }
}

TEST_F (HostCommandLine, HelpAfterACommandPrintsThatCommandsUsage)
{
    for (const auto& command : commandNames)
    {
        SCOPED_TRACE (command);
        const auto help = helpOf ({ command, "--help" });
        EXPECT_THAT (help, StartsWith ("usage: qirel-host " + command));
        // Searching from position 1 skips the usage at the very start, so a second "usage:" means
        // another command's usage got into this help.
        EXPECT_EQ (help.find ("usage:", 1), std::string::npos) << "only this command's usage";
        EXPECT_EQ (helpOf ({ "help", command }), help);
    }
    // The usage is flowed before the prefix match, so it may wrap anywhere; the trailing space
    // requires more text to follow "[--save-state FILE]".
    EXPECT_THAT (flowed (helpOf ({ "render", "--help" })),
                 StartsWith ("usage: qirel-host render [--in FILE.wav] [--out FILE.wav] [--rate HZ] [--block N] "
                             "[--layout mono|stereo] [--state FILE] [--set ID=VALUE]... [--save-state FILE] "));
}

TEST_F (HostCommandLine, HelpOfEachCommandListsItsOptionsWithDefaultsAndTheParameters)
{
    const std::string wavFormats = "mono or stereo WAV of up to 10 minutes with 8-, 16-, 24- or 32-bit integer or 32-bit float samples";
    // Each option pairs an entry's leading words with a phrase that entry must contain; an option
    // listed twice checks two phrases of the same entry.
    struct HelpCase { std::string command; std::vector<std::pair<std::string, std::string>> options; bool listsParameters; };
    const HelpCase cases[] {
        { "describe", {}, false },
        { "render", { { "--in FILE.wav", "(default: the built-in test signal)" },
                      { "--in FILE.wav", wavFormats },
                      { "--out FILE.wav", "(default: nothing is written)" },
                      { "--out FILE.wav", "a name ending in .wav, in any letter case" },
                      { "--rate HZ", "(default: the input's rate, or 48000 without --in)" },
                      { "--rate HZ", "a whole number of Hz" },
                      { "--block N", "(default: 512)" },
                      { "--layout mono|stereo", "(default: the input's, or stereo without --in)" },
                      { "--state FILE", "(default: none)" },
                      { "--set ID=VALUE", "(default: none)" },
                      { "--save-state FILE", "(default: nothing is written)" } }, true },
        { "packet", { { "--rate HZ", "(default: 48000)" }, { "--rate HZ", "a whole number of Hz" },
                      { "--set ID=VALUE", "(default: none)" } }, true },
        { "snapshot", { { "--out FILE.png", "(required)" },
                        { "--size WxH", "(default: 1600x760; a snapshot neither reads nor changes the size the plug-in remembers)" },
                        { "--in FILE.wav", "(default: the built-in test signal)" },
                        { "--in FILE.wav", wavFormats },
                        { "--set ID=VALUE", "(default: none)" } }, true },
        { "show", { { "--in FILE.wav", "(default: the built-in test signal)" }, { "--in FILE.wav", wavFormats },
                    { "--set ID=VALUE", "(default: none)" } }, true },
    };

    QirelEQAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto help = helpOf ({ c.command, "--help" });
        auto options = c.options;
        // Every command's help also lists --help, -h, so that entry is checked for each case.
        options.emplace_back ("--help, -h", "print this help and do nothing else");
        for (const auto& [option, said] : options)
            EXPECT_THAT (entryOf (help, option), HasSubstr (said)) << option;

        const auto lines = juce::StringArray::fromLines (juce::String (help));
        for (auto* parameter : controlParametersOf (processor))
        {
            const auto id = parameter->getParameterID().toStdString();
            const auto& range = parameter->getNormalisableRange();
            std::string row;
            // The last line beginning with two spaces, the ID and a space is taken as the row; the
            // space after the ID keeps it from matching a longer ID that begins with it.
            for (const auto& line : lines)
                if (line.startsWith (juce::String ("  " + id + " ")))
                    row = line.toStdString();
            // describe's help must show no parameter row at all.
            if (! c.listsParameters)
            {
                EXPECT_EQ (row, "") << id;
                continue;
            }
            // ID, name, range, default and unit, in columns at least two spaces apart.
            auto cells = juce::StringArray::fromTokens (juce::String (row).trim().replace ("  ", "\t"), "\t", "");
            cells.removeEmptyStrings();
            cells.trim();
            // A parameter with no unit leaves its last column blank, giving four cells; an empty
            // fifth cell stands for that empty unit so the comparison below still runs.
            if (cells.size() == 4)
                cells.add ({});
            ASSERT_EQ (cells.size(), 5) << row;
            EXPECT_EQ (cells[1], parameter->getName (100)) << row;
            EXPECT_EQ (cells[2].toStdString(), written (range.start) + " to " + written (range.end)) << row;
            EXPECT_EQ (cells[3].toStdString(), written (defaultOf (*parameter))) << row;
            // Switches show the 0/1 legend in the unit column in place of their label.
            EXPECT_EQ (cells[4], parameter->isBoolean() ? "switch: 0 off, 1 on" : parameter->getLabel()) << row;
        }
    }
}

TEST_F (HostCommandLine, TheHelpOfTheSettingsSaysWhatTheWindowCallsThemAndThatSwitchesGate)
{
    // These four commands take --set, and each of their helps must explain the switch gating and
    // the window's names for the filters.
    for (const std::string command : { "render", "packet", "snapshot", "show" })
    {
        SCOPED_TRACE (command);
        const auto help = flowed (helpOf ({ command, "--help" }));
        EXPECT_THAT (help, HasSubstr ("A band acts only while its section is on too: eqOn=1 mid1On=1 mid1Gain=6 lifts mid1Freq by 6 dB"));
        EXPECT_THAT (help, HasSubstr ("A setting that has no effect because of a switch gets a note on standard error naming the switch."));
        EXPECT_THAT (help, HasSubstr ("LOW CUT is highPass (its IN is highPassOn) and HIGH CUT is lowPass (its IN is lowPassOn)"));
        EXPECT_THAT (help, HasSubstr ("POLARITY is phase"));
    }
}

TEST_F (HostCommandLine, TheHelpOfShowSaysItsAudioIsSilent)
{
    EXPECT_THAT (flowed (helpOf ({ "show", "--help" })),
                 HasSubstr ("The audio is silent: it runs through the plug-in only to drive the meters and the spectrum, "
                            "and nothing is sent to a sound device."));
}

TEST_F (HostCommandLine, TheHelpOfPacketNamesWhatItPrints)
{
    EXPECT_THAT (flowed (helpOf ({ "packet", "--help" })),
                 HasSubstr ("its coefficients b0, b1, b2, a1 and a2 (normalised so that a0 is 1, for y[n] = b0*x[n] + b1*x[n-1] "
                            "+ b2*x[n-2] - a1*y[n-1] - a2*y[n-2])"));
}

TEST_F (HostCommandLine, HelpAnywhereAmongTheOptionsPrintsTheHelpAndDoesNothingElse)
{
    // The input is written first so that, without the --help, the cases naming it would reach a
    // real run.
    writeWav ("song.wav", 2, 48000.0, 4800);
    const auto out = path ("out.wav");
    const auto png = path ("shot.png");
    struct HelpCase { std::vector<std::string> arguments; };
    // Help comes first, last and between options, after "=" forms, after an invalid value, before
    // an unknown option and beside an unknown parameter; each must still print only that command's
    // usage.
    const HelpCase cases[] {
        { { "render", "--in", path ("song.wav"), "--help" } },
        { { "render", "--in", path ("song.wav"), "--out", out, "-h" } },
        { { "render", "--set", "mid1Gain=6", "--help", "--out", out } },
        { { "render", "--in=" + path ("song.wav"), "--help" } },
        { { "render", "--out=" + out, "--set=mid1Gain=6", "--block", "64", "-h" } },
        { { "render", "--rate", "fast", "--help" } },
        { { "render", "--help", "--loud" } },
        { { "packet", "--set", "nope=1", "-h" } },
        { { "snapshot", "--out", png, "--help" } },
        { { "show", "--in", path ("song.wav"), "--help" } },
        { { "describe", "-h" } },
    };

    // Each run must leave the folder's listing as it was, showing that help stops before anything
    // is written.
    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[0] + " ... " + c.arguments.back());
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 0);
        EXPECT_THAT (result.out, StartsWith ("usage: qirel-host " + c.arguments[0]));
        EXPECT_TRUE (result.err.empty()) << result.err;
        EXPECT_EQ (filesIn(), filesBefore);
    }

    // An option's value is no request for help, even when it reads so: here it names the input.
    for (const auto& arguments : { std::vector<std::string> { "render", "--in", "--help", "--out", out },
                                   std::vector<std::string> { "render", "--in=--help", "--out", out } })
    {
        const auto result = run (arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr ("cannot read input '--help': no such file"));
    }
    EXPECT_EQ (filesIn(), filesBefore);
}
