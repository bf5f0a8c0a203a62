#include "cli/PrivateSettingsHome.h"

#include "cli/SystemErrors.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <unistd.h>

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
/** The temporary folder, absolute (XDG_CONFIG_HOME counts only when it is); throws when it cannot
    hold the private folder safely. */
std::filesystem::path temporaryFolder()
{
    std::error_code failed;
    auto folder = std::filesystem::temp_directory_path (failed);
    if (! failed)
        folder = std::filesystem::absolute (folder, failed);
    if (failed)
        throw std::runtime_error ("cannot make a private settings folder: the temporary folder (TMPDIR) cannot be used: "
                                  + systemError (failed.value()));

    // HOME names the private folder by its path, so nobody else may be able to put a folder of
    // theirs in its place: others may write there only where, as in /tmp, they can remove nothing
    // but their own.
    struct stat info {};
    if (::stat (folder.c_str(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        throw std::runtime_error ("cannot make a private settings folder in '" + folder.string()
                                  + "': others may write to it, and it is not sticky as /tmp is (set TMPDIR to another folder)");
    return folder;
}

/** Makes an empty folder in the temporary folder; throws when it cannot. */
std::filesystem::path makeEmptyFolder (const char* nameStart)
{
    const auto temporary = temporaryFolder();
    auto pattern = (temporary / (std::string (nameStart) + "-XXXXXX")).string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::system_error (errno, std::generic_category(), "cannot make a private settings folder in '" + temporary.string() + "'");
    return pattern;
}
} // namespace

PrivateSettingsHome::PrivateSettingsHome (const char* nameStart)
    : home (makeEmptyFolder (nameStart)),
      ownFolder (home.string()),
      homeVariable ("HOME", juce::String (home.string())),
      configHomeVariable ("XDG_CONFIG_HOME", juce::String ((home / ".config").string()))
{
    // Made through the folder's own handle: nothing can have taken its place in between.
    if (::mkdirat (ownFolder.handle(), ".config", 0777) != 0)
        throw std::system_error (errno, std::generic_category(), "cannot make a private settings folder in '" + home.string() + "'");
}
} // namespace qirel::cli
