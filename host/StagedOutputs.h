#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qirel::host
{
/** How the commands treat the files they write, for their help. */
inline constexpr const char* outputFilesText =
    "Outputs: each is written to a temporary file in its folder and moved into place only when every output\n"
    "of the run is complete, so a run leaves all of its outputs or none. A symbolic link is followed: the file\n"
    "it points to is replaced (or created) and the link stays. Only a regular file or a new name is written:\n"
    "a device (even /dev/null), a FIFO, a socket, a folder, a name ending in '/', and a folder that is missing\n"
    "or cannot be written are refused with status 2 before the run starts.\n";

/** One output file, written to a temporary sibling first and moved into place only when every
    output of the run has been written. */
class StagedOutput
{
public:
    /** Checks the path as an output (what names it in messages) and creates the temporary file
        beside the file it will replace, so that a folder that cannot be written is found before
        the run; throws UsageError when it cannot be written. */
    StagedOutput (const std::string& path, const char* what);

    /** Removes the temporary file unless it was moved into place. */
    ~StagedOutput();

    StagedOutput (const StagedOutput&) = delete;
    StagedOutput& operator= (const StagedOutput&) = delete;

    /** Where the output is written until it is committed. */
    juce::File file() const { return temporary; }
    /** The file as the user named it, for messages. */
    const juce::File& destination() const { return named; }

    /** Moves the temporary file over the target; false when that fails or the target is no
        longer a regular file or missing. */
    bool commit();
    /** Removes the file a commit moved into place. */
    void withdraw();

private:
    juce::File named, target, temporary;
    bool committed = false;
};

/** Moves every staged output into place; if one cannot be moved, removes those already moved,
    so that a run leaves all of its outputs or none. */
void commitAll (const std::vector<StagedOutput*>& outputs);

/** Writes the bytes as the file's whole contents; false when any of it could not be written. */
bool writeAll (const juce::File& file, const std::vector<std::uint8_t>& bytes);
} // namespace qirel::host
