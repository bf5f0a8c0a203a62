#pragma once

#include "platform/aax/AAX_IEffectDescriptor.h"

struct IACFPluginDefinition;

/** The host's collection of effects that the registration entry fills. Descriptors made here
    belong to the collection. */
class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;

    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor* effect) = 0;
    virtual AAX_Result SetManufacturerName (const char* name) = 0;
    virtual AAX_Result AddPackageName (const char* name) = 0;
    virtual AAX_Result SetPackageVersion (std::uint32_t version) = 0;

    /** What the registration entry hands back to the host; null when there is none. */
    virtual IACFPluginDefinition* GetPluginDefinition() = 0;
};
