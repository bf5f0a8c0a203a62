/*
 * Holds a parameter's clamped normalised value and default, fills in identity tapers when none is
 * given, and lets the manager own parameters in the order added and find them by index or
 * identifier. A lookup by ID runs the index search and then the bounds-checked index lookup, so an
 * unknown or null ID yields null.
 */
#include "platform/aax/AAX_CParameterManager.h"

#include <algorithm>
#include <cstring>

AAX_CParameter::AAX_CParameter (std::string identifierIn, std::string nameIn, double defaultNormalized,
                                std::int32_t steps, bool isAutomatable, Taper taperIn)
    : identifier (std::move (identifierIn)),
      name (std::move (nameIn)),
      defaultValue (std::clamp (defaultNormalized, 0.0, 1.0)),
      numberOfSteps (steps),
      automatable (isAutomatable),
      taper (std::move (taperIn)),
      value (defaultValue)
{
    // An empty function would make GetRealValue and RealToNormalized throw std::bad_function_call,
    // so a missing direction becomes identity, which ignores the real range.
    if (! taper.toReal)
        taper.toReal = [] (double normalized) { return normalized; };
    if (! taper.toNormalized)
        taper.toNormalized = [] (double real) { return real; };
}

void AAX_CParameter::SetNormalizedValue (double normalized) noexcept
{
    // Out-of-range input is clamped rather than rejected: -0.2 stores 0.0 and 1.7 stores 1.0.
    value.store (std::clamp (normalized, 0.0, 1.0));
}

void AAX_CParameterManager::AddParameter (std::unique_ptr<AAX_CParameter> parameter)
{
    if (parameter != nullptr)
        parameters.push_back (std::move (parameter));
}

void AAX_CParameterManager::RemoveAllParameters()
{
    parameters.clear();
}

AAX_CParameter* AAX_CParameterManager::GetParameter (std::int32_t index) const noexcept
{
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return parameters[size_t (index)].get();
}

std::int32_t AAX_CParameterManager::GetParameterIndex (AAX_CParamID identifier) const noexcept
{
    if (identifier == nullptr)
        return -1;

    // Compares contents, not pointers; with duplicate identifiers the first one added wins.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i]->Identifier() == identifier)
            return std::int32_t (i);

    return -1;
}

AAX_CParameter* AAX_CParameterManager::GetParameterByID (AAX_CParamID identifier) const noexcept
{
    return GetParameter (GetParameterIndex (identifier));
}
