#include "plugin/ResponseDisplay.h"

#include "plugin/PluginProcessor.h"

QirelEQDisplay::QirelEQDisplay (QirelEQAudioProcessor& p) : processor (p)
{
    processor.analyserEnabled.exchange (true);
    spectrumDb.fill (-100.0f);
    startTimer (33);
}

QirelEQDisplay::~QirelEQDisplay()
{
    processor.analyserEnabled.exchange (false);
}

void QirelEQDisplay::mouseDown (const juce::MouseEvent&) {}
void QirelEQDisplay::mouseDrag (const juce::MouseEvent&) {}
void QirelEQDisplay::mouseUp (const juce::MouseEvent&) {}
void QirelEQDisplay::paint (juce::Graphics&) {}
void QirelEQDisplay::updateSpectrum() {}
juce::Point<float> QirelEQDisplay::bandPoint (int) const { return {}; }
const char* QirelEQDisplay::qId (int) const { return nullptr; }
float QirelEQDisplay::xForFrequency (float) const { return 0.0f; }
float QirelEQDisplay::yForDecibels (float) const { return 0.0f; }

void QirelEQDisplay::timerCallback()
{
    updateSpectrum();
    repaint();
}
