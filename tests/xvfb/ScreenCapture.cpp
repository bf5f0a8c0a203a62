// Only this file sees Xlib's declarations (and its macros).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ScreenCapture.h"

namespace qirel_window_test
{
namespace
{
// Reads a rectangle of the X root window into a JUCE RGB image. captureScreen opens its own
// display connection, asks the server for a ZPixmap image of the area, and converts every pixel
// through channel, which isolates one colour field by its mask and stretches it to 0..255. The X
// image is destroyed and the connection closed before returning; any failure yields an invalid
// image.
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const auto shift = __builtin_ctzl (mask);
    // The shift moves the field to bit zero and the division rescales its maximum to 255; for mask
    // 0xF800 the shift is 11 and the maximum 31, so a field of 16 becomes 16*255/31 = 131.
    return juce::uint8 (((pixel & mask) >> shift) * 255 / (mask >> shift));
}
} // namespace

juce::Image captureScreen (juce::Rectangle<int> area)
{
    auto* x = juce::X11Symbols::getInstance();
    // Symbols must be loaded before any other call through x; an empty area returns early instead
    // of requesting a zero-sized image.
    if (x == nullptr || ! x->loadAllSymbols() || area.isEmpty())
        return {};

    auto* display = x->xOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Image result;
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    if (auto* image = x->xGetImage (display, root, area.getX(), area.getY(), unsigned (area.getWidth()),
                                    unsigned (area.getHeight()), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < area.getHeight(); ++row)
            for (int column = 0; column < area.getWidth(); ++column)
            {
                // Coordinates here are relative to the captured area, not to the screen.
                const auto value = XGetPixel (image, column, row);
                pixels.setPixelColour (column, row, juce::Colour (channel (value, image->red_mask),
                                                                  channel (value, image->green_mask),
                                                                  channel (value, image->blue_mask)));
            }
        x->xDestroyImage (image);
    }
    x->xCloseDisplay (display);
    return result;
}
} // namespace qirel_window_test
