#pragma once

#include <iterator>
#include <string_view>

/** Tables shared by the processor's source files. */
namespace quorvane
{
/** The 32 control parameters, in parameter order; the processor listens to exactly these. */
inline constexpr const char* coefficientParameterIds[] = {
    "inputGain", "phase", "filtersOn", "highPassOn", "lowPassOn", "highPass", "lowPass", "eqOn",
    "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn", "lowFreq", "lowGain",
    "lowMidFreq", "lowMidGain", "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain",
    "mid2Q", "highMidFreq", "highMidGain", "highMidQ", "highFreq", "highGain", "outputGain", "bypass"
};

/** The five meters, in parameter order after the controls. */
inline constexpr const char* meterParameterIds[] = {
    "gainReductionMeter", "outputMeter", "inputMeter", "gateReductionMeter", "gateOpenMeter"
};

constexpr int parameterIndex (std::string_view id)
{
    for (int i = 0; i < (int) std::size (coefficientParameterIds); ++i)
        if (id == coefficientParameterIds[i])
            return i;
    throw "not a coefficient parameter"; // only ever evaluated at compile time
}

/** The parameter state's type, the root tag of a saved state. */
inline constexpr const char* stateType = "PelloryEQState";
} // namespace quorvane
