#include "plugin/RememberedEditorSize.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SettingsFileCheck.h"

namespace quorvane
{
namespace
{
    /** JUCE's settings object reads its file as soon as it is made, with no limits and no way to
        be told not to, and some files crash it, hang it or keep it busy for seconds. So any file
        but one of the kind this plug-in writes is removed first, so that the object starts empty
        and its next write creates the file afresh, as for any file it cannot read. Where such a thing cannot be removed (a folder, or a file in
        a folder that is not the user's), there is no settings object: the size comes from the
        project or the defaults, and is not remembered. */
    std::unique_ptr<juce::PropertiesFile> openSettingsFile()
    {
        const auto file = RememberedEditorSize::settingsFileLocation();

        if (! isSafeSettingsFile (file) && (file.isDirectory() || ! file.deleteFile()))
            return nullptr;

        return std::make_unique<juce::PropertiesFile> (file, RememberedEditorSize::settingsOptions());
    }
}

RememberedEditorSize::RememberedEditorSize (QirelEQAudioProcessor& p)
    : processor (p),
      properties (openSettingsFile())
{
}

RememberedEditorSize::~RememberedEditorSize()
{
    if (properties != nullptr)
    {
        properties->saveIfNeeded();
        properties.reset();
    }
}

int RememberedEditorSize::sideFromFile (const char* key, int fallback) const
{
    if (properties == nullptr || ! properties->containsKey (key))
        return fallback;

    return editorSizeSideFromText (properties->getValue (key));
}

void RememberedEditorSize::restore (juce::Component& editor)
{
    const auto project = processor.getStoredEditorSize();
    const auto width = sideFromFile (widthKey, project.width.value_or (defaultWidth));
    const auto height = sideFromFile (heightKey, project.height.value_or (defaultHeight));

    // Set first, so that the layout which the new size triggers already stores it.
    restored = true;
    editor.setSize (juce::jlimit (minWidth, maxWidth, width), juce::jlimit (minHeight, maxHeight, height));
}

void RememberedEditorSize::store (int width, int height)
{
    if (! restored)
        return;

    const QirelEQAudioProcessor::EditorSize size { juce::jlimit (minWidth, maxWidth, width),
                                                   juce::jlimit (minHeight, maxHeight, height) };
    processor.storeEditorSize (size);

    if (properties != nullptr)
    {
        properties->setValue (widthKey, size.width);
        properties->setValue (heightKey, size.height);
    }
}

juce::PropertiesFile::Options RememberedEditorSize::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Qirel-EQ";
    options.filenameSuffix = "settings";
    options.folderName = "Quorvane";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 500;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File RememberedEditorSize::settingsFileLocation()
{
    const auto options = settingsOptions();

   #if JUCE_LINUX || JUCE_BSD
    // JUCE's own choice here is a visible folder in the home directory. A relative
    // XDG_CONFIG_HOME counts as unset, as the XDG base-directory rules ask.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto configFolder = juce::File::isAbsolutePath (configHome)
                                  ? juce::File (configHome)
                                  : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    return configFolder.getChildFile (options.folderName)
                       .getChildFile (options.applicationName + "." + options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}
} // namespace quorvane
