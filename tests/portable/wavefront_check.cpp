// The vector wavefront against a plain scalar cascade, bit for bit, without JUCE: built for the
// host and, cross-compiled, run under qemu-user for arm64 (NEON). Exit code 0 means every case matched.
#include "plugin/Wavefront.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace
{
using quorvane::engine::Glide;
using quorvane::engine::Wavefront;
namespace v = quorvane::vector;

// Scalar model of one section: five coefficients gliding toward their targets, two state values
// per channel, a mix ramping toward mixTarget, and an on flag that turns off once the mix reaches
// zero.
struct Section { float c[5], target[5], s[2][2], mix, mixTarget; bool on; };

float glide (float value, float target)
{
    // Moves 1% of the way per call; once the step lands within 1e-5 of the target it snaps to it
    // exactly, so value 0 toward 1 gives 0.01.
    const auto next = value + (target - value) * 0.01f;
    return std::abs (target - next) < 1.0e-5f ? target : next;
}

float ramp (float value, float target)
{
    // Moves at most 1/256 per call without passing the target, so 0.5 toward 1 gives 0.50390625.
    return target > value ? std::min (target, value + 1.0f / 256.0f) : std::max (target, value - 1.0f / 256.0f);
}

/** One sample through the sections in order, as the scalar engine computes it. */
float scalarSample (Section* sections, int count, int channel, float x, bool firstChannel)
{
    // Coefficients and mix advance only on the first channel, so channel 1 uses the values channel
    // 0 just advanced to; the caller must pass channel 0 before channel 1 for each sample.
    for (int i = 0; i < count; ++i)
    {
        auto& s = sections[i];
        if (firstChannel)
        {
            s.mix = ramp (s.mix, s.mixTarget);
            // Once on is false it stays false, even if mix later moves away from zero.
            s.on = s.on && s.mix != 0.0f;
            for (int k = 0; k < 5; ++k)
                s.c[k] = glide (s.c[k], s.target[k]);
        }
        if (! s.on)
        {
            // An off section clears its state for this channel and passes x on unchanged.
            s.s[channel][0] = s.s[channel][1] = 0.0f;
            continue;
        }
        // Transposed direct form II biquad: c[0..2] feed the input forward and c[3..4] feed the
        // output back.
        const auto y = s.c[0] * x + s.s[channel][0];
        s.s[channel][0] = (s.c[1] * x - s.c[3] * y) + s.s[channel][1];
        s.s[channel][1] = s.c[2] * x - s.c[4] * y;
        // A full mix takes y itself rather than x + (y - x) * 1, whose rounding could differ from
        // y.
        x = s.mix >= 1.0f ? y : x + (y - x) * s.mix;
    }
    return x;
}

template <int Registers>
bool check (std::uint32_t seed, int count, int numSamples)
{
    // A fixed seed per case makes any mismatch reproducible from the printed seed.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-0.9f, 0.9f);
    Section sections[8] {};
    for (int i = 0; i < count; ++i)
    {
        auto& s = sections[i];
        for (int k = 0; k < 5; ++k) { s.c[k] = value (random) * 0.5f; s.target[k] = value (random) * 0.5f; }
        // Offsets c[0] and its target so each lies between 0.55 and 1.45.
        s.c[0] += 1.0f; s.target[0] += 1.0f;
        // Mix is a whole number of 1/256 steps from 0 to 1, so ramping lands exactly on 0 or 1.
        s.mix = (float) (random() % 257) / 256.0f;
        s.mixTarget = (float) (random() % 2);
        s.on = true;
        // With both at zero the section would switch off on its first sample, so the target is
        // raised to keep it running.
        if (s.mix == 0.0f && s.mixTarget == 0.0f) s.mixTarget = 1.0f;
    }

    Wavefront<2, Registers> w;
    float lanes[6][4 * Registers] {}, mix[4 * Registers], mixTarget[4 * Registers], start[4 * Registers], real[4 * Registers] {};
    for (int j = 0; j < 4 * Registers; ++j)
    {
        // Lanes past count get mix 1 and zero coefficients.
        mix[j] = j < count ? sections[j].mix : 1.0f;
        mixTarget[j] = j < count ? sections[j].mixTarget : 1.0f;
        start[j] = (float) (w.spacing * j);
        for (int k = 0; k < 5; ++k) { lanes[k][j] = j < count ? sections[j].c[k] : 0.0f; }
    }
    for (int r = 0; r < Registers; ++r)
    {
        for (int k = 0; k < 5; ++k)
        {
            float target[4];
            for (int j = 0; j < 4; ++j) target[j] = 4 * r + j < count ? sections[4 * r + j].target[k] : 0.0f;
            w.coefficient[k][r] = v::load (lanes[k] + 4 * r);
            w.glideTarget[k][r] = v::load (target);
        }
        w.mix[r] = v::load (mix + 4 * r);
        w.mixTarget[r] = v::load (mixTarget + 4 * r);
        w.on[r] = v::allOnes();
        w.real[r] = v::load (real + 4 * r);
        w.laneStart[r] = v::load (start + 4 * r);
        for (int c = 0; c < 2; ++c)
            w.s1[c][r] = w.s2[c][r] = w.older[c][r] = w.newer[c][r] = v::broadcast (0.0f);
    }
    w.lastLane = count - 1;
    w.numSamples = (float) numSamples;

    static float in[2][512], out[2][4 * 512];
    float* inputs[2] = { in[0], in[1] };
    float* outputs[2] = { out[0], out[1] };
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < numSamples; ++n)
            in[c][n] = value (random);

    // The run length adds w.spacing samples for each lane after the first, in step with the lane
    // starts set above.
    w.template run<Glide::snapping, true, true> (0, numSamples + w.spacing * w.lastLane, inputs, outputs, 511);

    for (int n = 0; n < numSamples; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto expected = scalarSample (sections, count, c, in[c][n], c == 0);
            // Each sample has four outputs per channel; (count - 1) % 4 picks the last section's
            // lane, so 6 sections read slot 1.
            const auto actual = out[c][4 * n + (count - 1) % 4];
            // Comparing bytes rather than values makes the check bit-exact, so +0 against -0
            // counts as a mismatch.
            if (std::memcmp (&expected, &actual, sizeof (float)) != 0)
            {
                std::printf ("seed %u, %d sections: sample %d of channel %d is %.9g, expected %.9g\n",
                             (unsigned) seed, count, n, c, (double) actual, (double) expected);
                return false;
            }
        }
    }
    return true;
}
}

int main()
{
    bool ok = true;
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        // seed % 4 gives 1 to 4 sections for one register and 5 to 8 for two; putting ok last
        // keeps every check running after a failure.
        ok = check<1> (seed, 1 + (int) (seed % 4), 300) && ok;
        ok = check<2> (seed, 5 + (int) (seed % 4), 400) && ok;
    }
    std::printf (ok ? "wavefront: bit-exact\n" : "wavefront: MISMATCH\n");
    return ok ? 0 : 1;
}
