#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qirel::cli
{
/** A saved state of this plug-in, read and checked whole before anything uses it. */
std::vector<std::uint8_t> readState (const std::string& path);
} // namespace qirel::cli
