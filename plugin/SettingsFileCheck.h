#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{
/** Whether JUCE's PropertiesFile can be left to read this settings file, and to write what it
    read out again, safely and quickly: no file at all, or a regular file (a link to one is
    fine) within limits of size, nesting, attributes, elements and keys that no real settings
    file comes near, in whichever form JUCE reads it (XML, binary or compressed binary), with
    every value fit for the XML parser that JUCE's XML writer runs on it. What kind of file it
    is, is found without opening it, so a FIFO never blocks. */
bool isSafeSettingsFile (const juce::File& file);
} // namespace quorvane
