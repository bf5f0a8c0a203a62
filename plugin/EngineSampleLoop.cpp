/*
 * Runs the equaliser's per-sample work on one block. processSamples wraps the block's one or two
 * channels in a SampleLoop, run picks a path, and the loop's running peaks become the block and
 * per-channel meters. With no section active, an input pass and an output pass run back to back,
 * or a single fused pass runs when no gain, polarity or bypass is moving. Otherwise gather loads
 * each active section into a lane of a Wavefront, 256-sample passes go through prepareInput,
 * runSections and finishOutput, and scatter writes the lanes back. Output lags input by the lanes'
 * delay, so working and wet are rings indexed by sample & ringMask.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/EngineArithmetic.h"
#include "plugin/Wavefront.h"

using quorvane::pellorydsp::CoefficientPacket;
using namespace quorvane::engine;

/** The per-sample work of the engine, laid out for the machine: the input gain and polarity in one
    pass, the active sections as a vector wavefront (plugin/Wavefront.h), the output gain, bypass
    crossfade and peaks in a second pass. Every value is computed with the scalar engine's
    arithmetic in the scalar engine's order, so the results are the same bits. */
struct QirelEQAudioProcessor::SampleLoop
{
    // A power of two, so sample & ringMask is the ring slot; for example, sample 600 lands in slot
    // 88.
    static constexpr int ringSize = 512;
    static constexpr int ringMask = ringSize - 1;
    // Passes start at multiples of 256, so each pass fills one half of the ring. The finishing
    // step lags by the lanes' delay and still reads the previous pass's last samples from the
    // other half.
    static constexpr int passLength = 256;   // samples per input pass; the ring holds two
    // Between checks the gliding and fading flags keep their values, so a glide or fade variant
    // can go on running for up to this many steps after it is no longer needed.
    static constexpr int checkEvery = 64;    // steps between checks whether glides and fades are over

    // second may be null when channelCount is 1; every loop runs c below numChannels, so it is
    // never read then.
    SampleLoop (QirelEQAudioProcessor& processor, float* first, float* second, int channelCount) noexcept
        : p (processor), channels { first, second }, numChannels (channelCount) {}

    QirelEQAudioProcessor& p;
    float* channels[2];
    int numChannels;
    // Running maxima of |sample| over the block; outputPeak[1] stays 0 for a mono block.
    float inputPeak = 0.0f;
    float outputPeak[2] {};

    // Every slot is written before it is read; left uninitialised so a block does not clear 8 KB.
    alignas (16) float working[2][ringSize];  // input after gain and polarity, by sample & ringMask
    alignas (16) float wet[2][ringSize];      // output of the sections, by sample & ringMask
    // Four floats per sample: the whole register the wavefront writes at each step; collectWet
    // keeps only lane lastLane % 4 of it.
    alignas (16) float wetRegisters[2][4 * ringSize]; // the register holding the last section's lane, by sample & ringMask

    // Phase 1 inverts; currentPolarity glides between +1 and -1 like a gain.
    float polarityTarget() const noexcept { return p.activePacket.phase == 1 ? -1.0f : 1.0f; }
    // A bypassMix of 1 is all wet and 0 is all dry, so bypass ramps it to 0.
    float bypassTarget() const noexcept   { return p.activePacket.bypass == 1 ? 0.0f : 1.0f; }

    /** A glide that would change nothing is a fixed point: settled, or parked below half an ulp. */
    static bool glideMoves (float value, float target) noexcept
    {
        // Example of a parked glide: value 1000 and target the next float above it, about 6.1e-5
        // away. A step of 1% of that is below half an ulp and rounds back to 1000, and the gap
        // stays above the snap distance, so the glide never arrives.
        return value != target && ! sameBits (glideTowards (value, target), value);
    }

    static void glideIfNeeded (float& value, float target) noexcept
    {
        // Leaves a value equal to its target untouched, so a -0 is not turned into +0 by the
        // step's addition.
        if (value != target)
            value = glideTowards (value, target);
    }

