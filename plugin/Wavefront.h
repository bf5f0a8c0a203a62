#pragma once

#include "plugin/EngineVector.h"

#include <cmath>

// The lane loops have compile-time bounds; fully unrolled, their registers stay out of memory.
#if defined (__GNUC__)
 #define QIREL_UNROLL _Pragma ("GCC unroll 16")
#else
 #define QIREL_UNROLL
#endif

namespace quorvane::engine
{

using vector::F4;

/** How a run glides the coefficients: not at all (every lane settled or parked), step by step with
    the snap to the target, or straight without the snap, for a stretch in which no lane comes
    within the snap distance (the distance to the target never grows, so the end of the stretch
    tells). */
enum class Glide { none, snapping, straight, straightEverywhere };

/** The engine's active sections as vector lanes, one lane per section (in section order) and one
    set of registers per channel. At step t, lane j works on sample t - 2j: its input is the output
    lane j - 1 produced two steps earlier, so no lane waits for its neighbour within a step and the
    sections' feedback loops run side by side. Each lane does exactly the scalar engine's arithmetic
    for its section and its sample, in the same order, so the results are the same bits.

    Registers is 1 for up to four lanes, else 2. Lanes past the last active one carry zeros and are
    never read back. */
template <int NumChannels, int Registers>
struct Wavefront
{
    static constexpr int numLanes = 4 * Registers;
    static constexpr int spacing = 1;   // steps between neighbouring lanes' samples

    F4 coefficient[5][Registers];
    F4 glideTarget[5][Registers];   // the packet's value for a gliding lane, the lane's own value otherwise
    F4 moving[5][Registers];        // lanes a straight glide moves: not yet on their targets
    F4 mix[Registers], mixTarget[Registers], on[Registers];
    F4 s1[NumChannels][Registers], s2[NumChannels][Registers];
    F4 older[NumChannels][Registers], newer[NumChannels][Registers]; // lane outputs two steps and one step ago
    F4 real[Registers];             // set for the lanes that carry a section
    F4 laneStart[Registers];        // 2j: the first step at which lane j has a sample
    int lastLane = 0;
    float numSamples = 0.0f;

    /** Runs steps [from, to). in[c][t & mask] holds the working input of sample t; the register
        holding the last lane, whose output is sample d = t - spacing * lastLane, goes to
        out[c][4 * (d & mask)] onwards. */
    template <Glide glide, bool Fade, bool Masked>
    void run (int from, int to, float* const* in, float* const* out, int mask) noexcept
    {
        const auto glideFactor = vector::broadcast (0.01f);
        const auto snapDistance = vector::broadcast (1.0e-5f);
        const auto rampStep = vector::broadcast (1.0f / 256.0f);
        const auto zero = vector::broadcast (0.0f);
        const auto one = vector::broadcast (1.0f);
        const auto delay = spacing * lastLane;
        const auto lastRegister = lastLane / 4;

        // Worked on as locals: the output stores could alias the members and force every value
        // back through memory at each step.
        auto lanes = *this;
        auto& coefficient = lanes.coefficient;
        const auto& glideTarget = lanes.glideTarget;
        const auto& moving = lanes.moving;
        auto& mix = lanes.mix;
        const auto& mixTarget = lanes.mixTarget;
        auto& on = lanes.on;
        auto& s1 = lanes.s1;
        auto& s2 = lanes.s2;
        auto& older = lanes.older;
        auto& newer = lanes.newer;
        const auto& laneStart = lanes.laneStart;

        for (int t = from; t < to; ++t)
        {
            F4 live[Registers];

            if constexpr (Masked)
            {
                const auto now = vector::broadcast (static_cast<float> (t));
                QIREL_UNROLL
                for (int r = 0; r < Registers; ++r)
                    live[r] = vector::bitAnd (vector::greaterOrEqual (now, laneStart[r]),
                                              vector::lessThan (now, laneStart[r] + vector::broadcast (numSamples)));
            }

            F4 mixNow[Registers], onNow[Registers];

            if constexpr (Fade)
            {
                QIREL_UNROLL
                for (int r = 0; r < Registers; ++r)
                {
                    const auto up = vector::greaterThan (mixTarget[r], mix[r]);
                    auto next = vector::select (up, vector::minOf (mix[r] + rampStep, mixTarget[r]),
                                                    vector::maxOf (mix[r] - rampStep, mixTarget[r]));
                    // A lane is switched off when its fade-out reaches 0 (a lane yet to fade in may sit at 0).
                    auto stillOn = vector::bitAnd (on[r], vector::notEqual (next, zero));
                    if constexpr (Masked)
                    {
                        next = vector::select (live[r], next, mix[r]);
                        stillOn = vector::select (live[r], stillOn, on[r]);
                    }
                    mix[r] = mixNow[r] = next;
                    on[r] = onNow[r] = stillOn;
                }
            }

            if constexpr (glide != Glide::none)
            {
                QIREL_UNROLL
                for (int k = 0; k < 5; ++k)
                {
                    QIREL_UNROLL
                    for (int r = 0; r < Registers; ++r)
                    {
                        const auto v = coefficient[k][r];
                        const auto w = glideTarget[k][r];
                        auto next = v + (w - v) * glideFactor;
                        // With straightEverywhere a lane on its target stays there: v + 0 = v for every
                        // finite v but -0, which prepareStraightGlide rules out.
                        if constexpr (glide == Glide::straight)
                            next = vector::select (moving[k][r], next, v);
                        else if constexpr (glide == Glide::snapping)
                            next = vector::select (vector::lessThan (vector::abs (w - next), snapDistance), w, next);
                        if constexpr (Masked)
                            next = vector::select (live[r], next, v);
                        // A lane switched off keeps gliding unseen; its coefficients are replaced when written back.
                        coefficient[k][r] = next;
                    }
                }
            }

            QIREL_UNROLL
            for (int c = 0; c < NumChannels; ++c)
            {
                F4 outputs[Registers];

                QIREL_UNROLL
                for (int r = 0; r < Registers; ++r)
                {
                    auto& source = spacing == 1 ? newer : older;
                    const auto previous = r == 0 ? vector::broadcast (in[c][t & mask]) : source[c][r - 1];
                    const auto x = vector::shiftUp (previous, source[c][r]);
                    const auto y = coefficient[0][r] * x + s1[c][r];
                    auto next1 = (coefficient[1][r] * x - coefficient[3][r] * y) + s2[c][r];
                    auto next2 = coefficient[2][r] * x - coefficient[4][r] * y;
                    auto output = y;

                    if constexpr (Fade)
                    {
                        output = vector::select (vector::greaterOrEqual (mixNow[r], one), y, x + (y - x) * mixNow[r]);
                        output = vector::select (onNow[r], output, x);
                        next1 = vector::select (onNow[r], next1, zero);
                        next2 = vector::select (onNow[r], next2, zero);
                    }

                    if constexpr (Masked)
                    {
                        next1 = vector::select (live[r], next1, s1[c][r]);
                        next2 = vector::select (live[r], next2, s2[c][r]);
                    }

                    s1[c][r] = next1;
                    s2[c][r] = next2;
                    outputs[r] = output;
                }

                QIREL_UNROLL
                for (int r = 0; r < Registers; ++r)
                {
                    older[c][r] = newer[c][r];
                    newer[c][r] = outputs[r];
                }

                // The whole register goes out; picking the lane later keeps a store-to-load wait
                // out of the step.
                if (! Masked || t >= delay)
                    vector::store (out[c] + 4 * ((t - delay) & mask), outputs[lastRegister]);
            }
        }

        *this = lanes;
    }

