#pragma once

#include "plugin/PluginProcessor.h"

/** Read access to the native engine's private state, for tests and benchmarks. */
struct QirelEQEngineProbe
{
    const QirelEQAudioProcessor& p;

    float sectionMix (int i) const                 { return p.sectionMix[i]; }
    float sectionMixTarget (int i) const           { return p.sectionMixTarget[i]; }
    std::uint32_t activeSections() const           { return p.activeSections; }
    std::uint32_t rampingSections() const          { return p.rampingSections; }
    std::uint32_t smoothingSections() const        { return p.smoothingSections; }
    float bypassMix() const                        { return p.bypassMix; }
    float currentInputGain() const                 { return p.currentInputGain; }
    float currentOutputGain() const                { return p.currentOutputGain; }
    float currentPolarity() const                  { return p.currentPolarity; }
    const float* currentCoefficients (int i) const { return p.currentCoefficients[i]; }
    float filterState (int channel, int section, int k) const { return p.filterState[channel][section][k]; }
    std::uint32_t lastAppliedChecksum() const      { return p.lastAppliedChecksum; }
    float blockInputPeak() const                   { return p.blockInputPeak; }
    float blockOutputPeak() const                  { return p.blockOutputPeak; }
    const quorvane::pellorydsp::CoefficientPacket& activePacket() const { return p.activePacket; }

    /** The packet the next block runs on; tests corrupt it to check acceptance. */
    static quorvane::pellorydsp::CoefficientPacket& pendingPacket (QirelEQAudioProcessor& processor) { return processor.pendingPacket; }

    /** The packet the engine runs on; tests mark it to see whether a later packet replaces it. */
    static quorvane::pellorydsp::CoefficientPacket& mutableActivePacket (QirelEQAudioProcessor& processor) { return processor.activePacket; }
};
