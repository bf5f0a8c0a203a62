#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qirel_test
{
/** A private home for a test run, so no test reads or writes the user's real settings files.
    Set before anything reads HOME; the caller removes the folder at the end. */
inline std::filesystem::path makePrivateHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qirel-tests-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    const std::filesystem::path home { pattern };
    std::filesystem::create_directories (home / ".config");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    return home;
}
} // namespace qirel_test
