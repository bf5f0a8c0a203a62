#pragma once

#include "plugin/EditorSizeKeys.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QirelEQAudioProcessor;

namespace quorvane
{
/** Remembers the editor's size in the project (two properties of the processor's parameter
    state, reached under the processor's saved-state lock) and in a per-user settings file. */
class RememberedEditorSize
{
public:
    static constexpr const char* widthKey = editorWidthKey;
    static constexpr const char* heightKey = editorHeightKey;

    explicit RememberedEditorSize (QirelEQAudioProcessor& processor);
    ~RememberedEditorSize();

    /** Reads the size (the settings file wins per key, then the project, then 1600 x 760),
        marks the size restored and gives the editor that size, each side clamped on its own. */
    void restore (juce::Component& editor);

    /** Stores a laid-out size in the project and then in the settings file; nothing until restored. */
    void store (int width, int height);

    bool isRestored() const noexcept { return restored; }
    juce::PropertiesFile* settingsFile() const noexcept { return properties.get(); }

    /** The options the settings file is made with. */
    static juce::PropertiesFile::Options settingsOptions();
    /** Where the settings file lives for this user: under $XDG_CONFIG_HOME (else ~/.config) on
        Linux, JUCE's place for the options elsewhere. */
    static juce::File settingsFileLocation();

private:
    int sideFromFile (const char* key, int fallback) const;

    QirelEQAudioProcessor& processor;
    std::unique_ptr<juce::PropertiesFile> properties;
    int defaultWidth = 1600;
    int defaultHeight = 760;
    int minWidth = 800;
    int minHeight = 380;
    int maxWidth = 2400;
    int maxHeight = 1140;
    bool restored = false;

    JUCE_DECLARE_NON_COPYABLE (RememberedEditorSize)
};
} // namespace quorvane
