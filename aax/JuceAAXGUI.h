#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "platform/aax/AAX_CEffectGUI.h"

#include <memory>

namespace AAXClasses
{
/** The view object: shows the processor's editor, which it takes from the processor under the
    processor's editor lock (createEditorIfNeeded) and hands back the same way. */
class JuceAAX_GUI : public AAX_CEffectGUI
{
public:
    JuceAAX_GUI() = default;
    ~JuceAAX_GUI() override;

    static AAX_CEffectGUI* Create();

    AAX_Result GetViewSize (float* width, float* height) const override;

    /** The editor shown, or null when the processor gave none. */
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;
    void DeleteViewContents() override;

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::AudioProcessor* processor = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace AAXClasses
