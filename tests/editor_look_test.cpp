/*
 * Checks the editor's look-and-feel by drawing single controls onto images and comparing chosen
 * pixels with colours predicted from the palette. Every control is drawn over the opaque backdrop,
 * so `over` can predict each translucent layer as a plain blend, and `pixelIs` compares with a
 * small per-channel tolerance. The fixture's render helpers build a throwaway JUCE toggle button
 * or slider, draw it with the fixture's single look instance, and return the image. Pure text
 * rules (`barSliderText`, `hasLed`) are tested without drawing. The last test tiles one of each
 * control into a PNG for a person to inspect.
 */
#include <gtest/gtest.h>

#include "TestPictures.h"
#include "plugin/EditorLook.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
namespace palette = quorvane::palette;

// Every control is drawn over this opaque colour, so expected pixels are plain blends.
const juce::Colour backdrop = palette::panel;
// The fill colour given to every bar and knob, so accent pixels can be checked against one fixed
// colour.
const juce::Colour accent = palette::bandColours[3];

// With JUCE angles measured clockwise from twelve o'clock, the sweep runs from lower left through
// the top (2π, proportion 0.5) to lower right: 1.5π, or 270 degrees, in all.
constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;

// Predicts a pixel by compositing `layer` on top of `base`; nesting calls stacks layers, e.g. an
// LED over a switch fill over the backdrop.
juce::Colour over (juce::Colour base, juce::Colour layer) { return base.overlaidWith (layer); }

// The largest absolute difference over the four channels, alpha included; e.g. (10, 20, 30, 255)
// against (12, 18, 35, 255) gives 5.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    // Returns an AssertionResult rather than a bool, so a failing EXPECT_TRUE prints both colours.
    // The default tolerance of 2 absorbs rounding in blending.
    const auto actual = image.getPixelAt (x, y);
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

// Exact equality: different bounds fail at once, and the scan stops at the first differing pixel.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::Image backdropImage (int width, int height)
{
    // Clamping to at least 1 lets the size-0 cases still get a 1 x 1 image to draw into.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics (image).fillAll (backdrop);
    return image;
}

juce::Image paintOverBackdrop (juce::Component& component)
{
    // The component is painted over the backdrop, not onto transparency, so its translucent layers
    // blend as the tests predict.
    auto image = backdropImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// Flags passed straight to `drawToggleButton`; all default to false, so tests name only the ones
// they set.
struct SwitchState
{
    bool on = false;
    bool highlighted = false;
    bool down = false;
};

class EditorLookTest : public ::testing::Test
{
protected:
    // Calls `drawToggleButton` directly with the highlight and press flags, so those states can be
    // forced without mouse events. The button itself never has the look attached; only its text
    // and toggle state are read.
    juce::Image renderSwitch (const juce::String& text, SwitchState state, int width = 80, int height = 20)
    {
        juce::ToggleButton button (text);
        button.setBounds (0, 0, width, height);
        button.setToggleState (state.on, juce::dontSendNotification);

        auto image = backdropImage (width, height);
        juce::Graphics g (image);
        look.drawToggleButton (g, button, state.highlighted, state.down);
        return image;
    }

    // The huge range keeps every test value, from -4.5 dB to 12345 Hz, unclamped. The `bandActive`
    // property is set only when the optional holds a value, so an empty optional tests the
    // property being absent. The look is attached only for the paint and detached before
    // returning.
    juce::Image renderBar (const juce::String& name, double value, std::optional<bool> bandActive = {},
                           int width = 90, int height = 24)
    {
        juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setName (name);
        slider.setRange (-100000.0, 100000.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
        if (bandActive.has_value())
            slider.getProperties().set ("bandActive", *bandActive);
        slider.setBounds (0, 0, width, height);

        auto image = paintOverBackdrop (slider);
        slider.setLookAndFeel (nullptr);
        return image;
    }

    // With a 0..1 range the slider's value is the proportion itself, and `angleFor` can predict
    // where the pointer lands.
    juce::Image renderKnob (int size, double proportion)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setRange (0.0, 1.0);
        slider.setValue (proportion, juce::dontSendNotification);
        slider.setRotaryParameters (startAngle, endAngle, true);
        slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
        slider.setBounds (0, 0, size, size);

        auto image = paintOverBackdrop (slider);
        slider.setLookAndFeel (nullptr);
        return image;
    }

    // gtest builds a fresh fixture per test, so each test gets its own look with the colours its
    // constructor sets.
    QirelEQLookAndFeel look;
};

//==============================================================================
TEST (EditorPalette, BrightenedAndAlphaColoursMatchTheirNumbers)
{
    struct Case
    {
        juce::Colour colour;
        float amount;
        juce::uint32 expected;
    };
    // The ARGB values brightening must give; the last line of the test also checks that
    // brightening keeps a colour's alpha.
    const Case cases[] = {
        { palette::cyan, 0.1f, 0xff49cde3 },       { palette::cyan, 0.2f, 0xff58d2e6 },
        { palette::cyan, 0.3f, 0xff65d5e7 },       { palette::cyan, 0.35f, 0xff6ad7e8 },
        { palette::panelLight, 0.1f, 0xff313944 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (palette::brightened (c.colour, c.amount).getARGB(), c.expected) << c.amount;

    // The same value the constructor test expects for the text box outline colour.
    EXPECT_EQ (palette::atAlpha (palette::line, 0x61).getARGB(), 0x61475769u);
    EXPECT_EQ (palette::brightened (palette::atAlpha (palette::cyan, 0x40), 0.1f).getAlpha(), 0x40);
}

TEST_F (EditorLookTest, ConstructorSetsTheThreeTextBoxColours)
{
    // The three colours are read back through `findColour`, as a slider with this look would get
    // them.
    EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xffe0e6ecu);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxBackgroundColourId).getARGB(), 0xb80b0e13u);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0x61475769u);
}

