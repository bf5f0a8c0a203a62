#pragma once

#include "plugin/SectionDesigns.h"

#include <array>

namespace quorvane
{

/** One section as the packet stores it: b0, b1, b2, a1, a2, normalised so that a0 = 1. */
using SectionCoefficients = std::array<float, 5>;

/** The same design as makeSectionCoefficients, bit for bit, without touching the heap, so the
    audio thread can refill its packet. */
SectionCoefficients designSection (SectionDesign design, double sampleRate, float frequency, float q, float gain) noexcept;

} // namespace quorvane
