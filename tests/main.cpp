#include "ExpectedJuceAssertions.h"
#include "cli/PrivateSettingsHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace qirel_test
{
    namespace
    {
        thread_local ExpectedJuceAssertions* expectedHere = nullptr;
    }

    ExpectedJuceAssertions::ExpectedJuceAssertions() : outer (expectedHere) { expectedHere = this; }
    ExpectedJuceAssertions::~ExpectedJuceAssertions() { expectedHere = outer; }
    void countExpectedJuceAssertion (ExpectedJuceAssertions& expected) { ++expected.counted; }
}

namespace
{
    /** JUCE reports each failed assertion and each leaked object through the logger: one during a
        test fails that test; one outside every test (leaks are found at exit) fails the run. */
    class FailOnJuceAssertion final : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            if (! message.startsWith ("JUCE Assertion failure"))
            {
                std::fprintf (stderr, "%s\n", message.toRawUTF8());
                return;
            }

            if (qirel_test::expectedHere != nullptr)
            {
                qirel_test::countExpectedJuceAssertion (*qirel_test::expectedHere);
                return;
            }

            if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            {
                ADD_FAILURE() << message;
                return;
            }

            std::fprintf (stderr, "%s outside any test\n", message.toRawUTF8());
            std::_Exit (1);
        }
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Never deleted: leaks are reported during static destruction, after main returns.
    juce::Logger::setCurrentLogger (new FailOnJuceAssertion());

    // No test reads or writes the user's real settings files. A death test's child is this program
    // started again, which ends with _Exit and removes nothing: its home is made inside its
    // parent's (the HOME it inherits), which goes when the parent ends.
    std::optional<qirel::cli::ScopedEnvironmentVariable> insideParentsHome;
    if (const auto* parentsHome = std::getenv ("HOME"); parentsHome != nullptr && ! GTEST_FLAG_GET (internal_run_death_test).empty())
        insideParentsHome.emplace ("TMPDIR", juce::String (parentsHome));
    const qirel::cli::PrivateSettingsHome home ("qirel-tests");
    insideParentsHome.reset();
    // Parameter state, timers and editor code expect JUCE's message manager to exist.
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