//==============================================================================
TEST (EditorLookText, BarSliderTexts)
{
    struct Case
    {
        const char* name;
        double value;
        const char* expected;
    };
    // FREQ below 1000 stays in whole Hz, so 999.6 rounds to "1000 Hz". From 1000 up to 10000 it
    // shows kHz with one decimal, so 9999 gives "10.0 kHz". At 10000 and above, whole kHz are
    // shown without decimals and fractional kHz with three, as in 12345 to "12.345 kHz". GAIN uses
    // one decimal, and any other name falls through to Q with two.
    const Case cases[] = {
        { "FREQ", 999.6, "1000 Hz" },     { "FREQ", 999.4, "999 Hz" },      { "FREQ", 20.0, "20 Hz" },
        { "FREQ", 1000.0, "1.0 kHz" },    { "FREQ", 9999.0, "10.0 kHz" },   { "FREQ", 10000.0, "10 kHz" },
        { "FREQ", 12000.0, "12 kHz" },    { "FREQ", 12345.0, "12.345 kHz" }, { "FREQ", 22000.0, "22 kHz" },
        { "GAIN", 0.0, "0.0 dB" },        { "GAIN", -4.5, "-4.5 dB" },      { "GAIN", 18.0, "18.0 dB" },
        { "Q", 12.0, "Q 12.00" },         { "Q", 0.9, "Q 0.90" },
        // Names are compared exactly; anything else is a Q slider.
        { "gain", 3.0, "Q 3.00" },        { "FREQ ", 3.0, "Q 3.00" },       { "", 1.0, "Q 1.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QirelEQLookAndFeel::barSliderText (c.name, c.value), juce::String (c.expected))
            << c.name << " " << c.value;
}

TEST (EditorLookText, OnlyTheExactTextInHasAnLed)
{
    // Only the exact, case-sensitive text "IN" gets an LED; spaces, lower case or longer labels do
    // not.
    EXPECT_TRUE (QirelEQLookAndFeel::hasLed ("IN"));
    for (const char* text : { "in", "In", "IN ", " IN", "EQ IN", "FILTERS IN", "" })
        EXPECT_FALSE (QirelEQLookAndFeel::hasLed (text)) << '"' << text << '"';
}

//==============================================================================
// At 20 pixels high the LED's centre (9, 10) is a pixel corner, so pixel (9, 10) lies wholly inside it.
constexpr int ledX = 9, ledY = 10;

TEST_F (EditorLookTest, LedLitWhenOnAndDimWhenOff)
{
    // The unlit LED is drawn over the switch's own off fill, so its expected colour stacks three
    // layers.
    const auto unlitFill = over (backdrop, palette::atAlpha (palette::background, 0xa8));
    // The lit colour is the value the palette test expects from brightening cyan by 0.35, fully
    // opaque, so it does not depend on the fill beneath.
    EXPECT_TRUE (pixelIs (renderSwitch ("IN", { .on = true }), ledX, ledY, juce::Colour (0xff6ad7e8)));
    EXPECT_TRUE (pixelIs (renderSwitch ("IN", { .on = false }), ledX, ledY,
                          over (unlitFill, palette::atAlpha (palette::muted, 0x61))));
}

TEST_F (EditorLookTest, SwitchesWithOtherTextsHaveNoLed)
{
    // Without an LED, the LED's spot shows just the switch fill: cyan at 0x1f when on and
    // background at 0xa8 when off.
    for (const char* text : { "in", "IN ", "EQ IN" })
    {
        EXPECT_TRUE (pixelIs (renderSwitch (text, { .on = true }), ledX, ledY,
                              over (backdrop, palette::atAlpha (palette::cyan, 0x1f))))
            << text;
        EXPECT_TRUE (pixelIs (renderSwitch (text, { .on = false }), ledX, ledY,
                              over (backdrop, palette::atAlpha (palette::background, 0xa8))))
            << text;
    }
}

// Pixel (4, 10) is near the left edge, clear of the text, and "EQ IN" has no LED, so the sample
// shows the fill alone. A press brightens the on fill (0x1f to 0x2e), and a highlight darkens the
// off fill (0xa8 to 0xd6).
TEST_F (EditorLookTest, SwitchFillFollowsStateHighlightAndPress)
{
    struct Case
    {
        SwitchState state;
        juce::Colour fill;
    };
    const Case cases[] = {
        { { .on = false }, palette::atAlpha (palette::background, 0xa8) },
        { { .on = false, .highlighted = true }, palette::atAlpha (palette::background, 0xd6) },
        { { .on = true }, palette::atAlpha (palette::cyan, 0x1f) },
        { { .on = true, .down = true }, palette::atAlpha (palette::cyan, 0x2e) },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (pixelIs (renderSwitch ("EQ IN", c.state), 4, 10, over (backdrop, c.fill)))
            << c.state.on << c.state.highlighted << c.state.down;
}

TEST_F (EditorLookTest, PressingChangesOnlyTheOnStateAndHighlightOnlyTheOffState)
{
    // Both an LED switch and a plain one are checked. Press is ignored while off and highlight
    // while on, so those pairs must match pixel for pixel.
    for (const char* text : { "IN", "BYPASS" })
    {
        EXPECT_TRUE (sameImages (renderSwitch (text, { .on = false, .down = true }), renderSwitch (text, { .on = false })))
            << text;
        EXPECT_TRUE (sameImages (renderSwitch (text, { .on = true, .highlighted = true }),
                                 renderSwitch (text, { .on = true })))
            << text;
        EXPECT_FALSE (sameImages (renderSwitch (text, { .on = true, .down = true }), renderSwitch (text, { .on = true })))
            << text;
    }
}

TEST_F (EditorLookTest, TinySwitchesDrawWithoutFailure)
{
    // There are no expectations here: the test passes as long as drawing at sizes 0 to 5, with and
    // without an LED, returns normally.
    for (const int size : { 0, 1, 2, 5 })
    {
        renderSwitch ("IN", { .on = true }, size, size);
        renderSwitch ("RESET", { .on = false }, size, size);
    }
}

//==============================================================================
// The slider hands the look-and-feel its bounds less one pixel, so the value box's outline is row 2.
TEST_F (EditorLookTest, BarSliderOutlineDimsOnlyWhenTheBandIsInactive)
{
    // The value box is background at 0xb8 over the backdrop. Both outlines are predicted as drawn
    // over that fill, not over the bare backdrop.
    const auto boxFill = over (backdrop, palette::atAlpha (palette::background, 0xb8));
    const auto activeOutline = over (boxFill, palette::atAlpha (accent, 0x52));
    const auto inactiveOutline = over (boxFill, palette::atAlpha (palette::line, 0x29));

    struct Case
    {
        std::optional<bool> bandActive;
        juce::Colour outline;
    };
    // An absent property counts as active, just like an explicit true.
    const Case cases[] = { { {}, activeOutline }, { true, activeOutline }, { false, inactiveOutline } };

    for (const auto& c : cases)
    {
        const auto image = renderBar ("GAIN", 0.0, c.bandActive);
        // (45, 2) lies on the top outline row and (2, 12) on the left outline column. (4, 12) is
        // inside the box, and (0, 0) falls in the one-pixel inset outside it.
        EXPECT_TRUE (pixelIs (image, 45, 2, c.outline)) << c.bandActive.value_or (true);
        EXPECT_TRUE (pixelIs (image, 2, 12, c.outline));
        EXPECT_TRUE (pixelIs (image, 4, 12, boxFill));
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop));
    }
}

// Bold 14-pixel digits have fully inked pixels; whichever text colour they show tells the state.
bool hasFullyInkedPixel (const juce::Image& image, juce::Colour ink)
{
    // A 4-pixel margin on every side keeps the outline and the box edge out of the search, so only
    // text pixels can match the ink.
    for (int y = 4; y < image.getHeight() - 4; ++y)
        for (int x = 4; x < image.getWidth() - 4; ++x)
            if (channelDistance (image.getPixelAt (x, y), ink) <= 2)
                return true;
    return false;
}

TEST_F (EditorLookTest, BarSliderTextTakesAccentWhenActiveAndMutedWhenInactive)
{
    const auto boxFill = over (backdrop, palette::atAlpha (palette::background, 0xb8));
    // Active text is opaque, so its colour is the brightened accent with no blending. Inactive
    // text is muted at 0xb8, so it is predicted over the box fill.
    const auto activeInk = palette::brightened (accent, 0.22f);
    const auto inactiveInk = over (boxFill, palette::atAlpha (palette::muted, 0xb8));

    const auto active = renderBar ("FREQ", 1000.0);
    // Each state must show its own ink and must not show the other state's, so a match cannot come
    // from a colour both share.
    EXPECT_TRUE (hasFullyInkedPixel (active, activeInk));
    EXPECT_FALSE (hasFullyInkedPixel (active, inactiveInk));

    const auto inactive = renderBar ("FREQ", 1000.0, false);
    EXPECT_TRUE (hasFullyInkedPixel (inactive, inactiveInk));
    EXPECT_FALSE (hasFullyInkedPixel (inactive, activeInk));
}

//==============================================================================
struct KnobGeometry
{
    // For a side of 81 the centre is (40.5, 40.5) and the radius is (81 - 18) / 2 = 31.5. At sides
    // of 18 or less the radius clamps to 0.
    juce::Point<float> centre;
    float radius;

    explicit KnobGeometry (int size)
        : centre (static_cast<float> (size) * 0.5f, static_cast<float> (size) * 0.5f),
          radius (static_cast<float> (juce::jmax (0, size - 18)) * 0.5f)
    {
    }

    // A point at `fractionOfRadius` of the body radius, in the direction of `angle`; used to find
    // where the pointer dot should be.
    juce::Point<float> at (float fractionOfRadius, float angle) const
    {
        return centre.getPointOnCircumference (fractionOfRadius * radius, angle);
    }
};

// Linear mapping of the value to the sweep; e.g. 0.5 gives 1.25π + 0.5 × 1.5π = 2π, straight up.
float angleFor (double proportion) { return startAngle + static_cast<float> (proportion) * (endAngle - startAngle); }

// The sum of red, green and blue, from 0 to 765; alpha is ignored.
float brightness (juce::Colour c) { return static_cast<float> (c.getRed() + c.getGreen() + c.getBlue()); }

/** The angle, in whole degrees, of the brightest pixel on a circle around the knob's centre. */
float brightestAngleOnCircle (const juce::Image& image, juce::Point<float> centre, float radius)
{
    // Samples one point per whole degree, truncating it to a pixel. A strict `>` keeps the first
    // of equally bright angles, and the result is returned in radians.
    auto bestAngle = 0.0f;
    auto bestBrightness = -1.0f;
    for (int degree = 0; degree < 360; ++degree)
    {
        const auto angle = juce::degreesToRadians (static_cast<float> (degree));
        const auto p = centre.getPointOnCircumference (radius, angle);
        const auto b = brightness (image.getPixelAt (static_cast<int> (p.x), static_cast<int> (p.y)));
        if (b > bestBrightness)
        {
            bestBrightness = b;
            bestAngle = angle;
        }
    }
    return bestAngle;
}

float angularDistance (float a, float b)
{
    // Folds the difference into [0, π], so angles on either side of the wrap are close: 0.1 and 2π
    // - 0.1 give 0.2.
    const auto twoPi = juce::MathConstants<float>::twoPi;
    const auto d = std::fmod (std::abs (a - b), twoPi);
    return juce::jmin (d, twoPi - d);
}

TEST_F (EditorLookTest, KnobPointerDotAndArcsFollowTheValue)
{
    constexpr int size = 81; // centre (40.5, 40.5), radius 31.5
    const KnobGeometry knob (size);
    const auto track = over (backdrop, palette::atAlpha (palette::line, 0x4c));

    for (const double proportion : { 0.0, 0.2, 0.5, 0.75, 1.0 })
    {
        SCOPED_TRACE (proportion);
        const auto image = renderKnob (size, proportion);
        const auto angle = angleFor (proportion);

        // The dot sits at 0.72 of the radius and must be the exact accent. The pointer line at
        // 0.42 of the radius must be the brightest point on its circle, within 4 degrees of the
        // value's angle.
        const auto dot = knob.at (0.72f, angle);
        EXPECT_TRUE (pixelIs (image, static_cast<int> (dot.x), static_cast<int> (dot.y), accent));

        const auto pointerAngle = brightestAngleOnCircle (image, knob.centre, 0.42f * knob.radius);
        EXPECT_LT (angularDistance (pointerAngle, angle), juce::degreesToRadians (4.0f));

        // The arc runs at the radius plus 3; the value part is the accent, the rest the bare track.
        const auto arcRadius = knob.radius + 3.0f;
        // Below 0.1 or above 0.9, one part of the arc is too short for its midpoint to be a
        // reliable sample, so only the other part is checked.
        if (proportion > 0.1)
        {
            const auto valuePoint = knob.centre.getPointOnCircumference (arcRadius, (startAngle + angle) * 0.5f);
            // Subtracting 0.5 before rounding turns a continuous point into the pixel that
            // contains it. The wide tolerance of 40 allows for antialiasing across the stroke.
            EXPECT_TRUE (pixelIs (image, juce::roundToInt (valuePoint.x - 0.5f), juce::roundToInt (valuePoint.y - 0.5f),
                                  accent, 40));
        }
        if (proportion < 0.9)
        {
            const auto trackPoint = knob.centre.getPointOnCircumference (arcRadius, (angle + endAngle) * 0.5f);
            EXPECT_TRUE (pixelIs (image, juce::roundToInt (trackPoint.x - 0.5f), juce::roundToInt (trackPoint.y - 0.5f),
                                  track, 12));
        }
    }
}

TEST_F (EditorLookTest, KnobBodyIsLitFromTheTopLeft)
{
    // Side 81: the body square runs from (9, 9) to (72, 72), its gradient along the diagonal.
    const auto image = renderKnob (81, 0.5);
    // For xy = 20, t = (20.5 - 9) / 63 ≈ 0.18: the colour runs from the brightened light panel at
    // the top-left corner to the background at the bottom-right.
    const auto lit = palette::brightened (palette::panelLight, 0.1f);
    for (const int xy : { 20, 30, 50, 60 })
    {
        const auto t = (static_cast<float> (xy) + 0.5f - 9.0f) / 63.0f;
        EXPECT_TRUE (pixelIs (image, xy, xy, lit.interpolatedWith (palette::background, t), 3));
    }
}

TEST_F (EditorLookTest, SmallKnobsDrawTheirArcsAroundAPoint)
{
    // At side 18 the body has no size; the arcs still run at radius 3 around (9, 9).
    const auto image = renderKnob (18, 1.0);
    // Row 5 is the pixel above the arc's centre line at y = 6, so it holds antialiased ink and
    // must differ clearly from the backdrop. The corners stay bare.
    const auto top = image.getPixelAt (9, 5); // the arc passes through (9, 6) at the top
    EXPECT_GT (channelDistance (top, backdrop), 20);
    EXPECT_TRUE (pixelIs (image, 0, 0, backdrop));
    EXPECT_TRUE (pixelIs (image, 17, 17, backdrop));

    // Direct calls with a bare slider at sides down to 0 must return normally. At side 0 the image
    // is still 1 x 1 while the drawing area has no size.
    for (const int side : { 0, 1, 9, 17 })
    {
        auto small = backdropImage (side, side);
        juce::Graphics g (small);
        juce::Slider slider;
        look.drawRotarySlider (g, 0, 0, side, side, 0.5f, startAngle, endAngle, slider);
    }
}

TEST_F (EditorLookTest, KnobIsCentredInAWideArea)
{
    // 121 x 81: the square of side 81 sits in the middle, as an 81 x 81 knob shifted right by 20.
    juce::Slider slider;
    // The bare slider gets the same fill colour as `renderKnob` sets, so the two drawings can
    // match pixel for pixel.
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    auto wide = backdropImage (121, 81);
    {
        juce::Graphics g (wide);
        look.drawRotarySlider (g, 0, 0, 121, 81, 0.3f, startAngle, endAngle, slider);
    }
    const auto square = renderKnob (81, 0.3);
    // The offset is (121 - 81) / 2 = 20. Only every fourth pixel is sampled, and ASSERT stops at
    // the first mismatch.
    for (int y = 0; y < 81; y += 4)
        for (int x = 0; x < 81; x += 4)
            ASSERT_EQ (wide.getPixelAt (x + 20, y), square.getPixelAt (x, y)) << x << ", " << y;
}

//==============================================================================
/** A row of every kind of control, for a person to look at: build/.../tests/editor_look_controls.png */
TEST_F (EditorLookTest, WritesControlGallery)
{
    constexpr int gap = 8;
    std::vector<juce::Image> tiles {
        renderSwitch ("EQ IN", { .on = false }, 80, 24), renderSwitch ("EQ IN", { .on = true }, 80, 24),
        renderSwitch ("IN", { .on = false }, 44, 20),    renderSwitch ("IN", { .on = true }, 44, 20),
        renderBar ("GAIN", -4.5),                        renderBar ("GAIN", -4.5, false),
        renderBar ("FREQ", 12345.0),                     renderBar ("FREQ", 12345.0, false),
        renderBar ("Q", 0.9),                            renderBar ("Q", 0.9, false),
        renderKnob (81, 0.3),
    };

    // Width is one gap plus each tile's width and the gap after it; height is the tallest tile,
    // with a gap above and below.
    int width = gap, height = 0;
    for (const auto& tile : tiles)
    {
        width += tile.getWidth() + gap;
        height = juce::jmax (height, tile.getHeight());
    }

    auto gallery = backdropImage (width, height + 2 * gap);
    {
        juce::Graphics g (gallery);
        int x = gap;
        for (const auto& tile : tiles)
        {
            g.drawImageAt (tile, x, gap);
            x += tile.getWidth() + gap;
        }
    }

    // `writePng` comes from TestPictures.h. The picture is for people, so the test only checks
    // that writing does not throw.
    EXPECT_NO_THROW (writePng (gallery, "editor_look_controls.png"));
}
} // namespace
