// The files a run reads: audio and saved states that cannot be used, and files that are not regular.

#include "HostCommandLineFixture.h"

#include <sys/stat.h>

using ::testing::HasSubstr;
using namespace cli_test;

namespace
{
// WAV format tags: 1 for integer PCM, 3 for IEEE float.
constexpr int pcm = 1, ieeeFloat = 3;

/** A WAV header declaring the given sample width and format, followed by zero bytes of sample data. */
std::string wavWithBits (int bits, int dataBytes, int format = pcm)
{
    std::string bytes;
    // Appends value as size little-endian bytes, lowest first, as RIFF stores its numbers; put
    // (16, 4) adds 10 00 00 00.
    const auto put = [&bytes] (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += char ((value >> (8 * i)) & 0xff);
    };
    // Bytes per sample, rounded up: 12 bits gives 2, 20 gives 3, 64 gives 8; the file is mono, so
    // this is also the frame size.
    const auto blockAlign = (bits + 7) / 8;
    bytes += "RIFF";
    // The RIFF size counts everything after its own field: 4 bytes of WAVE, the 24-byte format
    // chunk and the 8-byte data header, 36 in all, plus the samples.
    put (std::uint32_t (36 + dataBytes), 4);
    bytes += "WAVEfmt ";
    put (16, 4);
    put (std::uint32_t (format), 2);
    put (1, 2);                              // mono
    put (48000, 4);
    put (std::uint32_t (48000 * blockAlign), 4);
    put (std::uint32_t (blockAlign), 2);
    put (std::uint32_t (bits), 2);
    bytes += "data";
    put (std::uint32_t (dataBytes), 4);
    // The header is 44 bytes, so wavWithBits (16, 960) holds 480 mono 16-bit samples.
    bytes += std::string (size_t (dataBytes), '\0');
    return bytes;
}
/** The WAV with a LIST chunk of the given size (even) between its format and its samples. */
std::string withListChunkBeforeData (std::string wav, std::uint32_t size)
{
    std::string chunk = "LIST";
    for (int i = 0; i < 4; ++i)
        chunk += char ((size >> (8 * i)) & 0xff);
    // The body gets no pad byte, which is why size must be even to keep later chunks aligned.
    chunk += std::string (size, 'm');
    // Byte 36 is where wavWithBits puts the data chunk's tag, so the LIST chunk lands between the
    // format chunk and the samples.
    constexpr size_t dataChunk = 36;
    wav.insert (dataChunk, chunk);
    // The insert adds 8 + size bytes, so the RIFF size at bytes 4 to 7 is rewritten as the new
    // length minus the 8-byte RIFF header.
    const auto riffSize = std::uint32_t (wav.size() - 8);
    for (int i = 0; i < 4; ++i)
        wav[size_t (4 + i)] = char ((riffSize >> (8 * i)) & 0xff);
    return wav;
}
} // namespace

