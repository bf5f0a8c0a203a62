#include "host/DesktopWindow.h"
#include "cli/PrivateSettingsHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // No test reads or writes the user's real settings files.
    const qirel::cli::PrivateSettingsHome home ("qirel-window-tests");
    // Before JUCE first connects to the X server.
    const qirel::host::WindowManagerAtoms atoms;
    const juce::ScopedJuceInitialiser_GUI juce;
    if (qirel::host::hasDesktop())
        return RUN_ALL_TESTS();

    std::cerr << "qirel_window_tests: no X display; run it through tests/xvfb/run-with-xvfb.sh\n";
    return 1;
}
