/*
 * Tests the host command line by calling its entry point in process with argument vectors and
 * capturing its exit status and both output streams, and in one test by running the built program
 * as a child process. The HostCommandLine fixture gives each test an empty scratch folder, helpers
 * to write and read WAV files, and a count of the folder's direct entries, which tests compare
 * before and after a run to show a refusal wrote nothing. Most tests walk a table of cases under
 * SCOPED_TRACE, with some rows added only when the environment allows them, such as permissions
 * that are enforced. Coverage spans refusals, rendering, the packet and describe JSON, help text,
 * file kinds and links, snapshot images, and the private settings home.
 */
#include "host/CommandLine.h"
#include "host/PrivateSettingsHome.h"
#include "plugin/RememberedEditorSize.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessorFixture.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
// One in-process run: the exit status, -1 until the call returns, and all text written to the
// output and error streams.
struct Run
{
    int status = -1;
    std::string out, err;
};

// Calls the entry point with string streams in place of the standard ones, so a test sees exactly
// what a user would read; the vector starts with the command, not the program's name.
Run run (std::vector<std::string> arguments)
{
    std::ostringstream out, err;
    Run result;
    result.status = qirel::host::runCommandLine (arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

/** A refusal as every bad argument gets one: status 2, one line naming the fault, nothing printed to out. */
void expectRefused (const Run& result, const std::string& mentions)
{
    EXPECT_EQ (result.status, 2);
    EXPECT_THAT (result.err, StartsWith ("qirel-host: "));
    EXPECT_THAT (result.err, HasSubstr (mentions));
    // Counting newlines proves the message is a single terminated line, so a file name holding a
    // line break must not split it.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE (result.out.empty());
}

/** Runs the command; if it is still running after ten seconds, blocked on the FIFO, releases it and fails. */
Run runUnlessItHangsOn (const std::vector<std::string>& arguments, const std::string& fifo)
{
    // Runs on its own thread so this one can wait with a timeout; the lambda holds the arguments
    // by reference, which stays valid because get below waits for the thread.
    auto pending = std::async (std::launch::async, [&] { return run (arguments); });
    // Not finished after ten seconds means the run is taken to be blocked opening the FIFO.
    if (pending.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        // Opening the other end releases a reader or a writer waiting for it.
        for (const auto mode : { O_WRONLY, O_RDONLY })
            if (const auto end = ::open (fifo.c_str(), mode | O_NONBLOCK); end >= 0)
                ::close (end);
        // Records the hang, then still waits for the run, which opening the other end should have
        // let go.
        ADD_FAILURE() << "the run hangs";
    }
    return pending.get();
}

/** A scratch folder per test, removed afterwards. */
class HostCommandLine : public ::testing::Test
{
protected:
    // createTempFile yields a fresh name that does not exist yet; SetUp turns it into a folder.
    juce::File folder = juce::File::createTempFile ("qirel-host-test");

    // A fatal failure in SetUp keeps the test body from running at all.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // Removes the folder and everything a test left in it, whether the test passed or not.
    void TearDown() override { folder.deleteRecursively(); }

    // Full path of a name inside the scratch folder; the file need not exist, and a name with a
    // slash reaches into a subfolder.
    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    // Writes a 24-bit WAV of the given channels, rate and length, every channel carrying the same
    // sine of amplitude 0.25 stepping 0.05 radians per sample.
    void writeWav (const char* name, int channels, double rate, int samples)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                audio.setSample (channel, i, 0.25f * std::sin (0.05f * float (i)));

        juce::WavAudioFormat wav;
        auto stream = folder.getChildFile (name).createOutputStream();
        // On success the writer takes over the released stream, and destroying it at the end of
        // this function flushes and closes the file, so the file is complete once writeWav
        // returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, unsigned (channels), 24, {}, 0));
        // An ASSERT in a void helper returns from the helper only; the calling test carries on.
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
    }

    // The reader owns the stream it is given; null means the file is missing or is no WAV.
    std::unique_ptr<juce::AudioFormatReader> readWav (const char* name) const
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (folder.getChildFile (name).createInputStream().release(), true));
    }

    // Counts only the folder's direct entries, files and folders alike; a file written into a
    // subfolder does not change it.
    int filesIn() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};
} // namespace

