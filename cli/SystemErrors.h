#pragma once

#include <string>

namespace qirel::cli
{
/** The system's reason for a failed call (an errno value), as the end of a message. */
std::string systemError (int error);
} // namespace qirel::cli
