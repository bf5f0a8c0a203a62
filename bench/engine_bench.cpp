// The native engine against a plain cascade of eight framework biquads per channel, on the same
// stereo 512-sample blocks with the same coefficients. "xRealTime" is seconds of 48 kHz audio
// processed per second of wall time; "xPeer" is the engine's time per block over the peer's, the
// peer measured once per run (goals on a baseline x86-64 build: steady 0.15, gliding 0.25,
// fading 0.25, nothing in 0.02; the refill 1 us).
#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using quorvane::pellorydsp::CoefficientPacket;
using Settings = std::vector<std::pair<std::string, float>>;

constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr double sampleRate = 48000.0;

const Settings everySectionIn {
    { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 }, { "eqOn", 1 }, { "lowOn", 1 }, { "lowMidOn", 1 },
    { "mid1On", 1 }, { "mid2On", 1 }, { "highMidOn", 1 }, { "highOn", 1 },
    { "highPass", 40 }, { "lowPass", 16000 }, { "lowFreq", 120 }, { "lowGain", 4 }, { "lowMidFreq", 400 },
    { "lowMidGain", -3 }, { "mid1Freq", 1000 }, { "mid1Gain", 2 }, { "mid2Freq", 2500 }, { "mid2Gain", -4 },
    { "highMidFreq", 6000 }, { "highMidGain", 3 }, { "highFreq", 10000 }, { "highGain", -2 }
};

// Boosts whose glides park a few 1e-5 short of their targets, as real sessions often have.
const Settings boosted {
    { "lowGain", 12 }, { "mid1Gain", 15 }, { "highGain", 10 }, { "inputGain", 9 }, { "outputGain", 8 }
};

const Settings otherSettings {
    { "highPass", 90 }, { "lowPass", 9000 }, { "lowFreq", 250 }, { "lowGain", -5 }, { "lowMidFreq", 700 },
    { "lowMidGain", 4 }, { "mid1Freq", 1800 }, { "mid1Gain", -3 }, { "mid2Freq", 4000 }, { "mid2Gain", 5 },
    { "highMidFreq", 8000 }, { "highMidGain", -4 }, { "highFreq", 14000 }, { "highGain", 3 }
};

void apply (QirelEQAudioProcessor& p, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        if (auto* parameter = p.parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Settings turned into parameters and normalised values once, so a block's change costs what a
    host's automation costs and no lookups by ID. */
struct ResolvedSettings
{
    ResolvedSettings (QirelEQAudioProcessor& p, const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            if (auto* parameter = p.parameters.getParameter (id))
                changes.emplace_back (parameter, parameter->convertTo0to1 (value));
    }

    void apply() const
    {
        for (const auto& [parameter, value] : changes)
            parameter->setValueNotifyingHost (value);
    }

    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
};

juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < blockSize; ++n)
            buffer.setSample (c, n, sample (random));
    return buffer;
}

void reportRealTime (benchmark::State& state)
{
    state.counters["xRealTime"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                      benchmark::Counter::kIsRate);
}

/** A prepared processor with the given settings, run until its glides and fades are done. */
struct Engine
{
    explicit Engine (const std::vector<Settings>& settings)
    {
        processor.prepareToPlay (sampleRate, 1024);
        for (const auto& s : settings)
            apply (processor, s);
        for (int i = 0; i < 100; ++i)
            processOnce();
    }

