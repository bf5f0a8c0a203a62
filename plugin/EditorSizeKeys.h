#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{
/** The names of the editor's size, as root properties of the parameter state (and so attributes
    of a saved state's root) and as keys of the per-user settings file. */
inline constexpr const char* editorWidthKey = "editorWidth";
inline constexpr const char* editorHeightKey = "editorHeight";

/** Reads one stored side of the editor's size as juce::String::getIntValue does (text that is no
    number gives 0), except that a number beyond int's range saturates instead of wrapping, so it
    still ends up at the nearer size limit. */
int editorSizeSideFromText (const juce::String& text);
} // namespace quorvane
