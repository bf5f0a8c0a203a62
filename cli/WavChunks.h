#pragma once

#include "cli/FileChecks.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qirel::cli
{
/** Where a WAV file's samples are, found by walking its chunks as a well-formed RIFF (or RF64)
    WAVE file lays them out. */
struct WavLayout
{
    std::string format;                // the bytes of its "fmt " chunk
    juce::int64 samplesStart = 0;      // where the bytes of its "data" chunk start
    std::uint64_t samplesBytes = 0;    // how many its header gives (the ds64 chunk's for RF64)
};

/** Walks the file's chunks to its samples; nothing when it is no RIFF WAVE file (or its format
    chunk is of a size no format has). Refuses (UsageError) a file whose samples cannot be reached: a chunk that runs past the end of the
    file or leaves the next one where no chunk starts (an odd size without its pad byte), no
    format before the samples, or more chunks before them than any WAV needs. */
std::optional<WavLayout> findSamples (InputFile& file);

/** The file as a plain WAV with nothing but its format and its samples, for a reader that then
    finds nothing else to parse, and never the metadata of a file it might spend long on. The
    samples shown stop at the end of the file. */
std::unique_ptr<juce::InputStream> plainWav (InputFile& file, const WavLayout& layout);
} // namespace qirel::cli
