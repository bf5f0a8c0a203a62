// A host's restore of a saved state followed by a save, for a real state and for real states
// padded to the limits the restore accepts: all far below a second, so no document a restore
// takes can stall a host at the restore or at the saves after it.
#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"

#include <string>

namespace
{
std::string savedText()
{
    QirelEQAudioProcessor source;
    source.storeEditorSize ({ 1200, 570 });
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
}

/** The real state with `extra` inserted before its root's end. */
juce::MemoryBlock padded (const std::string& extra)
{
    auto text = savedText();
    text.insert (text.rfind ("</"), extra);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

juce::MemoryBlock stateOfKind (int kind)
{
    std::string extra;
    if (kind == 1) // 4,096 elements
        for (int i = 0; i < 4058; ++i)
            extra += R"(<x id="y" value="1"/>)";
    if (kind == 2) // 16,384 attributes in elements of 256
        for (int e = 0; e < 63; ++e)
        {
            extra += "<x";
            for (int i = 0; i < 256; ++i)
                extra += " n" + std::to_string (e) + "_" + std::to_string (i) + "=\"1\"";
            extra += "/>";
        }
    if (kind == 3) // a mebibyte of text
        extra = "<x note=\"" + std::string ((1 << 20) - 8192, 'x') + "\"/>";
    return padded (extra);
}

void BM_RestoreThenSave (benchmark::State& state)
{
    const auto block = stateOfKind (static_cast<int> (state.range (0)));
    QirelEQAudioProcessor processor;
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        processor.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }

    state.counters["bytes"] = static_cast<double> (block.getSize());
}
} // namespace

// 0: a real state; 1 to 3: padded to the element, attribute and text limits.
BENCHMARK (BM_RestoreThenSave)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
