#include "cli/FileChecks.h"

#include "cli/Arguments.h"
#include "cli/SystemErrors.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirel::cli
{
namespace
{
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

std::string nonRegularKind (mode_t mode)
{
    if (S_ISDIR (mode)) return "it is a folder";
    if (S_ISCHR (mode)) return "it is a character device, not a regular file";
    if (S_ISBLK (mode)) return "it is a block device, not a regular file";
    if (S_ISFIFO (mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK (mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

//==============================================================================
/** Why an output cannot be written where its path leads, as the end of a refusal. */
struct Unwritable
{
    std::string reason;
};

/** Where a write to a path lands: the file, by a path with no link, "." or ".." in it, and its folder. */
struct Landing
{
    std::string file, folder;
    struct stat folderInfo {};
    std::optional<struct stat> existing;
};

std::string joined (const std::string& folder, const std::string& name)
{
    return (folder == "/" ? "" : folder) + "/" + name;
}

/** The names of a path in order, without the empty ones that doubled or trailing slashes make. */
std::deque<std::string> namesIn (const std::string& path)
{
    std::deque<std::string> names;
    for (size_t start = 0; start < path.size();)
    {
        const auto slash = std::min (path.find ('/', start), path.size());
        if (slash > start)
            names.push_back (path.substr (start, slash - start));
        start = slash + 1;
    }
    return names;
}

/** Whether the system would follow the link: most refuse one in a folder that everyone may write
    to but only owners may delete from (such as /tmp) when it was made by someone other than the
    follower or the folder's owner, since whoever made it chose where a write lands. */
bool mayFollowLink (const struct stat& folder, const struct stat& link)
{
    const auto sharedSticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return ! sharedSticky || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

/** Follows the path a name at a time, as the system does when it opens a file to write. */
class WriteWalk
{
public:
    explicit WriteWalk (const std::string& absolute) : names (namesIn (absolute)) {}

    Landing land()
    {
        if (names.empty())
            throw Unwritable { "it is a folder" };
        for (;;)
        {
            const auto name = names.front();
            names.pop_front();
            const bool last = names.empty();
            if (name == "." || name == "..")
            {
                if (last)
                    throw Unwritable { "it is a folder" };
                if (name == "..")
                    folder = folderOf (folder);
                continue;
            }

            const auto path = joined (folder, name);
            struct stat info {};
            if (::lstat (path.c_str(), &info) != 0)
            {
                if (errno == ENOENT && last)
                    return landing (path, std::nullopt);
                throw Unwritable { errno == ENOENT ? missingFolder() : systemError (errno) };
            }
            if (S_ISLNK (info.st_mode))
            {
                follow (path, info, last);
                continue;
            }
            if (last)
            {
                if (! S_ISREG (info.st_mode))
                    throw Unwritable { nonRegularKind (info.st_mode) };
                return landing (path, info);
            }
            if (! S_ISDIR (info.st_mode))
                throw Unwritable { systemError (ENOTDIR) };
            folder = path;
        }
    }

private:
    static constexpr int maximumLinks = 40;   // as many as Linux follows

    void follow (const std::string& link, const struct stat& linkInfo, bool last)
    {
        if (++linksFollowed > maximumLinks)
            throw Unwritable { systemError (ELOOP) };
        if (! mayFollowLink (folderInfo(), linkInfo))
            throw Unwritable { (last ? std::string ("it") : "'" + link + "'")
                               + " is a link in a shared folder made by another user, which is not followed (as most systems refuse to)" };

        std::string target (PATH_MAX, '\0');
        const auto length = ::readlink (link.c_str(), target.data(), target.size());
        if (length < 0)
            throw Unwritable { systemError (errno) };
        target.resize (size_t (length));
        if (last && ! target.empty() && target.back() == '/')
            throw Unwritable { "it is a link to '" + target + "', which names a folder" };

        lastLink = "the link '" + link + "' leads ('" + target + "')";
        if (! target.empty() && target.front() == '/')
            folder = "/";
        const auto targetNames = namesIn (target);
        names.insert (names.begin(), targetNames.begin(), targetNames.end());
    }

    struct stat folderInfo() const
    {
        struct stat info {};
        if (::stat (folder.c_str(), &info) != 0)
            throw Unwritable { systemError (errno) };
        return info;
    }

    std::string missingFolder() const
    {
        return lastLink.empty() ? "its folder does not exist" : "its folder does not exist where " + lastLink;
    }

    Landing landing (const std::string& file, std::optional<struct stat> existing) const
    {
        return { file, folder, folderInfo(), existing };
    }

    std::deque<std::string> names;
    std::string folder = "/", lastLink;
    int linksFollowed = 0;
};

/** Refuses, before the run, a file that the final rename would fail to replace or that a careful
    tool would not replace: one the user may not write (root may, as with cp), and another user's
    file in a sticky folder, where a rename over it needs its owner or the folder's (or root). */
void requireReplaceable (const Landing& landing)
{
    if (! landing.existing)
        return;
    if (::faccessat (AT_FDCWD, landing.file.c_str(), W_OK, AT_EACCESS) != 0)
        throw Unwritable { errno == EACCES ? "it is read-only (its permissions do not let you write to it)" : systemError (errno) };

    const auto user = ::geteuid();
    if ((landing.folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && landing.existing->st_uid != user
        && landing.folderInfo.st_uid != user)
        throw Unwritable { "it is another user's file in a sticky folder (as /tmp is), where only its owner may replace it" };
}

/** A file's identity: device and inode when it exists (so links and other spellings match),
    else the path a write to it would create. */
std::string fileIdentity (const std::string& file)
{
    struct stat info {};
    if (::stat (file.c_str(), &info) == 0)
        return "inode " + std::to_string (info.st_dev) + ":" + std::to_string (info.st_ino);
    try
    {
        return "path " + WriteWalk (file).land().file;
    }
    catch (const Unwritable&)
    {
        return "path " + file;
    }
}
} // namespace

std::string folderOf (const std::string& resolved)
{
    const auto slash = resolved.rfind ('/');
    return slash == 0 || slash == std::string::npos ? "/" : resolved.substr (0, slash);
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

//==============================================================================
InputFile::InputFile (const std::string& pathIn, std::string whatIn)
    : path (pathIn), what (std::move (whatIn))
{
    // Not blocking, so that a FIFO is refused rather than waited on.
    handle = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle < 0)
        throw cannotRead (what, path, errno == ENOENT ? "no such file" : systemError (errno));
    struct stat info {};
    const auto looked = ::fstat (handle, &info) == 0;
    const auto error = errno;
    if (! looked || ! S_ISREG (info.st_mode))
    {
        ::close (handle);
        throw cannotRead (what, path, looked ? "not a regular file" : systemError (error));
    }
    size = juce::int64 (info.st_size);
}

InputFile::~InputFile()
{
    ::close (handle);
}

size_t InputFile::readAt (juce::int64 offset, void* into, size_t bytes)
{
    bytes = size_t (std::clamp<juce::int64> (size - offset, 0, juce::int64 (bytes)));
    size_t done = 0;
    while (done < bytes && failure.empty())
    {
        const auto got = ::pread (handle, static_cast<char*> (into) + done, bytes - done, off_t (offset + juce::int64 (done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failure = systemError (errno);
        else if (got == 0)
            failure = "it became shorter while it was read";
        else
            done += size_t (got);
    }
    return done;
}

void InputFile::checkReads() const
{
    if (! failure.empty())
        throw RunFailure ("cannot read " + described() + ": " + failure);
}

//==============================================================================
bool hasExtension (const std::string& path, const std::string& extension)
{
    const auto name = path.substr (path.rfind ('/') + 1);
    return name.size() >= extension.size()
        && std::equal (extension.begin(), extension.end(), name.end() - std::ptrdiff_t (extension.size()),
                       [] (char a, char b) { return std::tolower (static_cast<unsigned char> (a)) == std::tolower (static_cast<unsigned char> (b)); });
}

std::string outputPath (const std::string& path, const char* what)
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

    try
    {
        const auto landing = WriteWalk (absolute).land();
        requireReplaceable (landing);
        return landing.file;
    }
    catch (const Unwritable& unwritable)
    {
        throw refusal (unwritable.reason);
    }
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
