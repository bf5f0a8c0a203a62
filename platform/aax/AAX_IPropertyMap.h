#pragma once

#include "platform/aax/AAX_Types.h"

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;

    /** Adds or replaces a property. */
    virtual AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) = 0;
    /** Returns true and the value when the property is in the map. */
    virtual bool GetProperty (AAX_EProperty property, AAX_CPropertyValue* value) const = 0;
};
