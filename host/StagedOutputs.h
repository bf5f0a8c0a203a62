#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace qirel::host
{
/** One output file, written to a temporary sibling first and moved into place only when every
    output of the run has been written. */
class StagedOutput
{
public:
    explicit StagedOutput (const juce::File& targetIn) : target (targetIn), temporary (targetIn) {}

    juce::File file() const { return temporary.getFile(); }
    const juce::File& destination() const { return target; }
    bool commit() { return temporary.overwriteTargetFileWithTemporary(); }

private:
    juce::File target;
    juce::TemporaryFile temporary;
};

/** Moves every staged output into place; if one cannot be moved, removes those already moved,
    so that a run leaves all of its outputs or none. */
void commitAll (const std::vector<StagedOutput*>& outputs);

/** Writes the bytes as the file's whole contents; false when any of it could not be written. */
bool writeAll (const juce::File& file, const std::vector<std::uint8_t>& bytes);
} // namespace qirel::host
