#include "cli/SavedStateFile.h"

#include "cli/Arguments.h"
#include "cli/FileChecks.h"
#include "plugin/PluginProcessor.h"

#include <limits>

namespace qirel::cli
{
namespace
{
constexpr juce::int64 maximumStateBytes = 16 * 1024 * 1024;
} // namespace

std::vector<std::uint8_t> readState (const std::string& path)
{
    const auto stream = openInputFile (path, "state");
    if (stream->getTotalLength() > maximumStateBytes)
        throw UsageError ("state '" + path + "' is larger than 16 MB");

    juce::MemoryBlock data;
    stream->readIntoMemoryBlock (data);
    if (stream->getStatus().failed())
        throw UsageError ("cannot read state '" + path + "': " + failureReason (stream->getStatus()));
    if (data.getSize() > size_t (std::numeric_limits<int>::max())
        || ! QirelEQAudioProcessor::isRestorableState (data.getData(), int (data.getSize())))
        throw UsageError ("state '" + path + "' is not a saved state of this plug-in");

    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}
} // namespace qirel::cli
