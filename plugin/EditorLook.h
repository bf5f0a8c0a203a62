#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The editor's thirteen colours, shared by every piece of editor drawing. */
namespace quorvane::palette
{
inline const juce::Colour background { 0xff0b0e13 };
inline const juce::Colour panel { 0xff131922 };
inline const juce::Colour panelLight { 0xff1d2632 };
inline const juce::Colour line { 0xff475769 };
inline const juce::Colour text { 0xffe0e6ec };
inline const juce::Colour muted { 0xff808c99 };
inline const juce::Colour cyan { 0xff37c9e1 };

/** One colour per band, LOW to HIGH; the last one also colours the high cut. */
inline const std::array<juce::Colour, 6> bandColours { juce::Colour { 0xff53d9ff }, juce::Colour { 0xff54e6ad },
                                                       juce::Colour { 0xff63cdff }, juce::Colour { 0xffb78bff },
                                                       juce::Colour { 0xffff9f5a }, juce::Colour { 0xffff6b8a } };

/** The colour with its alpha byte replaced. */
inline juce::Colour atAlpha (juce::Colour colour, int alpha) noexcept
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

/** The colour brightened as the framework does it (alpha kept). */
inline juce::Colour brightened (juce::Colour colour, float amount) noexcept
{
    return colour.brighter (amount);
}
} // namespace quorvane::palette

/** Draws the editor's switches, bar sliders and knobs; everything else is LookAndFeel_V4's. */
class QirelEQLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QirelEQLookAndFeel();
    ~QirelEQLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The text a bar slider shows for a value, chosen by the slider's name ("GAIN", "FREQ", else Q). */
    static juce::String barSliderText (const juce::String& sliderName, double value);

    /** Whether a switch with this text is drawn as the small switch with an LED. */
    static bool hasLed (const juce::String& buttonText);
};
