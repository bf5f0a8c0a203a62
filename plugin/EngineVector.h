/*
 * Gives the engine a four-lane float vector F4 with one set of operations over three backends:
 * SSE2 registers, NEON registers, or an array of four floats handled in plain C++ loops. Masks are
 * F4 values whose lanes are all ones or all zeros. Comparisons produce them, select and bitAnd
 * consume them, and anyLane, allLanes and sameBits reduce them to a bool. Loads and stores are
 * unaligned. shiftUp moves data one lane across a register boundary, and maskValueOn reads back
 * one lane of a true mask for code that keeps masks in float arrays.
 */
#pragma once

// Four float lanes over SSE2 or NEON (or plain C++ elsewhere), with exactly the IEEE semantics of
// the scalar engine: every operation is one rounded single-precision operation, comparisons are
// ordered (false with NaN), and min/max pick their operands as std::min/std::max do.

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 // _M_X64 is checked as well because that compiler does not define __SSE2__, although every x64
 // target has SSE2.
 #define QIREL_VECTOR_SSE2 1
#elif defined (__ARM_NEON) || defined (__aarch64__)
 #include <arm_neon.h>
 #define QIREL_VECTOR_NEON 1
#endif

#include <cstdint>
#include <cmath>
#include <cstring>

namespace quorvane::vector
{

#if QIREL_VECTOR_SSE2
struct F4 { __m128 v; };

// Unaligned, so any float pointer works; the 16-byte alignment of the callers' arrays is not
// required here.
inline F4 load (const float* p) noexcept               { return { _mm_loadu_ps (p) }; }
inline void store (float* p, F4 a) noexcept            { _mm_storeu_ps (p, a.v); }
inline F4 broadcast (float x) noexcept                 { return { _mm_set1_ps (x) }; }
// Every bit set, the form of a true mask; as a float this bit pattern is a NaN.
inline F4 allOnes() noexcept                           { return { _mm_castsi128_ps (_mm_set1_epi32 (-1)) }; }
inline F4 operator+ (F4 a, F4 b) noexcept              { return { _mm_add_ps (a.v, b.v) }; }
inline F4 operator- (F4 a, F4 b) noexcept              { return { _mm_sub_ps (a.v, b.v) }; }
inline F4 operator* (F4 a, F4 b) noexcept              { return { _mm_mul_ps (a.v, b.v) }; }
// Clears only the sign bit, since -0.0f has no other bit set, so a NaN stays a NaN.
inline F4 abs (F4 a) noexcept                          { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
/** a < b ? a : b, as std::min (b, a). */
inline F4 minOf (F4 a, F4 b) noexcept                  { return { _mm_min_ps (a.v, b.v) }; }
/** a > b ? a : b, as std::max (b, a); a NaN in a leaves b. */
inline F4 maxOf (F4 a, F4 b) noexcept                  { return { _mm_max_ps (a.v, b.v) }; }
inline F4 lessThan (F4 a, F4 b) noexcept               { return { _mm_cmplt_ps (a.v, b.v) }; }
inline F4 greaterOrEqual (F4 a, F4 b) noexcept         { return { _mm_cmpge_ps (a.v, b.v) }; }
inline F4 greaterThan (F4 a, F4 b) noexcept            { return { _mm_cmpgt_ps (a.v, b.v) }; }
// Unlike the other comparisons, notEqual is true when either lane is NaN, as the scalar != is.
inline F4 notEqual (F4 a, F4 b) noexcept               { return { _mm_cmpneq_ps (a.v, b.v) }; }
inline F4 bitAnd (F4 a, F4 b) noexcept                 { return { _mm_and_ps (a.v, b.v) }; }
/** Lanes of a where the mask is set, else of b. */
inline F4 select (F4 mask, F4 a, F4 b) noexcept        { return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) }; }
/** { previous[3], a[0], a[1], a[2] }: every lane moves up one, the lowest takes the previous register's highest. */
inline F4 shiftUp (F4 previous, F4 a) noexcept
{
    // t is { previous[3], previous[3], a[0], a[0] }; the second shuffle takes t[0], t[2], a[1] and
    // a[2].
    const auto t = _mm_shuffle_ps (previous.v, a.v, _MM_SHUFFLE (0, 0, 3, 3));
    return { _mm_shuffle_ps (t, a.v, _MM_SHUFFLE (2, 1, 2, 0)) };
}
// movemask gathers the four sign bits, so a proper mask gives 0 for no lanes set and 0xF for all
// four.
inline bool anyLane (F4 mask) noexcept                 { return _mm_movemask_ps (mask.v) != 0; }
inline bool allLanes (F4 mask) noexcept                { return _mm_movemask_ps (mask.v) == 0xF; }
inline bool sameBits (F4 a, F4 b) noexcept
{
    // Compares the lanes as integers, so +0 and -0 differ while two NaNs with the same bits match;
    // every one of the 16 byte-compare bits must be set.
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (a.v), _mm_castps_si128 (b.v))) == 0xFFFF;
}
#elif QIREL_VECTOR_NEON
struct F4 { float32x4_t v; };

