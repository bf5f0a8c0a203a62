/*
 * Computes the packet checksum by hashing its raw bytes in memory order, from the first byte up to
 * but not including the checksum field.
 */
#include "pellorydsp/CoefficientPacket.h"

namespace quorvane::pellorydsp
{

std::uint32_t computeChecksum (const CoefficientPacket& packet) noexcept
{
    constexpr std::uint32_t offsetBasis = 0x811C9DC5u;
    constexpr std::uint32_t prime = 0x01000193u;

    auto hash = offsetBasis;
    const auto* bytes = reinterpret_cast<const unsigned char*> (&packet);

    for (std::size_t i = 0; i < CoefficientPacket::checkedBytes; ++i)
        hash = (hash ^ bytes[i]) * prime;

    return hash;
}

} // namespace quorvane::pellorydsp
