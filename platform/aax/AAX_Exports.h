#pragma once

#include "platform/aax/AAX_ICollection.h"
#include "platform/aax/AAX_Trace.h"

/** What the plug-in definition is to the host: opaque. */
struct IACFPluginDefinition
{
    virtual ~IACFPluginDefinition() = default;
};

/** The host as the bundle's entry points see it: it makes the collection to be filled and
    receives trace lines. */
struct IACFUnknown
{
    virtual ~IACFUnknown() = default;
    virtual AAX_ICollection* CreateCollection() = 0;
    virtual void Trace (const std::string& line) = 0;
};

/** The plug-in's description, defined by the plug-in. */
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);

/** The bundle's registration entry: fills a collection from the host and hands back its
    plug-in definition. Every exception is caught and traced. */
ACFRESULT ACFRegisterPlugin (IACFUnknown* host, IACFPluginDefinition** pluginDefinition);
std::uint64_t ACFGetSDKVersion();
