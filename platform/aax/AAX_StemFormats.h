/*
 * Packs speaker layouts into 32-bit values and reads the channel count back out; each enumerator
 * pairs a distinct index with its channel count.
 */
#pragma once

#include "platform/aax/AAX_Types.h"

#include <array>

/** A stem format packs an index (upper 16 bits) and a channel count (lower 16 bits). */
constexpr std::uint32_t AAX_STEM_FORMAT (std::uint32_t index, std::uint32_t channels) noexcept
{
    /* channels must fit in 16 bits or they spill into the index, and index bits above 16 are
       shifted out: Stereo is (1 << 16) | 2 = 0x00010002. */
    return (index << 16) | channels;
}

constexpr int AAX_STEM_FORMAT_CHANNEL_COUNT (std::uint32_t format) noexcept
{
    /* Only the low half counts, so LCRS and Quad, both 4, are told apart only by the full value;
       None gives 0. */
    return int (format & 0xFFFFu);
}

enum AAX_EStemFormat : std::uint32_t
{
    AAX_eStemFormat_Mono = AAX_STEM_FORMAT (0, 1),
    AAX_eStemFormat_Stereo = AAX_STEM_FORMAT (1, 2),
    AAX_eStemFormat_LCR = AAX_STEM_FORMAT (2, 3),
    AAX_eStemFormat_LCRS = AAX_STEM_FORMAT (3, 4),
    AAX_eStemFormat_Quad = AAX_STEM_FORMAT (4, 4),
    AAX_eStemFormat_5_0 = AAX_STEM_FORMAT (5, 5),
    AAX_eStemFormat_5_1 = AAX_STEM_FORMAT (6, 6),
    AAX_eStemFormat_6_0 = AAX_STEM_FORMAT (7, 6),
    AAX_eStemFormat_6_1 = AAX_STEM_FORMAT (8, 7),
    AAX_eStemFormat_7_0_SDDS = AAX_STEM_FORMAT (9, 7),
    AAX_eStemFormat_7_1_SDDS = AAX_STEM_FORMAT (10, 8),
    AAX_eStemFormat_7_0_DTS = AAX_STEM_FORMAT (11, 7),
    AAX_eStemFormat_7_1_DTS = AAX_STEM_FORMAT (12, 8),
    AAX_eStemFormat_7_0_2 = AAX_STEM_FORMAT (13, 9),
    AAX_eStemFormat_7_1_2 = AAX_STEM_FORMAT (14, 10),
    AAX_eStemFormat_5_0_2 = AAX_STEM_FORMAT (15, 7),
    AAX_eStemFormat_5_1_2 = AAX_STEM_FORMAT (16, 8),
    AAX_eStemFormat_5_0_4 = AAX_STEM_FORMAT (17, 9),
    AAX_eStemFormat_5_1_4 = AAX_STEM_FORMAT (18, 10),
    AAX_eStemFormat_7_0_4 = AAX_STEM_FORMAT (19, 11),
    AAX_eStemFormat_7_1_4 = AAX_STEM_FORMAT (20, 12),
    AAX_eStemFormat_7_0_6 = AAX_STEM_FORMAT (21, 13),
    AAX_eStemFormat_7_1_6 = AAX_STEM_FORMAT (22, 14),
    AAX_eStemFormat_9_0_4 = AAX_STEM_FORMAT (23, 13),
    AAX_eStemFormat_9_1_4 = AAX_STEM_FORMAT (24, 14),
    AAX_eStemFormat_9_0_6 = AAX_STEM_FORMAT (25, 15),
    AAX_eStemFormat_9_1_6 = AAX_STEM_FORMAT (26, 16),
    /* Ambisonic order N has (N + 1) squared channels: order 1 gives 4, order 7 gives 64. */
    AAX_eStemFormat_Ambi_1_ACN = AAX_STEM_FORMAT (27, 4),
    AAX_eStemFormat_Ambi_2_ACN = AAX_STEM_FORMAT (28, 9),
    AAX_eStemFormat_Ambi_3_ACN = AAX_STEM_FORMAT (29, 16),
    AAX_eStemFormat_Ambi_4_ACN = AAX_STEM_FORMAT (30, 25),
    AAX_eStemFormat_Ambi_5_ACN = AAX_STEM_FORMAT (31, 36),
    AAX_eStemFormat_Ambi_6_ACN = AAX_STEM_FORMAT (32, 49),
    AAX_eStemFormat_Ambi_7_ACN = AAX_STEM_FORMAT (33, 64),
    /* Index 0xFFFF with 0 channels gives 0xFFFF0000. */
    AAX_eStemFormat_None = AAX_STEM_FORMAT (0xFFFF, 0),
};
