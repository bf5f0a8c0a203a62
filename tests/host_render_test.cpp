/*
 * Drives the host's command line through the fixture's run with render arguments, then checks what
 * it prints, writes and refuses. The cases are the built-in signal, a file with a saved and
 * restored state, the settings report, non-finite samples, output names, an input cut short during
 * the run, and memory use. Results come from run's status, out and err, and from files left in the
 * fixture's folder. Only the memory test starts the built program as a child process, and only
 * when QIREL_HOST_PROGRAM is defined.
 */
#include "HostCommandLineFixture.h"

#include <limits>

#include <sys/resource.h>
#include <sys/wait.h>

using ::testing::HasSubstr;
using namespace cli_test;

TEST_F (HostCommandLine, RenderWithoutInputRendersTheTestSignal)
{
    // With no --in the built-in test signal is rendered: 176400 samples at 44100 Hz are four
    // seconds, which the reader below finds in two channels.
    const auto result = run ({ "render", "--out", path ("out.wav"), "--rate", "44100", "--block", "300",
                               "--set", "eqOn=1", "--set", "lowOn=1", "--set", "lowGain=6", "--save-state", path ("state.bin") });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (result.out, HasSubstr ("built-in test signal"));
    // -6.02 dBFS is 20·log10(0.5), a peak of half full scale.
    EXPECT_THAT (result.out, HasSubstr ("input peak:   -6.02 dBFS"));
    // 176400 / 300 = 588, so the length splits evenly into full blocks of 300.
    EXPECT_THAT (result.out, HasSubstr ("blocks:       588 of up to 300 samples (176400 samples)"));
    EXPECT_THAT (result.out, HasSubstr ("x real time"));

    const auto reader = readWav ("out.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 176400);
    EXPECT_GT (folder.getChildFile ("state.bin").getSize(), 8);
}

TEST_F (HostCommandLine, RenderProcessesAFileAndRestoresASavedState)
{
    writeWav ("in.wav", 1, 48000.0, 4800);
    // The first run only saves a state with the output gain at -6 and writes no audio, as it has
    // no --out.
    ASSERT_EQ (run ({ "render", "--in", path ("in.wav"), "--set", "outputGain=-6", "--save-state", path ("state.bin") }).status, 0);

    // This run sets nothing itself, so any gain in its output comes from the restored state.
    const auto result = run ({ "render", "--in", path ("in.wav"), "--state", path ("state.bin"), "--out", path ("out.wav") });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (result.out, HasSubstr ("mono"));

    const auto reader = readWav ("out.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 4800);

    // Only the second half, samples 2400 to 4799, is measured below, after the gain has glided.
    juce::AudioBuffer<float> rendered (1, 4800);
    // Reads all 4800 samples from the file's start into channel 0 of the buffer, taking the left
    // channel only.
    reader->read (&rendered, 0, 4800, 0, true, false);
    // The restored output gain of -6 dB, once glided, halves the 0.25 sine.
    EXPECT_NEAR (rendered.getMagnitude (0, 2400, 2400), 0.25f * 0.501f, 0.01f);
}

TEST_F (HostCommandLine, TheReportGivesEachValueAsThePluginHoldsIt)
{
    struct ReportCase { std::vector<std::string> settings; std::string reported; };
    // Each case lists --set arguments in order with the settings line expected. A leading plus is
    // dropped, and values are rounded to the steps given, as 1.234 becomes 1.23, followed by what
    // was typed. A name set twice keeps only its last value at its last place, and no settings at
    // all are reported as defaults.
    const ReportCase cases[] {
        { { "mid1Gain=+6", "mid1Freq=1000", "mid1Q=0.2", "eqOn=1" }, "settings:     mid1Gain=6 mid1Freq=1000 mid1Q=0.2 eqOn=1\n" },
        // Gains take steps of 0.1 dB, frequencies of 1 Hz, Qs of 0.01.
        { { "mid1Gain=6.04", "mid1Freq=1000.4", "mid1Q=1.234" },
          "settings:     mid1Gain=6 (from 6.04) mid1Freq=1000 (from 1000.4) mid1Q=1.23 (from 1.234)\n" },
        { { "mid1Gain=6.04", "eqOn=1", "mid1Gain=-3" }, "settings:     eqOn=1 mid1Gain=-3\n" },
        { {}, "settings:     defaults\n" },
    };
    for (const auto& c : cases)
    {
        // No --out is given, so only the printed report is checked.
        std::vector<std::string> arguments { "render", "--rate", "8000" };
        for (const auto& setting : c.settings)
            arguments.insert (arguments.end(), { "--set", setting });
        const auto result = run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_THAT (result.out, HasSubstr (c.reported));
    }
}

TEST_F (HostCommandLine, SamplesThatAreNotFiniteAreCountedNotHiddenInThePeaks)
{
    // Writes a mono 48 kHz file of 4800 samples holding a 0.5 sine with the given samples
    // replaced, at 32 bits, so the counts below show the NaN and the infinity arrive as stored.
    const auto writeFloatWav = [this] (const char* name, std::initializer_list<std::pair<int, float>> oddSamples)
    {
        juce::AudioBuffer<float> audio (1, 4800);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.5f * std::sin (0.05f * float (i)));
        for (const auto& [index, value] : oddSamples)
            audio.setSample (0, index, value);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (folder.getChildFile (name).createOutputStream().release(), 48000.0, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    };
    writeFloatWav ("clean.wav", {});
    writeFloatWav ("odd.wav", { { 100, std::numeric_limits<float>::quiet_NaN() }, { 3000, std::numeric_limits<float>::infinity() } });

    // The clean file is the baseline: a finite input prints no not-finite line at all.
    const auto clean = run ({ "render", "--in", path ("clean.wav"), "--set", "eqOn=1", "--set", "mid1On=1", "--set", "mid1Gain=3" });
    ASSERT_EQ (clean.status, 0) << clean.err;
    EXPECT_THAT (clean.out, ::testing::Not (HasSubstr ("not finite")));

    const auto odd = run ({ "render", "--in", path ("odd.wav"), "--set", "eqOn=1", "--set", "mid1On=1", "--set", "mid1Gain=3" });
    ASSERT_EQ (odd.status, 0) << odd.err;
    // The peak stays that of the 0.5 sine, so the NaN and the infinity were kept out of it.
    EXPECT_THAT (odd.out, HasSubstr ("input peak:   -6.02 dBFS"));
    EXPECT_THAT (odd.out, HasSubstr ("not finite:   2 input samples, "));
    // At least one output sample is not finite as well, and the line counts it rather than
    // printing zero.
    EXPECT_THAT (odd.out, ::testing::Not (HasSubstr (", 0 output samples")));
    EXPECT_THAT (odd.out, HasSubstr (" output samples (NaN or infinite, left out of the peaks)"));
}

TEST_F (HostCommandLine, RenderWritesOnlyUnderAWavName)
{
    struct NameCase { const char* name; bool accepted; };
    // Only the last extension counts, compared without case: ".wav.mp3", ".wave", no extension and
    // a bare trailing dot are refused, while a leading tilde is part of the name.
    const NameCase cases[] {
        { "out.wav", true }, { "OUT.WAV", true }, { "out.Wav", true }, { "~out.wav", true },
        { "out.mp3", false }, { "out.wav.mp3", false }, { "out.wave", false }, { "out", false }, { "out.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto filesBefore = filesIn();
        // The name is joined to the folder path as it is, so nothing in it is expanded.
        const auto target = folder.getFullPathName().toStdString() + "/" + c.name;
        const auto result = run ({ "render", "--rate", "8000", "--out", target, "--save-state", path ("state.bin") });
        if (c.accepted)
        {
            EXPECT_EQ (result.status, 0) << result.err;
            EXPECT_TRUE (startsWithBytes (juce::File::createFileWithoutCheckingPath (target), "RIFF"));
            // Emptying the folder after an accepted case lets the next case start without this
            // output or state.
            folder.deleteRecursively();
            folder.createDirectory();
            continue;
        }
        // A refused name writes nothing at all, neither the output nor the state file that
        // --save-state asked for.
        expectRefused (result, "cannot write output '" + target + "': the name must end in .wav");
        EXPECT_EQ (filesIn(), filesBefore) << "written, the state included";
    }
}

namespace
{
/** The size of the file the run is writing in its private folder, once it has one; -1 before. */
juce::int64 stagedSize (const juce::File& folder)
{
    // Looks one level down for directories named .qirel-host-* and returns the size of the file
    // named staged in the first one that holds it.
    for (const auto& staging : folder.findChildFiles (juce::File::findDirectories, false, ".qirel-host-*"))
        if (const auto staged = staging.getChildFile ("staged"); staged.existsAsFile())
            return staged.getSize();
    return -1;
}
} // namespace

TEST_F (HostCommandLine, AnInputThatCannotBeReadDuringTheRunFailsTheRunWithTheReason)
{
    // 120 seconds of mono at 8000 Hz are 960000 samples, and with --block 1 each sample is a block
    // of its own, so the run is still going when the input is cut.
    writeWav ("long.wav", 1, 8000.0, 8000 * 120);
    const auto input = path ("long.wav");
    // The run goes on another thread while this one watches its staged output.
    auto rendering = std::async (std::launch::async, [&] { return run ({ "render", "--in", input, "--block", "1", "--out", path ("out.wav") }); });

    // Well into the run, the file loses all but its header and its first samples.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    // Waits, checking every millisecond, until 256 KiB of output is staged, the run has ended, or
    // a minute has passed.
    while (stagedSize (folder) < 256 * 1024 && juce::Time::getMillisecondCounterHiRes() < deadline
           && rendering.wait_for (std::chrono::milliseconds (1)) != std::future_status::ready)
        ;
    ASSERT_EQ (::truncate (input.c_str(), 1000), 0);
    const auto result = rendering.get();

    EXPECT_EQ (result.status, 1) << "a failed read is a failed run, not a refusal";
    EXPECT_EQ (result.err, "qirel-host: cannot read input '" + input + "': it became shorter while it was read\n");
    // After the failure, neither the output nor the staging folder is left.
    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    EXPECT_EQ (stagedSize (folder), -1) << "the private folder stayed";
}

#ifdef QIREL_HOST_PROGRAM
namespace
{
/** Runs the qirel-host program and returns the largest resident size any child has had so far. */
long runProgramForMaximumResidentKilobytes (const std::vector<std::string>& arguments)
{
    // execv takes non-const char pointers; the strings are only read, and argv ends in the null
    // pointer execv requires.
    std::vector<char*> argv { const_cast<char*> (QIREL_HOST_PROGRAM) };
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    const auto child = ::fork();
    // Exit code 127 marks an exec that failed, and the exit check below catches it.
    if (child == 0)
    {
        ::execv (QIREL_HOST_PROGRAM, argv.data());
        ::_exit (127);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST_F (HostCommandLine, RenderMemoryStaysFlatWhateverTheInputsLength)
{
    writeWav ("short.wav", 2, 48000.0, 48000);
    writeWav ("long.wav", 2, 48000.0, 48000 * 90);

    const auto shortRun = runProgramForMaximumResidentKilobytes ({ "render", "--in", path ("short.wav"), "--out", path ("short-out.wav") });
    // The short run comes first, so longRun is at least shortRun and the difference is what the
    // long input added. The long input is 48000 × 90 × 2 channels × 4 bytes, 34.56 MB, against a
    // limit of 8 × 1024 kB.
    const auto longRun = runProgramForMaximumResidentKilobytes ({ "render", "--in", path ("long.wav"), "--out", path ("long-out.wav") });

    // Ninety seconds of stereo floats alone take 34 MB.
    EXPECT_LT (longRun - shortRun, 8 * 1024) << shortRun << " kB, then " << longRun << " kB";
}
#endif
