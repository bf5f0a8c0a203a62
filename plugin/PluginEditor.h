/*
 * Declares the plug-in editor, which owns the response display and the knobs, bar sliders and
 * switches that attachments bind to the processor's parameter state. It also owns a helper that
 * remembers the window size for the processor. A private timer drives the periodic updates, and
 * four meter levels are kept in decibels. The static background is rendered into an image and
 * tagged with a BackgroundKey of size, pixel scale and ten lit flags, so a cached layer can be
 * checked against the current key.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/EditorLook.h"
#include "plugin/EditorTables.h"
#include "plugin/PluginProcessor.h"
#include "plugin/RememberedEditorSize.h"
#include "plugin/ResponseDisplay.h"

#include <array>

/** The plug-in window: background, panels and meters, the response display, knobs, bar
    sliders and switches bound to the processor's parameters, on a 1600 x 760 design grid. */
class QirelEQAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    explicit QirelEQAudioProcessorEditor (QirelEQAudioProcessor&);
    ~QirelEQAudioProcessorEditor() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Static and independent of editor state, so it can be called with any bounds, level and
    // colour.
    static void drawMeter (juce::Graphics&, juce::Rectangle<float> bounds, float levelDb, juce::Colour colour);

private:
    // Gives the probe struct access to the private members.
    friend struct QirelEQEditorProbe;

    void timerCallback() override;

    void addKnob (juce::Slider&, const char* parameterID, const char* caption, juce::Colour colour);
    void addSwitch (juce::ToggleButton&, const char* parameterID, const char* caption);
    void resetEQ();
    void setParameterWithGesture (juce::RangedAudioParameter*, float normalisedValue);
    void switchOn (const char* firstID, const char* secondID);

    /** What the static background layer depends on: size, pixel scale and the lit switches. */
    struct BackgroundKey
    {
        int width = 0, height = 0;
        float pixelScale = 0.0f;
        // One flag per lit switch, all false by default.
        std::array<bool, 10> lit {};
        // Defaulted equality compares width, height, pixel scale and every lit flag in turn.
        bool operator== (const BackgroundKey&) const = default;
    };

    BackgroundKey currentBackgroundKey (float pixelScale) const;
    void drawBackgroundLayerCached (juce::Graphics&);
    void drawBackgroundLayer (juce::Graphics&) const;
    void drawSectionBox (juce::Graphics&, int section) const;
    bool sectionLit (int section) const;
    void drawMetersAndCaptions (juce::Graphics&) const;

    QirelEQAudioProcessor& audioProcessor;
    quorvane::RememberedEditorSize rememberedSize;
    // Declared before every component, so the components are destroyed before the look-and-feel
    // they may still refer to.
    QirelEQLookAndFeel lookAndFeel;
    QirelEQDisplay display;
    juce::ToggleButton filtersOnButton;
    juce::ToggleButton eqOnButton;
    juce::ToggleButton bypassButton;
    juce::ToggleButton resetButton;
    juce::ToggleButton phaseButton;
    juce::Slider inputGainSlider;
    juce::Slider outputGainSlider;
    juce::ToggleButton highPassOnButton;
    juce::ToggleButton lowPassOnButton;
    juce::Slider highPassSlider;
    juce::Slider lowPassSlider;
    std::array<juce::ToggleButton, quorvane::editor::numBands> bandOnButtons;
    std::array<juce::Slider, quorvane::editor::numBands> bandFreqSliders;
    std::array<juce::Slider, quorvane::editor::numBands> bandGainSliders;
    std::array<juce::Slider, quorvane::editor::numQBands> bandQSliders;
    // The attachments are declared after the sliders and buttons they bind, so they are destroyed
    // first and never outlive their controls.
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    // All four meters start at -100 dB, drawn as silence.
    std::array<float, 4> meterLevelsDb { -100.0f, -100.0f, -100.0f, -100.0f };

    // Gradient, scan lines, titles, panels and boxes drawn once per key and blitted each frame.
    juce::Image backgroundLayer;
    BackgroundKey backgroundKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QirelEQAudioProcessorEditor)
};
