#pragma once

#include "platform/aax/AAX_CParameter.h"

#include <memory>
#include <vector>

/** The effect's host parameters in the order they were added. Parameters are added during
    initialisation only; lookups may then come from any thread. */
class AAX_CParameterManager
{
public:
    void AddParameter (std::unique_ptr<AAX_CParameter> parameter);
    void RemoveAllParameters();

    std::int32_t NumParameters() const noexcept { return std::int32_t (parameters.size()); }
    AAX_CParameter* GetParameter (std::int32_t index) const noexcept;
    AAX_CParameter* GetParameterByID (AAX_CParamID identifier) const noexcept;
    std::int32_t GetParameterIndex (AAX_CParamID identifier) const noexcept;

private:
    std::vector<std::unique_ptr<AAX_CParameter>> parameters;
};