inline F4 load (const float* p) noexcept               { return { vld1q_f32 (p) }; }
inline void store (float* p, F4 a) noexcept            { vst1q_f32 (p, a.v); }
inline F4 broadcast (float x) noexcept                 { return { vdupq_n_f32 (x) }; }
inline F4 allOnes() noexcept                           { return { vreinterpretq_f32_u32 (vdupq_n_u32 (0xFFFFFFFFu)) }; }
inline F4 operator+ (F4 a, F4 b) noexcept              { return { vaddq_f32 (a.v, b.v) }; }
inline F4 operator- (F4 a, F4 b) noexcept              { return { vsubq_f32 (a.v, b.v) }; }
inline F4 operator* (F4 a, F4 b) noexcept              { return { vmulq_f32 (a.v, b.v) }; }
// Clears the sign bit as the SSE2 version does.
inline F4 abs (F4 a) noexcept                          { return { vabsq_f32 (a.v) }; }
inline F4 asMask (uint32x4_t m) noexcept               { return { vreinterpretq_f32_u32 (m) }; }
// A bitwise select: each result bit comes from a where the mask bit is set, otherwise from b.
inline F4 select (F4 mask, F4 a, F4 b) noexcept        { return { vbslq_f32 (vreinterpretq_u32_f32 (mask.v), a.v, b.v) }; }
inline F4 lessThan (F4 a, F4 b) noexcept               { return asMask (vcltq_f32 (a.v, b.v)); }
inline F4 greaterOrEqual (F4 a, F4 b) noexcept         { return asMask (vcgeq_f32 (a.v, b.v)); }
inline F4 greaterThan (F4 a, F4 b) noexcept            { return asMask (vcgtq_f32 (a.v, b.v)); }
// NEON has no not-equal compare, so equality is inverted; a NaN lane therefore counts as not
// equal.
inline F4 notEqual (F4 a, F4 b) noexcept               { return asMask (vmvnq_u32 (vceqq_f32 (a.v, b.v))); }
// NEON's own min/max propagate NaN; these keep the SSE and std::min/std::max operand rules.
inline F4 minOf (F4 a, F4 b) noexcept                  { return select (lessThan (a, b), a, b); }
// A comparison with NaN is false, so b is returned, the operand SSE2's maxps also returns.
inline F4 maxOf (F4 a, F4 b) noexcept                  { return select (greaterThan (a, b), a, b); }
inline F4 bitAnd (F4 a, F4 b) noexcept                 { return { vreinterpretq_f32_u32 (vandq_u32 (vreinterpretq_u32_f32 (a.v), vreinterpretq_u32_f32 (b.v))) }; }
// vext takes four lanes starting at lane 3 of previous followed by a, giving { previous[3], a[0],
// a[1], a[2] }.
inline F4 shiftUp (F4 previous, F4 a) noexcept         { return { vextq_f32 (previous.v, a.v, 3) }; }
// The largest lane is nonzero exactly when some mask lane is set.
inline bool anyLane (F4 mask) noexcept                 { return vmaxvq_u32 (vreinterpretq_u32_f32 (mask.v)) != 0; }
inline bool allLanes (F4 mask) noexcept                { return vminvq_u32 (vreinterpretq_u32_f32 (mask.v)) == 0xFFFFFFFFu; }
inline bool sameBits (F4 a, F4 b) noexcept
{
    // An integer compare per lane; the smallest result is nonzero only if all four lanes matched
    // bit for bit.
    return vminvq_u32 (vceqq_u32 (vreinterpretq_u32_f32 (a.v), vreinterpretq_u32_f32 (b.v))) != 0;
}
#else
struct F4 { float v[4]; };

