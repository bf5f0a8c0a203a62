// Usage errors, help, --set and the parameter list, as every command takes them.

#include "HostCommandLineFixture.h"

#include <sys/stat.h>
#include <cstdio>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace host_cli_test;

TEST_F (HostCommandLine, BadArgumentsGiveOneLineStatusTwoAndWriteNothing)
{
    writeWav ("quad.wav", 4, 48000.0, 100);
    writeWav ("low-rate.wav", 1, 4000.0, 100);
    writeWav ("mono.wav", 1, 48000.0, 100);
    folder.getChildFile ("noise.wav").replaceWithText ("this is not audio");
    const auto locked = folder.getChildFile ("locked.wav");
    locked.replaceWithText ("RIFF");
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const auto out = path ("out.wav");
    const auto state = path ("state.bin");
    const auto png = path ("shot.png");

    struct BadCase { const char* name; std::vector<std::string> arguments; const char* mentions; };
    const BadCase cases[] {
        { "no command", {}, "no command" },
        { "unknown command", { "play" }, "'play'" },
        { "unknown option", { "render", "--loud", "1" }, "unknown option '--loud' ('qirel-host render --help' lists the options)" },
        { "output given twice", { "render", "--out", out, "--out", path ("other.wav") }, "--out is given more than once; only --set may be repeated" },
        { "input given twice", { "render", "--in", path ("mono.wav"), "--in", path ("mono.wav") }, "--in is given more than once" },
        { "rate given twice", { "packet", "--rate", "48000", "--rate", "44100" }, "--rate is given more than once" },
        { "size given twice", { "snapshot", "--out", png, "--size", "800x380", "--size", "800x380" }, "--size is given more than once" },
        { "missing value", { "render", "--out" }, "--out needs a value" },
        { "unknown parameter", { "render", "--out", out, "--set", "wobble=1" }, "'wobble'" },
        { "meter is no parameter", { "render", "--out", out, "--set", "inputMeter=0.5" }, "'inputMeter'" },
        { "value not a number", { "render", "--out", out, "--set", "lowGain=loud" }, "'loud' is not a number" },
        { "value out of range", { "render", "--out", out, "--set", "lowGain=40" }, "lowGain is outside" },
        { "setting without value", { "render", "--set", "lowGain" }, "ID=VALUE" },
        { "rate out of range", { "render", "--out", out, "--rate", "1000" }, "out of range" },
        { "rate not a number", { "packet", "--rate", "fast" }, "'fast' is not a number" },
        { "rate beyond any number", { "packet", "--rate", "1e999" }, "sample rate 1e999 is out of range (8000 to 384000 Hz)" },
        { "block of zero", { "render", "--out", out, "--block", "0" }, "block size" },
        { "block not whole", { "render", "--out", out, "--block", "12.5" }, "block size" },
        { "layout", { "render", "--out", out, "--layout", "surround" }, "'surround'" },
        { "missing input", { "render", "--in", path ("absent.wav"), "--out", out }, "no such file" },
        { "line break in a name", { "render", "--in", path ("absent\nsecond line.wav"), "--out", out }, "no such file" },
        { "input not a WAV", { "render", "--in", path ("noise.wav"), "--out", out }, "not a readable WAV" },
        { "four channels", { "render", "--in", path ("quad.wav"), "--out", out }, "unsupported channel count 4" },
        { "input rate too low", { "render", "--in", path ("low-rate.wav"), "--out", out }, "out of range" },
        { "layout against the file", { "render", "--in", path ("mono.wav"), "--layout", "stereo", "--out", out }, "does not match" },
        { "rate against the file", { "render", "--in", path ("mono.wav"), "--rate", "44100", "--out", out }, "differs" },
        { "missing state", { "render", "--state", path ("absent.bin"), "--out", out }, "no such file" },
        { "output folder missing", { "render", "--out", path ("absent/out.wav") }, "folder does not exist" },
        { "state folder missing", { "render", "--out", out, "--save-state", path ("absent/state.bin") }, "folder does not exist" },
        { "output folder a file", { "render", "--out", path ("mono.wav") + "/out.wav" }, "mono.wav/out.wav': not a directory" },
        { "describe with options", { "describe", "--rate", "48000" }, "takes no options" },
        { "packet parameter", { "packet", "--set", "nope=1" }, "'nope'" },
        { "snapshot without output", { "snapshot", "--size", "800x380" }, "needs --out" },
        { "snapshot output folder missing", { "snapshot", "--out", path ("absent/shot.png") }, "folder does not exist" },
        { "snapshot narrower than the window", { "snapshot", "--out", png, "--size", "799x380" }, "outside the window's limits" },
        { "snapshot wider than the window", { "snapshot", "--out", png, "--size", "2401x1140" }, "outside the window's limits" },
        { "snapshot lower than the window", { "snapshot", "--out", png, "--size", "800x379" }, "outside the window's limits" },
        { "snapshot higher than the window", { "snapshot", "--out", png, "--size", "2400x1141" }, "outside the window's limits" },
        { "snapshot size in part pixels", { "snapshot", "--out", png, "--size", "1000.5x500" }, "outside the window's limits" },
        { "snapshot size without a height", { "snapshot", "--out", png, "--size", "1600" }, "WIDTHxHEIGHT" },
        { "snapshot size not a number", { "snapshot", "--out", png, "--size", "widex760" }, "'wide' is not a number" },
        { "snapshot option of render", { "snapshot", "--out", png, "--rate", "48000" }, "'--rate'" },
        { "snapshot parameter", { "snapshot", "--out", png, "--set", "nope=1" }, "'nope'" },
        { "snapshot input", { "snapshot", "--out", png, "--in", path ("quad.wav") }, "unsupported channel count 4" },
        { "show option of snapshot", { "show", "--out", png }, "'--out'" },
        { "show input", { "show", "--in", path ("absent.wav") }, "no such file" },
        { "show parameter", { "show", "--set", "nope=1" }, "'nope'" },
    };

    std::vector<BadCase> allCases (std::begin (cases), std::end (cases));
    // Only where permissions hold (not for root) can a file exist and still not open.
    if (auto* opened = std::fopen (locked.getFullPathName().toRawUTF8(), "rb"))
        std::fclose (opened);
    else
        allCases.push_back ({ "input that cannot be opened", { "render", "--in", path ("locked.wav"), "--out", out }, "permission denied" });

    const auto filesBefore = filesIn();
    for (const auto& c : allCases)
    {
        SCOPED_TRACE (c.name);
        expectRefused (run (c.arguments), c.mentions);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, HelpAfterACommandPrintsThatCommandsUsage)
{
    for (const std::string command : { "describe", "render", "packet", "snapshot", "show" })
    {
        SCOPED_TRACE (command);
        const auto result = run ({ command, "--help" });
        EXPECT_EQ (result.status, 0);
        EXPECT_THAT (result.out, StartsWith ("usage: qirel-host " + command));
        EXPECT_EQ (result.out.find ("qirel-host", 18), std::string::npos) << "only this command's usage";
        EXPECT_TRUE (result.err.empty());
    }
}

TEST_F (HostCommandLine, SetTakesEveryParameterFromEndToEndAndRefusesBeyond)
{
    QirelEQAudioProcessor processor;
    struct SetCase { std::string setting; bool accepted; std::string mentions; };
    std::vector<SetCase> cases {
        { "mid1Gain=+6", true, {} },
        { "mid1Gain=+6.5", true, {} },
        { "outputGain=+.5", true, {} },
        { "mid1Gain=+-6", false, "'+-6' is not a number" },
        { "mid1Gain=++6", false, "'++6' is not a number" },
        { "mid1Gain=+", false, "'+' is not a number" },
        { "mid1Gain=1e400", false, "value 1e400 for mid1Gain is outside -15 to 15" },
        { "mid1Gain=-1e400", false, "value -1e400 for mid1Gain is outside -15 to 15" },
        { "mid1Gain=1e-400", true, {} },
        { "eqOn=1e-400", false, "value 1e-400 for eqOn is neither 0 (off) nor 1 (on)" },
        { "mid1Gain=inf", false, "'inf' is not a number" },
        { "mid1Gain=nan", false, "'nan' is not a number" },
    };
    for (auto* parameter : controlParametersOf (processor))
    {
        const auto id = parameter->getParameterID().toStdString();
        const auto& range = parameter->getNormalisableRange();
        const auto low = written (range.start), high = written (range.end);
        const auto step = double (range.end - range.start) / 1000.0;
        const auto outside = "for " + id + " is outside " + low + " to " + high;
        cases.push_back ({ id + "=" + low, true, {} });
        cases.push_back ({ id + "=" + high, true, {} });
        cases.push_back ({ id + "=+" + high, true, {} });
        cases.push_back ({ id + "=" + written (double (range.start) - step), false, outside });
        cases.push_back ({ id + "=" + written (double (range.end) + step), false, outside });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        const auto result = run ({ "packet", "--set", c.setting });
        EXPECT_EQ (result.status, c.accepted ? 0 : 2) << result.err;
        EXPECT_THAT (result.err, HasSubstr (c.mentions));
    }
}

TEST_F (HostCommandLine, SwitchesTakeZeroOrOneAndRatesAWholeNumber)
{
    struct ValueCase { std::vector<std::string> arguments; const char* refusal; };
    std::vector<ValueCase> cases {
        { { "packet", "--set", "eqOn=1.0" }, nullptr },
        { { "packet", "--set", "eqOn=+1" }, nullptr },
        { { "packet", "--set", "eqOn=0.4" }, "value 0.4 for eqOn is neither 0 (off) nor 1 (on)" },
        { { "packet", "--set", "eqOn=0.5" }, "value 0.5 for eqOn is neither 0 (off) nor 1 (on)" },
        { { "packet", "--set", "lowOn=0.999999" }, "value 0.999999 for lowOn is neither 0 (off) nor 1 (on)" },
        { { "packet", "--set", "filtersOn=1e-9" }, "value 1e-9 for filtersOn is neither 0 (off) nor 1 (on)" },
        { { "packet", "--rate", "44100" }, nullptr },
        { { "packet", "--rate", "4.41e4" }, nullptr },
        { { "packet", "--rate", "44100.0" }, nullptr },
        { { "packet", "--rate", "44100.5" }, "sample rate 44100.5 is not a whole number of Hz" },
        { { "packet", "--rate", "8000.001" }, "sample rate 8000.001 is not a whole number of Hz" },
        { { "render", "--rate", "44100.5", "--out", path ("out.wav") }, "sample rate 44100.5 is not a whole number of Hz" },
    };
    QirelEQAudioProcessor processor;
    for (auto* parameter : controlParametersOf (processor))
    {
        if (! parameter->isBoolean())
            continue;
        const auto id = parameter->getParameterID().toStdString();
        for (const auto* value : { "0", "1" })
            cases.push_back ({ { "packet", "--set", id + "=" + value }, nullptr });
        cases.push_back ({ { "packet", "--set", id + "=0.5" }, "neither 0 (off) nor 1 (on)" });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[1] + " " + c.arguments[2]);
        const auto result = run (c.arguments);
        if (c.refusal == nullptr)
            EXPECT_EQ (result.status, 0) << result.err;
        else
            expectRefused (result, c.refusal);
    }
    EXPECT_EQ (filesIn(), 0);
}

