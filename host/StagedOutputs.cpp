/*
 * Stages each output in a fresh empty file beside its target, then renames every temporary over
 * its target only when the whole run is ready. The constructor creates the temporary with O_EXCL,
 * and the destructor removes it unless commit succeeded. commitAll commits in order, withdraws
 * earlier commits when one fails, and throws UsageError. writeAll fills a file through a JUCE
 * output stream and reports whether every byte went out.
 */
#include "host/StagedOutputs.h"

#include "host/Arguments.h"
#include "host/FileChecks.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirel::host
{
namespace
{
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}
} // namespace

StagedOutput::StagedOutput (const std::string& path, const char* what)
    : named (resolvePath (path)), target (outputPath (path, what))
{
    // A short name of its own, so that a target name near the length limit still has a sibling.
    for (int attempt = 0;; ++attempt)
    {
        // A name that already exists is retried with a new random one: attempts 0 to 100 make 101
        // tries before the error is thrown.
        temporary = target.getSiblingFile (".qirel-host-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                           + ".tmp");
        // O_EXCL makes the call fail rather than open a name that already exists, so no other file
        // is truncated or taken over; the empty file stays for whatever writes file() later.
        const auto handle = ::open (pathOf (temporary), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (handle >= 0)
        {
            ::close (handle);
            return;
        }
        // Any error other than an existing name, such as a folder that cannot be written, is
        // reported at once.
        if (errno != EEXIST || attempt == 100)
            throw UsageError (std::string ("cannot write ") + what + " '" + path + "': " + systemError (errno));
    }
}

StagedOutput::~StagedOutput()
{
    if (! committed)
        ::unlink (pathOf (temporary));
}

bool StagedOutput::commit()
{
    // Checked again at the last moment: a rename would destroy whatever else took the file's place.
    struct stat info {};
    // lstat does not follow links, so the target passes only when it is itself a regular file or
    // does not exist; any other lstat failure also refuses.
    if (::lstat (pathOf (target), &info) == 0 ? ! S_ISREG (info.st_mode) : errno != ENOENT)
        return false;
    // committed is set only on success, so after a failed rename the destructor still unlinks the
    // temporary.
    committed = ::rename (pathOf (temporary), pathOf (target)) == 0;
    return committed;
}

void StagedOutput::withdraw()
{
    // Only a successful commit is undone; the temporary no longer exists under its old name by
    // then, so the destructor's unlink finds nothing.
    if (committed)
        ::unlink (pathOf (target));
}

void commitAll (const std::vector<StagedOutput*>& outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        if (outputs[i]->commit())
            continue;
        // Only outputs before i were committed, so only those are withdrawn; the rest keep their
        // temporaries for their destructors to remove.
        for (size_t done = 0; done < i; ++done)
            outputs[done]->withdraw();
        throw UsageError ("cannot write '" + outputs[i]->destination().getFullPathName().toStdString() + "'");
    }
}

bool writeAll (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr || ! stream->write (bytes.data(), bytes.size()))
        return false;
    // Flushing before the status check makes write errors still buffered in the stream show up.
    stream->flush();
    return stream->getStatus().wasOk();
}
} // namespace qirel::host
