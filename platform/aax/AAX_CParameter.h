/*
 * Declares a parameter whose normalised value lives in an atomic double clamped to 0..1, and whose
 * real value is derived on every read through the taper's conversion functions.
 */
#pragma once

#include "platform/aax/AAX_Types.h"

#include <atomic>
#include <functional>
#include <string>

/** A host parameter: identifier, name, normalised value and the taper between normalised and
    real values. Values may be read and written from any thread. */
class AAX_CParameter
{
public:
    /* The two functions are not checked against each other; realMinimum and realMaximum are only
       reported, not used in either conversion. */
    struct Taper
    {
        std::function<double (double normalized)> toReal;
        std::function<double (double real)> toNormalized;
        double realMinimum = 0.0;
        double realMaximum = 1.0;
    };

    AAX_CParameter (std::string identifier, std::string name, double defaultNormalized,
                    std::int32_t numberOfSteps, bool automatable, Taper taper);

    const std::string& Identifier() const noexcept { return identifier; }
    const std::string& Name() const noexcept { return name; }
    double GetNormalizedDefaultValue() const noexcept { return defaultValue; }
    std::int32_t GetNumberOfSteps() const noexcept { return numberOfSteps; }
    bool Automatable() const noexcept { return automatable; }

    double GetNormalizedValue() const noexcept { return value.load(); }
    void SetNormalizedValue (double normalized) noexcept;

    double GetRealValue() const { return taper.toReal (GetNormalizedValue()); }
    /* The result is not clamped; passing it to SetNormalizedValue clamps it to 0..1. */
    double RealToNormalized (double real) const { return taper.toNormalized (real); }
    double RealMinimum() const noexcept { return taper.realMinimum; }
    double RealMaximum() const noexcept { return taper.realMaximum; }

private:
    std::string identifier, name;
    double defaultValue;
    std::int32_t numberOfSteps;
    bool automatable;
    Taper taper;
    /* Declared after defaultValue so its initialiser reads the already clamped default. */
    std::atomic<double> value;
};
