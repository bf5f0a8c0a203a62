// The editor window's costs on the message thread: one layout, one full paint of the window
// with its children, and one timer tick as the user pays for it (meters, band marking, the
// display's spectrum update and a full repaint of the window with the display), against the
// 33 ms frame of the timers.
#include <benchmark/benchmark.h>

#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <memory>

/** The bench's own way to the editor's timer. */
struct QirelEQEditorProbe
{
    static void tick (QirelEQAudioProcessorEditor& e) { e.timerCallback(); }
    static QirelEQDisplay& display (QirelEQAudioProcessorEditor& e) { return e.display; }
};

namespace
{
void ensureJuce()
{
    // Never destroyed: tearing the message manager down during static destruction crashes.
    [[maybe_unused]] static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
}

/** A processor that has played a test signal with a few bands in, and its editor. */
struct PlayingEditor
{
    explicit PlayingEditor (int width, int height)
    {
        ensureJuce();
        processor->prepareToPlay (48000.0, 512);
        for (const auto& [id, value] : { std::pair { "eqOn", 1.0f }, { "lowOn", 1.0f }, { "lowGain", 4.5f },
                                         { "mid1On", 1.0f }, { "mid1Gain", -6.0f }, { "highMidOn", 1.0f },
                                         { "highMidGain", 3.0f }, { "filtersOn", 1.0f }, { "highPassOn", 1.0f } })
        {
            auto* parameter = processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        editor.reset (dynamic_cast<QirelEQAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        editor->setSize (width, height);
        for (int tick = 0; tick < 30; ++tick)
        {
            play (3);
            QirelEQEditorProbe::display (*editor).updateSpectrum();
            QirelEQEditorProbe::tick (*editor);
        }

        // The first paint draws the static background layer; the frames measured reuse it.
        juce::Image warmUp (juce::Image::ARGB, width, height, true);
        paintWhole (warmUp);
    }

    ~PlayingEditor()
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void play (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0;
                const auto s = (float) (0.3 * std::sin (phase) + 0.1 * std::sin (phase * 17.3));
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, 0.7f * s);
            }
            processor->processBlock (buffer, midi);
        }
    }

    void paintWhole (juce::Image& image)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    std::unique_ptr<QirelEQAudioProcessor> processor = std::make_unique<QirelEQAudioProcessor>();
    std::unique_ptr<QirelEQAudioProcessorEditor> editor;
    double phase = 0.0;
};

// One layout as a resize step pays for it: the size changes, so resized() moves every child
// and stores the new size (the framework's own bookkeeping of the size change is included).
void BM_EditorResized (benchmark::State& state)
{
    PlayingEditor playing (1600, 760);
    bool wide = false;
    for (auto _ : state)
    {
        wide = ! wide;
        playing.editor->setSize (wide ? 2000 : 1600, wide ? 950 : 760);
    }
}
BENCHMARK (BM_EditorResized)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

void BM_EditorFullPaint (benchmark::State& state)
{
    const auto width = (int) state.range (0);
    const auto height = width * 19 / 40;
    PlayingEditor playing (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
        playing.paintWhole (image);
}
BENCHMARK (BM_EditorFullPaint)->Arg (800)->Arg (1600)->Arg (2400)->Unit (benchmark::kMillisecond)
    ->Repetitions (5)->ReportAggregatesOnly (true);

void BM_EditorTimerTick (benchmark::State& state)
{
    PlayingEditor playing (1600, 760);
    juce::Image image (juce::Image::ARGB, 1600, 760, true);
    auto& display = QirelEQEditorProbe::display (*playing.editor);

    for (auto _ : state)
    {
        state.PauseTiming();
        playing.play (3);
        state.ResumeTiming();

        QirelEQEditorProbe::tick (*playing.editor);
        display.updateSpectrum();
        playing.paintWhole (image);
    }
}
BENCHMARK (BM_EditorTimerTick)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace
