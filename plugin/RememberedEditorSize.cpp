#include "plugin/RememberedEditorSize.h"

#include "plugin/PluginProcessor.h"

namespace quorvane
{
RememberedEditorSize::RememberedEditorSize (QirelEQAudioProcessor& p) : processor (p) {}
RememberedEditorSize::~RememberedEditorSize() = default;

void RememberedEditorSize::restore (juce::Component& editor)
{
    restored = true;
    editor.setSize (defaultWidth, defaultHeight);
}

void RememberedEditorSize::store (int, int) {}

juce::PropertiesFile::Options RememberedEditorSize::settingsOptions() { return {}; }
juce::File RememberedEditorSize::settingsFileLocation() { return {}; }
} // namespace quorvane
