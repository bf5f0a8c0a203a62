#include "plugin/SettingsFileCheck.h"

#include "plugin/XmlTextCheck.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace
{
    /** A real settings file holds two short keys in about 150 bytes of XML, two levels deep. JUCE
        finds a key by going through the keys one by one, as it reads the file and at each
        look-up after, so many keys cost the square of their number. */
    constexpr std::size_t largestSettingsFile = 1 << 20;
    constexpr int mostKeys = 1024;
    constexpr quorvane::XmlTextLimits settingsLimits { .deepestNesting = 32,
                                                       .mostAttributesPerElement = 256,
                                                       .mostAttributes = 16384,
                                                       .mostElements = 4096,
                                                       .longestText = largestSettingsFile };

    std::filesystem::path nativePath (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.getFullPathName().toWideCharPointer();
       #else
        return file.getFullPathName().toStdString();
       #endif
    }

    /** Up to the limit from the stream; nothing when it holds more. */
    std::optional<juce::MemoryBlock> readWithinLimit (juce::InputStream& in)
    {
        juce::MemoryBlock bytes;
        if (in.readIntoMemoryBlock (bytes, static_cast<juce::int64> (largestSettingsFile) + 1) > largestSettingsFile)
            return std::nullopt;
        return bytes;
    }

    /** The bytes of a regular file within the size limit; nothing for anything else. The kind
        and size of file come from its status, before it is opened. */
    std::optional<juce::MemoryBlock> regularFileContents (const juce::File& file)
    {
        std::error_code error;
        const auto path = nativePath (file);

        if (! std::filesystem::is_regular_file (path, error) || std::filesystem::file_size (path, error) > largestSettingsFile || error)
            return std::nullopt;

        juce::FileInputStream in (file);
        return in.openedOk() ? readWithinLimit (in) : std::nullopt;
    }

    /** JUCE's XML writer parses every value to see whether it holds XML. */
    bool isSafeValue (const juce::String& value)
    {
        const auto* text = value.toRawUTF8();
        return quorvane::isSafeXmlText (text, text + value.getNumBytesAsUTF8(), settingsLimits);
    }

    /** The binary form, read as JUCE reads it: a count, then up to that many pairs of key and
        value until the data ends, each string UTF-8 up to a NUL or the data's end. */
    bool isSafeBinaryForm (const char* data, const char* end)
    {
        const auto count = end - data >= 4 ? static_cast<int> (juce::ByteOrder::littleEndianInt (data)) : 0;
        data += std::min<std::ptrdiff_t> (4, end - data);

        const auto nextString = [&data, end]() -> std::optional<juce::String>
        {
            const auto* stringEnd = std::find (data, end, '\0');
            if (! quorvane::isWellFormedUtf8 (data, stringEnd))
                return std::nullopt;

            const auto text = juce::String::fromUTF8 (data, static_cast<int> (stringEnd - data));
            data = std::min (stringEnd + 1, end);
            return text;
        };

        for (int keys = 0; keys < count && data < end; ++keys)
        {
            if (keys == mostKeys)
                return false;

            const auto key = nextString();
            const auto value = nextString();

            if (! key.has_value() || key->isEmpty() || ! value.has_value() || ! isSafeValue (*value))
                return false;
        }

        return true;
    }

    /** The compressed form: the binary form packed by zlib, unpacked here no further than the
        size limit. */
    bool isSafeCompressedForm (const char* data, const char* end)
    {
        juce::MemoryInputStream packed (data, static_cast<std::size_t> (end - data), false);
        juce::GZIPDecompressorInputStream unpacking (packed);
        const auto bytes = readWithinLimit (unpacking);

        return bytes.has_value()
            && isSafeBinaryForm (static_cast<const char*> (bytes->getData()), static_cast<const char*> (bytes->getData()) + bytes->getSize());
    }

    /** The XML form, read as JUCE reads it: UTF-8 text after any byte-order mark, its keys the
        "VALUE" elements with a "name" of a "PROPERTIES" root, each value the element's first
        child written out as text, else its "val". JUCE reads the first 8 KB alone first, for the
        root's name, and must not find an entity or a character cut at their end. */
    bool isSafeXmlForm (const char* file, const char* end)
    {
        constexpr std::ptrdiff_t firstRead = 8192;

        // JUCE reads text behind a UTF-16 byte-order mark in another way.
        if (end - file > 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (file)
                               || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (file)))
            return false;

        const auto* data = end - file >= 3 && juce::CharPointer_UTF8::isByteOrderMark (file) ? file + 3 : file;

        if (! quorvane::isSafeXmlText (data, end, settingsLimits)
            || (end - file > firstRead && ! quorvane::isSafeXmlText (data, file + firstRead, settingsLimits)))
            return false;

        const auto text = juce::String::fromUTF8 (data, static_cast<int> (std::find (data, end, '\0') - data));
        const auto document = juce::parseXMLIfTagMatches (text, "PROPERTIES");

        if (document == nullptr)
            return true; // JUCE takes nothing from it

        int keys = 0;

        for (const auto* element : document->getChildWithTagNameIterator ("VALUE"))
        {
            if (element->getStringAttribute ("name").isEmpty())
                continue;

            const auto* child = element->getFirstChildElement();
            const auto value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                : element->getStringAttribute ("val");

            if (++keys > mostKeys || ! isSafeValue (value))
                return false;
        }

        return true;
    }
}

namespace quorvane
{
bool isSafeSettingsFile (const juce::File& file)
{
    // JUCE, too, takes the file's status through any link: a link to nothing is no file.
    std::error_code error;
    if (std::filesystem::status (nativePath (file), error).type() == std::filesystem::file_type::not_found)
        return true;

    const auto bytes = regularFileContents (file);
    if (! bytes.has_value())
        return false;

    const auto* data = static_cast<const char*> (bytes->getData());
    const auto* end = data + bytes->getSize();
    const auto startsWith = [data, end] (const char* magic) { return end - data >= 4 && std::memcmp (data, magic, 4) == 0; };

    if (startsWith ("CPRP"))
        return isSafeCompressedForm (data + 4, end);

    if (startsWith ("PROP"))
        return isSafeBinaryForm (data + 4, end);

    return isSafeXmlForm (data, end);
}
} // namespace quorvane