    static float largestLane (quorvane::vector::F4 peaks, float peak) noexcept
    {
        // A NaN lane leaves peak as it was, because std::max returns its first argument when the
        // comparison is false.
        float lanes[4];
        quorvane::vector::store (lanes, peaks);
        for (auto lane : lanes)
            peak = std::max (peak, lane);
        return peak;
    }

    /** working = input × gain × polarity for samples [from, to), which lie in one half of the ring. */
    void prepareInput (int from, int to) noexcept
    {
        namespace v = quorvane::vector;

        // A moving gain or polarity needs a fresh factor at every sample. This path therefore runs
        // scalar, stepping both glides once per sample before any channel uses the factor.
        if (glideMoves (p.currentInputGain, p.activePacket.inputGain) || glideMoves (p.currentPolarity, polarityTarget()))
        {
            for (int n = from; n < to; ++n)
            {
                glideIfNeeded (p.currentInputGain, p.activePacket.inputGain);
                glideIfNeeded (p.currentPolarity, polarityTarget());
                const auto k = p.currentInputGain * p.currentPolarity;

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto dry = channels[c][n];
                    inputPeak = std::max (inputPeak, std::abs (dry));
                    working[c][n & ringMask] = dry * k;
                }
            }
            return;
        }

        // The factor is fixed for the whole range, so four samples go through each vector
        // operation. from is a multiple of passLength, so a four-sample store at n & ringMask
        // never crosses the ring's end.
        const auto k = p.currentInputGain * p.currentPolarity;
        const auto k4 = v::broadcast (k);
        auto peaks = v::broadcast (0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* dry = channels[c];
            auto* out = working[c];
            int n = from;

            for (; n + 4 <= to; n += 4)
            {
                const auto x = v::load (dry + n);
                // maxOf keeps the running peak where |x| is NaN, matching the scalar std::max in
                // the tail loop.
                peaks = v::maxOf (v::abs (x), peaks);
                v::store (out + (n & ringMask), x * k4);
            }

            for (; n < to; ++n)
            {
                inputPeak = std::max (inputPeak, std::abs (dry[n]));
                out[n & ringMask] = dry[n] * k;
            }
        }

