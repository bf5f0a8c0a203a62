/*
 * Models the native engine one sample at a time, so tests can compare the processor against it.
 * processBlock feeds the analyser ring from the newest packet. It then applies that packet only if
 * the magic matches, the checksum differs from the last applied one, and the FNV-1a hash of the
 * first 368 bytes equals it. Each sample glides coefficients and gains, ramps section and bypass
 * mixes, runs eight cascaded biquads and crossfades with the dry input.
 */
#pragma once

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine_test
{

/** The native engine's arithmetic in its plainest form, written separately from the processor:
    one sample at a time, plain flags instead of bit masks, no fast paths. The processor must
    match it bit for bit on finite input. */
class ReferenceEngine
{
public:
    using Packet = quorvane::pellorydsp::CoefficientPacket;
    static constexpr int ringSize = 2048;

    // Starts with unity gains, no section active, and every section at b0 1 with the rest 0, which
    // passes a sample unchanged. With lastChecksum at 0, a packet whose checksum is 0 is not
    // applied until another packet has been.
    void reset()
    {
        std::memset (&active, 0, sizeof (active));
        active.magic = Packet::magicValue;
        active.inputGain = active.outputGain = 1.0f;
        for (auto& s : active.sections)
            s[0] = 1.0f;

        std::memset (state, 0, sizeof (state));
        inputPeak = outputPeak = 0.0f;
        lastChecksum = 0;
        for (int i = 0; i < 8; ++i)
        {
            mix[i] = mixTarget[i] = 0.0f;
            isActive[i] = isRamping[i] = isSmoothing[i] = false;
            for (int k = 0; k < 5; ++k)
                coefficients[i][k] = k == 0 ? 1.0f : 0.0f;
        }
        bypassMix = inputGain = outputGain = polarity = 1.0f;
    }

    /** Processes the first one or two of the given channels in place, with `pending` as the newest packet. */
    void processBlock (const std::vector<float*>& channels, int numSamples, const Packet& pending, bool analyserOn)
    {
        const juce::ScopedNoDenormals noDenormals; // the processor runs in the same mode
        const int nc = channels.size() >= 2 ? 2 : 1;

        // The analyser sees the pending packet's gain and phase even when that packet is then
        // rejected.
        if (analyserOn)
            feedAnalyser (channels, nc, numSamples, pending);

        if (pending.magic == Packet::magicValue && pending.checksum != lastChecksum && fnv1a (pending) == pending.checksum)
            apply (pending);

        // With zero samples the peaks keep the previous block's values, so the input levels repeat
        // them while both output levels fall to -100.
        if (numSamples > 0)
        {
            inputPeak = outputPeak = 0.0f;
            for (int n = 0; n < numSamples; ++n)
                processSample (channels, nc, n);
        }

        // Both input entries share one peak taken over all processed channels. Output levels are
        // measured per channel on the processed samples, and a mono block copies output 0 into
        // output 1.
        levels[0] = levels[1] = decibels (inputPeak);
        for (int c = 0; c < nc; ++c)
        {
            float peak = 0.0f;
            for (int n = 0; n < numSamples; ++n)
                peak = std::max (peak, std::abs (channels[(size_t) c][n]));
            levels[2 + (size_t) c] = decibels (peak);
        }
        if (nc == 1)
            levels[3] = levels[2];
    }

    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::array<float, 4> levels { -100.0f, -100.0f, -100.0f, -100.0f }; // input 0, input 1, output 0, output 1
    float mix[8] {}, mixTarget[8] {};
    float coefficients[8][5] {};
    float state[2][8][2] {};
    bool isActive[8] {}, isRamping[8] {}, isSmoothing[8] {};
    float bypassMix = 1.0f, inputGain = 1.0f, outputGain = 1.0f, polarity = 1.0f;
    Packet active {};
    std::uint32_t lastChecksum = 0;
    std::array<float, ringSize> ring {};
    std::uint64_t ringPosition = 0;

private:
    static std::uint32_t fnv1a (const Packet& packet)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&packet);
        std::uint32_t hash = 2166136261u;
        for (int i = 0; i < 368; ++i)
            hash = (hash ^ bytes[i]) * 16777619u;
        return hash;
    }

    static float decibels (float peak)
    {
        // Floored at -100 dB: a peak of 0.5 gives about -6.02, 1e-6 would give -120 and becomes
        // -100, and zero or negative gives -100.
        return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
    }

    static std::uint32_t asSwitch (std::uint32_t w) { return w != 0 ? 1 : 0; }

    static float glide (float v, float w)
    {
        // Moves 1% of the way per call, so 0 heading for 1 first becomes 0.01, and snaps exactly
        // onto the target once within 1e-5.
        v = v + (w - v) * 0.01f;
        return std::abs (w - v) < 1e-5f ? w : v;
    }

    static float ramp (float v, float target)
    {
        // Linear steps of 1/256 per sample, clamped at the target; 1/256 is exact in float, so
        // going from 0 to 1 takes exactly 256 samples.
        if (v < target) return std::min (target, v + 1.0f / 256.0f);
        if (v > target) return std::max (target, v - 1.0f / 256.0f);
        return v;
    }

    void feedAnalyser (const std::vector<float*>& channels, int nc, int numSamples, const Packet& p)
    {
        // Each sample stores the channel average of the input times the pending gain, negated when
        // phase is set; the ring wraps after 2048 samples.
        const float g = p.phase != 0 ? -p.inputGain : p.inputGain;
        for (int n = 0; n < numSamples; ++n)
        {
            float sum = 0.0f;
            for (int c = 0; c < nc; ++c)
                sum = c == 0 ? channels[0][n] * g : sum + channels[(size_t) c][n] * g;
            ring[(size_t) ringPosition] = sum / (float) nc;
            ringPosition = (ringPosition + 1) % ringSize;
        }
    }

    bool target (int i) const
    {
        // Section 0 follows highPassOn and section 1 follows lowPassOn, each gated by filtersOn;
        // sections 2 to 7 follow bandOn 0 to 5, gated by eqOn.
        if (i == 0) return active.filtersOn == 1 && active.highPassOn == 1;
        if (i == 1) return active.filtersOn == 1 && active.lowPassOn == 1;
        return active.eqOn == 1 && active.bandOn[i - 2] == 1;
    }

    void switchOff (int i)
    {
        isActive[i] = isRamping[i] = isSmoothing[i] = false;
        // Loading the packet's coefficients directly means a later switch-on starts from them
        // without a glide; both channels' memory for the section is cleared.
        for (int k = 0; k < 5; ++k)
            coefficients[i][k] = active.sections[i][k];
        for (auto& channel : state)
            channel[i][0] = channel[i][1] = 0.0f;
    }

    void apply (const Packet& p)
    {
        active = p;
        for (auto* w : { &active.bypass, &active.phase, &active.filtersOn, &active.highPassOn, &active.lowPassOn, &active.eqOn })
            *w = asSwitch (*w);
        for (auto& w : active.bandOn)
            w = asSwitch (w);
        // Gains are held within 0.01 to 16: 0 becomes 0.01 and 20 becomes 16.
        active.inputGain = active.inputGain < 0.01f ? 0.01f : std::min (active.inputGain, 16.0f);
        active.outputGain = active.outputGain < 0.01f ? 0.01f : std::min (active.outputGain, 16.0f);

        for (int i = 0; i < 8; ++i)
        {
            const float t = target (i) ? 1.0f : 0.0f;
            mixTarget[i] = t;
            isRamping[i] = t != mix[i];

            // A section stays active while switched on or still fading out. Smoothing is only set
            // here, so a section already smoothing keeps going.
            if (t > 0.0f || mix[i] > 0.0f)
            {
                isActive[i] = true;
                for (int k = 0; k < 5; ++k)
                    if (std::abs (coefficients[i][k] - active.sections[i][k]) >= 1e-12f)
                        isSmoothing[i] = true;
            }
            else
            {
                switchOff (i);
            }
        }

        lastChecksum = p.checksum;
    }

    void processSample (const std::vector<float*>& channels, int nc, int n)
    {
        // The settle test can only pass once glide has snapped each coefficient exactly onto its
        // target.
        for (int i = 0; i < 8; ++i)
        {
            if (! isSmoothing[i])
                continue;
            bool settled = true;
            for (int k = 0; k < 5; ++k)
            {
                coefficients[i][k] = glide (coefficients[i][k], active.sections[i][k]);
                settled = settled && std::abs (active.sections[i][k] - coefficients[i][k]) < 1e-12f;
            }
            if (settled)
                isSmoothing[i] = false;
        }

        const auto glideGain = [] (float& v, float w) { if (v != w) v = glide (v, w); };
        glideGain (inputGain, active.inputGain);
        glideGain (outputGain, active.outputGain);
        // Polarity glides between 1 and -1 rather than flipping, so the first step after a phase
        // switch gives 0.98.
        glideGain (polarity, active.phase == 1 ? -1.0f : 1.0f);
        bypassMix = ramp (bypassMix, active.bypass == 1 ? 0.0f : 1.0f);

        const float k = inputGain * polarity;
        float working[2] {};
        for (int c = 0; c < nc; ++c)
        {
            inputPeak = std::max (inputPeak, std::abs (channels[(size_t) c][n]));
            working[c] = channels[(size_t) c][n] * k;
        }

        bool anyActiveOrRamping = false, anyRamping = false;
        for (int i = 0; i < 8; ++i)
        {
            anyActiveOrRamping = anyActiveOrRamping || isActive[i] || isRamping[i];
            anyRamping = anyRamping || isRamping[i];
        }

        if (anyActiveOrRamping)
        {
            if (anyRamping)
            {
                for (int i = 0; i < 8; ++i)
                {
                    if (! isRamping[i])
                        continue;
                    // Mixes ramp once per sample and are shared by both channels; a section that
                    // finishes ramping down to 0 is switched off.
                    mix[i] = ramp (mix[i], mixTarget[i]);
                    if (mix[i] == mixTarget[i])
                    {
                        isRamping[i] = false;
                        if (mixTarget[i] == 0.0f)
                            switchOff (i);
                    }
                }
            }

            for (int c = 0; c < nc; ++c)
            {
                float x = working[c];
                for (int i = 0; i < 8; ++i)
                {
                    if (! isActive[i])
                        continue;
                    const float* b = coefficients[i];
                    float* s = state[c][i];
                    // Transposed direct form II biquad: b[0..2] feed forward, b[3] and b[4] are
                    // subtracted as feedback, and s holds the two delayed terms.
                    const float y = b[0] * x + s[0];
                    s[0] = (b[1] * x - b[3] * y) + s[1];
                    s[1] = b[2] * x - b[4] * y;
                    // At full mix the filtered sample is taken unchanged. A partial mix blends
                    // toward it, and the state advances either way.
                    x = mix[i] >= 1.0f ? y : x + (y - x) * mix[i];
                }
                working[c] = x;
            }
        }

        for (int c = 0; c < nc; ++c)
        {
            const float wet = working[c] * outputGain;
            const float dry = channels[(size_t) c][n];
            // Dry is the untouched input, before input gain and polarity. bypassMix 1 is fully wet
            // and 0 fully dry, so the bypass switch ramps toward 0.
            const float out = bypassMix >= 1.0f ? wet : bypassMix <= 0.0f ? dry : dry + (wet - dry) * bypassMix;
            channels[(size_t) c][n] = out;
            outputPeak = std::max (outputPeak, std::abs (out));
        }
    }
};

} // namespace engine_test