template <typename Op>
inline F4 each (F4 a, F4 b, Op op) noexcept            { F4 r; for (int i = 0; i < 4; ++i) r.v[i] = op (a.v[i], b.v[i]); return r; }
// memcpy carries the bit pattern into the float without reading it through a pointer of another
// type.
inline float maskValue (bool on) noexcept              { std::uint32_t bits = on ? 0xFFFFFFFFu : 0u; float f; std::memcpy (&f, &bits, 4); return f; }
// Any nonzero bit counts as set, so the whole lane is treated as one mask value rather than bit by
// bit.
inline bool isSet (float mask) noexcept                { std::uint32_t bits; std::memcpy (&bits, &mask, 4); return bits != 0; }

inline F4 load (const float* p) noexcept               { F4 r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
inline void store (float* p, F4 a) noexcept            { std::memcpy (p, a.v, sizeof (a.v)); }
inline F4 broadcast (float x) noexcept                 { return { { x, x, x, x } }; }
inline F4 allOnes() noexcept                           { return broadcast (maskValue (true)); }
inline F4 operator+ (F4 a, F4 b) noexcept              { return each (a, b, [] (float x, float y) { return x + y; }); }
inline F4 operator- (F4 a, F4 b) noexcept              { return each (a, b, [] (float x, float y) { return x - y; }); }
inline F4 operator* (F4 a, F4 b) noexcept              { return each (a, b, [] (float x, float y) { return x * y; }); }
inline F4 abs (F4 a) noexcept                          { return each (a, a, [] (float x, float) { return std::fabs (x); }); }
// The same operand choice as the SSE2 instructions: when the comparison fails, including with NaN,
// y is returned.
inline F4 minOf (F4 a, F4 b) noexcept                  { return each (a, b, [] (float x, float y) { return x < y ? x : y; }); }
inline F4 maxOf (F4 a, F4 b) noexcept                  { return each (a, b, [] (float x, float y) { return x > y ? x : y; }); }
inline F4 lessThan (F4 a, F4 b) noexcept               { return each (a, b, [] (float x, float y) { return maskValue (x < y); }); }
inline F4 greaterOrEqual (F4 a, F4 b) noexcept         { return each (a, b, [] (float x, float y) { return maskValue (x >= y); }); }
inline F4 greaterThan (F4 a, F4 b) noexcept            { return each (a, b, [] (float x, float y) { return maskValue (x > y); }); }
inline F4 notEqual (F4 a, F4 b) noexcept               { return each (a, b, [] (float x, float y) { return maskValue (x != y); }); }
// Works on whole lanes through isSet, which matches a bitwise AND for masks that are all ones or
// all zeros.
inline F4 bitAnd (F4 a, F4 b) noexcept                 { return each (a, b, [] (float x, float y) { return maskValue (isSet (x) && isSet (y)); }); }
inline F4 select (F4 mask, F4 a, F4 b) noexcept        { F4 r; for (int i = 0; i < 4; ++i) r.v[i] = isSet (mask.v[i]) ? a.v[i] : b.v[i]; return r; }
inline F4 shiftUp (F4 previous, F4 a) noexcept         { return { { previous.v[3], a.v[0], a.v[1], a.v[2] } }; }
inline bool anyLane (F4 mask) noexcept                 { for (auto m : mask.v) if (isSet (m)) return true; return false; }
inline bool allLanes (F4 mask) noexcept                { for (auto m : mask.v) if (! isSet (m)) return false; return true; }
// Compares raw bytes, so the result is bitwise, as in the SSE2 and NEON versions.
inline bool sameBits (F4 a, F4 b) noexcept             { return std::memcmp (a.v, b.v, sizeof (a.v)) == 0; }
#endif

/** A lane of a true mask, as a float. */
inline float maskValueOn() noexcept
{
    // Stored through the backend's own allOnes, so the value matches the mask lanes that scatter
    // compares it against with sameBits.
    float lanes[4];
    store (lanes, allOnes());
    return lanes[0];
}

} // namespace quorvane::vector
