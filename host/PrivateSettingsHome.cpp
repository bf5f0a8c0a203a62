#include "host/PrivateSettingsHome.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <unistd.h>

namespace qirel::host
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
/** Makes an empty folder in the temporary folder; throws when it cannot. */
std::filesystem::path makeEmptyFolder (const char* nameStart)
{
    // Absolute, since XDG_CONFIG_HOME counts only when it is.
    const auto temporary = std::filesystem::absolute (std::filesystem::temp_directory_path());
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
} // namespace qirel::host
