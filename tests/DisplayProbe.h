/*
 * Gives tests and benchmarks a way into QirelEQDisplay's private state: QirelEQDisplayProbe
 * forwards to its fields and steps, and its pure analysis functions can be called on plain inputs.
 * DisplayFixture pairs a processor with a display of the design size, sets parameters in their own
 * units, and paints the display to an image. channelDistance compares pixels from such images.
 */
#pragma once

#include "TestPictures.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ResponseDisplay.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** Reaches the display's private state and steps for tests and benchmarks. */
struct QirelEQDisplayProbe
{
    using Levels = QirelEQDisplay::SpectrumLevels;
    using Sections = QirelEQDisplay::ResponseSections;

    static Levels& spectrum (QirelEQDisplay& d) { return d.spectrumDb; }
    static const std::array<float, 2 * QirelEQDisplay::fftSize>& fftData (const QirelEQDisplay& d) { return d.fftData; }
    static int draggedBand (const QirelEQDisplay& d) { return d.draggedBand; }
    static void setDraggedBand (QirelEQDisplay& d, int band) { d.draggedBand = band; }
    static bool draggingQ (const QirelEQDisplay& d) { return d.draggingQ; }
    // Runs the timer callback directly, so a test advances the display one step without a message
    // loop.
    static void tick (QirelEQDisplay& d) { d.timerCallback(); }

    static juce::String gridLabel (float hertz) { return QirelEQDisplay::gridLabel (hertz); }
    static juce::String qBadgeText (float q) { return QirelEQDisplay::qBadgeText (q); }
    static Sections responseSections (const QirelEQDisplay& d) { return d.designResponseSections(); }

    static Levels bandLevels (const std::vector<float>& binMagnitudes, float sampleRate)
    {
        // Starts from zeros and is filled by measureBandLevels from the bin magnitudes at the
        // given sample rate.
        Levels levels {};
        QirelEQDisplay::measureBandLevels (binMagnitudes.data(), sampleRate, levels);
        return levels;
    }

    static Levels smoothed (const Levels& raw)
    {
        Levels out {};
        QirelEQDisplay::smoothAcrossBands (raw, out);
        return out;
    }
};

namespace display_test
{

constexpr int designWidth = 1224;
constexpr int designHeight = 242;

/** A processor with a display of the design size on it. */
struct DisplayFixture
{
    explicit DisplayFixture (int width = designWidth, int height = designHeight)
    {
        // The default size is the design size, 1224 by 242.
        display.setSize (width, height);
    }

    void set (const std::string& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // convertTo0to1 maps the value from the parameter's own units to 0..1, and the change then
        // reaches the host and listeners as a user edit would.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void set (const std::vector<std::pair<std::string, float>>& values)
    {
        for (const auto& [id, value] : values)
            set (id, value);
    }

    // Reads the parameter's raw atomic value, in its own units.
    float value (const std::string& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    /** The display painted over an opaque backdrop, as the editor's background would be under it. */
    juce::Image render (juce::Colour backdrop = juce::Colours::black)
    {
        // std::max keeps each side at least one pixel, so a display of zero width or height still
        // yields an image.
        juce::Image image (juce::Image::ARGB, std::max (1, display.getWidth()), std::max (1, display.getHeight()), true);
        juce::Graphics g (image);
        // The opaque fill comes first, so translucent parts of the display blend over a known
        // colour.
        g.fillAll (backdrop);
        display.paint (g);
        return image;
    }

    // Declared before display, so the processor is built first and outlives the display that
    // refers to it.
    QirelEQAudioProcessor processor;
    QirelEQDisplay display { processor };
};

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    // The largest difference over red, green, blue and alpha, from 0 to 255; for example, (10, 20,
    // 30, 255) against (12, 25, 30, 255) gives 5.
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

} // namespace display_test
