// The files a run reads: audio and saved states that cannot be used, and files that are not regular.

#include "HostCommandLineFixture.h"

#include <sys/stat.h>

using ::testing::HasSubstr;
using namespace host_cli_test;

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
} // namespace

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
        const auto result = runUnlessItHangsOn (c.arguments, path ("fifo.wav"));
        EXPECT_EQ (result.status, 2);
        EXPECT_THAT (result.err, HasSubstr ("not a regular file"));
    }
}
