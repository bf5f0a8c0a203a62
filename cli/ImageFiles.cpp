/*
 * Turns a component into pixels and writes pictures through staged outputs: writeImage encodes
 * into memory and passes the bytes to a staged output, while writePng stages, writes and commits a
 * single PNG file around it.
 */
#include "cli/ImageFiles.h"

#include "cli/Arguments.h"

#include <string>

namespace qirel::cli
{
juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

void writeImage (const juce::Image& image, juce::ImageFileFormat& format, StagedOutput& output)
{
    // Encoded in memory first: JUCE's JPEG writer crashes when the stream it writes to fails.
    juce::MemoryOutputStream encoded;
    if (! format.writeImageToStream (image, encoded))
        throw RunFailure ("cannot write '" + output.destination() + "': the picture could not be encoded as "
                          + format.getFormatName().toStdString());
    writeAll (output, encoded.getData(), encoded.getDataSize());
}

void writePng (const juce::Image& image, const juce::File& file)
{
    StagedOutput output (file.getFullPathName().toStdString(), "picture");
    juce::PNGImageFormat png;
    writeImage (image, png, output);
    // The file appears only at this commit; a write that failed earlier surfaces here.
    commitAll ({ &output });
}
} // namespace qirel::cli
