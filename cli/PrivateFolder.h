#pragma once

#include <string>
#include <sys/types.h>

namespace qirel::cli
{
/** A folder of this process's own, made new, empty and private (mode 0700) in a given folder and
    removed with all it holds when this ends. After it is made it is reached only through its
    handle and its parent's, never by its path: if someone renames it away and puts a folder of
    theirs under its name, this folder is emptied where it went and theirs is left alone. */
class PrivateFolder
{
public:
    /** Makes the folder in the folder at parentPath, its name nameStart, a dash and random
        letters. Throws std::runtime_error, saying why without naming the folder, when it cannot,
        or when what the new name then leads to is not a new, empty folder of this user's that
        nobody else may enter (someone put theirs in its place); such a folder is not touched. */
    PrivateFolder (const std::string& parentPath, const std::string& nameStart);
    ~PrivateFolder();

    PrivateFolder (const PrivateFolder&) = delete;
    PrivateFolder& operator= (const PrivateFolder&) = delete;

    /** A handle to the folder, open for reading, valid while this lives. */
    int handle() const noexcept { return folder; }

    /** The folder's path as it was made, for messages and for what can only name it by path. */
    const std::string& path() const noexcept { return fullPath; }

    /** The folder stays, with what is in it, for good. */
    void keep() noexcept { kept = true; }

private:
    void remove() noexcept;

    int parent = -1, folder = -1;
    std::string name, fullPath;
    dev_t device = 0;
    ino_t inode = 0;
    bool kept = false;
};
} // namespace qirel::cli
