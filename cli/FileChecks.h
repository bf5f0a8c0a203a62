#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace qirel::cli
{
// Paths stay the bytes the user typed, from the command line to the system calls: Unix names may
// hold any byte but '/' and NUL, and JUCE's strings would take them for UTF-8 and change them.

/** The folder an absolute path with no links, "." or ".." in it names its file in: with no links
    left, its text says where ("/" for a file at the root). */
std::string folderOf (const std::string& resolved);

/** The path as the system reads it: an absolute path as given, a relative one after the working
    folder and a '/', unchanged. No "~" is expanded (the shell has done what the user wanted) and no
    ".." is taken away as text (behind a link it leads elsewhere). Refuses an empty name. */
std::string absolutePath (const std::string& path);

/** A regular file open for reading by its descriptor, read at offsets up to the length it had
    when opened. A read that fails, or finds the file shorter than that length, is remembered;
    checkReads reports it. */
class InputFile
{
public:
    /** Opens the file at the path as the system reads it; refuses (UsageError, naming it as
        "what") a file that cannot be opened, with the system's reason, and anything that is not
        a regular file: a FIFO or a device would block or never end. */
    InputFile (const std::string& path, std::string what);
    ~InputFile();

    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;

    juce::int64 length() const noexcept { return size; }

    /** Reads up to the length, from the offset; fewer bytes than asked only at the length or
        after a failure. */
    size_t readAt (juce::int64 offset, void* into, size_t bytes);

    /** Throws RunFailure, with the system's reason, if a read has failed. */
    void checkReads() const;

    /** The file as messages name it: what it is and the path as given. */
    std::string described() const { return what + " '" + path + "'"; }

private:
    std::string path, what, failure;
    int handle = -1;
    juce::int64 size = 0;
};

/** Whether the path's file name ends in the extension (with its dot), in any letter case. */
bool hasExtension (const std::string& path, const std::string& extension);

/** The file an output replaces, found a name at a time as the system finds it when writing: each
    symbolic link along the path is followed where the system would follow it, ".." goes up from
    where a link led, and a link that leads nowhere names the file to create. Refuses (UsageError,
    naming the output as "what") a name ending in '/', a missing folder, a link the system would
    not follow, anything in the file's place that is not a regular file (a folder, a device, a
    FIFO, a socket), which a rename would destroy, a file the user may not write, and another
    user's file in a sticky folder such as /tmp, which only its owner may replace. */
std::string outputPath (const std::string& path, const char* what);

/** An option and the path the user gave it, if any. */
using NamedPath = std::pair<const char*, const std::optional<std::string>*>;

/** No file may be both read and written, or written twice, by one run. */
void refuseSharedFiles (std::initializer_list<NamedPath> named);
} // namespace qirel::cli
