#pragma once

#include "platform/aax/AAX_Types.h"

#include <string>

namespace AAX::Exception
{
/** Base of the SDK's exceptions: carries a text for the trace. */
class Any
{
public:
    explicit Any (std::string whatText) : text (std::move (whatText)) {}
    virtual ~Any() = default;
    const std::string& What() const noexcept { return text; }

private:
    std::string text;
};

/** A failed AAX result turned into an exception. */
class ResultError : public Any
{
public:
    explicit ResultError (AAX_Result failed) : Any (AAX_ResultName (failed)), result (failed) {}
    AAX_Result Result() const noexcept { return result; }

private:
    AAX_Result result;
};
} // namespace AAX::Exception
