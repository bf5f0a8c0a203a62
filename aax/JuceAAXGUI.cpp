/*
 * Shows the processor's editor inside the host's view. CreateViewContents takes the editor from
 * the processor behind the view's effect parameters, and the container calls attach and detach it.
 * DeleteViewContents hands it back to the processor.
 */
#include "aax/JuceAAXGUI.h"

#include "aax/JuceAAXProcessor.h"

namespace AAXClasses
{
AAX_CEffectGUI* JuceAAX_GUI::Create()
{
    return new JuceAAX_GUI();
}

JuceAAX_GUI::~JuceAAX_GUI()
{
    // Hands back any editor still held when the view is destroyed.
    DeleteViewContents();
}

void JuceAAX_GUI::CreateViewContents()
{
    if (editor != nullptr)
        return;

    // Only a JuceAAX_Processor exposes the plug-in instance, so any other effect parameters object
    // leaves the view empty.
    auto* bridge = dynamic_cast<JuceAAX_Processor*> (GetEffectParameters());
    if (bridge == nullptr)
        return;

    auto& plugin = bridge->getPluginInstance();
    // An editor that another view already shows stays that view's.
    if (plugin.getActiveEditor() != nullptr)
        return;

    processor = &plugin;
    // createEditorIfNeeded may return null, in which case processor is set but no editor is held.
    editor.reset (plugin.createEditorIfNeeded());
}

void JuceAAX_GUI::CreateViewContainer()
{
    if (auto* container = GetViewContainer(); container != nullptr && editor != nullptr)
        container->SetView (static_cast<juce::Component*> (editor.get()));
}

void JuceAAX_GUI::DeleteViewContainer()
{
    if (auto* container = GetViewContainer(); container != nullptr && editor != nullptr)
        container->SetView (nullptr);
}

void JuceAAX_GUI::DeleteViewContents()
{
    if (editor == nullptr)
        return;

    // The processor is told before the editor is destroyed, so its active editor is cleared while
    // the pointer is still valid.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor = nullptr;
}

// Reports 0 × 0 when no editor is held. Null output pointers return AAX_ERROR_NULL_OBJECT without
// writing anything.
AAX_Result JuceAAX_GUI::GetViewSize (float* width, float* height) const
{
    if (width == nullptr || height == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *width = editor != nullptr ? float (editor->getWidth()) : 0.0f;
    *height = editor != nullptr ? float (editor->getHeight()) : 0.0f;
    return AAX_SUCCESS;
}
} // namespace AAXClasses