    void processOnce()
    {
        work.makeCopyOf (input, true);
        processor.processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    QirelEQAudioProcessor processor;
    juce::AudioBuffer<float> input = makeInput(), work { numChannels, blockSize };
    juce::MidiBuffer midi;
};

double peerSecondsPerBlock();

void reportAgainstPeer (benchmark::State& state)
{
    reportRealTime (state);
    state.counters["xPeer"] = benchmark::Counter (static_cast<double> (state.iterations()) * peerSecondsPerBlock(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineBench (benchmark::State& state, const std::vector<Settings>& settings,
                  const std::vector<Settings>& alternate = {})
{
    Engine engine (settings);
    std::vector<ResolvedSettings> changes;
    for (const auto& s : alternate)
        changes.emplace_back (engine.processor, s);
    std::size_t next = 0;

    for (auto _ : state)
    {
        if (! changes.empty())
            changes[next++ % changes.size()].apply();
        engine.processOnce();
    }
    reportAgainstPeer (state);
}

void BM_Engine_SteadyAllEightIn (benchmark::State& state)  { engineBench (state, { everySectionIn }); }
void BM_Engine_SteadyBoosted (benchmark::State& state)     { engineBench (state, { everySectionIn, boosted }); }
void BM_Engine_NothingIn (benchmark::State& state)         { engineBench (state, { { { "inputGain", 3 } } }); }
void BM_Engine_Bypass (benchmark::State& state)            { engineBench (state, { everySectionIn, { { "bypass", 1 } } }); }

// Two parameter sets in turn, one per block: every coefficient of all eight sections keeps gliding,
// and each block pays for one refill.
void BM_Engine_Gliding (benchmark::State& state)
{
    engineBench (state, { everySectionIn }, { otherSettings, everySectionIn });
}

// Every section switched in and out in turn, one per block: each block starts with a full fade.
void BM_Engine_Fading (benchmark::State& state)
{
    engineBench (state, { everySectionIn }, { { { "filtersOn", 0 }, { "eqOn", 0 } }, { { "filtersOn", 1 }, { "eqOn", 1 } } });
}

// The refill of one block: the fill with its checksum (the engine skips a second checksum).
void BM_Engine_Refill (benchmark::State& state)
{
    QirelEQAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 1024);
    apply (processor, everySectionIn);
    CoefficientPacket packet;

    for (auto _ : state)
    {
        processor.fillAaxDspCoefficientPacket (packet);
        benchmark::DoNotOptimize (packet);
    }
}

/** The peer: eight framework biquads per channel, the engine's steady coefficients. */
struct Peer
{
    Peer()
    {
        Engine engine ({ everySectionIn });
        CoefficientPacket packet;
        engine.processor.fillAaxDspCoefficientPacket (packet);

        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        for (auto& channel : filters)
        {
            for (const auto& s : packet.sections)
            {
                channel.emplace_back (new Coefficients (s[0], s[1], s[2], 1.0f, s[3], s[4]));
                channel.back().reset();
            }
        }
    }

    void processOnce()
    {
        work.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (work);
        for (int c = 0; c < numChannels; ++c)
        {
            auto channelBlock = block.getSingleChannelBlock (static_cast<size_t> (c));
            for (auto& filter : filters[(size_t) c])
                filter.process (juce::dsp::ProcessContextReplacing<float> (channelBlock));
        }
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    std::vector<std::vector<juce::dsp::IIR::Filter<float>>> filters = std::vector<std::vector<juce::dsp::IIR::Filter<float>>> (numChannels);
    juce::AudioBuffer<float> input = makeInput(), work { numChannels, blockSize };
};

/** The peer's processor time per block (as the benchmarks' own times), the fastest of several
    timed runs, measured once. */
double peerSecondsPerBlock()
{
    static const double seconds = []
    {
        Peer peer;
        double best = 1.0;
        for (int run = 0; run < 7; ++run)
        {
            constexpr int blocks = 2000;
            const auto start = std::clock();
            for (int i = 0; i < blocks; ++i)
                peer.processOnce();
            const auto elapsed = static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC;
            best = std::min (best, elapsed / blocks);
        }
        return best;
    }();
    return seconds;
}

void BM_Peer_EightBiquadsPerChannel (benchmark::State& state)
{
    Peer peer;
    for (auto _ : state)
        peer.processOnce();
    reportAgainstPeer (state);
}

} // namespace

BENCHMARK (BM_Peer_EightBiquadsPerChannel);
BENCHMARK (BM_Engine_SteadyAllEightIn);
BENCHMARK (BM_Engine_SteadyBoosted);
BENCHMARK (BM_Engine_Gliding);
BENCHMARK (BM_Engine_Fading);
BENCHMARK (BM_Engine_NothingIn);
BENCHMARK (BM_Engine_Bypass);
BENCHMARK (BM_Engine_Refill);