    /** Whether one more glide step would leave every lane as it is (settled or parked for good). */
    bool glideIsFixed() const noexcept
    {
        const auto glideFactor = vector::broadcast (0.01f);
        const auto snapDistance = vector::broadcast (1.0e-5f);

        for (int k = 0; k < 5; ++k)
        {
            for (int r = 0; r < Registers; ++r)
            {
                const auto v = coefficient[k][r];
                const auto w = glideTarget[k][r];
                auto next = v + (w - v) * glideFactor;
                next = vector::select (vector::lessThan (vector::abs (w - next), snapDistance), w, next);
                if (! vector::sameBits (next, v))
                    return false;
            }
        }

        return true;
    }

    /** Returns whether the lanes on their targets can take the straight step too (no -0, no infinity). */
    bool prepareStraightGlide() noexcept
    {
        bool everywhere = true;

        for (int k = 0; k < 5; ++k)
        {
            for (int r = 0; r < Registers; ++r)
            {
                moving[k][r] = vector::notEqual (coefficient[k][r], glideTarget[k][r]);
                float values[4];
                vector::store (values, coefficient[k][r]);
                for (auto value : values)
                    everywhere = everywhere && std::isfinite (value) && ! (value == 0.0f && std::signbit (value));
            }
        }

        return everywhere;
    }

    /** After a straight glide: true when no moving lane came within the snap distance, so the
        snapping glide would have computed the same values. */
    bool straightGlideWasExact() const noexcept
    {
        const auto snapDistance = vector::broadcast (1.0e-5f);

        for (int k = 0; k < 5; ++k)
            for (int r = 0; r < Registers; ++r)
                if (vector::anyLane (vector::bitAnd (moving[k][r], vector::lessThan (vector::abs (glideTarget[k][r] - coefficient[k][r]), snapDistance))))
                    return false;

        return true;
    }

    /** Whether every section's fade-out has ended: from here on the lanes only pass their input on. */
    bool allLanesOff() const noexcept
    {
        for (int r = 0; r < Registers; ++r)
            if (vector::anyLane (vector::bitAnd (on[r], real[r])))
                return false;
        return true;
    }

    /** Whether every lane is on and at its mix target, so the fade arithmetic can be dropped. */
    bool fadesAreOver() const noexcept
    {
        for (int r = 0; r < Registers; ++r)
            if (vector::anyLane (vector::notEqual (mix[r], mixTarget[r])) || ! vector::allLanes (on[r]))
                return false;
        return true;
    }
};

} // namespace quorvane::engine
