// Usage errors, help, --set and the parameter list, as every command takes them.

#include "HostCommandLineFixture.h"

#include <sys/stat.h>
#include <cstdio>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace cli_test;

// Builds every input the refusal cases need, then runs each case and checks that it is refused
// with status 2, a single err line holding the case's expected text, nothing on out, and no new
// entry in the scratch folder.
TEST_F (HostCommandLine, BadArgumentsGiveOneLineStatusTwoAndWriteNothing)
{
    // Four channels, a 4000 Hz rate below the accepted 8000 Hz floor, and a plain mono file: each
    // is a well-formed WAV, so its refusal comes from its content and not its format.
    writeWav ("quad.wav", 4, 48000.0, 100);
    writeWav ("low-rate.wav", 1, 4000.0, 100);
    writeWav ("mono.wav", 1, 48000.0, 100);
    // Text under a .wav name, so the file exists but cannot be decoded as audio.
    folder.getChildFile ("noise.wav").replaceWithText ("this is not audio");
    // A file that exists but, once its mode is cleared below, cannot be opened by a user whose
    // permissions are enforced.
    const auto locked = folder.getChildFile ("locked.wav");
    locked.replaceWithText ("RIFF");
    // Mode 0 removes every permission bit; the case that relies on it is added only if the open
    // check below really fails.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    // These paths are only named and never created beforehand; a refusal must leave them absent,
    // which the folder count shows.
    const auto out = path ("out.wav");
    const auto state = path ("state.bin");
    const auto png = path ("shot.png");

    // name labels the trace, arguments is the command line without the program's own name, and
    // mentions is a substring the single err line must contain.
    struct BadCase { const char* name; std::vector<std::string> arguments; const char* mentions; };
    // The rows cover the parser (commands, unknown and repeated options, joined and empty values,
    // help and version), values (parameters, rates, block sizes, layouts), files (inputs, states,
    // output folders) and snapshot sizes, where one pixel past 800x380 or 2400x1140 in either
    // direction is refused.
    const BadCase cases[] {
        { "no command", {}, "no command" },
        { "unknown command", { "play" }, "'play'" },
        { "unknown option", { "render", "--loud", "1" }, "unknown option '--loud' ('qirel-host render --help' lists the options)" },
        { "unknown option with its value", { "render", "--loud=1" }, "unknown option '--loud' ('qirel-host render --help' lists the options)" },
        { "output given twice", { "render", "--out", out, "--out", path ("other.wav") }, "--out is given more than once; only --set may be repeated" },
        { "output given twice, once joined", { "render", "--out=" + out, "--out", path ("other.wav") }, "--out is given more than once" },
        { "empty joined value", { "render", "--in=" }, "--in needs a value, not an empty one" },
        { "help with a value", { "render", "--help=yes" }, "--help takes no value, got '--help=yes'" },
        { "program's help with a value", { "--help=1" }, "--help takes no value" },
        { "version with a value", { "--version=1" }, "--version takes no value" },
        { "version with more", { "--version", "render" }, "--version takes no arguments, got 'render'" },
        { "help of two commands", { "help", "render", "packet" }, "help takes at most a command, got 'packet'" },
        { "joined setting without value", { "packet", "--set=lowGain" }, "--set needs ID=VALUE, got 'lowGain'" },
        { "joined rate not a number", { "packet", "--rate=fast" }, "'fast' is not a number" },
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

    // Copied into a vector so the permission case can be appended at run time.
    std::vector<BadCase> allCases (std::begin (cases), std::end (cases));
    // Only where permissions hold (not for root) can a file exist and still not open.
    if (auto* opened = std::fopen (locked.getFullPathName().toRawUTF8(), "rb"))
        std::fclose (opened);
    else
        allCases.push_back ({ "input that cannot be opened", { "render", "--in", path ("locked.wav"), "--out", out }, "permission denied" });

    // Counted once every input exists, so each case must leave exactly this many entries.
    const auto filesBefore = filesIn();
    for (const auto& c : allCases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own refusal check rather than stopping at the first failure.
        expectRefused (run (c.arguments), c.mentions);
        // Checked after every case, so a file left behind is blamed on the case that wrote it and
        // not a later one.
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

// Runs packet with one --set per case and expects status 0 for accepted values and 2 for refused
// ones, with err containing the expected text; an accepted case expects the empty substring, which
// any err contains.
TEST_F (HostCommandLine, SetTakesEveryParameterFromEndToEndAndRefusesBeyond)
{
    // Serves only as the source of each control parameter's ID and range.
    QirelEQAudioProcessor processor;
    struct SetCase { std::string setting; bool accepted; std::string mentions; };
    // The hand-written rows pin the number syntax: one leading plus is allowed, a second sign or a
    // lone sign is not, overflowing magnitudes are reported as outside the range, and inf and nan
    // are not numbers; 1e-400 is below the smallest double and so reads as zero, which a gain
    // accepts while a switch still refuses it.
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
    // Adds five rows per control parameter: both ends, the top end with a plus sign, and one step
    // past each end.
    for (auto* parameter : controlParametersOf (processor))
    {
        const auto id = parameter->getParameterID().toStdString();
        const auto& range = parameter->getNormalisableRange();
        // written gives the shortest decimal for the float itself, so a float end such as 0.2f
        // prints as 0.2, the way the refusal message quotes the range.
        const auto low = written (range.start), high = written (range.end);
        // A thousandth of the span, in double; for lowGain at -15 to 15 it is 0.03, giving the
        // rows lowGain=-15.03 and lowGain=15.03.
        const auto step = double (range.end - range.start) / 1000.0;
        // The expected text leaves out the typed value, since a double one step off a float end
        // can print with many digits; only the ID and the range are checked.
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
        // Streams err after a status mismatch so the unexpected message is shown.
        EXPECT_EQ (result.status, c.accepted ? 0 : 2) << result.err;
        EXPECT_THAT (result.err, HasSubstr (c.mentions));
    }
}

// A switch must take only a value equal to 0 or 1, however it is written, and a sample rate only a
// whole number of Hz, however it is written; accepted cases need status 0 and refused ones a full
// one-line refusal.
TEST_F (HostCommandLine, SwitchesTakeZeroOrOneAndRatesAWholeNumber)
{
    struct ValueCase { std::vector<std::string> arguments; const char* refusal; };
    // 1.0, +1, 4.41e4 and 44100.0 pass because their values are whole; 8000.001 lies inside the
    // 8000 to 384000 Hz range and is refused only for its fraction.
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
    // Adds, for every switch parameter, 0 and 1 as accepted and 0.5 as refused; isBoolean is what
    // picks the switches out.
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
        // Every case has at least three arguments, so the trace shows the option and its value.
        SCOPED_TRACE (c.arguments[1] + " " + c.arguments[2]);
        const auto result = run (c.arguments);
        if (c.refusal == nullptr)
            EXPECT_EQ (result.status, 0) << result.err;
        else
            expectRefused (result, c.refusal);
    }
    // The test itself wrote nothing here, packet writes no file and the refused render never
    // reached its output, so the folder must still be empty.
    EXPECT_EQ (filesIn(), 0);
}

// Each unknown or unusable ID is refused with one line that names the nearest real IDs, says it is
// a meter, or quotes the range its value missed.
TEST_F (HostCommandLine, ARefusedSettingNamesTheClosestIdsOrTheValueAsTyped)
{
    struct UnknownCase { const char* setting; const char* mentions; };
    // Suggestions ignore case ('MID1Q' leads to mid1Q), forgive swapped letters ('lowgian'), list
    // several IDs when several fit, point to the window's labels and the parameters' names, and
    // fall back to --help; range messages repeat the value exactly as typed, plus sign and
    // trailing digits included.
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
        // The window's words name their parameters, and are not taken in their place.
        { "lowCut=100", "unknown parameter ID 'lowCut' (did you mean highPass, the window's LOW CUT?)" },
        { "LOW CUT=100", "unknown parameter ID 'LOW CUT' (did you mean highPass, the window's LOW CUT?)" },
        { "low_cut_in=1", "unknown parameter ID 'low_cut_in' (did you mean highPassOn, named Low Cut In?)" },
        { "highCut=5000", "unknown parameter ID 'highCut' (did you mean lowPass, the window's HIGH CUT?)" },
        { "highCutIn=1", "unknown parameter ID 'highCutIn' (did you mean lowPassOn, named High Cut In?)" },
        { "polarity=1", "unknown parameter ID 'polarity' (did you mean phase, the window's POLARITY?)" },
        { "input=3", "unknown parameter ID 'input' (did you mean inputGain, the window's INPUT?)" },
        { "OUTPUT=-3", "unknown parameter ID 'OUTPUT' (did you mean outputGain, the window's OUTPUT?)" },
        { "EQ IN=1", "unknown parameter ID 'EQ IN' (did you mean eqOn, the window's EQ IN?)" },
        { "filtersIn=1", "unknown parameter ID 'filtersIn' (did you mean filtersOn, the window's FILTERS IN?)" },
        { "BYPASS=1", "unknown parameter ID 'BYPASS' (did you mean bypass?)" },
        { "low=1", "unknown parameter ID 'low' (did you mean lowOn, lowFreq or lowGain, the window's LOW band?)" },
        { "lowMid=1", "unknown parameter ID 'lowMid' (did you mean lowMidOn, lowMidFreq, lowMidGain or lowMidQ, the window's LOW MID band?)" },
        { "MID 1=1", "unknown parameter ID 'MID 1' (did you mean mid1On, mid1Freq, mid1Gain or mid1Q, the window's MID 1 band?)" },
        { "mid2=1", "unknown parameter ID 'mid2' (did you mean mid2On, mid2Freq, mid2Gain or mid2Q, the window's MID 2 band?)" },
        { "High-Mid=1", "unknown parameter ID 'High-Mid' (did you mean highMidOn, highMidFreq, highMidGain or highMidQ, the window's HIGH MID band?)" },
        { "high=1", "unknown parameter ID 'high' (did you mean highOn, highFreq or highGain, the window's HIGH band?)" },
        { "mid1In=1", "unknown parameter ID 'mid1In' (did you mean mid1On?)" },
        // So do the parameters' own names.
        { "Low Cut Frequency=100", "unknown parameter ID 'Low Cut Frequency' (did you mean highPass, named Low Cut Frequency?)" },
        { "PhaseInvert=1", "unknown parameter ID 'PhaseInvert' (did you mean phase, named Phase Invert?)" },
        { "High Shelf=3", "unknown parameter ID 'High Shelf' (did you mean highGain, named High Shelf?)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        // Every row goes through packet, which needs no input or output file.
        expectRefused (run ({ "packet", "--set", c.setting }), c.mentions);
    }
}

// Runs each command line once with values joined by '=' and once with values as separate
// arguments; both forms must succeed with the same err, and the files the two forms write must
// match byte for byte.
TEST_F (HostCommandLine, AValueJoinedWithAnEqualsSignIsTakenAsOneThatFollows)
{
    // 4800 frames, a tenth of a second at 48000 Hz, keeps both renders short.
    writeWav ("song.wav", 2, 48000.0, 4800);
    struct JoinedCase { std::vector<std::string> joined, apart; };
    // The third row writes a.state and b.state, which the fourth row restores, so the rows must
    // run in this order; '--set=eqOn=1' shows that only the first '=' separates option from value.
    const JoinedCase cases[] {
        { { "packet", "--set=mid1Gain=6" }, { "packet", "--set", "mid1Gain=6" } },
        { { "packet", "--rate=96000", "--set=eqOn=1", "--set", "mid1On=1" }, { "packet", "--rate", "96000", "--set", "eqOn=1", "--set", "mid1On=1" } },
        { { "render", "--in=" + path ("song.wav"), "--out=" + path ("a.wav"), "--block=64", "--layout=stereo", "--rate=48000",
            "--set=outputGain=-6", "--save-state=" + path ("a.state") },
          { "render", "--in", path ("song.wav"), "--out", path ("b.wav"), "--block", "64", "--layout", "stereo", "--rate", "48000",
            "--set", "outputGain=-6", "--save-state", path ("b.state") } },
        { { "render", "--state=" + path ("a.state"), "--in=" + path ("song.wav"), "--out=" + path ("c.wav") },
          { "render", "--state", path ("b.state"), "--in", path ("song.wav"), "--out", path ("d.wav") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.joined[1]);
        const auto joined = run (c.joined), apart = run (c.apart);
        ASSERT_EQ (joined.status, 0) << joined.err;
        ASSERT_EQ (apart.status, 0) << apart.err;
        // Any note the run prints must be the same for both forms.
        EXPECT_EQ (joined.err, apart.err);
        // Only packet's output is compared in full, since the render pairs name different files
        // while packet names none.
        if (c.joined[0] == "packet")
        {
            EXPECT_EQ (joined.out, apart.out);
        }
    }
    // Each pair holds a file from a joined run and the file its separate-argument twin wrote.
    for (const auto* pair : { "a.wav|b.wav", "a.state|b.state", "c.wav|d.wav" })
    {
        const auto names = juce::StringArray::fromTokens (pair, "|", "");
        SCOPED_TRACE (pair);
        // Asserted first, since two missing files could both load as empty and compare equal.
        ASSERT_TRUE (folder.getChildFile (names[0]).existsAsFile());
        EXPECT_EQ (contentsOf (folder.getChildFile (names[0])), contentsOf (folder.getChildFile (names[1])));
    }

    // The image is not compared; the printed window size shows the joined --size value was taken.
    const auto snapshot = run ({ "snapshot", "--out=" + path ("shot.png"), "--size=800x380" });
    ASSERT_EQ (snapshot.status, 0) << snapshot.err;
    EXPECT_THAT (snapshot.out, HasSubstr ("window:       800 x 380"));
}

// Each case runs packet with its settings and expects status 0, exactly the listed note lines on
// err in that order, and out that still parses as JSON.
TEST_F (HostCommandLine, ASettingThatASwitchKeepsFromTheSoundGetsANoteNamingTheSwitch)
{
    struct NoteCase { std::vector<std::string> settings; std::vector<std::string> notes; };
    // A note names every switch holding a parameter back and ends with the --set options that
    // would free it; a switch that another switch holds back gets a note of its own.
    std::vector<NoteCase> cases {
        { { "highPass=100" }, { "highPass has no effect while filtersOn is off and highPassOn is off (--set filtersOn=1 --set highPassOn=1)" } },
        { { "filtersOn=1", "highPass=100" }, { "highPass has no effect while highPassOn is off (--set highPassOn=1)" } },
        { { "highPassOn=1", "highPass=100" }, { "highPassOn has no effect while filtersOn is off (--set filtersOn=1)",
                                                "highPass has no effect while filtersOn is off (--set filtersOn=1)" } },
        { { "filtersOn=1", "highPassOn=1", "highPass=100" }, {} },
        { { "lowPass=5000", "filtersOn=1" }, { "lowPass has no effect while lowPassOn is off (--set lowPassOn=1)" } },
        { { "filtersOn=1", "lowPassOn=1", "lowPass=5000" }, {} },
        { { "mid1On=1" }, { "mid1On has no effect while eqOn is off (--set eqOn=1)" } },
        // Switching something off is what was asked for, whatever else is off.
        { { "mid1On=0", "filtersOn=0", "eqOn=0" }, {} },
        // The last value of a parameter set twice is the one that counts.
        { { "mid1Gain=6", "mid1Gain=3" }, { "mid1Gain has no effect while eqOn is off and mid1On is off (--set eqOn=1 --set mid1On=1)" } },
        { { "eqOn=1", "mid1On=1", "mid1On=0", "mid1Gain=6" }, { "mid1Gain has no effect while mid1On is off (--set mid1On=1)" } },
        // Bypass keeps every setting from the sound.
        { { "bypass=1", "inputGain=6", "phase=1" }, { "inputGain has no effect while bypass is on (--set bypass=0)",
                                                      "phase has no effect while bypass is on (--set bypass=0)" } },
        { { "bypass=1", "eqOn=1", "mid1On=1", "mid2Q=3" },
          { "eqOn has no effect while bypass is on (--set bypass=0)", "mid1On has no effect while bypass is on (--set bypass=0)",
            "mid2Q has no effect while bypass is on and mid2On is off (--set bypass=0 --set mid2On=1)" } },
        { { "inputGain=6", "outputGain=-3", "phase=1", "bypass=0" }, {} },
    };
    // Every shaping parameter of every band, with its switches in each state.
    const std::vector<std::pair<std::string, std::vector<std::string>>> bands {
        { "low", { "Freq", "Gain" } }, { "lowMid", { "Freq", "Gain", "Q" } }, { "mid1", { "Freq", "Gain", "Q" } },
        { "mid2", { "Freq", "Gain", "Q" } }, { "highMid", { "Freq", "Gain", "Q" } }, { "high", { "Freq", "Gain" } },
    };
    // For every shaping parameter of every band, four rows: both switches at their defaults, only
    // the band switch off, only eqOn off (the band switch noted too), and both switched on after
    // the setting, which gives no note since only the final state counts.
    for (const auto& [band, shapes] : bands)
        for (const auto& shape : shapes)
        {
            const auto id = band + shape, on = band + "On";
            // 2000, 6 and 1.5 are the frequency, gain and Q values; each must lie inside its
            // parameter's range, or the run would be refused rather than noted.
            const auto setting = id + "=" + (shape == "Freq" ? "2000" : shape == "Gain" ? "6" : "1.5");
            cases.push_back ({ { setting }, { id + " has no effect while eqOn is off and " + on + " is off (--set eqOn=1 --set " + on + "=1)" } });
            cases.push_back ({ { "eqOn=1", setting }, { id + " has no effect while " + on + " is off (--set " + on + "=1)" } });
            cases.push_back ({ { on + "=1", setting }, { on + " has no effect while eqOn is off (--set eqOn=1)",
                                                          id + " has no effect while eqOn is off (--set eqOn=1)" } });
            cases.push_back ({ { setting, "eqOn=1", on + "=1" }, {} });
        }

    for (const auto& c : cases)
    {
        // Every setting becomes its own --set option after the packet command.
        std::vector<std::string> arguments { "packet" };
        for (const auto& setting : c.settings)
            arguments.insert (arguments.end(), { "--set", setting });
        SCOPED_TRACE (spaced (arguments));
        // Each expected note carries the program's prefix and its own newline.
        std::string expected;
        for (const auto& note : c.notes)
            expected += "qirel-host: note: " + note + "\n";

        const auto result = run (arguments);
        EXPECT_EQ (result.status, 0);
        // Compared exactly, so a missing, extra or reordered note fails.
        EXPECT_EQ (result.err, expected);
        juce::var json;
        EXPECT_TRUE (juce::JSON::parse (juce::String (result.out), json).wasOk()) << "the notes stay out of the JSON";
    }
}

// Render judges its notes after loading a --state file, so switches turned on in the saved state
// silence the note.
TEST_F (HostCommandLine, RenderNotesASettingTheSwitchesKeepOutAsTheyAreAfterTheSavedState)
{
    // With no --out this run writes only the state, holding eqOn and mid1On switched on.
    ASSERT_EQ (run ({ "render", "--set", "eqOn=1", "--set", "mid1On=1", "--save-state", path ("on.state") }).status, 0);

    // Without a state both switches are off, so the note names both of them.
    const auto off = run ({ "render", "--set", "mid1Gain=6", "--out", path ("off.wav") });
    EXPECT_EQ (off.status, 0);
    EXPECT_EQ (off.err, "qirel-host: note: mid1Gain has no effect while eqOn is off and mid1On is off (--set eqOn=1 --set mid1On=1)\n");
    // A note does not stop the render; its output is still written.
    EXPECT_THAT (off.out, HasSubstr ("wrote:"));

    // Restoring the saved state turns both switches on first, so setting mid1Gain gives no note.
    const auto on = run ({ "render", "--state", path ("on.state"), "--set", "mid1Gain=6" });
    EXPECT_EQ (on.status, 0);
    EXPECT_EQ (on.err, "");
}