// Builds the inputs the refusal cases need, then checks each case gives status 2, one err line
// with the expected text, empty out, and no new entry.
TEST_F (HostCommandLine, BadArgumentsGiveOneLineStatusTwoAndWriteNothing)
{
    // Four channels, a 4000 Hz rate under the 8000 Hz floor, and a valid mono file, each well
    // formed so the refusal concerns its content.
    writeWav ("quad.wav", 4, 48000.0, 100);
    writeWav ("low-rate.wav", 1, 4000.0, 100);
    writeWav ("mono.wav", 1, 48000.0, 100);
    folder.getChildFile ("noise.wav").replaceWithText ("this is not audio");
    const auto locked = folder.getChildFile ("locked.wav");
    locked.replaceWithText ("RIFF");
    // Clearing the mode leaves a file that exists but, with permissions enforced, cannot be
    // opened.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const auto out = path ("out.wav");
    const auto state = path ("state.bin");
    const auto png = path ("shot.png");

    struct BadCase { const char* name; std::vector<std::string> arguments; const char* mentions; };
    // Options, values, files and snapshot sizes; the size rows refuse one pixel past 800x380 or
    // 2400x1140 in either direction and any fractional pixel.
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

    // A vector, so the permission row can be added only where it applies.
    std::vector<BadCase> allCases (std::begin (cases), std::end (cases));
    // Only where permissions hold (not for root) can a file exist and still not open.
    if (auto* opened = std::fopen (locked.getFullPathName().toRawUTF8(), "rb"))
        std::fclose (opened);
    else
        allCases.push_back ({ "input that cannot be opened", { "render", "--in", path ("locked.wav"), "--out", out }, "cannot be opened" });

    // Counted after every input exists, so each case must leave exactly these entries.
    const auto filesBefore = filesIn();
    for (const auto& c : allCases)
    {
        SCOPED_TRACE (c.name);
        expectRefused (run (c.arguments), c.mentions);
        // Checked per case, so a stray file is blamed on the run that left it.
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, RenderWithoutInputRendersTheTestSignal)
{
    const auto result = run ({ "render", "--out", path ("out.wav"), "--rate", "44100", "--block", "300",
                               "--set", "eqOn=1", "--set", "lowOn=1", "--set", "lowGain=6", "--save-state", path ("state.bin") });
    // Without --in render takes the built-in test signal; without --layout it writes stereo.
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (result.out, HasSubstr ("built-in test signal"));
    // -6.02 dBFS is 20·log10(0.5), so the test signal peaks at half of full scale.
    EXPECT_THAT (result.out, HasSubstr ("input peak:   -6.02 dBFS"));
    // 176400 samples is four seconds at 44100 Hz, and 176400 / 300 = 588 blocks exactly.
    EXPECT_THAT (result.out, HasSubstr ("blocks:       588 of up to 300 samples (176400 samples)"));
    EXPECT_THAT (result.out, HasSubstr ("x real time"));

    const auto reader = readWav ("out.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 176400);
    // Only the state's presence and size are checked; its contents are tested by restoring it
    // elsewhere.
    EXPECT_GT (folder.getChildFile ("state.bin").getSize(), 8);
}

// One render saves a state with outputGain at -6 dB; a second render restores only that state, and
// the output level must show the restored gain.
TEST_F (HostCommandLine, RenderProcessesAFileAndRestoresASavedState)
{
    writeWav ("in.wav", 1, 48000.0, 4800);
    // No --out, so this first run writes only the state file.
    ASSERT_EQ (run ({ "render", "--in", path ("in.wav"), "--set", "outputGain=-6", "--save-state", path ("state.bin") }).status, 0);

    const auto result = run ({ "render", "--in", path ("in.wav"), "--state", path ("state.bin"), "--out", path ("out.wav") });
    ASSERT_EQ (result.status, 0) << result.err;
    // The mono input sets the layout, and the report says so.
    EXPECT_THAT (result.out, HasSubstr ("mono"));

    const auto reader = readWav ("out.wav");
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 4800);

    juce::AudioBuffer<float> rendered (1, 4800);
    // Reads all 4800 frames of the single channel into the buffer.
    reader->read (&rendered, 0, 4800, 0, true, false);
    // The restored output gain of -6 dB, once glided, halves the 0.25 sine.
    EXPECT_NEAR (rendered.getMagnitude (0, 2400, 2400), 0.25f * 0.501f, 0.01f);
}

// Packet prints the packet as JSON: its size, a checksum that must verify, the rate that was asked
// for, its sections, and a hex dump of its bytes.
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
    // Two hex characters per byte: 2 × 372 = 744.
    EXPECT_EQ (json["bytes"].toString().length(), 744);
    // Pins the first four bytes of the dump as fixed hex text.
    EXPECT_TRUE (json["bytes"].toString().startsWith ("4b504c50"));
}

// Spot-checks the description JSON at fixed positions, so reordering its arrays or changing a
// recorded value fails.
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
    // Appends the value little-endian, lowest byte first, in the given number of bytes.
    const auto put = [&bytes] (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += char ((value >> (8 * i)) & 0xff);
    };
    // Rounds the width up to whole bytes: 12 bits take 2 and 20 bits take 3, and the byte rate is
    // 48000 times that.
    const auto blockAlign = (bits + 7) / 8;
    bytes += "RIFF";
    // The RIFF size counts everything after its own field: 4 bytes for WAVE, 24 for the format
    // chunk and 8 for the data header, which make 36, plus the data.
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

// The whole file as bytes; a file that cannot be loaded gives an empty vector, so compare only
// against a file known to exist.
std::vector<std::uint8_t> contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}
} // namespace

// For each command, --help must print that command's usage alone to out, with status 0 and nothing
// on err.
TEST_F (HostCommandLine, HelpAfterACommandPrintsThatCommandsUsage)
{
    for (const std::string command : { "describe", "render", "packet", "snapshot", "show" })
    {
        SCOPED_TRACE (command);
        const auto result = run ({ command, "--help" });
        EXPECT_EQ (result.status, 0);
        EXPECT_THAT (result.out, StartsWith ("usage: qirel-host " + command));
        // Searching from index 18, just past 'usage: ', the program's name and a space, finds any
        // second mention of the program, which would mean another command's usage was printed too.
        EXPECT_EQ (result.out.find ("qirel-host", 18), std::string::npos) << "only this command's usage";
        EXPECT_TRUE (result.err.empty());
    }
}

