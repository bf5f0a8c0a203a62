#include "cli/PrivateFolder.h"

#include "cli/SystemErrors.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirel::cli
{
namespace
{
std::string randomLetters()
{
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // As many as mkdtemp gives: under a longer HOME, fontconfig leaks (as the sanitizer sees it).
    unsigned char bytes[6];
    if (::getrandom (bytes, sizeof (bytes), 0) != ssize_t (sizeof (bytes)))
        throw std::runtime_error (systemError (errno));
    std::string text;
    for (const auto byte : bytes)
        text += letters[byte % (sizeof (letters) - 1)];
    return text;
}

/** The names in the open folder but "." and "..", or nothing when it cannot be read. */
std::optional<std::vector<std::string>> namesIn (int folder)
{
    // A handle of its own, so that reading moves no position the caller's handle has.
    const auto reading = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto* entries = reading >= 0 ? ::fdopendir (reading) : nullptr;
    if (entries == nullptr)
    {
        if (reading >= 0)
            ::close (reading);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const auto* entry = ::readdir (entries))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);
    ::closedir (entries);
    return names;
}

void emptyFolder (int folder)
{
    for (const auto& name : namesIn (folder).value_or (std::vector<std::string>()))
    {
        if (::unlinkat (folder, name.c_str(), 0) == 0)
            continue;
        const auto inner = ::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            continue;
        emptyFolder (inner);
        ::close (inner);
        ::unlinkat (folder, name.c_str(), AT_REMOVEDIR);
    }
}

/** Whether the open folder is one this process can just have made: this user's, with no rights
    for anyone else, and empty. */
bool isNewPrivateFolder (int folder, struct stat& info)
{
    if (::fstat (folder, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return false;
    const auto names = namesIn (folder);
    // A umask that takes the user's own rights away would make the folder unusable.
    return names.has_value() && names->empty() && ::fchmod (folder, 0700) == 0;
}
} // namespace

PrivateFolder::PrivateFolder (const std::string& parentPath, const std::string& nameStart)
{
    const auto refuse = [this] (const std::string& reason)
    {
        for (const auto handle : { folder, parent })
            if (handle >= 0)
                ::close (handle);
        throw std::runtime_error (reason);
    };

    parent = ::open (parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        refuse (systemError (errno));
    // A name nobody can guess, made anew if it happens to be taken.
    for (int tries = 100; name.empty();)
    {
        auto candidate = nameStart + "-" + randomLetters();
        if (::mkdirat (parent, candidate.c_str(), 0700) == 0)
            name = std::move (candidate);
        else if (errno != EEXIST || --tries == 0)
            refuse (systemError (errno));
    }
    fullPath = (parentPath.ends_with ('/') ? parentPath : parentPath + "/") + name;

    const std::string replaced = "another folder took the place of the private folder '" + name + "' just made there";
    folder = ::openat (parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
    {
        const auto error = errno;
        if (error == ENOTDIR || error == ELOOP)
            refuse (replaced);
        // Only an empty folder goes: whatever was put in its place and filled stays.
        ::unlinkat (parent, name.c_str(), AT_REMOVEDIR);
        refuse (systemError (error));
    }
    struct stat info {};
    if (! isNewPrivateFolder (folder, info))
        refuse (replaced);
    device = info.st_dev;
    inode = info.st_ino;
}

PrivateFolder::~PrivateFolder()
{
    if (! kept)
        remove();
    ::close (folder);
    ::close (parent);
}

void PrivateFolder::remove() noexcept
{
    emptyFolder (folder);
    // Its name goes only while it still leads to this folder: one put in its place is not ours.
    struct stat info {};
    if (::fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device && info.st_ino == inode)
        ::unlinkat (parent, name.c_str(), AT_REMOVEDIR);
}
} // namespace qirel::cli
