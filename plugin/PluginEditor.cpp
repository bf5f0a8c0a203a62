#include "plugin/PluginEditor.h"

QirelEQAudioProcessorEditor::QirelEQAudioProcessorEditor (QirelEQAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), rememberedSize (p), display (p)
{
    setLookAndFeel (&lookAndFeel);
    setResizable (true, true);
    setResizeLimits (quorvane::editor::minWidth, quorvane::editor::minHeight,
                     quorvane::editor::maxWidth, quorvane::editor::maxHeight);
    rememberedSize.restore (*this);
    addAndMakeVisible (display);
}

QirelEQAudioProcessorEditor::~QirelEQAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void QirelEQAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent&) {}
void QirelEQAudioProcessorEditor::paint (juce::Graphics&) {}
void QirelEQAudioProcessorEditor::resized() {}
void QirelEQAudioProcessorEditor::drawMeter (juce::Graphics&, juce::Rectangle<float>, float, juce::Colour) {}
void QirelEQAudioProcessorEditor::timerCallback() {}
void QirelEQAudioProcessorEditor::addKnob (juce::Slider&, const char*, const char*, juce::Colour) {}
void QirelEQAudioProcessorEditor::addSwitch (juce::ToggleButton&, const char*, const char*) {}
void QirelEQAudioProcessorEditor::resetEQ() {}
void QirelEQAudioProcessorEditor::setParameterWithGesture (juce::RangedAudioParameter*, float) {}
void QirelEQAudioProcessorEditor::switchOn (const char*, const char*) {}
