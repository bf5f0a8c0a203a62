/*
 * Draws the editor's toggle buttons, bar sliders and rotary knobs in the palette's colours. Each
 * slider's accent comes from its rotary fill colour, looked up through its parents, and a
 * "bandActive" property set to false dims bar sliders. Bar sliders show formatted value text
 * instead of a thumb, with the format chosen by the slider's name, and toggle buttons whose text
 * is exactly the LED label get an indicator dot.
 */
#include "plugin/EditorLook.h"

#include <cmath>

namespace palette = quorvane::palette;

namespace
{
const juce::String ledSwitchText { "IN" };

juce::Font boldFont (float height)
{
    return juce::Font { juce::FontOptions { height, juce::Font::bold } };
}

void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                      juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (boldFont (height));
    g.drawText (text, area, juce::Justification::centred, true);
}

juce::Colour accentOf (const juce::Slider& slider)
{
    return slider.findColour (juce::Slider::rotarySliderFillColourId, true);
}

// Sliders without the property count as active.
bool isBandActive (const juce::Slider& slider)
{
    return static_cast<bool> (slider.getProperties().getWithDefault ("bandActive", true));
}

juce::String frequencyText (double hz)
{
    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    const auto decimals = hz < 10000.0 ? 1 : 0; // 0 gives general notation: 12 kHz, 12.345 kHz
    return juce::String (hz / 1000.0, decimals) + " kHz";
}

// Angle 0 points up and grows clockwise, the convention of JUCE's rotary angles and addCentredArc.
juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                juce::Colour colour, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour (colour);
    g.strokePath (arc, { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}
} // namespace

// Sets the colours JUCE's slider text boxes read; the drawing methods below use the palette
// directly.
QirelEQLookAndFeel::QirelEQLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, palette::text);
    setColour (juce::Slider::textBoxBackgroundColourId, palette::atAlpha (palette::background, 0xb8));
    setColour (juce::Slider::textBoxOutlineColourId, palette::atAlpha (palette::line, 0x61));
}

QirelEQLookAndFeel::~QirelEQLookAndFeel() = default;

void QirelEQLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = button.getToggleState();
    const auto bounds = button.getLocalBounds().toFloat();
    const auto r = bounds.reduced (1.0f);
    constexpr auto cornerSize = 3.0f;

    // The pressed state changes the fill only when on, the hover state only when off.
    const auto fill = on ? palette::atAlpha (palette::cyan, shouldDrawButtonAsDown ? 0x2e : 0x1f)
                         : palette::atAlpha (palette::background, shouldDrawButtonAsHighlighted ? 0xd6 : 0xa8);
    g.setColour (fill);
    g.fillRoundedRectangle (r, cornerSize);

    const auto outline = on ? palette::atAlpha (palette::brightened (palette::cyan, 0.1f), 0xd1)
                            : palette::atAlpha (palette::line, 0x75);
    g.setColour (outline);
    g.drawRoundedRectangle (r, cornerSize, 1.0f);

    const auto litText = palette::brightened (palette::cyan, 0.35f);
    const auto text = button.getButtonText();

    // LED switches get a 5-pixel dot at a fixed left position and smaller text in the area trimmed
    // 12 pixels from the left.
    if (hasLed (text))
    {
        g.setColour (on ? litText : palette::atAlpha (palette::muted, 0x61));
        g.fillEllipse (6.5f, r.getCentreY() - 2.5f, 5.0f, 5.0f);
        drawCentredText (g, text, r.withTrimmedLeft (12.0f), 8.0f,
                         on ? litText : palette::atAlpha (palette::text, 0xb8));
        return;
    }

    drawCentredText (g, text, bounds, 9.5f, on ? litText : palette::atAlpha (palette::text, 0xcc));
}

// The position and style arguments are ignored; the bar is a framed box with the value text, drawn
// in muted and line colours when the band is inactive.
void QirelEQLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float,
                                           float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto accent = accentOf (slider);
    const auto active = isBandActive (slider);
    const auto r = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (1.0f);

    g.setColour (palette::atAlpha (palette::background, 0xb8));
    g.fillRect (r);

    g.setColour (active ? palette::atAlpha (accent, 0x52) : palette::atAlpha (palette::line, 0x29));
    g.drawRect (r, 1.0f);

    drawCentredText (g, barSliderText (slider.getName(), slider.getValue()), r, 14.0f,
                     active ? palette::brightened (accent, 0.22f) : palette::atAlpha (palette::muted, 0xb8));
}

void QirelEQLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    // The knob square keeps a 9-pixel margin for the arcs; below 18 pixels it shrinks to a point.
    const auto size = juce::jmin (width, height);
    // Example: width 100 and height 80 give size 80, side 62, a knob starting 19 pixels right of x
    // and 9 below y, radius 31 and arc radius 34.
    const auto side = static_cast<float> (juce::jmax (0, size - 18));
    const juce::Rectangle<float> knob { static_cast<float> (x) + static_cast<float> (width - size) * 0.5f + 9.0f,
                                        static_cast<float> (y) + static_cast<float> (height - size) * 0.5f + 9.0f,
                                        side, side };
    const auto radius = side * 0.5f;
    const auto centre = knob.getCentre();
    const auto arcRadius = radius + 3.0f;
    const auto fill = accentOf (slider);
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Drawn in this order: the full track, a wide faint glow up to the value, then the thin value
    // arc on top.
    strokeArc (g, centre, arcRadius, rotaryStartAngle, rotaryEndAngle, palette::atAlpha (palette::line, 0x4c), 3.0f);
    strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, palette::atAlpha (fill, 0x26), 8.0f);
    strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, fill, 2.2f);

    g.setGradientFill ({ palette::brightened (palette::panelLight, 0.1f), knob.getTopLeft(), palette::background,
                         knob.getBottomRight(), false });
    g.fillEllipse (knob);

    g.setColour (palette::atAlpha (palette::line, 0x8c));
    g.drawEllipse (knob, 1.0f);

    g.setColour (palette::text);
    // The pointer runs from 18% to 66% of the radius, and the accent dot sits just beyond it at
    // 72%.
    g.drawLine ({ pointOnCircle (centre, 0.18f * radius, angle), pointOnCircle (centre, 0.66f * radius, angle) }, 1.6f);

    g.setColour (fill);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (pointOnCircle (centre, 0.72f * radius, angle)));
}

juce::String QirelEQLookAndFeel::barSliderText (const juce::String& sliderName, double value)
{
    // The name selects the format: GAIN with -6.0 gives "-6.0 dB", FREQ uses frequencyText, and
    // any other name is read as Q, 0.707 giving "Q 0.71".
    if (sliderName == "GAIN")
        return juce::String (value, 1) + " dB";

    if (sliderName == "FREQ")
        return frequencyText (value);

    return "Q " + juce::String (value, 2);
}

// An exact, case-sensitive match: "in" or "IN " gets no LED.
bool QirelEQLookAndFeel::hasLed (const juce::String& buttonText) { return buttonText == ledSwitchText; }
