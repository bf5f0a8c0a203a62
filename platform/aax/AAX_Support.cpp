/*
 * Routes trace lines to a per-thread sink that a scope installs and restores, names result codes
 * for the trace, and makes AAX_CheckedResult trace and throw on failure.
 */
#include "platform/aax/AAX_CheckedResult.h"
#include "platform/aax/AAX_Trace.h"

#include <string>
#include <utility>

namespace
{
// Per thread: the registration entry installs its host's sink for the length of the call on the
// calling thread. A process-wide sink restored on scope exit would be left pointing at a host
// that has gone whenever two threads' registrations overlap and end out of order.
AAX::TraceSink& currentSink()
{
    // Starts empty on each thread, so traces outside any installed scope are dropped.
    thread_local AAX::TraceSink sink;
    return sink;
}
} // namespace

namespace AAX
{
// std::exchange installs the new sink and keeps the old one, so nested scopes on one thread
// restore in reverse order.
ScopedTraceSink::ScopedTraceSink (TraceSink sink)
    : previous (std::exchange (currentSink(), std::move (sink)))
{
}

ScopedTraceSink::~ScopedTraceSink()
{
    currentSink() = std::move (previous);
}

void Trace (const std::string& line)
{
    // Checked because calling an empty std::function would throw std::bad_function_call.
    if (const auto& sink = currentSink())
        sink (line);
}
} // namespace AAX

const char* AAX_ResultName (AAX_Result result) noexcept
{
    switch (result)
    {
        case AAX_SUCCESS:                          return "AAX_SUCCESS (0)";
        case AAX_ERROR_INVALID_PARAMETER_ID:       return "AAX_ERROR_INVALID_PARAMETER_ID (-20001)";
        case AAX_ERROR_INVALID_STRING_CONVERSION:  return "AAX_ERROR_INVALID_STRING_CONVERSION (-20002)";
        case AAX_ERROR_INVALID_METER_INDEX:        return "AAX_ERROR_INVALID_METER_INDEX (-20003)";
        case AAX_ERROR_NULL_OBJECT:                return "AAX_ERROR_NULL_OBJECT (-20004)";
        case AAX_ERROR_OLDER_VERSION:              return "AAX_ERROR_OLDER_VERSION (-20005)";
        case AAX_ERROR_INVALID_CHUNK_INDEX:        return "AAX_ERROR_INVALID_CHUNK_INDEX (-20006)";
        case AAX_ERROR_INVALID_CHUNK_ID:           return "AAX_ERROR_INVALID_CHUNK_ID (-20007)";
        case AAX_ERROR_INCORRECT_CHUNK_SIZE:       return "AAX_ERROR_INCORRECT_CHUNK_SIZE (-20008)";
        case AAX_ERROR_UNIMPLEMENTED:              return "AAX_ERROR_UNIMPLEMENTED (-20009)";
        case AAX_ERROR_INVALID_PARAMETER_INDEX:    return "AAX_ERROR_INVALID_PARAMETER_INDEX (-20010)";
        case AAX_ERROR_NOT_INITIALIZED:            return "AAX_ERROR_NOT_INITIALIZED (-20011)";
        case AAX_ERROR_INVALID_FIELD_INDEX:        return "AAX_ERROR_INVALID_FIELD_INDEX (-20020)";
        case AAX_ERROR_UNKNOWN_EXCEPTION:          return "AAX_ERROR_UNKNOWN_EXCEPTION (-20042)";
        case AAX_ERROR_INVALID_ARGUMENT:           return "AAX_ERROR_INVALID_ARGUMENT (-20043)";
        default:                                   break;
    }

    // Thread-local so the returned pointer stays valid until the next unlisted result is named on
    // the same thread: -1 yields "AAX result (-1)".
    thread_local std::string unlisted;
    unlisted = "AAX result (" + std::to_string (result) + ")";
    return unlisted.c_str();
}

void AAX_CheckedResult::Check (AAX_Result result)
{
    // Stored even for a failure, before the trace and the throw.
    current = result;
    if (result == AAX_SUCCESS)
        return;

    // Traced before throwing so the failing code reaches the host trace even when a caller catches
    // the exception without reporting it.
    AAX::Trace (std::string ("AAX_CheckedResult - throwing ") + AAX_ResultName (result));
    throw AAX::Exception::ResultError (result);
}
