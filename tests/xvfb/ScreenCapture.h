#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qirel_window_test
{
/** The pixels of an area of the X screen named by DISPLAY, read back from the server the way a
    screenshot tool reads them; an invalid image when there is no X server. */
juce::Image captureScreen (juce::Rectangle<int> area);
} // namespace qirel_window_test
