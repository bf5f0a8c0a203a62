#pragma once

#include "cli/PrivateFolder.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qirel::cli
{
/** Moves the staged file, named in a folder open as a descriptor, over the target; false with
    errno set when it cannot. The program always renames; a test passes one that fails. */
using MoveIntoPlace = std::function<bool (int folder, const char* name, const char* target)>;
bool renameIntoPlace (int folder, const char* name, const char* target);

/** Keeps the file the target names under a name in a folder open as a descriptor, as a second
    link to it; false with errno set when it cannot. The program always links; a test passes one
    that fails as a filesystem without hard links does. */
using KeepAside = std::function<bool (const char* target, int folder, const char* name)>;
bool linkAside (const char* target, int folder, const char* name);

/** Makes a rename of the target (into place, or back) last through a power loss by syncing the
    folder that holds it. A rename cannot always be taken back (the last output's old file is not
    kept), so this is done as well as the system allows and a failure changes nothing. The
    program always syncs; a test passes one that records the order. */
using SyncFolder = std::function<void (const char* target)>;
void syncFolderOf (const char* target);

/** One output file, written into a private folder beside the file it will replace and moved into
    place only when every output of the run has been written. The file is only ever written
    through the descriptor that created it. */
class StagedOutput
{
public:
    /** Checks the path as an output (what names it in messages) and creates the private folder
        and the file in it, so that a folder that cannot be written is found before the run;
        throws UsageError when it cannot be written. */
    StagedOutput (const std::string& path, const char* what);

    /** Removes the private folder and what is in it, unless it holds the only copy of a file
        that could not be put back. */
    ~StagedOutput();

    StagedOutput (const StagedOutput&) = delete;
    StagedOutput& operator= (const StagedOutput&) = delete;

    /** The one stream into the staged file; it may seek (a WAV writer goes back for its
        header). The first write or seek that fails is remembered, those made as the stream is
        destroyed included, and fails the commit. The stream must not outlive this output. */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Throws RunFailure if a write or seek has failed so far. */
    void checkWrites() const;

    /** The file as the user named it (made absolute), for messages. */
    const std::string& destination() const { return named; }

private:
    friend void commitAll (const std::vector<StagedOutput*>& outputs, const MoveIntoPlace& move, const KeepAside& keep,
                           const SyncFolder& sync);

    [[noreturn]] void fail (const std::string& doing, int error) const;
    void finishWriting();
    void requireReplaceableTarget() const;
    int keepPrevious (const KeepAside& keep);
    int moveIntoPlace (const MoveIntoPlace& move, const SyncFolder& sync);
    bool putBack (const SyncFolder& sync);
    void discard() noexcept;

    std::string named, target;
    std::optional<PrivateFolder> privateFolder;
    int fileHandle = -1;
    int firstWriteError = 0;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    bool keptPrevious = false, movedAside = false, moved = false;
};

/** Moves every staged output into place after checking that each was written whole, syncing the
    folder after each move; if one cannot be moved, puts back every file already replaced (and
    removes every new one), so that a run leaves all of its outputs or none. Throws RunFailure
    when anything failed. */
void commitAll (const std::vector<StagedOutput*>& outputs, const MoveIntoPlace& move = renameIntoPlace,
                const KeepAside& keep = linkAside, const SyncFolder& sync = syncFolderOf);

/** Writes the bytes as the staged file's whole contents; a failure shows at the commit. */
void writeAll (StagedOutput& output, const void* data, size_t size);
} // namespace qirel::cli
