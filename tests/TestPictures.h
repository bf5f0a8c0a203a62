#pragma once

#include "cli/ImageFiles.h"

/** Writes an image into the test run's working folder (the build's test folder under CTest)
    with the host's own PNG writer; throws when it cannot. */
inline void writePng (const juce::Image& image, const juce::String& name)
{
    qirel::cli::writePng (image, juce::File::getCurrentWorkingDirectory().getChildFile (name));
}
