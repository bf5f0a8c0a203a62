#include "cli/StagedOutputs.h"

#include "cli/Arguments.h"
#include "cli/FileChecks.h"
#include "cli/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirel::cli
{
namespace
{
// The names inside the private folder: the new file, and the file it replaces while later
// outputs are moved.
constexpr const char* stagedName = "staged";
constexpr const char* previousName = "previous";

/** Writes through a descriptor with a buffer of its own, remembering the first error (an errno
    value) in the place it is given; after an error it writes nothing more. */
class CheckedFileStream final : public juce::OutputStream
{
public:
    CheckedFileStream (int handleIn, int& firstErrorIn) : handle (handleIn), firstError (firstErrorIn) {}

    ~CheckedFileStream() override { writeBuffer(); }

    void flush() override { writeBuffer(); }

    juce::int64 getPosition() override { return bufferStart + juce::int64 (buffered); }

    // A seek succeeds even after a failed write, since JUCE's WAV writer asserts when it cannot
    // go back for its header; the failure is already remembered.
    bool setPosition (juce::int64 position) override
    {
        writeBuffer();
        if (position < 0)
        {
            remember (EINVAL);
            return false;
        }
        bufferStart = position;
        return true;
    }

    bool write (const void* data, size_t size) override
    {
        if (firstError != 0)
            return false;
        if (buffered + size > buffer.size())
        {
            writeBuffer();
            if (size >= buffer.size())
            {
                writeAt (static_cast<const char*> (data), size, bufferStart);
                bufferStart += juce::int64 (size);
                return firstError == 0;
            }
        }
        std::memcpy (buffer.data() + buffered, data, size);
        buffered += size;
        return true;
    }

private:
    void writeBuffer()
    {
        writeAt (buffer.data(), buffered, bufferStart);
        bufferStart += juce::int64 (buffered);
        buffered = 0;
    }

    void writeAt (const char* data, size_t size, juce::int64 position)
    {
        while (size > 0 && firstError == 0)
        {
            const auto written = ::pwrite (handle, data, size, off_t (position));
            if (written < 0)
            {
                if (errno != EINTR)
                    remember (errno);
                continue;
            }
            data += written;
            size -= size_t (written);
            position += written;
        }
    }

    void remember (int error)
    {
        if (firstError == 0)
            firstError = error;
    }

    int handle;
    int& firstError;
    std::vector<char> buffer = std::vector<char> (64 * 1024);
    size_t buffered = 0;
    juce::int64 bufferStart = 0;
};

/** Gives the file the replaced file's group, and its owner too when running as root, and says
    which of the replaced file's permission bits it may have: all but the group's when the group
    could not be kept (the user is not in it), so that no other group gets them. Special bits
    (setuid, setgid, sticky) are never carried over. */
mode_t takeOwnership (int handle, const struct stat& replaced)
{
    const auto permissions = mode_t (replaced.st_mode & 0777);
    if (::geteuid() == 0 && ::fchown (handle, replaced.st_uid, replaced.st_gid) == 0)
        return permissions;
    if (::fchown (handle, uid_t (-1), replaced.st_gid) == 0)
        return permissions;
    return permissions & ~mode_t (S_IRWXG);
}
} // namespace

bool renameIntoPlace (int folder, const char* name, const char* target)
{
    return ::renameat (folder, name, AT_FDCWD, target) == 0;
}

//==============================================================================
StagedOutput::StagedOutput (const std::string& path, const char* what)
    : named (absolutePath (path)), target (outputPath (path, what))
{
    const auto refusal = [&] (const std::string& reason)
    { return UsageError (std::string ("cannot write ") + what + " '" + path + "': " + reason); };

    // A short name of its own, so that a target name near the length limit still has a sibling;
    // private, so nobody else can reach the file inside.
    try
    {
        privateFolder.emplace (folderOf (target), ".qirel-host");
    }
    catch (const std::runtime_error& failure)
    {
        throw refusal (failure.what());
    }
    fileHandle = ::openat (privateFolder->handle(), stagedName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat info {};
    if (fileHandle < 0 || ::fstat (fileHandle, &info) != 0)
    {
        const auto error = errno;
        discard();
        throw refusal (systemError (error));
    }
    fileDevice = info.st_dev;
    fileInode = info.st_ino;
}

StagedOutput::~StagedOutput()
{
    discard();
}

void StagedOutput::discard() noexcept
{
    if (fileHandle >= 0)
        ::close (fileHandle);
    fileHandle = -1;
    // Gone with all it holds, unless it keeps the only copy of a file that could not be put back.
    privateFolder.reset();
}

std::unique_ptr<juce::OutputStream> StagedOutput::createStream()
{
    return std::make_unique<CheckedFileStream> (fileHandle, firstWriteError);
}

void StagedOutput::checkWrites() const
{
    if (firstWriteError != 0)
        fail ("cannot write", firstWriteError);
}

void StagedOutput::fail (const std::string& doing, int error) const
{
    throw RunFailure (doing + " '" + named + "': " + systemError (error));
}

void StagedOutput::finishWriting()
{
    checkWrites();
    // A replaced file keeps who may read it: a private file stays private, a group's stays the group's.
    struct stat previous {};
    if (::stat (target.c_str(), &previous) == 0 && S_ISREG (previous.st_mode)
        && ::fchmod (fileHandle, takeOwnership (fileHandle, previous)) != 0)
        fail ("cannot set the permissions of", errno);
    if (::fsync (fileHandle) != 0)
        fail ("cannot write", errno);
    const auto closed = ::close (fileHandle);
    fileHandle = -1;
    if (closed != 0)
        fail ("cannot write", errno);
}

void StagedOutput::requireReplaceableTarget() const
{
    // Checked again at the last moment: a rename would destroy whatever else took the file's place.
    struct stat info {};
    if (::lstat (target.c_str(), &info) == 0 ? ! S_ISREG (info.st_mode) : errno != ENOENT)
        throw RunFailure ("cannot write '" + named + "': it is no longer a regular file or a new name");
}

int StagedOutput::keepPrevious (const KeepAside& keep)
{
    errno = 0;
    if (keep (target.c_str(), privateFolder->handle(), previousName))
    {
        keptPrevious = true;
        return 0;
    }
    const auto error = errno != 0 ? errno : EIO;
    if (error == ENOENT)
        return 0;
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK)
        return error;

    // A filesystem without hard links (FAT, exFAT, many network shares) can still rename: the old
    // file waits in the private folder instead, and goes back if any move fails.
    if (::renameat (AT_FDCWD, target.c_str(), privateFolder->handle(), previousName) != 0)
        return errno == ENOENT ? 0 : errno;
    keptPrevious = movedAside = true;
    return 0;
}

int StagedOutput::moveIntoPlace (const MoveIntoPlace& move, const SyncFolder& sync)
{
    // The name must still lead to the file this output created and wrote.
    struct stat info {};
    if (::fstatat (privateFolder->handle(), stagedName, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (info.st_dev != fileDevice || info.st_ino != fileInode)
        return ESTALE;
    errno = 0;
    if (! move (privateFolder->handle(), stagedName, target.c_str()))
        return errno != 0 ? errno : EIO;
    moved = true;
    sync (target.c_str());
    return 0;
}

bool StagedOutput::putBack (const SyncFolder& sync)
{
    if (! moved && ! movedAside)
        return true;
    const auto wasMoved = std::exchange (moved, false);
    movedAside = false;
    if (! keptPrevious)
    {
        if (wasMoved)
            ::unlink (target.c_str());
    }
    else if (::renameat (privateFolder->handle(), previousName, AT_FDCWD, target.c_str()) != 0)
    {
        // The private folder now holds the only copy of the user's file.
        privateFolder->keep();
        return false;
    }
    sync (target.c_str());
    return true;
}

bool linkAside (const char* target, int folder, const char* name)
{
    return ::linkat (AT_FDCWD, target, folder, name, 0) == 0;
}

void syncFolderOf (const char* target)
{
    // A folder this user may write but not read cannot be opened, and so not synced.
    if (const auto handle = ::open (folderOf (target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); handle >= 0)
    {
        ::fsync (handle);
        ::close (handle);
    }
}

void commitAll (const std::vector<StagedOutput*>& outputs, const MoveIntoPlace& move, const KeepAside& keep,
                const SyncFolder& sync)
{
    for (auto* output : outputs)
        output->finishWriting();
    // All are checked before any is moved, so that a late refusal need not undo anything.
    for (const auto* output : outputs)
        output->requireReplaceableTarget();

    std::string failure;
    // Every output but the last may have to be put back when a later one cannot be moved.
    for (size_t i = 0; i + 1 < outputs.size() && failure.empty(); ++i)
        if (const auto error = outputs[i]->keepPrevious (keep); error != 0)
            failure = "cannot keep a copy, while the outputs are moved, of '" + outputs[i]->destination() + "': " + systemError (error);

    for (size_t i = 0; i < outputs.size() && failure.empty(); ++i)
        if (const auto error = outputs[i]->moveIntoPlace (move, sync); error != 0)
            failure = "cannot move the new '" + outputs[i]->destination()
                    + "' into place: " + (error == ESTALE ? "its staged file was replaced" : systemError (error));

    if (failure.empty())
        return;

    std::string stranded;
    for (auto* output : outputs)
        if (! output->putBack (sync))
            stranded += "; the previous '" + output->destination() + "' is kept as '"
                      + output->privateFolder->path() + "/" + previousName + "'";
    throw RunFailure (failure + (stranded.empty() ? "; every output is left as it was" : stranded));
}

void writeAll (StagedOutput& output, const void* data, size_t size)
{
    output.createStream()->write (data, size);
}
} // namespace qirel::cli
