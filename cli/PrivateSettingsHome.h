#pragma once

#include "cli/PrivateFolder.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace qirel::cli
{
/** Sets an environment variable (or unsets it, given no value) while it lives, then puts back
    what was there before, unset included. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, std::optional<juce::String> value);
    ~ScopedEnvironmentVariable();

private:
    static void set (const char* name, const std::optional<juce::String>& value);

    const char* name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};

/** A fresh, empty home folder of this process's own, so that no user's settings file is read or
    written while it lives: HOME points at it and XDG_CONFIG_HOME at its .config. Afterwards both
    variables are as they were and the folder is removed with all that was written in it.
    Make it before anything that should use it reads HOME, while no other thread reads the
    environment. */
class PrivateSettingsHome
{
public:
    /** The folder is made in the temporary folder, its name starting with the given word;
        throws when it cannot be made. */
    explicit PrivateSettingsHome (const char* nameStart);

    const std::filesystem::path& folder() const noexcept { return home; }

private:
    std::unique_ptr<PrivateFolder> ownFolder;   // removed last, once the variables are as they were
    std::filesystem::path home;
    ScopedEnvironmentVariable homeVariable, configHomeVariable;

    JUCE_DECLARE_NON_COPYABLE (PrivateSettingsHome)
};
} // namespace qirel::cli
