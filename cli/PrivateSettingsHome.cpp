#include "cli/PrivateSettingsHome.h"

#include "cli/SystemErrors.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace qirel::cli
{
ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* nameIn, std::optional<juce::String> value)
    : name (nameIn)
{
    if (const auto* old = std::getenv (name))
        previous = juce::String::fromUTF8 (old);
    set (name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    set (name, previous);
}

void ScopedEnvironmentVariable::set (const char* name, const std::optional<juce::String>& value)
{
    if (value.has_value())
        setenv (name, value->toRawUTF8(), 1);
    else
        unsetenv (name);
}

//==============================================================================
namespace
{
/** The temporary folder, absolute: TMPDIR, or /tmp when it is unset or empty, as other tools take
    it. Throws when it cannot hold the private folder safely. */
std::string temporaryFolder()
{
    const auto unusable = [] (int error)
    { return std::runtime_error ("cannot make a private settings folder: the temporary folder (TMPDIR) cannot be used: " + systemError (error)); };
    const auto* variable = std::getenv ("TMPDIR");
    std::error_code failed;
    const auto folder = std::filesystem::absolute (variable != nullptr && *variable != 0 ? variable : "/tmp", failed).string();
    if (failed)
        throw unusable (failed.value());
    struct stat info {};
    if (::stat (folder.c_str(), &info) != 0)
        throw unusable (errno);

    // HOME names the private folder by its path, so nobody else may be able to put a folder of
    // theirs in its place: others may write there only where, as in /tmp, they can remove nothing
    // but their own.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        throw std::runtime_error ("cannot make a private settings folder in '" + folder
                                  + "': others may write to it, and it is not sticky as /tmp is (set TMPDIR to another folder)");
    return folder;
}

std::unique_ptr<PrivateFolder> makeHome (const char* nameStart)
{
    const auto temporary = temporaryFolder();
    try
    {
        return std::make_unique<PrivateFolder> (temporary, nameStart);
    }
    catch (const std::runtime_error& failure)
    {
        throw std::runtime_error ("cannot make a private settings folder in '" + temporary + "': " + failure.what());
    }
}
} // namespace

PrivateSettingsHome::PrivateSettingsHome (const char* nameStart)
    : ownFolder (makeHome (nameStart)),
      home (ownFolder->path()),
      homeVariable ("HOME", juce::String (home.string())),
      configHomeVariable ("XDG_CONFIG_HOME", juce::String ((home / ".config").string()))
{
    // Made through the folder's own handle: nothing can have taken its place in between.
    if (::mkdirat (ownFolder->handle(), ".config", 0777) != 0)
        throw std::runtime_error ("cannot make a private settings folder in '" + home.string() + "': " + systemError (errno));
}
} // namespace qirel::cli
