#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quorvane
{

/** The five biquad designs the equaliser's sections use, shared by the coefficient packet
    and the response display so both always agree. */
enum class SectionDesign { highPass, lowPass, lowShelf, peak, highShelf };

/** Shelves use the four-digit Q (0.707099974f), not 1/sqrt(2); the cut filters use 1/sqrt(2). */
inline constexpr float shelfQ = 0.7071f;

/** Decibels to linear gain: -100 dB and below is silence. */
float decibelsToGain (float decibels) noexcept;

/** Linear gain to decibels, limited below to -100 dB (also for zero, negative and NaN gains). */
float gainToDecibels (float gain) noexcept;

/** Highest design frequency at a sample rate: 0.45 fs, with fs taken as at least 1 Hz. */
float designFrequencyLimit (double sampleRate) noexcept;

/** The frequency a section is designed at: the parameter, limited to designFrequencyLimit. */
float designFrequency (double sampleRate, float frequency) noexcept;

/** Redoes, in double precision, a single-precision design (b0, b1, b2, a1, a2) that rounding has
    made unstable; a stable design is left exactly as it is. */
void stabiliseSection (SectionDesign design, double sampleRate, float frequency, float q, float gain,
                       float* coefficients) noexcept;

/** Designs one section at a sample rate (taken as at least 1 Hz); the frequency is limited to
    designFrequencyLimit. q is used by the peak design only, gain (linear) by shelves and peaks. */
juce::dsp::IIR::Coefficients<float>::Ptr makeSectionCoefficients (SectionDesign design, double sampleRate,
                                                                  float frequency, float q, float gain);

} // namespace quorvane
