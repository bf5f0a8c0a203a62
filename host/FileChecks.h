#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace qirel::host
{
/** The system's reason for a failed call (an errno value), to end a message. */
std::string systemError (int error);

/** The file a path names, relative to the working folder; refuses an empty name. */
juce::File resolvePath (const std::string& path);

/** Only regular files are read: a FIFO or a device would block or never end. */
void requireRegularFile (const juce::File& file, const std::string& what, const std::string& path);

/** The file an output replaces: the path with its symbolic links followed to the file they name.
    Refuses a name ending in '/', a missing folder, and anything in the file's place that is not a
    regular file (a folder, a device, a FIFO, a socket), which a rename would destroy. */
juce::File outputPath (const std::string& path, const char* what);

/** An option and the path the user gave it, if any. */
using NamedPath = std::pair<const char*, const std::optional<std::string>*>;

/** No file may be both read and written, or written twice, by one run. */
void refuseSharedFiles (std::initializer_list<NamedPath> named);
} // namespace qirel::host
