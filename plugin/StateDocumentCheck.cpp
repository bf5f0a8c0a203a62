#include "plugin/StateDocumentCheck.h"

#include "plugin/XmlTextCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace
{
    /** A saved state is two levels deep: a root with two or three attributes and 37 children of
        two each, in about 3 KB of text. A document far beyond that is not one, and could stall a
        host for seconds at the restore and at every save after it. */
    constexpr quorvane::XmlTextLimits savedStateLimits { .deepestNesting = 32,
                                                         .mostAttributesPerElement = 256,
                                                         .mostAttributes = 16384,
                                                         .mostElements = 4096,
                                                         .longestText = 1 << 20 };
}

namespace quorvane
{
/** The XML document of a block written by copyXmlToBinary (magic, length, UTF-8 text), when the
    text is valid UTF-8 and within the limits of a saved state; a block that cannot be one gives
    nothing. */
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

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
} // namespace quorvane