// Every way two file options can name one file, by path, by spelling, through a symbolic or hard
// link, or through a link to a file not made yet, must be refused before anything is read or
// written.
TEST_F (HostCommandLine, NoFileIsBothReadAndWrittenOrWrittenTwice)
{
    writeWav ("a.wav", 1, 48000.0, 480);
    // Produces s.bin for the --state cases.
    ASSERT_EQ (run ({ "render", "--in", path ("a.wav"), "--save-state", path ("s.bin") }).status, 0);
    const auto input = folder.getChildFile ("a.wav");
    ASSERT_EQ (::symlink (path ("a.wav").c_str(), path ("symbolic.wav").c_str()), 0);
    ASSERT_EQ (::link (path ("a.wav").c_str(), path ("hard.wav").c_str()), 0);
    // A relative link target resolves beside the link, so dangling.wav points at new-state.bin in
    // the scratch folder, which does not exist yet.
    ASSERT_EQ (::symlink ("new-state.bin", path ("dangling.wav").c_str()), 0);
    // The input's own path, spelled through './'.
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
        { "--out through a link to the new --save-state", { "render", "--out", path ("dangling.wav"), "--save-state", path ("new-state.bin") } },
        { "snapshot over its input", { "snapshot", "--in", path ("a.wav"), "--out", path ("symbolic.wav") } },
    };

    // Contents are compared and not just names, so a refusal that still overwrote a file is
    // caught.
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

// Inputs that look like a WAV or a saved state but cannot be used must be refused quickly, with
// one line, nothing on out and no new file.
TEST_F (HostCommandLine, InputsThatCannotBeDecodedOrAreNoSavedStateAreRefused)
{
    // 12 and 20 bits are widths the header can declare but the command refuses; each file carries
    // 960 zero bytes of samples.
    for (const auto bits : { 12, 20 })
        folder.getChildFile (juce::String (bits) + "-bit.wav").replaceWithText (juce::String (wavWithBits (bits, 960)));
    folder.getChildFile ("garbage.bin").replaceWithText ("this is no saved state");
    folder.getChildFile ("empty.bin").create();
    // A well-formed block whose XML root is some other element.
    const auto other = qirel_test::wrap (R"(<?xml version="1.0" encoding="UTF-8"?> <OtherState/>)");
    folder.getChildFile ("other-root.bin").replaceWithData (other.data(), other.size());
    std::string deep = R"(<?xml version="1.0" encoding="UTF-8"?> <PelloryEQState>)";
    // 3000 nested elements, opened and never closed.
    for (int i = 0; i < 3000; ++i)
        deep += "<n>";
    const auto deepBlock = qirel_test::wrap (deep);
    folder.getChildFile ("deep.bin").replaceWithData (deepBlock.data(), deepBlock.size());
    std::string wide = R"(<?xml version="1.0" encoding="UTF-8"?> <PelloryEQState)";
    // A single root element carrying 60,000 attributes.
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
        // Two seconds bound the refusal, so reading the deep or wide XML slowly fails even if the
        // state is refused in the end.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << "refused at once";
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr (c.mentions));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_TRUE (result.out.empty());
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

