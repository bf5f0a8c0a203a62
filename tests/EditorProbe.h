/*
 * Gives tests direct hold of the editor's private controls, attachments, meter levels and timer,
 * and wraps a prepared processor that opens and closes its editor. A test builds an EditorHarness,
 * calls openEditor and drives the editor through the probe. tick stands in for the timer. The
 * ordered lists of children and bound controls let checks walk every control against its
 * parameter. pumpUntil runs the message loop until an asynchronous effect arrives.
 */
#pragma once

#include "TestPictures.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

/** Reaches the editor's members and its timer, for exact tick counts and named controls. */
struct QirelEQEditorProbe
{
    using Editor = QirelEQAudioProcessorEditor;

    // Calls the timer callback directly, so a test decides exactly how many refreshes happen; a
    // count of zero or less does nothing.
    static void tick (Editor& e, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            e.timerCallback();
    }

    // Returns a reference, so a test can set meter values before ticking and read what the timer
    // left there.
    static std::array<float, 4>& meterLevels (Editor& e) { return e.meterLevelsDb; }
    static QirelEQDisplay& display (Editor& e) { return e.display; }
    static int numSliderAttachments (const Editor& e) { return e.sliderAttachments.size(); }
    static int numButtonAttachments (const Editor& e) { return e.buttonAttachments.size(); }

    static juce::Slider& inputGain (Editor& e) { return e.inputGainSlider; }
    static juce::Slider& outputGain (Editor& e) { return e.outputGainSlider; }
    static juce::Slider& highPass (Editor& e) { return e.highPassSlider; }
    static juce::Slider& lowPass (Editor& e) { return e.lowPassSlider; }
    static juce::Slider& bandFreq (Editor& e, int band) { return e.bandFreqSliders[(size_t) band]; }
    static juce::Slider& bandGain (Editor& e, int band) { return e.bandGainSliders[(size_t) band]; }
    static juce::Slider& bandQ (Editor& e, int q) { return e.bandQSliders[(size_t) q]; }
    static juce::ToggleButton& bandOn (Editor& e, int band) { return e.bandOnButtons[(size_t) band]; }
    static juce::ToggleButton& resetButton (Editor& e) { return e.resetButton; }
    static juce::ToggleButton& eqOn (Editor& e) { return e.eqOnButton; }
    static juce::ToggleButton& filtersOn (Editor& e) { return e.filtersOnButton; }
    static juce::ToggleButton& bypass (Editor& e) { return e.bypassButton; }

    /** The 34 children in the order the constructor adds them. */
    static std::vector<juce::Component*> childrenInAddOrder (Editor& e)
    {
        // The twelve standalone controls come first; each band then adds its on switch, frequency
        // and gain together, and the Q sliders close the list.
        std::vector<juce::Component*> order { &e.display, &e.inputGainSlider, &e.outputGainSlider, &e.phaseButton,
                                              &e.filtersOnButton, &e.eqOnButton, &e.bypassButton, &e.resetButton,
                                              &e.highPassOnButton, &e.lowPassOnButton, &e.highPassSlider,
                                              &e.lowPassSlider };
        for (size_t i = 0; i < e.bandOnButtons.size(); ++i)
            order.insert (order.end(), { &e.bandOnButtons[i], &e.bandFreqSliders[i], &e.bandGainSliders[i] });
        for (auto& q : e.bandQSliders)
            order.push_back (&q);
        return order;
    }

    struct BoundControl { juce::Component* control; std::string parameterID; };

    /** Every bound control with the parameter it should follow: sliders, then switches. */
    static std::vector<BoundControl> boundControls (Editor& e)
    {
        namespace ed = quorvane::editor;
        // Sliders first: the four global ones, then each band's frequency and gain as a pair, then
        // the Q sliders; the i-th slider takes the i-th ID from the editor's ID tables.
        std::vector<BoundControl> controls { { &e.inputGainSlider, "inputGain" }, { &e.outputGainSlider, "outputGain" },
                                             { &e.highPassSlider, "highPass" }, { &e.lowPassSlider, "lowPass" } };
        for (size_t i = 0; i < e.bandFreqSliders.size(); ++i)
            controls.insert (controls.end(), { { &e.bandFreqSliders[i], ed::frequencyIds[i] },
                                               { &e.bandGainSliders[i], ed::gainIds[i] } });
        for (size_t q = 0; q < e.bandQSliders.size(); ++q)
            controls.push_back ({ &e.bandQSliders[q], ed::qIds[q] });

        // Then the six global switches and the band switches; the reset button is not listed.
        controls.insert (controls.end(), { { &e.phaseButton, "phase" }, { &e.filtersOnButton, "filtersOn" },
                                           { &e.eqOnButton, "eqOn" }, { &e.bypassButton, "bypass" },
                                           { &e.highPassOnButton, "highPassOn" }, { &e.lowPassOnButton, "lowPassOn" } });
        for (size_t i = 0; i < e.bandOnButtons.size(); ++i)
            controls.push_back ({ &e.bandOnButtons[i], ed::bandOnIds[i] });
        return controls;
    }

    /** The window's own drawing with the background layer drawn directly, never from the cache. */
    static void paintUncached (Editor& e, juce::Graphics& g)
    {
        // The background is drawn in the window's own pixels before any transform. The meters and
        // captions are then drawn in a 1600 by 760 space scaled to the window, so an 800 by 380
        // window scales both axes by 0.5. The saved state undoes the scale when the function
        // returns.
        e.drawBackgroundLayer (g);
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale ((float) e.getWidth() / 1600.0f, (float) e.getHeight() / 760.0f));
        e.drawMetersAndCaptions (g);
    }
};

namespace qirel_editor_test
{
/** A processor prepared with a channel layout, and helpers to open its editor. */
struct EditorHarness
{
    explicit EditorHarness (int numChannels = 2)
    {
        // Every test starts as a first use: no size remembered by an earlier window.
        quorvane::RememberedEditorSize::settingsFileLocation().deleteFile();

        // Only a count of 1 installs a mono in and out layout; any other count keeps the
        // processor's default layout.
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor->setBusesLayout (mono);
        }
        processor->prepareToPlay (48000.0, 512);
    }

    ~EditorHarness() { closeEditor(); }

    QirelEQAudioProcessorEditor& openEditor()
    {
        // Closing first keeps at most one editor alive; the harness then owns the new editor and
        // deletes it itself.
        closeEditor();
        editor.reset (dynamic_cast<QirelEQAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            // The processor is told before the editor is destroyed, so it stops referring to the
            // editor that is about to go.
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    // Declared before editor, so it is built first and destroyed last, after the destructor has
    // already closed the editor.
    std::unique_ptr<QirelEQAudioProcessor> processor = std::make_unique<QirelEQAudioProcessor>();
    std::unique_ptr<QirelEQAudioProcessorEditor> editor;
};

/** The parameter's value in its own units. */
inline float valueOf (QirelEQAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** Sets a parameter in its own units as a host would, notifying listeners. */
inline void setValue (QirelEQAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Pumps the message loop until the condition holds or the time is up. */
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = 2000)
{
    // The condition is checked before each slice, so one that already holds returns true without
    // pumping; the loop runs in 5 ms slices, so a wait can end a little past the timeout.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}
} // namespace qirel_editor_test
