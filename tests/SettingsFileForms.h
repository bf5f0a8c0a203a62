#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace qirel_test
{
using SettingsValues = std::vector<std::pair<juce::String, juce::String>>;

/** A settings file in the framework's XML form, laid out by hand as a user might. */
inline juce::String settingsText (const SettingsValues& values)
{
    // A stream, as a string's appends would each copy the text so far.
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (const auto& [key, value] : values)
        text << "    <VALUE name=\"" << key << "\" val=\"" << value << "\"/>\n";
    text << "</PROPERTIES>\n";
    return text.toString();
}

/** The framework's binary settings form: its magic, the count (the number of values unless
    given), then each key and value ended by a zero byte; the compressed form packs all after
    the magic with zlib. */
inline juce::MemoryBlock binarySettings (const SettingsValues& values, bool compressed = false,
                                         std::optional<int> count = std::nullopt)
{
    juce::MemoryOutputStream pairs;
    pairs.writeInt (count.value_or (static_cast<int> (values.size())));
    for (const auto& [key, value] : values)
    {
        pairs.writeString (key);
        pairs.writeString (value);
    }

    juce::MemoryOutputStream file;
    file.write (compressed ? "CPRP" : "PROP", 4);
    if (compressed)
    {
        juce::GZIPCompressorOutputStream zipped (file, 9);
        zipped.write (pairs.getData(), pairs.getDataSize());
    }
    else
    {
        file << pairs;
    }
    return file.getMemoryBlock();
}

/** Keys "key0", "key1"... all holding the same value. */
inline SettingsValues manyKeys (int count, const juce::String& value = "1")
{
    SettingsValues values;
    for (int i = 0; i < count; ++i)
        values.emplace_back ("key" + juce::String (i), value);
    return values;
}
} // namespace qirel_test
