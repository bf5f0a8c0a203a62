/*
 * Checks the file paths a run is given before any work starts. Paths are resolved against the
 * working folder, inputs must be regular files, an output's folder must exist and the output must
 * not be a folder, no two given options may name one file, and a saved state is read only when its
 * size and contents pass the plug-in's own check.
 */
#include "host/FileChecks.h"

#include "host/Arguments.h"
#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <limits>

#include <sys/stat.h>

namespace qirel::host
{
namespace
{
// Larger state files are refused from their size alone, before anything is read into memory.
constexpr juce::int64 maximumStateBytes = 16 * 1024 * 1024;

/** A file's identity: device and inode when it exists (so links and other spellings match),
    else its absolute path with the folder's links resolved. */
std::string fileIdentity (const juce::File& file)
{
    struct stat info {};
    // stat follows symbolic links, so a link and its target, and hard links to one file, get the
    // same identity.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return "inode " + std::to_string (info.st_dev) + ":" + std::to_string (info.st_ino);

    std::string folder = file.getParentDirectory().getFullPathName().toStdString();
    // When the folder cannot be resolved, its path is kept as given, so a file that does not exist
    // yet is matched by spelling alone.
    if (char* resolved = ::realpath (folder.c_str(), nullptr))
    {
        folder = resolved;
        std::free (resolved);
    }
    return "path " + folder + "/" + file.getFileName().toStdString();
}
} // namespace

juce::File resolvePath (const std::string& path)
{
    if (path.empty())
        throw UsageError ("empty file name");
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

void requireRegularFile (const juce::File& file, const std::string& what, const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a regular file passes while a FIFO or device is refused.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        throw UsageError ("cannot read " + what + " '" + path + "': no such file");
    if (! S_ISREG (info.st_mode))
        throw UsageError ("cannot read " + what + " '" + path + "': not a regular file");
}

juce::File outputPath (const std::string& path, const char* what)
{
    const auto file = resolvePath (path);
    if (! file.getParentDirectory().isDirectory())
        throw UsageError (std::string ("cannot write ") + what + " '" + path + "': its folder does not exist");
    if (file.isDirectory())
        throw UsageError (std::string ("cannot write ") + what + " '" + path + "': it is a folder");
    return file;
}

void refuseSharedFiles (std::initializer_list<NamedPath> named)
{
    std::vector<std::pair<const char*, std::string>> seen;
    for (const auto& [option, path] : named)
    {
        // Options the user did not give are skipped.
        if (! *path)
            continue;
        const auto identity = fileIdentity (resolvePath (**path));
        // Each path is compared with every earlier one; the error names the earlier option first.
        for (const auto& [otherOption, otherIdentity] : seen)
            if (identity == otherIdentity)
                throw UsageError (std::string (otherOption) + " and " + option + " name the same file '" + **path + "'");
        seen.emplace_back (option, identity);
    }
}

std::vector<std::uint8_t> readState (const std::string& path)
{
    const auto file = resolvePath (path);
    requireRegularFile (file, "state", path);
    if (file.getSize() > maximumStateBytes)
        throw UsageError ("state '" + path + "' is larger than 16 MB");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        throw UsageError ("cannot read state '" + path + "'");
    // The size must fit in int before the cast that isRestorableState takes.
    if (data.getSize() > size_t (std::numeric_limits<int>::max())
        || ! QirelEQAudioProcessor::isRestorableState (data.getData(), int (data.getSize())))
        throw UsageError ("state '" + path + "' is not a saved state of this plug-in");

    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}
} // namespace qirel::host
