#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{
/** Whether JUCE's PropertiesFile may be left to read this settings file: no file at all, or a
    regular file (a link to one is fine) of the kind this plug-in writes and nothing more. That
    is a small XML text of a "PROPERTIES" root holding only empty "VALUE" elements, each with a
    short "name" and "val", in plain printable UTF-8 with a few entities and no markup in any
    value, within limits of size and keys that still hold once JUCE has written it out again
    with the plug-in's own two keys set. Everything else is refused, JUCE's binary and
    compressed forms included. What kind of file it is, and its size, are found without opening
    it, so a FIFO never blocks. */
bool isSafeSettingsFile (const juce::File& file);
} // namespace quorvane
