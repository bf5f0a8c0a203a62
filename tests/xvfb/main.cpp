#include "PrivateHome.h"
#include "host/DesktopWindow.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = qirel_test::makePrivateHome();
    int result = 1;
    {
        // Before JUCE first connects to the X server.
        const qirel::host::WindowManagerAtoms atoms;
        const juce::ScopedJuceInitialiser_GUI juce;
        if (qirel::host::hasDesktop())
            result = RUN_ALL_TESTS();
        else
            std::cerr << "qirel_window_tests: no X display; run it through tests/xvfb/run-with-xvfb.sh\n";
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
