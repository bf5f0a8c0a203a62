/*
 * Finds a WAV's samples by walking its RIFF or RF64 chunks up to the data chunk, keeping the
 * format chunk's bytes on the way. The result is a WavLayout, or nullopt when the file is not a
 * WAVE or has a format chunk of impossible size. A layout that cannot be reached throws
 * UsageError. PlainWavStream then shows any such file as a plain RIFF WAV: a header built from the
 * kept format bytes, followed by the samples read in place from the file.
 */
#include "cli/WavChunks.h"

#include "cli/Arguments.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace qirel::cli
{
namespace
{
// A chunk header is a 4-byte name and a 4-byte size. The RIFF header adds "WAVE" after those, so
// it is 12 bytes.
constexpr juce::int64 chunkHeader = 8, riffHeader = 12;
// Real files hold a handful of chunks before their samples; a limit keeps the walk short.
constexpr int maximumChunksBeforeSamples = 1000;
// "fmt " holds 16 bytes, 18 or 40 with the extensions real writers use.
constexpr std::uint32_t shortestFormat = 16, longestFormat = 1024;

std::uint32_t littleEndian32 (const unsigned char* bytes)
{
    // Least significant byte first: the bytes 10 00 00 00 give 16.
    return std::uint32_t (bytes[0]) | std::uint32_t (bytes[1]) << 8 | std::uint32_t (bytes[2]) << 16 | std::uint32_t (bytes[3]) << 24;
}

std::uint64_t littleEndian64 (const unsigned char* bytes)
{
    return std::uint64_t (littleEndian32 (bytes)) | std::uint64_t (littleEndian32 (bytes + 4)) << 32;
}

void putLittleEndian32 (std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += char ((value >> (8 * i)) & 0xff);
}

/** A chunk's name is four printable ASCII characters; anything else is no chunk's start. */
bool isChunkName (const unsigned char* bytes)
{
    return std::all_of (bytes, bytes + 4, [] (unsigned char c) { return c >= 0x20 && c <= 0x7e; });
}

std::string nameOf (const unsigned char* bytes)
{
    return std::string (reinterpret_cast<const char*> (bytes), 4);
}

UsageError unreachable (const InputFile& file, const std::string& reason)
{
    return UsageError ("cannot read " + file.described() + ": " + reason + ", so its samples cannot be reached");
}

/** Reads exactly the bytes at the offset, or says the file ends first (a read failure is a run failure). */
bool readExactly (InputFile& file, juce::int64 offset, void* into, size_t bytes)
{
    // checkReads throws on a read failure, so a false return only ever means the file was too
    // short.
    const auto got = file.readAt (offset, into, bytes);
    file.checkReads();
    return got == bytes;
}

class ChunkWalk
{
public:
    explicit ChunkWalk (InputFile& fileIn) : file (fileIn) {}

    std::optional<WavLayout> walk()
    {
        std::array<unsigned char, riffHeader> riff {};
        // A file not marked WAVE at bytes 8 to 11 is simply not a WAV here, which is not an error.
        if (! readExactly (file, 0, riff.data(), riff.size()) || std::memcmp (riff.data() + 8, "WAVE", 4) != 0)
            return std::nullopt;
        auto offset = riffHeader;
        // The RIFF size counts everything after its own 8 bytes: a declared size of 36 gives an
        // end of 44.
        if (std::memcmp (riff.data(), "RIFF", 4) == 0)
            end = chunkHeader + juce::int64 (littleEndian32 (riff.data() + 4));
        else if (std::memcmp (riff.data(), "RF64", 4) == 0)
            offset = readSizes64();
        else
            return std::nullopt;

        for (int chunks = 0;; ++chunks)
        {
            if (chunks == maximumChunksBeforeSamples)
                throw unreachable (file, "more than " + std::to_string (maximumChunksBeforeSamples) + " chunks come before them");
            // The walk stops at whichever comes first, the RIFF end or the file's end; the message
            // says which one cut it short.
            if (offset + chunkHeader > std::min (end, file.length()))
                throw unreachable (file, offset + chunkHeader > file.length() ? "it ends without a data chunk"
                                                                              : "its RIFF header ends it before its data chunk");
            std::array<unsigned char, chunkHeader> header {};
            // Its result needs no check, because the test above already made sure that these 8
            // bytes lie inside the file.
            readExactly (file, offset, header.data(), header.size());
            if (! isChunkName (header.data()))
                throw unreachable (file, "no chunk starts where one should, at byte " + std::to_string (offset)
                                             + " (a chunk before it of odd size may lack the pad byte that follows it)");
            const auto name = nameOf (header.data());
            const auto size = littleEndian32 (header.data() + 4);
            const auto body = offset + chunkHeader;

            // Returned before the size check below, so a data chunk that claims more than the file
            // holds still plays; PlainWavStream trims it to what is there.
            if (name == "data")
                return samplesAt (body, size);
            if (body + juce::int64 (size) > file.length())
                throw unreachable (file, "its '" + name + "' chunk at byte " + std::to_string (offset) + " claims "
                                             + std::to_string (size) + " bytes, more than the file holds");
            if (name == "fmt " && ! readFormat (body, size))
                return std::nullopt;
            // Chunks of odd size are followed by a pad byte: a 17-byte chunk at offset 12 leads to
            // the next at 12 + 8 + 17 + 1 = 38.
            offset = body + juce::int64 (size) + juce::int64 (size & 1);
        }
    }

private:
    /** RF64 gives its sizes in a "ds64" chunk, first after the header; returns where the next starts. */
    juce::int64 readSizes64()
    {
        std::array<unsigned char, chunkHeader + 16> sizes {};
        if (! readExactly (file, riffHeader, sizes.data(), sizes.size()) || std::memcmp (sizes.data(), "ds64", 4) != 0
            || littleEndian32 (sizes.data() + 4) < 28)
            throw unreachable (file, "it is an RF64 file without the ds64 chunk that gives its sizes");
        // The 64-bit RIFF size from the ds64 body is trimmed to the file's length.
        end = juce::int64 (std::min<std::uint64_t> (chunkHeader + littleEndian64 (sizes.data() + 8), std::uint64_t (file.length())));
        // The 64-bit data size, kept for a data chunk whose own 32-bit size is the 0xffffffff
        // marker.
        samplesBytes64 = littleEndian64 (sizes.data() + 16);
        const auto size = littleEndian32 (sizes.data() + 4);
        // The next chunk starts after the ds64 chunk and its pad: with a 28-byte body, at 12 + 8 +
        // 28 = 48.
        return riffHeader + chunkHeader + juce::int64 (size) + juce::int64 (size & 1);
    }

    /** False when the format chunk is of a size no format has. */
    bool readFormat (juce::int64 body, std::uint32_t size)
    {
        // A non-empty format means an earlier fmt chunk was already read.
        if (! format.empty())
            throw unreachable (file, "it has two format chunks before its data chunk");
        // Sizes outside 16 to 1024 make the file unreadable as a WAV (nullopt) rather than a usage
        // error.
        if (size < shortestFormat || size > longestFormat)
            return false;
        format.resize (size);
        return readExactly (file, body, format.data(), size);
    }

    WavLayout samplesAt (juce::int64 body, std::uint32_t size) const
    {
        if (format.empty())
            throw unreachable (file, "its data chunk comes before the format chunk that says how to read it");
        // RF64 keeps the real size in its ds64 chunk when the data chunk's own cannot hold it.
        const auto bytes = samplesBytes64 && size == 0xffffffff ? *samplesBytes64 : std::uint64_t (size);
        return { format, body, bytes };
    }

    InputFile& file;
    juce::int64 end = 0;
    std::optional<std::uint64_t> samplesBytes64;
    std::string format;
};

/** The plain WAV's header, then the file's samples up to the end of the file. */
class PlainWavStream final : public juce::InputStream
{
public:
    PlainWavStream (InputFile& fileIn, const WavLayout& layout)
        : file (fileIn), samplesStart (layout.samplesStart),
          samplesShown (std::min<std::uint64_t> ({ layout.samplesBytes, std::uint64_t (std::max<juce::int64> (0, file.length() - samplesStart)),
                                                   0xfffffff0u }))
    {
        const auto formatSize = std::uint32_t (layout.format.size());
        // An odd-sized format chunk gets the pad byte a reader expects.
        const auto formatPadded = formatSize + (formatSize & 1);
        header = "RIFF";
        // "WAVE" + fmt header + padded format + data header + samples: 16 format bytes and 1000
        // sample bytes give 1036, in a 44-byte header.
        putLittleEndian32 (header, std::uint32_t (4 + chunkHeader + formatPadded + chunkHeader + samplesShown));
        header += "WAVEfmt ";
        putLittleEndian32 (header, formatSize);
        header += layout.format;
        header.resize (header.size() + (formatSize & 1), '\0');
        header += "data";
        putLittleEndian32 (header, std::uint32_t (samplesShown));
    }

    juce::int64 getTotalLength() override { return juce::int64 (header.size()) + juce::int64 (samplesShown); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // A seek past either end lands on that end, so it leaves the stream exhausted rather than
        // failing.
        position = std::clamp<juce::int64> (newPosition, 0, getTotalLength());
        return true;
    }

    int read (void* into, int bytes) override
    {
        auto* out = static_cast<char*> (into);
        // Never more than is left of header plus samples.
        const auto wanted = size_t (std::clamp<juce::int64> (getTotalLength() - position, 0, bytes));
        size_t done = 0;
        // The built header is served from memory first.
        if (position < juce::int64 (header.size()))
        {
            done = std::min (wanted, header.size() - size_t (position));
            std::memcpy (out, header.data() + position, done);
        }
        if (done < wanted)
        {
            // The offset into the samples: at position 40 with a 44-byte header and 10 bytes
            // wanted, 4 come from the header, then the samples are read from 40 + 4 - 44 = 0.
            const auto inSamples = position + juce::int64 (done) - juce::int64 (header.size());
            // A short read from the file shortens the count returned, and the position only
            // advances by what was read.
            done += file.readAt (samplesStart + inSamples, out + done, wanted - done);
        }
        position += juce::int64 (done);
        return int (done);
    }

private:
    InputFile& file;
    juce::int64 samplesStart;
    std::uint64_t samplesShown;
    std::string header;
    juce::int64 position = 0;
};
} // namespace

std::optional<WavLayout> findSamples (InputFile& file)
{
    return ChunkWalk (file).walk();
}

std::unique_ptr<juce::InputStream> plainWav (InputFile& file, const WavLayout& layout)
{
    return std::make_unique<PlainWavStream> (file, layout);
}
} // namespace qirel::cli
