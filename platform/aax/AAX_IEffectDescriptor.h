#pragma once

#include "platform/aax/AAX_IComponentDescriptor.h"

/** One effect: names, category, meters, factories and components. Property maps and component
    descriptors made here belong to the effect descriptor. */
class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;

    virtual AAX_Result AddName (const char* name) = 0;
    virtual AAX_Result AddCategory (std::uint32_t category) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddMeterDescription (AAX_CTypeID meterID, const char* name, AAX_IPropertyMap* properties) = 0;
    virtual AAX_Result AddResourceInfo (AAX_EResourceType type, const char* info) = 0;
    virtual AAX_Result AddProcPtr (void* procPtr, std::int32_t procID) = 0;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent (AAX_IComponentDescriptor* component) = 0;
};
