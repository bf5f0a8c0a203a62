// A host's restore of a saved state followed by a save, for a real state and for real states
// padded to the limits the restore accepts, the refusal of states whose saves would go past
// those limits, and states that JUCE's parser reads in time that grows with the square of what
// they hold: all far below a second, so no document a restore is given can stall a host at the
// restore or at the saves after it. Also a window's remembered size over a per-user settings file
// at the limits or a hostile one, as the window opens and closes.
#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"
#include "plugin/RememberedEditorSize.h"
#include "tests/SettingsFileForms.h"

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

std::string repeated (const std::string& piece, int times)
{
    return juce::String::repeatedString (piece, times).toStdString();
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
    if (kind == 4) // a value of a mebibyte ending in 64 references: 2^26 copied
        extra = "<x note=\"" + std::string ((1 << 20) - 8192 - 64 * 5, 'x') + repeated ("&amp;", 64) + "\"/>";
    if (kind == 5) // values of 8 KiB holding 2^26 / 8 KiB references in all
        extra = repeated ("<x note=\"" + std::string (8192 - 128 * 5, 'x') + repeated ("&amp;", 128) + "\"/>", 64);
    if (kind == 6) // 4,096 elements, each followed by text
        extra = repeated ("<x/>t", 4058);
    return padded (extra);
}

/** A block holding the text as it is, without passing it through JUCE's writer. */
juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** Within the limits as they are, but not once saved: the save adds the 37 parameters, or their
    74 attributes, or writes each newline as "&#10;". */
juce::MemoryBlock unsaveableStateOfKind (int kind)
{
    std::string inside, rootAttributes;
    if (kind == 0) // 4,095 unknown children and no parameters
        for (int i = 0; i < 4095; ++i)
            inside += "<x/>";
    if (kind == 1) // 64 elements of 256 attributes and no parameters
        for (int e = 0; e < 64; ++e)
        {
            inside += "<x";
            for (int i = 0; i < 256; ++i)
                inside += " m" + std::to_string (e) + "_" + std::to_string (i) + "=\"1\"";
            inside += "/>";
        }
    if (kind == 2) // an attribute of 900,000 newlines
        rootAttributes = " note=\"" + std::string (900000, '\n') + "\"";
    return blockOf ("<PelloryEQState" + rootAttributes + ">" + inside + "</PelloryEQState>");
}

/** States of a mebibyte or less that JUCE's parser reads in time that grows with the square of
    what they hold: entities, each appended to a growing attribute value, and text sections, which
    the restore took out one by one, each looked up from the start of its element's children.
    All are refused. */
juce::MemoryBlock hostileStateOfKind (int kind)
{
    auto text = savedText();
    const auto withNote = [&text] (const std::string& value)
    {
        return text.insert (text.find ("<PelloryEQState") + 15, " note=\"" + value + "\"");
    };
    if (kind == 0)
        withNote (repeated ("&zz;", 250000));
    if (kind == 1)
        withNote (repeated ("&zz;", 100000));
    if (kind == 2)
        withNote (repeated ("&#1114111;", 50000));
    if (kind == 3) // 4,096 elements, and 85,500 empty CDATA sections after them
        text.insert (text.rfind ("</"), repeated ("<x/>", 4058) + repeated ("<![CDATA[]]>", 85500));
    return blockOf (text);
}

bool isRestorable (const juce::MemoryBlock& block)
{
    return QirelEQAudioProcessor::isRestorableState (block.getData(), static_cast<int> (block.getSize()));
}

/** Restores the block and saves the processor again, once an iteration, as a host reopening and
    saving a project does. */
void restoreThenSave (benchmark::State& state, const juce::MemoryBlock& block)
{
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

void BM_RestoreThenSave (benchmark::State& state)
{
    const auto block = stateOfKind (static_cast<int> (state.range (0)));
    if (! isRestorable (block))
        state.SkipWithError ("the state is refused");
    restoreThenSave (state, block);
}

void BM_RefuseUnsaveableState (benchmark::State& state)
{
    const auto block = unsaveableStateOfKind (static_cast<int> (state.range (0)));
    if (isRestorable (block))
        state.SkipWithError ("the state is accepted");

    QirelEQAudioProcessor processor;

    for (auto _ : state)
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    state.counters["bytes"] = static_cast<double> (block.getSize());
}

void BM_RestoreThenSaveHostileState (benchmark::State& state)
{
    const auto block = hostileStateOfKind (static_cast<int> (state.range (0)));
    restoreThenSave (state, block);
    state.counters["accepted"] = isRestorable (block) ? 1 : 0;
}
/** A per-user settings file: 0, at the limits, 254 keys of others' with the longest names and
    values, leaving room for the plug-in's two; refused: 1, 100,000 keys; 2, 40,000 levels deep. */
juce::String settingsFileOfKind (int kind)
{
    using juce::String;
    if (kind == 1)
        return qirel_test::settingsText (qirel_test::manyKeys (100000));
    if (kind == 2)
        return qirel_test::settingsText ({}).replace ("</PROPERTIES>", String::repeatedString ("<n>", 40000));

    auto keys = qirel_test::manyKeys (253, String::repeatedString ("x", 150));
    keys.emplace_back (String::repeatedString ("n", 128), String::repeatedString ("v", 1024));
    return qirel_test::settingsText (keys);
}

/** An editor's remembered size over a settings file, as a window opens and closes: the file
    read, the size restored and stored, the file written again. */
void BM_OpenAndCloseRememberedSize (benchmark::State& state)
{
    const auto text = settingsFileOfKind (static_cast<int> (state.range (0)));
    const auto file = quorvane::RememberedEditorSize::settingsFileLocation();
    QirelEQAudioProcessor processor;
    juce::Component editor;

    for (auto _ : state)
    {
        state.PauseTiming();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        state.ResumeTiming();

        quorvane::RememberedEditorSize size (processor);
        size.restore (editor);
        size.store (1200, 570);
    }

    file.deleteFile();
    state.counters["bytes"] = static_cast<double> (text.getNumBytesAsUTF8());
}
} // namespace

// 0: a real state; 1 to 3: padded to the element, attribute and text limits; 4 and 5: to the
// limit of references in values; 6: to the element limit with text after each element.
BENCHMARK (BM_RestoreThenSave)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
// 0 to 2: past the element, attribute and text limits once saved.
BENCHMARK (BM_RefuseUnsaveableState)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
// 0 to 2: 250,000 and 100,000 unknown entities, 50,000 character references; 3: 85,500 CDATA sections.
BENCHMARK (BM_RestoreThenSaveHostileState)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
// 0: a settings file at the limits; 1 and 2: files refused, of 100,000 keys and 40,000 levels.
BENCHMARK (BM_OpenAndCloseRememberedSize)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
