/*
 * Reads a saved state file whole into memory, refusing one over 16 MB, and returns it only once
 * the plug-in's processor accepts it as a state it can restore, so a caller never receives bytes
 * the plug-in would reject.
 */
#include "cli/SavedStateFile.h"

#include "cli/Arguments.h"
#include "cli/FileChecks.h"
#include "plugin/PluginProcessor.h"

namespace qirel::cli
{
namespace
{
constexpr juce::int64 maximumStateBytes = 16 * 1024 * 1024;
} // namespace

std::vector<std::uint8_t> readState (const std::string& path)
{
    InputFile file (path, "state");
    if (file.length() > maximumStateBytes)
        throw UsageError ("state '" + path + "' is larger than 16 MB");

    std::vector<std::uint8_t> data (size_t (file.length()));
    // Trimmed to the bytes actually read, in case the file is shorter than its length said.
    data.resize (file.readAt (0, data.data(), data.size()));
    file.checkReads();
    if (! QirelEQAudioProcessor::isRestorableState (data.data(), int (data.size())))
        throw UsageError ("state '" + path + "' is not a saved state of this plug-in");
    return data;
}
} // namespace qirel::cli
