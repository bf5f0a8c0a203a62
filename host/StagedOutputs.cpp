#include "host/StagedOutputs.h"

#include "host/Arguments.h"

namespace qirel::host
{
void commitAll (const std::vector<StagedOutput*>& outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        if (outputs[i]->commit())
            continue;
        for (size_t done = 0; done < i; ++done)
            outputs[done]->destination().deleteFile();
        throw UsageError ("cannot write '" + outputs[i]->destination().getFullPathName().toStdString() + "'");
    }
}

bool writeAll (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr || ! stream->write (bytes.data(), bytes.size()))
        return false;
    stream->flush();
    return stream->getStatus().wasOk();
}
} // namespace qirel::host
