#include "host/PrivateSettingsHome.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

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
std::filesystem::path makeEmptyFolder (const char* nameStart)
{
    // Absolute, since XDG_CONFIG_HOME counts only when it is.
    const auto temporary = std::filesystem::absolute (std::filesystem::temp_directory_path());
    const auto cannotMake = [&temporary]
    { return std::runtime_error ("cannot make a private settings folder in '" + temporary.string() + "'"); };

    auto pattern = (temporary / (std::string (nameStart) + "-XXXXXX")).string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw cannotMake();

    const std::filesystem::path home { pattern };
    std::error_code failed;
    std::filesystem::create_directory (home / ".config", failed);
    if (failed)
    {
        std::filesystem::remove_all (home, failed);
        throw cannotMake();
    }
    return home;
}
} // namespace

PrivateSettingsHome::PrivateSettingsHome (const char* nameStart)
    : home (makeEmptyFolder (nameStart)),
      removedOnSignal (home.string()),
      homeVariable ("HOME", juce::String (home.string())),
      configHomeVariable ("XDG_CONFIG_HOME", juce::String ((home / ".config").string()))
{
}

PrivateSettingsHome::~PrivateSettingsHome()
{
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
}
} // namespace qirel::host
