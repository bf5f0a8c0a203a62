#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
    /** A private home for the run, so no test reads or writes the user's real settings files. */
    std::filesystem::path makePrivateHome()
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
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = makePrivateHome();
    int result = 0;
    {
        // Parameter state, timers and editor code expect JUCE's message manager to exist.
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
