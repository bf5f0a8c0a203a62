#include "host/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <cstdio>
#include <future>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
struct Run
{
    int status = -1;
    std::string out, err;
};

Run run (std::vector<std::string> arguments)
{
    std::ostringstream out, err;
    Run result;
    result.status = qirel::host::runCommandLine (arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

/** A scratch folder per test, removed afterwards. */
class HostCommandLine : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("qirel-host-test");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    void writeWav (const char* name, int channels, double rate, int samples)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                audio.setSample (channel, i, 0.25f * std::sin (0.05f * float (i)));

        juce::WavAudioFormat wav;
        auto stream = folder.getChildFile (name).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, unsigned (channels), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
    }

    std::unique_ptr<juce::AudioFormatReader> readWav (const char* name) const
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (folder.getChildFile (name).createInputStream().release(), true));
    }

    int filesIn() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};
} // namespace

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
        { "unknown option", { "render", "--loud", "1" }, "--loud" },
        { "missing value", { "render", "--out" }, "--out needs a value" },
        { "unknown parameter", { "render", "--out", out, "--set", "wobble=1" }, "'wobble'" },
        { "meter is no parameter", { "render", "--out", out, "--set", "inputMeter=0.5" }, "'inputMeter'" },
        { "value not a number", { "render", "--out", out, "--set", "lowGain=loud" }, "'loud' is not a number" },
        { "value out of range", { "render", "--out", out, "--set", "lowGain=40" }, "lowGain is outside" },
        { "setting without value", { "render", "--set", "lowGain" }, "ID=VALUE" },
        { "rate out of range", { "render", "--out", out, "--rate", "1000" }, "out of range" },
        { "rate not a number", { "packet", "--rate", "fast" }, "'fast' is not a number" },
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
        allCases.push_back ({ "input that cannot be opened", { "render", "--in", path ("locked.wav"), "--out", out }, "cannot be opened" });

    const auto filesBefore = filesIn();
    for (const auto& c : allCases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, StartsWith ("qirel-host: "));
        EXPECT_THAT (result.err, HasSubstr (c.mentions));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_TRUE (result.out.empty());
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, RenderWithoutInputRendersTheTestSignal)
{
    const auto result = run ({ "render", "--out", path ("out.wav"), "--rate", "44100", "--block", "300",
                               "--set", "eqOn=1", "--set", "lowOn=1", "--set", "lowGain=6", "--save-state", path ("state.bin") });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (result.out, HasSubstr ("built-in test signal"));
    EXPECT_THAT (result.out, HasSubstr ("input peak:   -6.02 dBFS"));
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
    ASSERT_EQ (run ({ "render", "--in", path ("in.wav"), "--set", "outputGain=-6", "--save-state", path ("state.bin") }).status, 0);

    const auto result = run ({ "render", "--in", path ("in.wav"), "--state", path ("state.bin"), "--out", path ("out.wav") });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (result.out, HasSubstr ("mono"));

    const auto reader = readWav ("out.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 4800);

    juce::AudioBuffer<float> rendered (1, 4800);
    reader->read (&rendered, 0, 4800, 0, true, false);
    // The restored output gain of -6 dB, once glided, halves the 0.25 sine.
    EXPECT_NEAR (rendered.getMagnitude (0, 2400, 2400), 0.25f * 0.501f, 0.01f);
}

TEST_F (HostCommandLine, PacketPrintsTheBytesTheHostReceives)
{
    const auto result = run ({ "packet", "--rate", "96000", "--set", "lowGain=3" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto json = juce::JSON::parse (juce::String (result.out));
    EXPECT_EQ (json["magic"].toString(), "PLPK");
    EXPECT_EQ (int (json["size"]), 372);
    EXPECT_TRUE (bool (json["checksumValid"]));
    EXPECT_EQ (double (json["sampleRate"]), 96000.0);
    EXPECT_EQ (json["sections"].size(), 8);
    EXPECT_EQ (json["bytes"].toString().length(), 744);
    EXPECT_TRUE (json["bytes"].toString().startsWith ("4b504c50"));
}

TEST_F (HostCommandLine, DescribePrintsTheRecordedDescription)
{
    const auto result = run ({ "describe" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto json = juce::JSON::parse (juce::String (result.out));
    EXPECT_EQ (json["manufacturer"].toString(), "Quorvane");
    const auto& effect = json["effects"][0];
    EXPECT_EQ (effect["names"][0].toString(), "Qirel-EQ");
    EXPECT_EQ (effect["meters"][2]["id"].toString(), "Mett");
    EXPECT_EQ (effect["components"].size(), 2);
    EXPECT_EQ (effect["components"][1]["ti"][0]["moduleFile"].toString(), "Pellory_Stereo_TI.dll");
    EXPECT_EQ (int (effect["components"][0]["properties"]["63"]), 2100);
    EXPECT_EQ (effect["components"][0]["fields"].size(), 12);
}

//==============================================================================
namespace
{
/** A WAV header declaring the given sample width, followed by zero bytes of sample data. */
std::string wavWithBits (int bits, int dataBytes)
{
    std::string bytes;
    const auto put = [&bytes] (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += char ((value >> (8 * i)) & 0xff);
    };
    const auto blockAlign = (bits + 7) / 8;
    bytes += "RIFF";
    put (std::uint32_t (36 + dataBytes), 4);
    bytes += "WAVEfmt ";
    put (16, 4);
    put (1, 2);                              // PCM
    put (1, 2);                              // mono
    put (48000, 4);
    put (std::uint32_t (48000 * blockAlign), 4);
    put (std::uint32_t (blockAlign), 2);
    put (std::uint32_t (bits), 2);
    bytes += "data";
    put (std::uint32_t (dataBytes), 4);
    bytes += std::string (size_t (dataBytes), '\0');
    return bytes;
}

std::vector<std::uint8_t> contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}
} // namespace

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

TEST_F (HostCommandLine, NoFileIsBothReadAndWrittenOrWrittenTwice)
{
    writeWav ("a.wav", 1, 48000.0, 480);
    ASSERT_EQ (run ({ "render", "--in", path ("a.wav"), "--save-state", path ("s.bin") }).status, 0);
    const auto input = folder.getChildFile ("a.wav");
    ASSERT_EQ (::symlink (path ("a.wav").c_str(), path ("symbolic.wav").c_str()), 0);
    ASSERT_EQ (::link (path ("a.wav").c_str(), path ("hard.wav").c_str()), 0);
    const auto dotted = folder.getFullPathName().toStdString() + "/./a.wav";

    struct SharedCase { const char* name; std::vector<std::string> arguments; };
    const SharedCase cases[] {
        { "--in and --out", { "render", "--in", path ("a.wav"), "--out", path ("a.wav") } },
        { "--out spelled with ./", { "render", "--in", path ("a.wav"), "--out", dotted } },
        { "--out through a symbolic link", { "render", "--in", path ("a.wav"), "--out", path ("symbolic.wav") } },
        { "--out through a hard link", { "render", "--in", path ("a.wav"), "--out", path ("hard.wav") } },
        { "--in and --save-state", { "render", "--in", path ("a.wav"), "--save-state", path ("a.wav") } },
        { "--state and --save-state", { "render", "--state", path ("s.bin"), "--save-state", path ("s.bin") } },
        { "--state and --out", { "render", "--state", path ("s.bin"), "--out", path ("s.bin") } },
        { "--out and --save-state, both new", { "render", "--out", path ("new.wav"), "--save-state", path ("new.wav") } },
        { "snapshot over its input", { "snapshot", "--in", path ("a.wav"), "--out", path ("symbolic.wav") } },
    };

    const auto wavBefore = contentsOf (input);
    const auto stateBefore = contentsOf (folder.getChildFile ("s.bin"));
    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr ("name the same file"));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_EQ (contentsOf (input), wavBefore);
        EXPECT_EQ (contentsOf (folder.getChildFile ("s.bin")), stateBefore);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, InputsThatCannotBeDecodedOrAreNoSavedStateAreRefused)
{
    for (const auto bits : { 12, 20 })
        folder.getChildFile (juce::String (bits) + "-bit.wav").replaceWithText (juce::String (wavWithBits (bits, 960)));
    folder.getChildFile ("garbage.bin").replaceWithText ("this is no saved state");
    folder.getChildFile ("empty.bin").create();
    const auto other = qirel_test::wrap (R"(<?xml version="1.0" encoding="UTF-8"?> <OtherState/>)");
    folder.getChildFile ("other-root.bin").replaceWithData (other.data(), other.size());
    std::string deep = R"(<?xml version="1.0" encoding="UTF-8"?> <PelloryEQState>)";
    for (int i = 0; i < 3000; ++i)
        deep += "<n>";
    const auto deepBlock = qirel_test::wrap (deep);
    folder.getChildFile ("deep.bin").replaceWithData (deepBlock.data(), deepBlock.size());
    std::string wide = R"(<?xml version="1.0" encoding="UTF-8"?> <PelloryEQState)";
    for (int i = 0; i < 60000; ++i)
        wide += " a" + std::to_string (i) + "=\"1\"";
    const auto wideBlock = qirel_test::wrap (wide + "/>");
    folder.getChildFile ("wide.bin").replaceWithData (wideBlock.data(), wideBlock.size());

    struct RefusedCase { const char* name; std::vector<std::string> arguments; const char* mentions; };
    const RefusedCase cases[] {
        { "12-bit samples", { "render", "--in", path ("12-bit.wav"), "--out", path ("out.wav") }, "12-bit" },
        { "20-bit samples", { "render", "--in", path ("20-bit.wav"), "--out", path ("out.wav") }, "20-bit" },
        { "garbage state", { "render", "--state", path ("garbage.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "empty state", { "render", "--state", path ("empty.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "another root", { "render", "--state", path ("other-root.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "deeply nested state", { "render", "--state", path ("deep.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "state with 60,000 attributes", { "render", "--state", path ("wide.bin"), "--out", path ("out.wav") }, "not a saved state" },
    };

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = run (c.arguments);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << "refused at once";
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr (c.mentions));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_TRUE (result.out.empty());
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, OnlyRegularFilesAreRead)
{
    ASSERT_EQ (::mkfifo (path ("fifo.wav").c_str(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());

    struct SpecialCase { const char* name; std::vector<std::string> arguments; };
    const SpecialCase cases[] {
        { "FIFO as input", { "render", "--in", path ("fifo.wav") } },
        { "FIFO as state", { "render", "--state", path ("fifo.wav") } },
        { "device as input", { "render", "--in", "/dev/zero" } },
        { "folder as input", { "render", "--in", path ("folder.wav") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pending = std::async (std::launch::async, [&] { return run (c.arguments); });
        if (pending.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            // Release a reader blocked on the FIFO, then fail.
            const auto writer = ::open (path ("fifo.wav").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close (writer);
            ADD_FAILURE() << "the run hangs";
        }
        const auto result = pending.get();
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr ("not a regular file"));
    }
}

TEST_F (HostCommandLine, AFailedWriteExitsWithTwoAndLeavesNoOutput)
{
    // Nothing can be created in /proc/self, not even by root.
    struct WriteCase { const char* name; std::vector<std::string> arguments; };
    const WriteCase cases[] {
        { "output", { "render", "--rate", "8000", "--out", "/proc/self/out.wav" } },
        { "state after the output", { "render", "--rate", "8000", "--out", path ("out.wav"), "--save-state", "/proc/self/state.bin" } },
    };

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, StartsWith ("qirel-host: cannot write"));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

#ifdef QIREL_HOST_PROGRAM
namespace
{
/** Runs the qirel-host program and returns the largest resident size any child has had so far. */
long runProgramForMaximumResidentKilobytes (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv { const_cast<char*> (QIREL_HOST_PROGRAM) };
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    const auto child = ::fork();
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
    const auto longRun = runProgramForMaximumResidentKilobytes ({ "render", "--in", path ("long.wav"), "--out", path ("long-out.wav") });

    // Ninety seconds of stereo floats alone take 34 MB.
    EXPECT_LT (longRun - shortRun, 8 * 1024) << shortRun << " kB, then " << longRun << " kB";
}
#endif

TEST_F (HostCommandLine, SnapshotWritesTheWindowAtItsSizeWithAudioPlaying)
{
    writeWav ("mono.wav", 1, 48000.0, 48000);
    const std::vector<std::string> settings { "--set", "eqOn=1", "--set", "lowOn=1", "--set", "lowGain=-4", "--set", "mid1On=1",
                                              "--set", "mid1Gain=6", "--set", "filtersOn=1", "--set", "highPassOn=1" };
    struct Case { const char* file; std::vector<std::string> options; int width, height; const char* input; };
    const Case cases[] {
        { "editor-1600x760-stereo.png", {}, 1600, 760, "built-in test signal" },
        { "editor-800x380-stereo.png", { "--size", "800x380" }, 800, 380, "built-in test signal" },
        // Without --size the window opens at the size it had last, as the plug-in remembers it.
        { "editor-800x380-mono.png", { "--in", path ("mono.wav") }, 800, 380, "mono" },
        { "editor-1600x760-mono.png", { "--in", path ("mono.wav"), "--size", "1600x760" }, 1600, 760, "mono" },
    };

    // Left in the build folder to be looked at.
    const auto pictures = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-snapshots");
    ASSERT_TRUE (pictures.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = pictures.getChildFile (c.file);
        std::vector<std::string> arguments { "snapshot", "--out", file.getFullPathName().toStdString() };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        arguments.insert (arguments.end(), settings.begin(), settings.end());

        const auto result = run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_THAT (result.out, HasSubstr (c.input));
        EXPECT_THAT (result.out, HasSubstr ("window:       " + std::to_string (c.width) + " x " + std::to_string (c.height)));

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
}

TEST_F (HostCommandLine, SnapshotShowsTheAudioThatPlays)
{
    writeWav ("sine.wav", 2, 48000.0, 48000);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (folder.getChildFile ("silence.wav").createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    ASSERT_EQ (run ({ "snapshot", "--in", path ("sine.wav"), "--out", path ("sine.png") }).status, 0);
    ASSERT_EQ (run ({ "snapshot", "--in", path ("silence.wav"), "--out", path ("silence.png") }).status, 0);
    const auto playing = juce::ImageFileFormat::loadFrom (folder.getChildFile ("sine.png"));
    const auto quiet = juce::ImageFileFormat::loadFrom (folder.getChildFile ("silence.png"));
    ASSERT_TRUE (playing.isValid() && quiet.isValid());

    // The spectrum in the display and the meters to its sides move with the sound.
    const auto region = [] (juce::Rectangle<int> area, const juce::Image& a, const juce::Image& b) {
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };
    EXPECT_GT (region ({ 188, 140, 1224, 242 }, playing, quiet), 1000) << "the spectrum does not show the sine";
    EXPECT_GT (region ({ 0, 0, 188, 760 }, playing, quiet), 100) << "the input meters do not show the sine";
}
