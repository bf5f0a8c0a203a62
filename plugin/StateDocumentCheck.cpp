#include "plugin/StateDocumentCheck.h"

#include "plugin/XmlTextCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace
{
    /** A saved state is two levels deep: a root with two or three attributes and 37 children of
        two each, in about 3 KB of text with no reference. A document far beyond that is not one,
        and could stall a host for seconds at the restore and at every save after it. The
        references allow any value up to 16 KiB, or a mebibyte one with 64 references. */
    constexpr quorvane::XmlTextLimits savedStateLimits { .deepestNesting = 32,
                                                         .mostAttributesPerElement = 256,
                                                         .mostAttributes = 16384,
                                                         .mostElements = 4096,
                                                         .longestText = 1 << 20,
                                                         .mostReferenceCopying = 1 << 26 };

    /** JUCE's value tree reads an attribute named "base64:..." whose value holds a '.' as binary
        data of the size written before the dot, allocated in full whatever follows (a negative
        size throws), and a save writes all of it out again. The plug-in stores no binary data. */
    bool holdsBinaryData (const juce::XmlElement& element)
    {
        // Attributes are a list: counted once, and a value read only for such a name.
        for (int i = 0, count = element.getNumAttributes(); i < count; ++i)
            if (element.getAttributeName (i).startsWith ("base64:") && element.getAttributeValue (i).containsChar ('.'))
                return true;

        for (auto* child : element.getChildIterator())
            if (holdsBinaryData (*child))
                return true;

        return false;
    }
}

namespace quorvane
{
std::unique_ptr<juce::XmlElement> parseSavedStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length > 0)
    {
        const auto* text = bytes + 8;

        if (! isSafeXmlText (text, text + std::min (sizeInBytes - 8, length), savedStateLimits))
            return {};
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml != nullptr && holdsBinaryData (*xml))
        return {};

    return xml;
}

bool isWithinSavedStateLimits (const juce::XmlElement& document)
{
    // Written by the save's own writer, so that the check sees the text the save will write.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);

    const auto* text = static_cast<const char*> (block.getData()) + 8;
    return isSafeXmlText (text, text + block.getSize() - 9, savedStateLimits);
}
} // namespace quorvane
