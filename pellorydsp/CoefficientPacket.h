/*
 * Fixes the binary layout of the coefficient record and proves it at compile time: a little-endian
 * host, no padding, and every field at a set offset. fourCharCode builds the magic value, and
 * computeChecksum hashes every field ahead of the checksum.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <type_traits>

namespace quorvane::pellorydsp
{

constexpr std::uint32_t fourCharCode (char a, char b, char c, char d) noexcept
{
    // The first character goes into the high byte; the uint8_t casts keep a negative char from
    // sign-extending into the other bytes.
    return (std::uint32_t (std::uint8_t (a)) << 24) | (std::uint32_t (std::uint8_t (b)) << 16)
         | (std::uint32_t (std::uint8_t (c)) << 8) | std::uint32_t (std::uint8_t (d));
}

/** The coefficient record shared with the DSP module: a wire format fixed to the byte
    (little-endian, 4-byte fields, no padding). Sections hold b0, b1, b2, a1, a2 with a0 = 1.
*/
static_assert (std::endian::native == std::endian::little, "the packet is stored in host byte order");

struct CoefficientPacket
{
    // Stored natively on a little-endian host, the four magic bytes appear in memory in reverse of
    // the order written here.
    static constexpr std::uint32_t magicValue = fourCharCode ('P', 'L', 'P', 'K');
    static constexpr int numSections = 8;
    static constexpr int numBands = 6;
    static constexpr int coefficientsPerSection = 5;
    // Equals the offset of checksum, so the hash covers every field before it but not the checksum
    // itself.
    static constexpr std::size_t checkedBytes = 368;

    std::uint32_t magic;
    std::uint32_t bypass;
    std::uint32_t phase;
    std::uint32_t reserved0;
    std::uint32_t filtersOn;
    std::uint32_t highPassOn;
    std::uint32_t lowPassOn;
    std::uint32_t reserved1;
    std::uint32_t eqOn;
    std::uint32_t bandOn[numBands];
    std::uint32_t reserved2[2];
    float inputGain;
    float outputGain;
    float reserved3[10];
    // 8 × 5 × 4 = 160 bytes, running from offset 116 to 276.
    float sections[numSections][coefficientsPerSection];
    // 23 floats are 92 bytes, filling 276 to 368 so that checksum lands at 368.
    float reserved4[23];
    std::uint32_t checksum;
};

static_assert (std::is_trivially_copyable_v<CoefficientPacket> && std::is_standard_layout_v<CoefficientPacket>);
// Nine flags (36), bandOn (24), reserved2 (8), the gains (8), reserved3 (40), sections (160),
// reserved4 (92) and checksum (4) total 372, so any padding or resized field fails here.
static_assert (sizeof (CoefficientPacket) == 372);
static_assert (offsetof (CoefficientPacket, magic) == 0);
static_assert (offsetof (CoefficientPacket, bypass) == 4);
static_assert (offsetof (CoefficientPacket, phase) == 8);
static_assert (offsetof (CoefficientPacket, reserved0) == 12);
static_assert (offsetof (CoefficientPacket, filtersOn) == 16);
static_assert (offsetof (CoefficientPacket, highPassOn) == 20);
static_assert (offsetof (CoefficientPacket, lowPassOn) == 24);
static_assert (offsetof (CoefficientPacket, reserved1) == 28);
static_assert (offsetof (CoefficientPacket, eqOn) == 32);
static_assert (offsetof (CoefficientPacket, bandOn) == 36);
static_assert (offsetof (CoefficientPacket, reserved2) == 60);
static_assert (offsetof (CoefficientPacket, inputGain) == 68);
static_assert (offsetof (CoefficientPacket, outputGain) == 72);
static_assert (offsetof (CoefficientPacket, reserved3) == 76);
static_assert (offsetof (CoefficientPacket, sections) == 116);
static_assert (offsetof (CoefficientPacket, reserved4) == 276);
static_assert (offsetof (CoefficientPacket, checksum) == 368);

/** 32-bit FNV-1a over the bytes the checksum covers (0 to 367). */
std::uint32_t computeChecksum (const CoefficientPacket& packet) noexcept;

} // namespace quorvane::pellorydsp
