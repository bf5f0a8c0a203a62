#pragma once

#include "pellorydsp/CoefficientPacket.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

/** The native engine's scalar arithmetic, shared by its block handling and its sample loop. */
namespace quorvane::engine
{
inline constexpr float glideFactor = 0.01f;
inline constexpr float glideSnapDistance = 1.0e-5f;
inline constexpr float coefficientSettleTolerance = 1.0e-12f;
inline constexpr float rampStep = 1.0f / 256.0f;
inline constexpr int coefficientCount = pellorydsp::CoefficientPacket::coefficientsPerSection;

/** One step of a glide towards its target, snapping once close enough. */
inline float glideTowards (float value, float target) noexcept
{
    const auto next = value + (target - value) * glideFactor;
    return std::abs (target - next) < glideSnapDistance ? target : next;
}

/** One step of a linear fade towards its target, never overshooting. */
inline float rampTowards (float value, float target) noexcept
{
    return target > value ? std::min (target, value + rampStep) : std::max (target, value - rampStep);
}

/** Bitwise equality, so that a change between +0 and -0 still counts as a change. */
inline bool sameBits (float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

inline float crossfade (float dry, float wet, float mix) noexcept
{
    if (mix >= 1.0f) return wet;
    if (mix <= 0.0f) return dry;
    return dry + (wet - dry) * mix;
}

/** Peaks skip NaN samples (std::max keeps the running peak); an infinite one is held at the
    largest float so that levels and meters stay finite. */
inline float finitePeak (float peak) noexcept { return std::min (peak, std::numeric_limits<float>::max()); }
} // namespace quorvane::engine
