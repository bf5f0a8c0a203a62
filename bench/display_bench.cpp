// The response display's share of an editor tick at the design size, 1224 x 242: one paint with
// every band and both cuts in and a lively spectrum, and one spectrum update from a full ring.
// Compare the paint's median against 2.5 ms (the whole editor tick has 4 ms of the 33 ms frame).
#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"
#include "plugin/ResponseDisplay.h"

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

const std::vector<std::pair<std::string, float>> everythingIn {
    { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 }, { "eqOn", 1 }, { "lowOn", 1 }, { "lowMidOn", 1 },
    { "mid1On", 1 }, { "mid2On", 1 }, { "highMidOn", 1 }, { "highOn", 1 },
    { "highPass", 40 }, { "lowPass", 16000 }, { "lowFreq", 120 }, { "lowGain", 4 }, { "lowMidFreq", 400 },
    { "lowMidGain", -3 }, { "mid1Freq", 1000 }, { "mid1Gain", 2 }, { "mid2Freq", 2500 }, { "mid2Gain", -4 },
    { "highMidFreq", 6000 }, { "highMidGain", 3 }, { "highFreq", 10000 }, { "highGain", -2 }
};

/** A processor with every section in, a ring of noise, and a display of the design size. */
struct Scene
{
    Scene()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        for (const auto& [id, value] : everythingIn)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        std::mt19937 random (1);
        std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
        for (auto& slot : processor.analyserFifo)
            slot.store (sample (random));

        display.setSize (1224, 242);
        for (int i = 0; i < 30; ++i)
            display.updateSpectrum(); // a settled, uneven spectrum
    }

    juce::ScopedJuceInitialiser_GUI juce;
    QirelEQAudioProcessor processor;
    QirelEQDisplay display { processor };
};

void BM_Display_Paint (benchmark::State& state)
{
    Scene scene;
    juce::Image image (juce::Image::ARGB, 1224, 242, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        scene.display.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (600, 120));
    }
}

void BM_Display_UpdateSpectrum (benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        scene.display.updateSpectrum();
}

} // namespace

BENCHMARK (BM_Display_Paint)->Unit (benchmark::kMillisecond)->Repetitions (15)->ReportAggregatesOnly (true);
BENCHMARK (BM_Display_UpdateSpectrum)->Unit (benchmark::kMicrosecond);
