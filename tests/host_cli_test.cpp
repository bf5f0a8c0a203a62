#include "host/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include <sys/stat.h>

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
