#pragma once

#include "cli/StagedOutputs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qirel::cli
{
/** What the component shows, as pixels. */
juce::Image snapshotOf (juce::Component& component);

/** Writes the image in the format into the staged output's file; throws RunFailure when it
    cannot be encoded, and a failed write shows at the commit. */
void writeImage (const juce::Image& image, juce::ImageFileFormat& format, StagedOutput& output);

/** Writes a PNG through a temporary file, so a failed write leaves no partial file. */
void writePng (const juce::Image& image, const juce::File& file);
} // namespace qirel::cli