// Inputs and states must be regular files: a FIFO, a device and a folder are refused, and a FIFO
// must not leave the run waiting.
TEST_F (HostCommandLine, OnlyRegularFilesAreRead)
{
    // Opening a FIFO for reading blocks until a writer arrives, so these runs go through
    // runUnlessItHangsOn.
    ASSERT_EQ (::mkfifo (path ("fifo.wav").c_str(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());

    struct SpecialCase { const char* name; std::vector<std::string> arguments; };
    // /dev/zero never ends, so reading it as a WAV would not stop on its own.
    const SpecialCase cases[] {
        { "FIFO as input", { "render", "--in", path ("fifo.wav") } },
        { "FIFO as state", { "render", "--state", path ("fifo.wav") } },
        { "device as input", { "render", "--in", "/dev/zero" } },
        { "folder as input", { "render", "--in", path ("folder.wav") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runUnlessItHangsOn (c.arguments, path ("fifo.wav"));
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr ("not a regular file"));
    }
}

// A write refused by the system must still end with status 2, one line starting 'cannot write',
// and no file left in the scratch folder.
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

namespace
{
/** The three outputs a run can write, each as the arguments that lead up to its path. */
const std::vector<std::vector<std::string>> outputOptions {
    { "render", "--rate", "8000", "--out" },
    { "render", "--rate", "8000", "--save-state" },
    { "snapshot", "--out" },
};

/** Whether the file starts with the bytes, as a format's magic number. */
bool startsWithBytes (const juce::File& file, const std::string& magic)
{
    const auto bytes = contentsOf (file);
    // Compares as unsigned bytes, so magic bytes above 0x7f, held as negative chars, still match.
    return bytes.size() >= magic.size()
        && std::equal (magic.begin(), magic.end(), bytes.begin(), [] (char m, std::uint8_t b) { return static_cast<std::uint8_t> (m) == b; });
}

/** What lstat sees at a path: its kind and, for a device, which one. */
std::pair<mode_t, dev_t> kindAt (const std::string& path)
{
    // lstat reports a link itself rather than what it points to, so a link is seen as a link.
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        return {};
    return { info.st_mode & S_IFMT, info.st_rdev };
}
} // namespace

// Each non-regular output, a FIFO, a socket, a link to a device and the device itself, is refused
// for every output option, left of the same kind, and nothing else appears in the folder.
TEST_F (HostCommandLine, OutputsThatAreNoRegularFilesAreRefusedAndLeftAsTheyWere)
{
    ASSERT_EQ (::mkfifo (path ("fifo.png").c_str(), 0600), 0);
    // Binding a Unix socket to a path leaves a socket file there.
    const auto socketHandle = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size, and the path must fit with its terminating null.
    ASSERT_LT (path ("socket.png").size(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, path ("socket.png").c_str());
    ASSERT_EQ (::bind (socketHandle, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::symlink ("/dev/null", path ("null-link.png").c_str()), 0);

    // Stand-ins in the scratch folder come first: the system's own /dev/null is offered only once
    // they all held, so that a broken build run as root does not replace it.
    std::vector<std::pair<const char*, std::string>> specials {
        { "FIFO", path ("fifo.png") }, { "socket", path ("socket.png") }, { "link to /dev/null", path ("null-link.png") },
    };
    // Making a device node needs root; when it can be made, it is tried first.
    if (::mknod (path ("device.png").c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0)   // root only
        specials.insert (specials.begin(), { "character device", path ("device.png") });
    specials.emplace_back ("/dev/null", "/dev/null");

    const auto nullDevice = kindAt ("/dev/null");
    // The real /dev/null's kind and device number, checked again after every run.
    ASSERT_EQ (nullDevice.first, S_IFCHR);
    const auto filesBefore = filesIn();
    for (const auto& [special, target] : specials)
    {
        // HasFailure counts every failure so far in this test, those of the earlier targets
        // included.
        if (target == "/dev/null" && HasFailure())
        {
            ADD_FAILURE() << "/dev/null not tried, since a stand-in was not refused";
            break;
        }
        const auto kindBefore = kindAt (target);
        // arguments is a copy, so pushing the target leaves outputOptions intact.
        for (auto arguments : outputOptions)
        {
            arguments.push_back (target);
            SCOPED_TRACE (std::string (special) + " as " + arguments.back() + " of " + arguments.front() + " " + arguments[arguments.size() - 2]);

            expectRefused (runUnlessItHangsOn (arguments, path ("fifo.png")), "not a regular file");
            // Kind and device must be unchanged; a node replaced by the write would turn into a
            // regular file.
            EXPECT_EQ (kindAt (target), kindBefore) << "replaced";
            EXPECT_EQ (kindAt ("/dev/null"), nullDevice) << "/dev/null replaced";
            EXPECT_EQ (filesIn(), filesBefore);
        }
    }
    ::close (socketHandle);
}

// An output named through a symbolic link is written to the file the link ends at, the link itself
// is kept, and no temporary file is left behind.
TEST_F (HostCommandLine, AnOutputThroughASymbolicLinkReplacesTheFileItNamesAndTheLinkStays)
{
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("pictures").createDirectory());
    folder.getChildFile ("real.wav").replaceWithText ("an older file");

    // link is the name passed to the run, linksTo the link's text, target where the written file
    // must end up, and magic its first bytes.
    struct LinkCase { const char* name; std::vector<std::string> arguments; const char* link; std::string linksTo; const char* target; std::string magic; };
    const LinkCase cases[] {
        { "render --out, a link to a file", { "render", "--rate", "8000", "--out", path ("audio-link.wav") },
          "audio-link.wav", "real.wav", "real.wav", "RIFF" },
        { "render --save-state, a link through a folder to no file yet", { "render", "--rate", "8000", "--save-state", path ("state-link.bin") },
          "state-link.bin", "sub/../state.bin", "state.bin", "VC2!" },
        { "snapshot --out, a link by absolute path to a link", { "snapshot", "--out", path ("picture-link.png") },
          "picture-link.png", path ("pictures/link.png"), "pictures/real.png", "\x89PNG" },
    };
    // The inner link of the two-hop case; real.png does not exist until the snapshot writes it.
    ASSERT_EQ (::symlink ("real.png", path ("pictures/link.png").c_str()), 0);
    for (const auto& c : cases)
        ASSERT_EQ (::symlink (c.linksTo.c_str(), path (c.link).c_str()), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        ASSERT_EQ (result.status, 0) << result.err;

        std::string linkText (4096, '\0');
        // readlink does not null-terminate its text, so the returned length cuts the buffer; a
        // failure returns -1, clamped to 0 so the comparison fails with an empty string.
        const auto length = ::readlink (path (c.link).c_str(), linkText.data(), linkText.size());
        EXPECT_EQ (linkText.substr (0, size_t (std::max<ssize_t> (length, 0))), c.linksTo) << "the link was replaced";
        // The target must now be a regular file, neither a link nor missing.
        EXPECT_EQ (kindAt (path (c.target)).first, S_IFREG);
        EXPECT_TRUE (startsWithBytes (folder.getChildFile (c.target), c.magic));
    }

    // Nothing else was written, the temporary files beside their targets included.
    juce::StringArray files;
    // Recursive, files only; each link is listed under its own name.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        files.add (file.getRelativePathFrom (folder));
    // A case-sensitive sort gives the joined list a fixed order.
    files.sort (false);
    EXPECT_EQ (files.joinIntoString (" "),
               "audio-link.wav picture-link.png pictures/link.png pictures/real.png real.wav state-link.bin state.bin");
}

// Every unwritable output must be refused before the run does any work, so each refusal is timed.
TEST_F (HostCommandLine, OutputsThatCannotBeWrittenAreRefusedBeforeAnythingPlays)
{
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // 0555 lets anyone read and enter the folder but, with permissions enforced, not create in it.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    // One character over the longest file name the system allows.
    const std::string longName (NAME_MAX + 1, 'n');

    struct Unwritable { const char* name; std::string path; const char* mentions; };
    std::vector<Unwritable> unwritable {
        { "missing folder", path ("absent/out.png"), "its folder does not exist" },
        { "name longer than the system takes", path ((longName + ".png").c_str()), "name too long" },
        { "name ending in a slash", path ("out.png") + "/", "cannot end in '/'" },
    };
    // Only where permissions hold (not for root) can a folder refuse a new file.
    if (locked.getChildFile ("probe").create())
        locked.getChildFile ("probe").deleteFile();
    else
        unwritable.push_back ({ "read-only folder", path ("locked/out.png"), "permission denied" });

    struct RefusedCase { std::string name; std::vector<std::string> arguments; const char* mentions; };
    // The format rows need only snapshot; the unwritable paths are combined with every output
    // option below.
    std::vector<RefusedCase> cases {
        { "snapshot of an unknown format", { "snapshot", "--out", path ("out.gif") }, "must end in .png, .jpg or .jpeg" },
        { "snapshot without an extension", { "snapshot", "--out", path ("out") }, "must end in .png, .jpg or .jpeg" },
    };
    for (const auto& output : outputOptions)
        for (const auto& u : unwritable)
        {
            auto arguments = output;
            arguments.push_back (u.path);
            // Names each case by the path's problem, the command and the option that takes the
            // path, as in 'missing folder as render --out'.
            cases.push_back ({ std::string (u.name) + " as " + output.front() + " " + output[output.size() - 1], arguments, u.mentions });
        }

    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = std::chrono::steady_clock::now();
        const auto result = run (c.arguments);
        // A snapshot plays for a second before it writes: a refusal after that came too late.
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 1.0);
        expectRefused (result, c.mentions);
        EXPECT_THAT (result.err, StartsWith ("qirel-host: cannot write"));
        EXPECT_EQ (filesIn(), filesBefore);
        // Nothing may appear inside the locked folder either, which the top-level count alone
        // would not show.
        EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

// The image format follows the extension of the output name, with case ignored as in 'Shot.JPEG',
// and the report names the file and its format.
TEST_F (HostCommandLine, SnapshotWritesTheFormatItsNameAsks)
{
    struct FormatCase { const char* file; const char* format; std::string magic; };
    const FormatCase cases[] {
        { "shot.jpg", "JPEG", "\xFF\xD8\xFF" },
        { "Shot.JPEG", "JPEG", "\xFF\xD8\xFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto result = run ({ "snapshot", "--out", path (c.file) });
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_THAT (result.out, HasSubstr (std::string (c.file) + " (" + c.format + ")"));
        EXPECT_TRUE (startsWithBytes (folder.getChildFile (c.file), c.magic));
        // The file must also decode as an image, not merely begin with the format's bytes.
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile (c.file)).isValid());
    }
}

#ifdef QIREL_HOST_PROGRAM
namespace
{
/** Runs the qirel-host program and returns the largest resident size any child has had so far. */
long runProgramForMaximumResidentKilobytes (const std::vector<std::string>& arguments)
{
    // execv takes mutable char pointers; the strings outlive the call and execv only reads them.
    std::vector<char*> argv { const_cast<char*> (QIREL_HOST_PROGRAM) };
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    // In the child, execv replaces the process; if it fails, the child exits with 127, which the
    // exit check below reports.
    const auto child = ::fork();
    if (child == 0)
    {
        ::execv (QIREL_HOST_PROGRAM, argv.data());
        ::_exit (127);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    // WIFEXITED is false when the child was killed by a signal.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    // With RUSAGE_CHILDREN, ru_maxrss is the largest of all children waited for so far, in
    // kilobytes on Linux, so a later call never reports less than an earlier one.
    return usage.ru_maxrss;
}
} // namespace

// A 90-second render may use at most 8 MB more than a one-second render, so the input must not be
// held in memory whole.
TEST_F (HostCommandLine, RenderMemoryStaysFlatWhateverTheInputsLength)
{
    writeWav ("short.wav", 2, 48000.0, 48000);
    writeWav ("long.wav", 2, 48000.0, 48000 * 90);

    // The short run comes first, since the reported maximum can only grow.
    const auto shortRun = runProgramForMaximumResidentKilobytes ({ "render", "--in", path ("short.wav"), "--out", path ("short-out.wav") });
    const auto longRun = runProgramForMaximumResidentKilobytes ({ "render", "--in", path ("long.wav"), "--out", path ("long-out.wav") });

    // Ninety seconds of stereo floats alone take 34 MB.
    EXPECT_LT (longRun - shortRun, 8 * 1024) << shortRun << " kB, then " << longRun << " kB";
}
#endif

// Snapshots at the default size and at 800x380, from the test signal and from a mono file, all
// with the same settings; each image must load at the size the report prints.
TEST_F (HostCommandLine, SnapshotWritesTheWindowAtItsSizeWithAudioPlaying)
{
    writeWav ("mono.wav", 1, 48000.0, 48000);
    const std::vector<std::string> settings { "--set", "eqOn=1", "--set", "lowOn=1", "--set", "lowGain=-4", "--set", "mid1On=1",
                                              "--set", "mid1Gain=6", "--set", "filtersOn=1", "--set", "highPassOn=1" };
    struct Case { const char* file; std::vector<std::string> options; int width, height; const char* input; };
    const Case cases[] {
        { "editor-1600x760-stereo.png", {}, 1600, 760, "built-in test signal" },
        { "editor-800x380-stereo.png", { "--size", "800x380" }, 800, 380, "built-in test signal" },
        // Without --size the window opens at the plug-in's default size, whatever the last run's was.
        { "editor-1600x760-mono.png", { "--in", path ("mono.wav") }, 1600, 760, "mono" },
        { "editor-800x380-mono.png", { "--in", path ("mono.wav"), "--size", "800x380" }, 800, 380, "mono" },
    };

    // Left in the build folder to be looked at.
    const auto pictures = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-snapshots");
    // createDirectory also succeeds when the folder is already there.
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
        // The report's window line must give the size the picture was drawn at.
        EXPECT_THAT (result.out, HasSubstr ("window:       " + std::to_string (c.width) + " x " + std::to_string (c.height)));

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
}

// Snapshots of a sine and of silence must differ in the spectrum area and in the input meters.
TEST_F (HostCommandLine, SnapshotShowsTheAudioThatPlays)
{
    writeWav ("sine.wav", 2, 48000.0, 48000);
    juce::AudioBuffer<float> silence (2, 48000);
    // A new buffer's samples are not set, so clear zeroes them.
    silence.clear();
    {
        // Inside its own block, so the writer is destroyed and the file finished before the
        // snapshot reads it.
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

//==============================================================================
namespace
{
/** The 32 control parameters as the plug-in defines them; the meters after them cannot be set. */
std::vector<juce::RangedAudioParameter*> controlParametersOf (QirelEQAudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> controls;
    // Takes the first 32 entries of the test helper's ID list as the controls; the pointers belong
    // to the processor, which must outlive the vector.
    for (size_t i = 0; i < 32; ++i)
        controls.push_back (processor.parameters.getParameter (qirel_test::allParameterIds()[i]));
    return controls;
}

/** A number as a person writes it: the shortest decimal that gives the same value. */
template <typename Number>
std::string written (Number value)
{
    char text[32] {};
    // to_chars without a precision writes the shortest text that reads back as the same value in
    // the argument's own type, so 0.2f prints as 0.2; 32 characters hold any float or double in
    // this form.
    const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
    return { text, end };
}

float defaultOf (const juce::RangedAudioParameter& parameter)
{
    // Maps the normalised default back through the range to the value a user types.
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}
} // namespace

// Every control parameter is set through packet at both ends of its range and one thousandth of
// the span beyond each; the ends pass, and beyond them the refusal names the range.
TEST_F (HostCommandLine, SetTakesEveryParameterFromEndToEndAndRefusesBeyond)
{
    QirelEQAudioProcessor processor;
    struct SetCase { std::string setting; bool accepted; std::string mentions; };
    // One leading plus is allowed, even before a bare fraction as in '+.5'; a second sign or a
    // lone sign is not a number.
    std::vector<SetCase> cases {
        { "mid1Gain=+6", true, {} },
        { "mid1Gain=+6.5", true, {} },
        { "outputGain=+.5", true, {} },
        { "mid1Gain=+-6", false, "'+-6' is not a number" },
        { "mid1Gain=++6", false, "'++6' is not a number" },
        { "mid1Gain=+", false, "'+' is not a number" },
    };
    for (auto* parameter : controlParametersOf (processor))
    {
        const auto id = parameter->getParameterID().toStdString();
        const auto& range = parameter->getNormalisableRange();
        const auto low = written (range.start), high = written (range.end);
        // For outputGain at -24 to 24 the step is 0.048, so the rows are -24.048 and 24.048.
        const auto step = double (range.end - range.start) / 1000.0;
        // The value itself is left out, since one step off a float end can print with many digits.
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

// describe's parameter list must match the processor's 32 controls in order: ID, name, both ends,
// default, unit and switch flag.
TEST_F (HostCommandLine, DescribeListsEveryParameterAsThePlugInDefinesIt)
{
    const auto result = run ({ "describe" });
    ASSERT_EQ (result.status, 0) << result.err;
    const auto json = juce::JSON::parse (juce::String (result.out));
    const auto* entries = json["parameters"].getArray();
    ASSERT_NE (entries, nullptr);

    QirelEQAudioProcessor processor;
    const auto controls = controlParametersOf (processor);
    ASSERT_EQ (entries->size(), int (controls.size()));
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& parameter = *controls[i];
        const auto& entry = entries->getReference (int (i));
        SCOPED_TRACE (parameter.getParameterID());
        EXPECT_EQ (entry["id"].toString(), parameter.getParameterID());
        // getName(100) allows up to 100 characters, enough for the full name.
        EXPECT_EQ (entry["name"].toString(), parameter.getName (100));
        // Passing through written and stod makes the expected double the float's shortest decimal,
        // so the JSON must hold 0.2, not the float widened to double.
        EXPECT_EQ (double (entry["minimum"]), std::stod (written (parameter.getNormalisableRange().start)));
        EXPECT_EQ (double (entry["maximum"]), std::stod (written (parameter.getNormalisableRange().end)));
        EXPECT_EQ (double (entry["default"]), std::stod (written (defaultOf (parameter))));
        EXPECT_EQ (entry["unit"].toString(), parameter.getLabel());
        EXPECT_EQ (bool (entry["switch"]), parameter.isBoolean());
    }

    // As a user reads it: the ends and default exactly as typed.
    const auto& q = entries->getReference (21);
    EXPECT_EQ (juce::JSON::toString (q, true),
               R"({"id": "mid1Q", "name": "Mid 1 Q", "minimum": 0.2, "maximum": 12.0, "default": 2.0, "unit": "", "switch": false})");
}

// Each command's help lists its options with their defaults and, for every command but describe,
// one row per control parameter.
TEST_F (HostCommandLine, HelpOfEachCommandListsItsOptionsWithDefaultsAndTheParameters)
{
    struct HelpCase { std::string command; std::vector<std::pair<std::string, std::string>> options; bool listsParameters; };
    const HelpCase cases[] {
        { "describe", {}, false },
        { "render", { { "--in FILE.wav", "(default: the built-in test signal)" },
                      { "--out FILE.wav", "(default: nothing is written)" },
                      { "--rate HZ", "(default: the input's rate, or 48000 without --in)" },
                      { "--block N", "(default: 512)" },
                      { "--layout mono|stereo", "(default: the input's, or stereo without --in)" },
                      { "--state FILE", "(default: none)" },
                      { "--set ID=VALUE", "(default: none)" },
                      { "--save-state FILE", "(default: nothing is written)" } }, true },
        { "packet", { { "--rate HZ", "(default: 48000)" }, { "--set ID=VALUE", "(default: none)" } }, true },
        { "snapshot", { { "--out FILE.png", "(required)" },
                        { "--size WxH", "(default: 1600x760; a snapshot neither reads nor changes the size the plug-in remembers)" },
                        { "--in FILE.wav", "(default: the built-in test signal)" },
                        { "--set ID=VALUE", "(default: none)" } }, true },
        { "show", { { "--in FILE.wav", "(default: the built-in test signal)" }, { "--set ID=VALUE", "(default: none)" } }, true },
    };

    QirelEQAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto result = run ({ c.command, "--help" });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto lines = juce::StringArray::fromLines (juce::String (result.out));
        // Returns the first line with the given start, or an empty string when none has it, so a
        // missing row fails its match.
        const auto lineStartingWith = [&lines] (const std::string& start) {
            for (const auto& line : lines)
                if (line.startsWith (juce::String (start)))
                    return line.toStdString();
            return std::string();
        };

        auto options = c.options;
        // Every command's help lists --help and -h.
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
            // A parameter without a unit ends after its default, leaving four cells; an empty
            // fifth cell stands for the unit.
            if (cells.size() == 4)
                cells.add ({});
            ASSERT_EQ (cells.size(), 5) << row;
            EXPECT_EQ (cells[1], parameter->getName (100)) << row;
            EXPECT_EQ (cells[2].toStdString(), written (range.start) + " to " + written (range.end)) << row;
            EXPECT_EQ (cells[3].toStdString(), written (defaultOf (*parameter))) << row;
            // A switch shows its 0 and 1 meaning where other parameters show a unit.
            EXPECT_EQ (cells[4], parameter->isBoolean() ? "switch: 0 off, 1 on" : parameter->getLabel()) << row;
        }
    }
}

// --help or -h anywhere after the command wins over every other argument, bad ones included: usage
// on out, status 0, nothing on err and nothing written.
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
    // The refusal quotes the value as the name of the input.
    EXPECT_THAT (result.err, HasSubstr ("cannot read input '--help': no such file"));
}

// Unknown IDs are refused naming their nearest real IDs, and meters as parameters that cannot be
// set, each with one line and nothing on out.
TEST_F (HostCommandLine, AnUnknownParameterIdNamesTheClosestIds)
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        const auto result = run ({ "packet", "--set", c.setting });
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr (c.mentions));
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_TRUE (result.out.empty());
    }
}

namespace
{
/** Every file and folder below a folder, with its size and the millisecond of its last change, to
    show what a run wrote. */
std::map<juce::String, std::pair<juce::int64, juce::int64>> everythingBelow (const juce::File& folder)
{
    std::map<juce::String, std::pair<juce::int64, juce::int64>> found;
    // Recursive; full paths as keys let two maps compare entry by entry.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        found[entry.getFile().getFullPathName()] = { entry.getFileSize(), entry.getModificationTime().toMilliseconds() };
    return found;
}

// Tells an unset variable apart from an empty one.
std::optional<std::string> environmentVariable (const char* name)
{
    if (const auto* value = std::getenv (name))
        return value;
    return std::nullopt;
}
} // namespace

// A snapshot must neither read nor rewrite the size the editor remembers for the user, and must
// leave HOME and XDG_CONFIG_HOME as they were.
TEST_F (HostCommandLine, SnapshotLeavesTheUsersRememberedSizeAlone)
{
    // The tests' own home stands for the user's: the snapshot must neither read nor write it.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = quorvane::RememberedEditorSize::settingsFileLocation();
    // The settings file must lie inside the home whose listing is compared.
    ASSERT_TRUE (settings.isAChildOf (home));
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    // Remembers 1200x570 and one other value; the run without --size must still open at 1600x760,
    // and the file must stay as written.
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                              "  <VALUE name=\"editorWidth\" val=\"1200\"/>\n  <VALUE name=\"editorHeight\" val=\"570\"/>\n"
                              "  <VALUE name=\"theme\" val=\"dark\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE (settings.replaceWithText (text, false, false, "\n"));
    // An hour old, so that a rewrite within the same second still shows.
    ASSERT_TRUE (settings.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    const auto homeBefore = environmentVariable ("HOME");
    const auto configHomeBefore = environmentVariable ("XDG_CONFIG_HOME");

    struct Case { const char* name; std::vector<std::string> options; const char* window; };
    const Case cases[] {
        { "a size of its own", { "--size", "1000x475" }, "window:       1000 x 475" },
        { "the default size, not the user's", {}, "window:       1600 x 760" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken per case, so each run is compared against the home as it stood just before it.
        const auto before = everythingBelow (home);
        std::vector<std::string> arguments { "snapshot", "--out", path ("shot.png") };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());

        const auto result = run (arguments);
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_THAT (result.out, HasSubstr (c.window));
        // The text must be unchanged, byte for byte.
        EXPECT_EQ (settings.loadFileAsString(), text);
        EXPECT_EQ (everythingBelow (home), before) << "a file below the home was written, or another one made";
        EXPECT_EQ (environmentVariable ("HOME"), homeBefore);
        EXPECT_EQ (environmentVariable ("XDG_CONFIG_HOME"), configHomeBefore);
    }
}

// Run once with XDG_CONFIG_HOME pointing elsewhere and once with it unset; inside the scope, HOME
// and XDG_CONFIG_HOME must point into a fresh absolute folder with an empty .config, and
// afterwards the folder must be gone and both variables back.
TEST (PrivateSettingsHome, GivesAnEmptyHomeOfItsOwnThenPutsEverythingBack)
{
    const auto elsewhere = std::filesystem::temp_directory_path() / "elsewhere";
    for (const auto& configHome : { std::optional<juce::String> (juce::String (elsewhere.string())), std::optional<juce::String>() })
    {
        SCOPED_TRACE (configHome.value_or ("XDG_CONFIG_HOME unset"));
        // Held for the whole iteration, so the variable stays in the chosen state while the
        // private home is made and removed.
        const qirel::host::ScopedEnvironmentVariable outer ("XDG_CONFIG_HOME", configHome);
        // Read after the variable is set, so these are the values the private home must restore.
        const auto homeBefore = environmentVariable ("HOME");
        const auto configHomeBefore = environmentVariable ("XDG_CONFIG_HOME");
        std::filesystem::path folder;
        {
            const qirel::host::PrivateSettingsHome home ("qirel-private-home-test");
            // Copied out, so its removal can be checked once the home is gone.
            folder = home.folder();
            EXPECT_TRUE (folder.is_absolute());
            EXPECT_NE (std::optional (folder.string()), homeBefore);
            EXPECT_EQ (environmentVariable ("HOME"), folder.string());
            EXPECT_EQ (environmentVariable ("XDG_CONFIG_HOME"), (folder / ".config").string());
            EXPECT_TRUE (std::filesystem::is_empty (folder / ".config"));

            // The settings path must follow the changed variables into the private folder.
            const auto settings = quorvane::RememberedEditorSize::settingsFileLocation();
            EXPECT_TRUE (settings.isAChildOf (juce::File (folder.string())));
            // Writes a file there, so the removal must take a folder that is not empty.
            ASSERT_TRUE (settings.create().wasOk());
        }
        EXPECT_FALSE (std::filesystem::exists (folder)) << "the folder and what was written there are removed";
        EXPECT_EQ (environmentVariable ("HOME"), homeBefore);
        EXPECT_EQ (environmentVariable ("XDG_CONFIG_HOME"), configHomeBefore);
    }
}

// After a snapshot, timers of the framework must still fire on time.
TEST_F (HostCommandLine, TheFrameworksTimersKeepTimeAfterASnapshot)
{
    // At the largest size the picture takes longest to paint and write, while the view's timers fall due.
    ASSERT_EQ (run ({ "snapshot", "--out", path ("shot.png"), "--size", "2400x1140" }).status, 0);

    struct Stopwatch final : juce::Timer
    {
        void timerCallback() override
        {
            firedAfterMs = juce::Time::getMillisecondCounterHiRes() - startedMs;
            // Stops after the first firing, which ends the wait loop below.
            stopTimer();
        }

        // Set at construction, just before startTimer is called.
        double startedMs = juce::Time::getMillisecondCounterHiRes();
        double firedAfterMs = -1.0;
    };

    // A timer started right after the snapshot fires when asked, give or take a few milliseconds,
    // not a hundred or more early (late only means a loaded machine).
    Stopwatch stopwatch;
    stopwatch.startTimer (500);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    // Pumps messages in 2 ms slices until the timer stops or three seconds have passed.
    while (stopwatch.isTimerRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    ASSERT_GE (stopwatch.firedAfterMs, 0.0) << "never fired";
    // At least 450 ms for a 500 ms timer; no upper bound is checked.
    EXPECT_GT (stopwatch.firedAfterMs, 450.0);
}