        // Folds the four vector lanes into the scalar peak, which already holds the tail samples
        // of every channel.
        inputPeak = largestLane (peaks, inputPeak);
    }

    /** Output gain, bypass crossfade and peaks for samples [from, to), from `source` by sample & ringMask. */
    void finishOutput (int from, int to, float (&source)[2][ringSize]) noexcept
    {
        // A moving output gain or bypass ramp needs per-sample values. The ramp moves 1/256 per
        // sample, so a full switch takes 256 samples.
        if (glideMoves (p.currentOutputGain, p.activePacket.outputGain) || p.bypassMix != bypassTarget())
        {
            for (int n = from; n < to; ++n)
            {
                glideIfNeeded (p.currentOutputGain, p.activePacket.outputGain);
                p.bypassMix = rampTowards (p.bypassMix, bypassTarget());

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto output = crossfade (channels[c][n], source[c][n & ringMask] * p.currentOutputGain, p.bypassMix);
                    channels[c][n] = output;
                    outputPeak[c] = std::max (outputPeak[c], std::abs (output));
                }
            }
            return;
        }

        // The ring wraps at most once within a pass.
        const auto wrap = std::min (to, std::max (from, (from | ringMask) + 1));
        finishSteadyOutput (from, wrap, source);
        finishSteadyOutput (wrap, to, source);
    }

    void finishSteadyOutput (int from, int to, float (&source)[2][ringSize]) noexcept
    {
        namespace v = quorvane::vector;
        const auto gain = p.currentOutputGain;
        const auto mix = p.bypassMix;
        const auto gain4 = v::broadcast (gain);
        const auto mix4 = v::broadcast (mix);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* buffer = channels[c];
            const auto* in = source[c];
            auto peaks = v::broadcast (0.0f);
            int n = from;

            for (; n + 4 <= to; n += 4)
            {
                const auto dry = v::load (buffer + n);
                const auto wetValue = v::load (in + (n & ringMask)) * gain4;
                // The same three cases as crossfade, chosen once per vector because mix is fixed;
                // with mix 1 the wet value is stored unchanged.
                const auto output = mix >= 1.0f ? wetValue : mix <= 0.0f ? dry : dry + (wetValue - dry) * mix4;
                v::store (buffer + n, output);
                peaks = v::maxOf (v::abs (output), peaks);
            }

            for (; n < to; ++n)
            {
                const auto output = crossfade (buffer[n], in[n & ringMask] * gain, mix);
                buffer[n] = output;
                outputPeak[c] = std::max (outputPeak[c], std::abs (output));
            }

            // The vector lanes are merged after the scalar tail has already raised outputPeak[c]
            // directly.
            outputPeak[c] = largestLane (peaks, outputPeak[c]);
        }
    }

    //==========================================================================
    template <int NumChannels, int Registers>
    void gather (quorvane::engine::Wavefront<NumChannels, Registers>& w, int (&sectionOfLane)[8]) const noexcept
    {
        namespace v = quorvane::vector;
        // Lanes are filled in ascending section order. Lanes past the last section keep zero
        // coefficients, zero state, mix 1 and real 0, which marks them as empty.
        constexpr int lanes = 4 * Registers;
        alignas (16) float coefficient[5][lanes] {}, glideTarget[5][lanes] {};
        alignas (16) float mix[lanes], mixTarget[lanes], start[lanes], real[lanes] {}, s1[2][lanes] {}, s2[2][lanes] {};
        std::fill (std::begin (mix), std::end (mix), 1.0f);
        std::fill (std::begin (mixTarget), std::end (mixTarget), 1.0f);

        int lane = 0;
        // bits &= bits - 1 clears the lowest set bit; for example, activeSections 0b10110 puts
        // sections 1, 2 and 4 into lanes 0, 1 and 2.
        for (auto bits = p.activeSections; bits != 0; bits &= bits - 1, ++lane)
        {
            const auto i = std::countr_zero (bits);
            const auto smoothing = (p.smoothingSections & (1u << i)) != 0;
            sectionOfLane[lane] = i;

            for (int k = 0; k < coefficientCount; ++k)
            {
                coefficient[k][lane] = p.currentCoefficients[i][k];
                // A section that is not smoothing gets its own coefficients as its target, so any
                // glide leaves it where it is.
                glideTarget[k][lane] = smoothing ? p.activePacket.sections[i][k] : coefficient[k][lane];
            }

            mix[lane] = p.sectionMix[i];
            real[lane] = v::maskValueOn();
            mixTarget[lane] = p.sectionMixTarget[i];

            for (int c = 0; c < NumChannels; ++c)
            {
                s1[c][lane] = p.filterState[c][i][0];
                s2[c][lane] = p.filterState[c][i][1];
            }
        }

        for (int j = 0; j < lanes; ++j)
            start[j] = static_cast<float> (quorvane::engine::Wavefront<NumChannels, Registers>::spacing * j);

        // lastLane is the index of the last filled lane, so with three active sections it is 2.
        w.lastLane = lane - 1;

        for (int r = 0; r < Registers; ++r)
        {
            for (int k = 0; k < coefficientCount; ++k)
            {
                w.coefficient[k][r] = v::load (coefficient[k] + 4 * r);
                w.glideTarget[k][r] = v::load (glideTarget[k] + 4 * r);
            }

            w.mix[r] = v::load (mix + 4 * r);
            w.mixTarget[r] = v::load (mixTarget + 4 * r);
            w.on[r] = v::allOnes();
            w.laneStart[r] = v::load (start + 4 * r);
            w.real[r] = v::load (real + 4 * r);

            for (int c = 0; c < NumChannels; ++c)
            {
                w.s1[c][r] = v::load (s1[c] + 4 * r);
                w.s2[c][r] = v::load (s2[c] + 4 * r);
                // older and newer start at zero in every block, while s1 and s2 carry each
                // section's filter state over from the previous block.
                w.older[c][r] = w.newer[c][r] = v::broadcast (0.0f);
            }
        }
    }

    template <int NumChannels, int Registers>
    void scatter (const quorvane::engine::Wavefront<NumChannels, Registers>& w, const int (&sectionOfLane)[8]) noexcept
    {
        namespace v = quorvane::vector;
        constexpr int lanes = 4 * Registers;
        alignas (16) float coefficient[5][lanes], mix[lanes], on[lanes], s1[2][lanes], s2[2][lanes];

        for (int r = 0; r < Registers; ++r)
        {
            for (int k = 0; k < coefficientCount; ++k)
                v::store (coefficient[k] + 4 * r, w.coefficient[k][r]);
            v::store (mix + 4 * r, w.mix[r]);
            v::store (on + 4 * r, w.on[r]);
            for (int c = 0; c < NumChannels; ++c)
            {
                v::store (s1[c] + 4 * r, w.s1[c][r]);
                v::store (s2[c] + 4 * r, w.s2[c][r]);
            }
        }

        // Only lanes up to lastLane hold sections; the empty lanes after them are dropped.
        for (int lane = 0; lane <= w.lastLane; ++lane)
        {
            const auto i = sectionOfLane[lane];
            const auto bit = 1u << i;

            for (int c = 0; c < NumChannels; ++c)
            {
                p.filterState[c][i][0] = s1[c][lane];
                p.filterState[c][i][1] = s2[c][lane];
            }

            for (int k = 0; k < coefficientCount; ++k)
                p.currentCoefficients[i][k] = coefficient[k][lane];

            p.sectionMix[i] = mix[lane];

            // The on mask is an all-ones bit pattern, which as a float is a NaN, so it is compared
            // by bits rather than with ==. A lane whose mask changed is switched off, and its ramp
            // and smoothing bits are not examined.
            if (! sameBits (on[lane], quorvane::vector::maskValueOn()))
            {
                p.switchSectionOff (i);
                continue;
            }

            // The ramp bit clears only once the mix equals its target exactly.
            if (p.sectionMix[i] == p.sectionMixTarget[i])
                p.rampingSections &= ~bit;

            // After a glide step every value is either on its target or at least the snap distance away.
            bool settled = true;
            for (int k = 0; k < coefficientCount; ++k)
                settled = settled && std::abs (p.activePacket.sections[i][k] - p.currentCoefficients[i][k]) < coefficientSettleTolerance;

            if (settled)
                p.smoothingSections &= ~bit;
        }
    }

    template <quorvane::engine::Glide glide, bool Masked, int NumChannels, int Registers>
    void runSteps (quorvane::engine::Wavefront<NumChannels, Registers>& w, int from, int to, bool fading) noexcept
    {
        // The same ring buffers the passes use; passing ringMask lets the wavefront map sample
        // indices to slots in the same way.
        float* in[2] = { working[0], working[1] };
        float* out[2] = { wetRegisters[0], wetRegisters[1] };

        // Turns the runtime fade flag into a template argument, so a stretch with no fade runs
        // code that has no fade in it.
        if (fading)
            w.template run<glide, true, Masked> (from, to, in, out, ringMask);
        else
            w.template run<glide, false, Masked> (from, to, in, out, ringMask);
    }

    template <bool Masked, int NumChannels, int Registers>
    void runSteps (quorvane::engine::Wavefront<NumChannels, Registers>& w, int from, int to, bool gliding, bool fading) noexcept
    {
        using quorvane::engine::Glide;

        if (! gliding)
        {
            runSteps<Glide::none, Masked> (w, from, to, fading);
            return;
        }

        if constexpr (! Masked)
        {
            // Most stretches of a glide never come near the snap distance; the rare one that
            // does is run again from its start with the snap.
            const auto start = w;

            // The copy taken above lets the stretch be rerun from the same lane state.
            // prepareStraightGlide's result only chooses which straight variant runs.
            if (w.prepareStraightGlide())
                runSteps<Glide::straightEverywhere, false> (w, from, to, fading);
            else
                runSteps<Glide::straight, false> (w, from, to, fading);

            if (w.straightGlideWasExact())
                return;

            // Restoring the copy discards everything the straight run changed, so the snapping run
            // starts from the same lanes and step.
            w = start;
        }

        // Masked stretches, at the start and end of a block, always take the snapping glide when
        // gliding.
        runSteps<Glide::snapping, Masked> (w, from, to, fading);
    }

    template <int NumChannels, int Registers>
    /** Runs steps [from, to); returns the step at which it stopped early because every section's
        fade-out had ended, else `to`. */
    int runSections (quorvane::engine::Wavefront<NumChannels, Registers>& w, int from, int to, int numSamples,
                     bool& gliding, bool& fading) noexcept
    {
        const auto delay = w.spacing * w.lastLane;

        for (int t = from; t < to;)
        {
            // Lanes without a sample at their step (the first and last steps of a block) stay as they are.
            if (t < delay || t >= numSamples)
            {
                // Before delay, the masked run goes only up to delay, so the unmasked code starts
                // as soon as every lane has a sample. For example, with delay 8 and the range [0,
                // 256), steps [0, 8) run masked. Past numSamples, the rest of the range stays
                // masked.
                const auto end = t < delay ? std::min (to, delay) : to;
                runSteps<true> (w, t, end, gliding, fading);
                t = end;
                continue;
            }

            // While anything glides or fades, stretches end every 64 steps so the checks below can
            // switch to a cheaper variant. For example, t of 8 and to of 256 give an end of 72.
            const auto end = gliding || fading ? std::min ({ to, numSamples, t + checkEvery }) : std::min (to, numSamples);

            runSteps<false> (w, t, end, gliding, fading);
            t = end;
            // Once the glide is a fixed point, it stays off for the rest of the block.
            gliding = gliding && ! w.glideIsFixed();

            // An early stop needs every lane's fade to be over and input still left to process;
            // when t equals numSamples there is nothing to stop.
            if (fading && t < numSamples && w.allLanesOff())
                return t;

            fading = fading && ! w.fadesAreOver();
        }

        return to;
    }

    void collectWet (int from, int to, int lane) noexcept
    {
        // Copies one float per sample out of each four-float register; lanes of other sections are
        // not kept.
        for (int c = 0; c < numChannels; ++c)
            for (int n = from; n < to; ++n)
                wet[c][n & ringMask] = wetRegisters[c][4 * (n & ringMask) + lane];
    }

    template <int NumChannels, int Registers>
    void runWavefront (int numSamples) noexcept
    {
        quorvane::engine::Wavefront<NumChannels, Registers> w;
        int sectionOfLane[8] {};
        gather (w, sectionOfLane);
        w.numSamples = static_cast<float> (numSamples);

        const auto delay = w.spacing * w.lastLane;
        bool gliding = (p.smoothingSections & p.activeSections) != 0;
        bool fading = p.rampingSections != 0;
        int finished = 0;
        int lanesEnd = numSamples; // from this sample on, every section is off and the input passes

        for (int from = 0; from < numSamples; from += passLength)
        {
            const auto to = std::min (numSamples, from + passLength);
            prepareInput (from, to);

            if (lanesEnd == numSamples)
            {
                // The output lags by delay steps, so only samples before to - delay are complete
                // at the end of this pass.
                const auto stopped = runSections (w, from, to, numSamples, gliding, fading);

                if (stopped < to)
                {
                    // Let the samples still inside the lanes out, then pass the rest by.
                    lanesEnd = stopped;
                    w.numSamples = static_cast<float> (stopped);
                    // Runs delay more steps with numSamples set to stopped, so the masked tail
                    // carries the samples already in the lanes through to the last lane without
                    // taking new input.
                    runSections (w, stopped, stopped + delay, stopped, gliding, fading);
                    collectWet (finished, stopped, w.lastLane % 4);
                    finishOutput (finished, stopped, wet);
                    finished = stopped;
                }
                else
                {
                    // With 600 samples and a delay of 8, the passes finish [0, 248), [248, 504)
                    // and [504, 592), and the drain after the loop finishes [592, 600). max keeps
                    // the range empty when a short block ends before delay.
                    collectWet (finished, std::max (finished, to - delay), w.lastLane % 4);
                    finishOutput (finished, std::max (finished, to - delay), wet);
                    finished = std::max (finished, to - delay);
                }
            }

            if (lanesEnd < numSamples)
            {
                // The sections are off, so the output is the gained input itself, and finished
                // catches up to the end of the pass.
                finishOutput (finished, to, working);
                finished = to;
            }
        }

        if (lanesEnd == numSamples)
        {
            // Drains the delay steps past the end of the block so the last samples reach the last
            // lane.
            runSections (w, numSamples, numSamples + delay, numSamples, gliding, fading);
            collectWet (finished, numSamples, w.lastLane % 4);
            finishOutput (finished, numSamples, wet);
        }

        // Writes back lane state even after an early stop, so the sections switched off there are
        // handled by scatter.
        scatter (w, sectionOfLane);
    }

    /** Nothing switched in and nothing gliding: input and output in one pass. */
    bool passStraightThrough (int numSamples) noexcept
    {
        namespace v = quorvane::vector;

        // Any moving glide or ramp needs per-sample values, which the two-pass path handles.
        if (glideMoves (p.currentInputGain, p.activePacket.inputGain) || glideMoves (p.currentPolarity, polarityTarget())
            || glideMoves (p.currentOutputGain, p.activePacket.outputGain) || p.bypassMix != bypassTarget())
            return false;

        const auto k = p.currentInputGain * p.currentPolarity;
        const auto gain = p.currentOutputGain;
        const auto mix = p.bypassMix;
        const auto k4 = v::broadcast (k), gain4 = v::broadcast (gain), mix4 = v::broadcast (mix);
        auto inputPeaks = v::broadcast (0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* buffer = channels[c];
            auto outputPeaks = v::broadcast (0.0f);
            int n = 0;

            for (; n + 4 <= numSamples; n += 4)
            {
                const auto dry = v::load (buffer + n);
                inputPeaks = v::maxOf (v::abs (dry), inputPeaks);
                // (dry × k) × gain is computed in the same order as prepareInput followed by
                // finishOutput, so the result is bit-identical to the two-pass path.
                const auto wetValue = (dry * k4) * gain4;
                const auto output = mix >= 1.0f ? wetValue : mix <= 0.0f ? dry : dry + (wetValue - dry) * mix4;
                v::store (buffer + n, output);
                outputPeaks = v::maxOf (v::abs (output), outputPeaks);
            }

            for (; n < numSamples; ++n)
            {
                const auto dry = buffer[n];
                inputPeak = std::max (inputPeak, std::abs (dry));
                const auto output = crossfade (dry, (dry * k) * gain, mix);
                buffer[n] = output;
                outputPeak[c] = std::max (outputPeak[c], std::abs (output));
            }

            outputPeak[c] = largestLane (outputPeaks, outputPeak[c]);
        }

        inputPeak = largestLane (inputPeaks, inputPeak);
        return true;
    }

    void run (int numSamples) noexcept
    {
        if (p.activeSections == 0 && passStraightThrough (numSamples))
            return;

        // Reached only when something is moving; the input and output passes then run over the
        // working ring with no sections in between.
        if (p.activeSections == 0)
        {
            for (int from = 0; from < numSamples; from += passLength)
            {
                const auto to = std::min (numSamples, from + passLength);
                prepareInput (from, to);
                finishOutput (from, to, working);
            }
            return;
        }

        // More than four active sections need a second register of four lanes.
        const auto wide = std::popcount (p.activeSections) > 4;

        if (numChannels == 2)
            wide ? runWavefront<2, 2> (numSamples) : runWavefront<2, 1> (numSamples);
        else
            wide ? runWavefront<1, 2> (numSamples) : runWavefront<1, 1> (numSamples);
    }
};

void QirelEQAudioProcessor::processSamples (juce::AudioBuffer<float>& buffer, int numChannels, float (&channelOutputPeaks)[2])
{
    // Channel 1 is read only when numChannels is above 1.
    SampleLoop loop (*this, buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, numChannels);
    loop.run (buffer.getNumSamples());
    // Block peaks go through finitePeak, which holds an infinite peak at the largest float; the
    // per-channel peaks are passed on as measured.
    blockInputPeak = finitePeak (loop.inputPeak);
    blockOutputPeak = finitePeak (std::max (loop.outputPeak[0], loop.outputPeak[1]));
    channelOutputPeaks[0] = loop.outputPeak[0];
    channelOutputPeaks[1] = loop.outputPeak[1];
}
