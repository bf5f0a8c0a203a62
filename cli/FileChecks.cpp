#include "cli/FileChecks.h"

#include "cli/Arguments.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qirel::cli
{
namespace
{
/** Whether the system would follow this link: most refuse a link in a folder that everyone may
    write to but only owners may delete from (such as /tmp) when it was made by someone other
    than the follower or the folder's owner, since whoever made it chose where a write lands. */
bool mayFollowLink (const std::string& link, const struct stat& linkInfo)
{
    const auto slash = link.rfind ('/');
    struct stat folder {};
    if (::stat (slash == 0 ? "/" : link.substr (0, slash).c_str(), &folder) != 0)
        return true;
    const auto sharedSticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return ! sharedSticky || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folder.st_uid;
}

/** Where a chain of symbolic links ends (the path itself when it is no link), without resolving
    anything else; nothing, with errno set, when the chain is longer than the system would follow
    or holds a link the system would not follow. */
std::optional<std::string> followLinks (std::string path)
{
    constexpr int maximumLinks = 40;
    for (int hop = 0; hop <= maximumLinks; ++hop)
    {
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return path;
        if (! mayFollowLink (path, info))
        {
            errno = EACCES;
            return std::nullopt;
        }

        std::string target (PATH_MAX, '\0');
        const auto length = ::readlink (path.c_str(), target.data(), target.size());
        if (length <= 0)
            return path;
        target.resize (size_t (length));
        path = target.front() == '/' ? target : path.substr (0, path.rfind ('/') + 1) + target;
    }
    errno = ELOOP;
    return std::nullopt;
}

/** The path with its folder as the system resolves it (links, "." and ".." gone); nothing, with
    errno set, when the folder cannot be resolved or is no folder. */
std::optional<std::string> withResolvedFolder (const std::string& path)
{
    const auto slash = path.rfind ('/');
    char* resolved = ::realpath (slash == 0 || slash == std::string::npos ? "/" : path.substr (0, slash).c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    const std::string folder = resolved;
    std::free (resolved);

    struct stat info {};
    if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
    {
        errno = ENOTDIR;
        return std::nullopt;
    }
    return (folder == "/" ? "" : folder) + "/" + path.substr (slash + 1);
}

/** A file's identity: device and inode when it exists (so links and other spellings match),
    else the path its links lead to, with the folder resolved. */
std::string fileIdentity (const std::string& file)
{
    struct stat info {};
    if (::stat (file.c_str(), &info) == 0)
        return "inode " + std::to_string (info.st_dev) + ":" + std::to_string (info.st_ino);

    const auto path = followLinks (file).value_or (file);
    return "path " + withResolvedFolder (path).value_or (path);
}

std::string workingFolder()
{
    std::string folder (PATH_MAX, '\0');
    if (::getcwd (folder.data(), folder.size()) == nullptr)
        throw UsageError ("cannot find the working folder: " + systemError (errno));
    folder.resize (std::strlen (folder.c_str()));
    return folder;
}

UsageError cannotRead (const std::string& what, const std::string& path, const std::string& reason)
{
    return UsageError ("cannot read " + what + " '" + path + "': " + reason);
}

/** A message of the system's, as the rest of a sentence. */
std::string asClause (std::string text)
{
    if (! text.empty())
        text.front() = char (std::tolower (static_cast<unsigned char> (text.front())));
    return text;
}

std::string nonRegularKind (mode_t mode)
{
    if (S_ISDIR (mode)) return "it is a folder";
    if (S_ISCHR (mode)) return "it is a character device, not a regular file";
    if (S_ISBLK (mode)) return "it is a block device, not a regular file";
    if (S_ISFIFO (mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK (mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}
} // namespace

std::string systemError (int error)
{
    return asClause (std::strerror (error));
}

std::string failureReason (const juce::Result& status)
{
    return asClause (status.getErrorMessage().toStdString());
}

std::string absolutePath (const std::string& path)
{
    if (path.empty())
        throw UsageError ("empty file name");
    if (path.front() == '/')
        return path;
    const auto folder = workingFolder();
    return (folder == "/" ? "" : folder) + "/" + path;
}

juce::File resolvePath (const std::string& path)
{
    return juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (absolutePath (path).c_str()));
}

void requireRegularFile (const juce::File& file, const std::string& what, const std::string& path)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        throw cannotRead (what, path, errno == ENOENT ? "no such file" : systemError (errno));
    if (! S_ISREG (info.st_mode))
        throw cannotRead (what, path, "not a regular file");
}

std::unique_ptr<juce::FileInputStream> openInputFile (const std::string& path, const std::string& what)
{
    const auto file = resolvePath (path);
    requireRegularFile (file, what, path);
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        throw cannotRead (what, path, failureReason (stream->getStatus()));
    return stream;
}

juce::String extensionOf (const std::string& path)
{
    return juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.c_str())).getFileExtension();
}

juce::File outputPath (const std::string& path, const char* what)
{
    const auto refusal = [&] (const std::string& reason) {
        return UsageError (std::string ("cannot write ") + what + " '" + path + "': " + reason);
    };
    // A trailing '/' promises a folder; writing the file without it would be a guess.
    if (! path.empty() && path.back() == '/')
        throw refusal ("a file name cannot end in '/'");

    // What the name leads to as the system opens it: links of the system's own making, such as
    // /dev/stdout, lead to no path one could follow by reading them.
    const auto absolute = absolutePath (path);
    struct stat opened {};
    if (::stat (absolute.c_str(), &opened) == 0 && ! S_ISREG (opened.st_mode))
        throw refusal (nonRegularKind (opened.st_mode));

    const auto linked = followLinks (absolute);
    if (! linked)
        throw refusal (errno == EACCES ? "it is a link in a shared folder made by another user, which is not followed (as most systems refuse to)"
                                       : systemError (errno));

    // The folder as the system resolves it, so that the temporary file lands beside the file it replaces.
    const auto target = withResolvedFolder (*linked);
    if (! target)
        throw refusal (errno == ENOENT ? "its folder does not exist" : systemError (errno));
    const auto name = target->substr (target->rfind ('/') + 1);
    if (name.empty() || name == "." || name == "..")
        throw refusal ("it is a folder");

    struct stat info {};
    if (::lstat (target->c_str(), &info) != 0)
    {
        if (errno != ENOENT)
            throw refusal (systemError (errno));
    }
    else if (! S_ISREG (info.st_mode))
    {
        throw refusal (nonRegularKind (info.st_mode));
    }
    return juce::File (juce::String::fromUTF8 (target->c_str()));
}

void refuseSharedFiles (std::initializer_list<NamedPath> named)
{
    std::vector<std::pair<const char*, std::string>> seen;
    for (const auto& [option, path] : named)
    {
        if (! *path)
            continue;
        const auto identity = fileIdentity (absolutePath (**path));
        for (const auto& [otherOption, otherIdentity] : seen)
            if (identity == otherIdentity)
                throw UsageError (std::string (otherOption) + " and " + option + " name the same file '" + **path + "'");
        seen.emplace_back (option, identity);
    }
}
} // namespace qirel::cli
