#pragma once

#include "platform/aax/AAX_Types.h"

/** The host's automation: the plug-in asks, the host applies values back through
    UpdateParameterNormalizedValue. */
class AAX_IAutomationDelegate
{
public:
    virtual ~AAX_IAutomationDelegate() = default;

    virtual AAX_Result TouchParameter (AAX_CParamID parameterID) = 0;
    virtual AAX_Result ReleaseParameter (AAX_CParamID parameterID) = 0;
    virtual AAX_Result PostSetValueRequest (AAX_CParamID parameterID, double normalizedValue) = 0;
};