TEST_F (HostCommandLine, HelpOfEachCommandListsItsOptionsWithDefaultsAndTheParameters)
{
    const std::string wavFormats = "mono or stereo WAV of up to 10 minutes with 8-, 16-, 24- or 32-bit integer or 32-bit float samples";
    struct HelpCase { std::string command; std::vector<std::pair<std::string, std::string>> options; bool listsParameters; };
    const HelpCase cases[] {
        { "describe", {}, false },
        { "render", { { "--in FILE.wav", "(default: the built-in test signal)" },
                      { "--in FILE.wav", wavFormats },
                      { "--out FILE.wav", "(default: nothing is written)" },
                      { "--out FILE.wav", "a name ending in .wav (any letter case)" },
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
        const auto result = run ({ c.command, "--help" });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto lines = juce::StringArray::fromLines (juce::String (result.out));
        const auto lineStartingWith = [&lines] (const std::string& start) {
            for (const auto& line : lines)
                if (line.startsWith (juce::String (start)))
                    return line.toStdString();
            return std::string();
        };

        auto options = c.options;
        options.emplace_back ("--help, -h", "do nothing else");
        for (const auto& [option, said] : options)
            EXPECT_THAT (lineStartingWith ("  " + option + " "), HasSubstr (said)) << option;

        for (auto* parameter : controlParametersOf (processor))
        {
            const auto id = parameter->getParameterID().toStdString();
            const auto& range = parameter->getNormalisableRange();
            const auto row = lineStartingWith ("  " + id + " ");
            if (! c.listsParameters)
            {
                EXPECT_EQ (row, "") << id;
                continue;
            }
            // ID, name, range, default and unit, in columns at least two spaces apart.
            auto cells = juce::StringArray::fromTokens (juce::String (row).trim().replace ("  ", "\t"), "\t", "");
            cells.removeEmptyStrings();
            cells.trim();
            if (cells.size() == 4)
                cells.add ({});
            ASSERT_EQ (cells.size(), 5) << row;
            EXPECT_EQ (cells[1], parameter->getName (100)) << row;
            EXPECT_EQ (cells[2].toStdString(), written (range.start) + " to " + written (range.end)) << row;
            EXPECT_EQ (cells[3].toStdString(), written (defaultOf (*parameter))) << row;
            EXPECT_EQ (cells[4], parameter->isBoolean() ? "switch: 0 off, 1 on" : parameter->getLabel()) << row;
        }
    }
}

TEST_F (HostCommandLine, TheHelpOfShowSaysItsAudioIsSilent)
{
    const auto result = run ({ "show", "--help" });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (juce::String (result.out).replace ("\n", " ").toStdString(),
                 HasSubstr ("The audio is silent: it runs through the plug-in only to drive the meters and the spectrum, "
                            "and nothing is sent to a sound device."));
}

TEST_F (HostCommandLine, HelpAnywhereAmongTheOptionsPrintsTheHelpAndDoesNothingElse)
{
    writeWav ("song.wav", 2, 48000.0, 4800);
    const auto out = path ("out.wav");
    const auto png = path ("shot.png");
    struct HelpCase { std::vector<std::string> arguments; };
    const HelpCase cases[] {
        { { "render", "--in", path ("song.wav"), "--help" } },
        { { "render", "--in", path ("song.wav"), "--out", out, "-h" } },
        { { "render", "--set", "mid1Gain=6", "--help", "--out", out } },
        { { "render", "--rate", "fast", "--help" } },
        { { "render", "--help", "--loud" } },
        { { "packet", "--set", "nope=1", "-h" } },
        { { "snapshot", "--out", png, "--help" } },
        { { "show", "--in", path ("song.wav"), "--help" } },
        { { "describe", "-h" } },
    };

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
    const auto result = run ({ "render", "--in", "--help", "--out", out });
    EXPECT_EQ (result.status, 2);
    EXPECT_THAT (result.err, HasSubstr ("cannot read input '--help': no such file"));
}

TEST_F (HostCommandLine, ARefusedSettingNamesTheClosestIdsOrTheValueAsTyped)
{
    struct UnknownCase { const char* setting; const char* mentions; };
    const UnknownCase cases[] {
        { "mid1gain=3", "unknown parameter ID 'mid1gain' (did you mean mid1Gain?)" },
        { "MID1Q=1", "unknown parameter ID 'MID1Q' (did you mean mid1Q?)" },
        { "lowgian=2", "unknown parameter ID 'lowgian' (did you mean lowGain?)" },
        { "midGain=3", "unknown parameter ID 'midGain' (did you mean mid1Gain or mid2Gain?)" },
        { "highPas=100", "unknown parameter ID 'highPas' (did you mean highPass?)" },
        { "wobble=1", "unknown parameter ID 'wobble' (--help lists every parameter ID)" },
        { "inputMeter=0.5", "cannot set 'inputMeter': it is a meter" },
        { "gateOpenMeter=1", "cannot set 'gateOpenMeter': it is a meter" },
        { "mid1Q=0.19999999", "value 0.19999999 for mid1Q is outside 0.2 to 12" },
        { "mid1Q=12.0000001", "value 12.0000001 for mid1Q is outside 0.2 to 12" },
        { "lowGain=+15.0000001", "value +15.0000001 for lowGain is outside -15 to 15" },
        { "outputGain=1e3", "value 1e3 for outputGain is outside -24 to 24" },
        { "eqOn=.50", "value .50 for eqOn is neither 0 (off) nor 1 (on)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        expectRefused (run ({ "packet", "--set", c.setting }), c.mentions);
    }
}
