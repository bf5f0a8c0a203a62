#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qirel::cli
{
/** The system's reason for a failed call (an errno value), to end a message. */
std::string systemError (int error);

/** The reason a file stream of JUCE's gives for failing (the system's), to end a message. */
std::string failureReason (const juce::Result& status);

/** The path as the system reads it: an absolute path as given, a relative one after the working
    folder and a '/', unchanged. No "~" is expanded (the shell has done what the user wanted) and no
    ".." is taken away as text (behind a link it leads elsewhere). Refuses an empty name. */
std::string absolutePath (const std::string& path);

/** The file at absolutePath (path), kept exactly so: JUCE's parsing of a path would expand "~" and
    shorten "..". Opening it or asking for its full name goes to the system as it stands. */
juce::File resolvePath (const std::string& path);

/** Only regular files are read: a FIFO or a device would block or never end. Refuses anything
    else, and a file that cannot be looked at, with the system's reason. */
void requireRegularFile (const juce::File& file, const std::string& what, const std::string& path);

/** A regular file opened for reading; refuses with the system's reason when it cannot be. */
std::unique_ptr<juce::FileInputStream> openInputFile (const std::string& path, const std::string& what);

/** The extension of the path's file name, with its dot, as typed ("" when there is none). */
juce::String extensionOf (const std::string& path);

/** The file an output replaces: the path with its symbolic links followed to the file they name.
    Refuses a name ending in '/', a missing folder, and anything in the file's place that is not a
    regular file (a folder, a device, a FIFO, a socket), which a rename would destroy. */
juce::File outputPath (const std::string& path, const char* what);

/** An option and the path the user gave it, if any. */
using NamedPath = std::pair<const char*, const std::optional<std::string>*>;

/** No file may be both read and written, or written twice, by one run. */
void refuseSharedFiles (std::initializer_list<NamedPath> named);
} // namespace qirel::cli