TEST_F (HostCommandLine, InputsThatCannotBeDecodedOrAreNoSavedStateAreRefused)
{
    const auto writeBytes = [this] (const juce::String& name, const std::string& bytes)
    { ASSERT_TRUE (folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size())); };
    // 12- and 20-bit integer widths and 16-, 24- and 64-bit float widths are each refused, with
    // their own messages checked below.
    for (const auto bits : { 12, 20 })
        writeBytes (juce::String (bits) + "-bit.wav", wavWithBits (bits, 960));
    for (const auto bits : { 16, 24, 64 })
        writeBytes (juce::String (bits) + "-bit-float.wav", wavWithBits (bits, 960, ieeeFloat));
    // Cut after 500 of the 960 bytes its header gives; and a header giving far more than the file holds.
    writeBytes ("cut-short.wav", wavWithBits (16, 960).substr (0, 44 + 500));
    // Metadata before the samples must not pass for samples.
    writeBytes ("cut-short-after-metadata.wav", withListChunkBeforeData (wavWithBits (16, 960), 4000).substr (0, 44 + 4008 + 500));
    // The data size field sits at byte 40; it is overwritten with a value far beyond the 960 bytes
    // present.
    auto claimsTooMuch = wavWithBits (16, 960);
    claimsTooMuch.replace (40, 4, std::string ("\xf0\xff\xff\x7f", 4));
    writeBytes ("claims-too-much.wav", claimsTooMuch);
    const std::string formatsRead = "; WAVs with 8-, 16-, 24- or 32-bit integer or 32-bit float samples are read";
    folder.getChildFile ("garbage.bin").replaceWithText ("this is no saved state");
    folder.getChildFile ("empty.bin").create();
    // other-root.bin has a different root element; deep.bin and wide.bin use the PelloryEQState
    // root but open 3000 nested elements never closed or carry 60,000 attributes.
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

    struct RefusedCase { const char* name; std::vector<std::string> arguments; std::string mentions; };
    // Worked counts: cut-short.wav keeps 500 of 960 data bytes, 250 of 480 samples; the metadata
    // file keeps the header, the 4008-byte LIST chunk and the same 500 bytes, so counting LIST
    // bytes as samples would change the figure.
    const RefusedCase cases[] {
        { "12-bit samples", { "render", "--in", path ("12-bit.wav"), "--out", path ("out.wav") }, "12-bit samples are not supported" + formatsRead },
        { "20-bit samples", { "render", "--in", path ("20-bit.wav"), "--out", path ("out.wav") }, "20-bit samples are not supported" + formatsRead },
        // The framework's reader would read these as integers.
        { "16-bit float samples", { "render", "--in", path ("16-bit-float.wav") }, "16-bit float samples are not supported" + formatsRead },
        { "24-bit float samples", { "render", "--in", path ("24-bit-float.wav") }, "24-bit float samples are not supported" + formatsRead },
        { "64-bit float samples", { "render", "--in", path ("64-bit-float.wav") }, "not a readable WAV file" + formatsRead },
        { "not a WAV", { "render", "--in", path ("garbage.bin") }, "not a readable WAV file" + formatsRead },
        { "WAV cut short", { "render", "--in", path ("cut-short.wav"), "--out", path ("out.wav") },
          "'" + path ("cut-short.wav") + "': it is cut short, holding at most 250 of the 480 samples its header gives" },
        { "WAV with metadata cut short", { "render", "--in", path ("cut-short-after-metadata.wav") },
          "it is cut short, holding at most 250 of the 480 samples its header gives" },
        { "WAV claiming more than it holds", { "render", "--in", path ("claims-too-much.wav") },
          "it is cut short, holding at most 480 of the 1073741816 samples its header gives" },
        { "garbage state", { "render", "--state", path ("garbage.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "empty state", { "render", "--state", path ("empty.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "another root", { "render", "--state", path ("other-root.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "deeply nested state", { "render", "--state", path ("deep.bin"), "--out", path ("out.wav") }, "not a saved state" },
        { "state with 60,000 attributes", { "render", "--state", path ("wide.bin"), "--out", path ("out.wav") }, "not a saved state" },
    };

    // Even cases that give --out must leave the folder's listing unchanged.
    const auto filesBefore = filesIn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectRefused (run (c.arguments), c.mentions);
        EXPECT_EQ (filesIn(), filesBefore);
    }
}

TEST_F (HostCommandLine, OnlyRegularFilesAreRead)
{
    // A FIFO, a folder named like a WAV and /dev/zero must each be refused as not regular; opening
    // a FIFO for reading blocks until a writer appears, hence runUnlessItHangsOn with the FIFO's
    // path.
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

TEST_F (HostCommandLine, AFileThatCannotBeReadIsRefusedWithTheSystemsReason)
{
    // A relative link named loop pointing to itself; resolving it fails with too many levels of
    // symbolic links.
    ASSERT_EQ (::symlink ("loop", path ("loop").c_str()), 0);
    writeWav ("in.wav", 1, 48000.0, 480);
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    writeWav ("locked/in.wav", 1, 48000.0, 480);
    // Mode 0 on the folder denies any user but root a lookup of the file inside it.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);

    struct ReasonCase { std::vector<std::string> arguments; const char* reason; };
    std::vector<ReasonCase> cases {
        { { "render", "--in", path ("loop") }, "cannot read input '%': too many levels of symbolic links" },
        { { "render", "--state", path ("loop") }, "cannot read state '%': too many levels of symbolic links" },
        { { "snapshot", "--out", path ("shot.png"), "--in", path ("loop") }, "cannot read input '%': too many levels of symbolic links" },
        { { "render", "--in", path ("in.wav") + "/in.wav" }, "cannot read input '%': not a directory" },
        { { "render", "--in", path ("absent.wav") }, "cannot read input '%': no such file" },
    };
    // Only where permissions hold (not for root) can a file exist and still not be looked at.
    if (! locked.getChildFile ("in.wav").existsAsFile())
        cases.push_back ({ { "render", "--in", path ("locked/in.wav") }, "cannot read input '%': permission denied" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.back());
        // The % in each reason becomes the path given, which is the last argument of every case.
        expectRefused (run (c.arguments), juce::String (c.reason).replace ("%", c.arguments.back()).toStdString());
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (HostCommandLine, AWavWithMetadataAroundItsSamplesIsReadWhole)
{
    // The 480 samples get a 4000-byte LIST chunk before them and a 10-byte one after; the RIFF
    // size is recomputed over both, and the expected 480 shows neither is read as samples.
    auto wav = withListChunkBeforeData (wavWithBits (16, 960), 4000) + "LIST" + std::string ("\x0a\0\0\0", 4) + std::string (10, 't');
    const auto riffSize = std::uint32_t (wav.size() - 8);
    for (int i = 0; i < 4; ++i)
        wav[size_t (4 + i)] = char ((riffSize >> (8 * i)) & 0xff);
    ASSERT_TRUE (folder.getChildFile ("tagged.wav").replaceWithData (wav.data(), wav.size()));

    const auto result = run ({ "render", "--in", path ("tagged.wav") });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_THAT (result.out, HasSubstr ("(480 samples)"));
}

namespace
{
/** A RIFF chunk: its name, its size as declared, its bytes and, for an odd size, the pad byte. */
std::string chunk (const std::string& name, std::uint32_t declared, const std::string& body, bool padded = true)
{
    std::string bytes = name;
    for (int i = 0; i < 4; ++i)
        bytes += char ((declared >> (8 * i)) & 0xff);
    // An odd declared size gets one zero pad byte unless padded is false; chunk ("junk", "abc") is
    // 8 + 3 + 1 = 12 bytes.
    return bytes + body + ((declared & 1) != 0 && padded ? std::string (1, '\0') : "");
}

std::string chunk (const std::string& name, const std::string& body)
{
    return chunk (name, std::uint32_t (body.size()), body);
}

std::string littleEndian (std::uint64_t value, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += char ((value >> (8 * i)) & 0xff);
    return text;
}

/** The format chunk of 16-bit stereo at 48 kHz, and 0.2 s of its samples. */
const std::string stereoFormat = chunk ("fmt ", littleEndian (1, 2) + littleEndian (2, 2) + littleEndian (48000, 4)
                                                    + littleEndian (48000 * 4, 4) + littleEndian (4, 2) + littleEndian (16, 2));
// 9600 frames of 4 bytes (two 16-bit channels) at 48000 Hz make 0.2 s, the 0.20 s and 9600 samples
// the well-formed cases expect.
const std::string stereoSamples = chunk ("data", std::string (9600 * 4, '\x10'));

/** The chunks as a RIFF WAVE file, its size as they add up. */
std::string riffWave (const std::string& chunks)
{
    // After the 12-byte header comes the 24-byte format chunk in most cases, so the next chunk
    // starts at byte 36.
    return "RIFF" + littleEndian (4 + chunks.size(), 4) + "WAVE" + chunks;
}

/** The chunks as an RF64 WAVE file, whose ds64 chunk gives the sizes. */
std::string rf64Wave (const std::string& chunks, std::uint64_t samplesBytes)
{
    // The 28-byte ds64 body holds the RIFF size (WAVE, this 36-byte chunk and the chunks), the
    // data size, a sample count of 0 and an empty table length.
    const auto ds64 = chunk ("ds64", littleEndian (4 + 36 + chunks.size(), 8) + littleEndian (samplesBytes, 8) + littleEndian (0, 8) + littleEndian (0, 4));
    // 0xffffffff in the RF64 size, and in the data chunk's size in the well-formed case, leaves
    // the real sizes to ds64.
    return "RF64" + littleEndian (0xffffffff, 4) + "WAVE" + ds64 + chunks;
}
} // namespace

TEST_F (HostCommandLine, AWavWhoseSamplesCannotBeReachedIsRefusedAndAWellFormedOneIsReadWhole)
{
    std::string manyChunks;
    // 1001 empty junk chunks, one more than the 1000 the refusal message allows before the
    // samples.
    for (int i = 0; i < 1001; ++i)
        manyChunks += chunk ("junk", "");
    auto riffEndsBeforeSamples = riffWave (stereoFormat + stereoSamples);
    // Rewrites the RIFF size to cover only WAVE and the format chunk, so the RIFF ends just before
    // the data chunk.
    riffEndsBeforeSamples.replace (4, 4, littleEndian (4 + stereoFormat.size(), 4));

    struct WavCase { const char* name; std::string bytes; std::string refusal; };
    // A 3-byte junk body at byte 36 without its pad ends at 47, so the data chunk starts there,
    // while the refusal names byte 48 where the padded layout puts the next chunk.
    const WavCase cases[] {
        { "a chunk claiming more than the file holds",
          riffWave (stereoFormat + chunk ("junk", 0xfffffff0, "") + stereoSamples),
          "its 'junk' chunk at byte 36 claims 4294967280 bytes, more than the file holds, so its samples cannot be reached" },
        { "a chunk of odd size without its pad byte",
          riffWave (stereoFormat + chunk ("junk", 3, "abc", false) + stereoSamples),
          "no chunk starts where one should, at byte 48 (a chunk before it of odd size may lack the pad byte that follows it), so its samples cannot be reached" },
        { "no data chunk", riffWave (stereoFormat + chunk ("LIST", "INFO")), "it ends without a data chunk, so its samples cannot be reached" },
        { "samples before their format", riffWave (stereoSamples + stereoFormat),
          "its data chunk comes before the format chunk that says how to read it, so its samples cannot be reached" },
        { "two formats", riffWave (stereoFormat + stereoFormat + stereoSamples), "it has two format chunks before its data chunk" },
        { "a RIFF size that ends the file before its samples", riffEndsBeforeSamples,
          "its RIFF header ends it before its data chunk, so its samples cannot be reached" },
        { "more chunks than any WAV needs", riffWave (stereoFormat + manyChunks + stereoSamples),
          "more than 1000 chunks come before them, so its samples cannot be reached" },
        { "RF64 without its sizes", "RF64" + littleEndian (0xffffffff, 4) + "WAVE" + stereoFormat + stereoSamples,
          "it is an RF64 file without the ds64 chunk that gives its sizes" },
        { "a format chunk too short for any format", riffWave (chunk ("fmt ", std::string (8, '\1')) + stereoSamples), "not a readable WAV file" },
        { "well formed, with a padded odd chunk", riffWave (stereoFormat + chunk ("junk", "abc") + stereoSamples), "" },
        { "well formed, with a LIST chunk before and after its samples",
          riffWave (stereoFormat + chunk ("LIST", "INFOISFT" + littleEndian (5, 4) + "qirel" + std::string (1, '\0')) + stereoSamples
                    + chunk ("LIST", "INFOICMT" + littleEndian (2, 4) + "ok")), "" },
        { "well formed RF64", rf64Wave (stereoFormat + chunk ("data", 0xffffffff, std::string (9600 * 4, '\x10')), 9600 * 4), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder.getChildFile ("in.wav").replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto result = run ({ "render", "--in", path ("in.wav"), "--out", path ("out.wav") });
        // An empty refusal marks a file that must be read whole: 9600 stereo samples, 0.20 s.
        if (c.refusal.empty())
        {
            ASSERT_EQ (result.status, 0) << result.err;
            EXPECT_THAT (result.out, HasSubstr ("stereo, 0.20 s\n"));
            EXPECT_THAT (result.out, HasSubstr ("(9600 samples)"));
            // out.wav is removed so the later refused cases can check that nothing was written.
            EXPECT_TRUE (folder.getChildFile ("out.wav").deleteFile());
            continue;
        }
        expectRefused (result, "cannot read input '" + path ("in.wav") + "': " + c.refusal);
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    }
}
