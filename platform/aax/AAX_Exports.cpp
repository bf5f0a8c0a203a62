/*
 * Fills the host's collection with the plug-in's effect descriptions and hands back its plug-in
 * definition. Every failure and exception becomes a result code, and the host's trace is installed
 * for the call so failures get reported.
 */
#include "platform/aax/AAX_Exports.h"

#include "platform/aax/AAX_CheckedResult.h"

#include <exception>

namespace
{
constexpr const char* caughtPrefix = "AAXRegisterPlugin exception caught: ";

ACFRESULT describeInto (IACFUnknown& host, IACFPluginDefinition** pluginDefinition)
{
    // Any failed result assigned to it throws, so a null collection never reaches the dereferences
    // below and every failure surfaces as a ResultError.
    AAX_CheckedResult result;
    auto* collection = host.CreateCollection();
    if (collection == nullptr)
        result = AAX_ERROR_NULL_OBJECT;

    result = GetEffectDescriptions (collection);

    auto* definition = collection->GetPluginDefinition();
    if (definition == nullptr)
        result = AAX_ERROR_NULL_OBJECT;

    *pluginDefinition = definition;
    return AAX_SUCCESS;
}
} // namespace

ACFRESULT ACFRegisterPlugin (IACFUnknown* host, IACFPluginDefinition** pluginDefinition)
{
    if (host == nullptr || pluginDefinition == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *pluginDefinition = nullptr;
    // The sink lives until the function returns, so the traces in the handlers below still reach
    // this host.
    const AAX::ScopedTraceSink sink ([host] (const std::string& line) { host->Trace (line); });

    // A handler that throws in turn ends here.
    try
    {
        // The ResultError handler comes before Any, its base, so the failed code itself is
        // returned rather than AAX_ERROR_UNKNOWN_EXCEPTION.
        try
        {
            return describeInto (*host, pluginDefinition);
        }
        catch (const AAX::Exception::ResultError& error)
        {
            AAX::Trace (caughtPrefix + error.What());
            return error.Result();
        }
        catch (const AAX::Exception::Any& error)
        {
            AAX::Trace (caughtPrefix + error.What());
            return AAX_ERROR_UNKNOWN_EXCEPTION;
        }
        catch (const std::exception& error)
        {
            AAX::Trace (std::string (caughtPrefix) + error.what());
            return AAX_ERROR_UNKNOWN_EXCEPTION;
        }
        catch (...)
        {
            AAX::Trace (std::string (caughtPrefix) + "unknown");
            return AAX_ERROR_UNKNOWN_EXCEPTION;
        }
    }
    catch (...)
    {
        return ACF_E_UNEXPECTED;
    }
}

std::uint64_t ACFGetSDKVersion()
{
    // This stand-in's own version: 2.0.0.
    return 0x0002000000000000ull;
}
