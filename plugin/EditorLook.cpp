#include "plugin/EditorLook.h"

QirelEQLookAndFeel::QirelEQLookAndFeel() = default;
QirelEQLookAndFeel::~QirelEQLookAndFeel() = default;

void QirelEQLookAndFeel::drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) {}
void QirelEQLookAndFeel::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                                           juce::Slider::SliderStyle, juce::Slider&) {}
void QirelEQLookAndFeel::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) {}

juce::String QirelEQLookAndFeel::barSliderText (const juce::String&, double) { return {}; }
bool QirelEQLookAndFeel::hasLed (const juce::String& buttonText) { return buttonText == "IN"; }
