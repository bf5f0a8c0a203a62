#pragma once

#include "platform/aax/AAX_Exception.h"

/** Holds a result and throws AAX::Exception::ResultError, after tracing it, as soon as a
    failed result is assigned. */
class AAX_CheckedResult
{
public:
    AAX_CheckedResult() = default;
    AAX_CheckedResult (AAX_Result result) { Check (result); }

    AAX_CheckedResult& operator= (AAX_Result result)
    {
        Check (result);
        return *this;
    }

    AAX_Result Result() const noexcept { return current; }

private:
    void Check (AAX_Result result);

    AAX_Result current = AAX_SUCCESS;
};
