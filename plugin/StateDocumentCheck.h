#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace quorvane
{
/** The XML document of a block written by copyXmlToBinary (magic, length, UTF-8 text), when the
    text is one XML document of the kind the plug-in writes, within the limits of a saved state,
    and holds no binary data; a block that cannot be one gives nothing. */
std::unique_ptr<juce::XmlElement> parseSavedStateBlock (const void* data, int sizeInBytes);

/** Whether a save writing this document gives a block that parseSavedStateBlock takes. */
bool isWithinSavedStateLimits (const juce::XmlElement& document);
} // namespace quorvane
