/*
 * Snapshots a component into an image and writes images to a file through a StagedOutput, handing
 * it to commitAll only after encoding and flushing succeed; any failure throws runtime_error
 * naming the destination.
 */
#include "host/ImageFiles.h"

#include <stdexcept>
#include <string>

namespace qirel::host
{
juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

void writeImage (const juce::Image& image, juce::ImageFileFormat& format, const StagedOutput& output)
{
    const auto cannotWrite = [&output]
    { return std::runtime_error ("cannot write '" + output.destination().getFullPathName().toStdString() + "'"); };

    auto stream = output.file().createOutputStream();
    if (stream == nullptr)
        throw cannotWrite();
    const bool written = format.writeImageToStream (image, *stream);
    // Flushed before the status check so that a write error still held in the buffer is reported.
    stream->flush();
    if (! written || stream->getStatus().failed())
        throw cannotWrite();
}

void writePng (const juce::Image& image, const juce::File& file)
{
    StagedOutput output (file.getFullPathName().toStdString(), "picture");
    juce::PNGImageFormat png;
    writeImage (image, png, output);
    commitAll ({ &output });
}
} // namespace qirel::host
