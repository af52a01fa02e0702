#pragma once

#include "vocal/dsp/dsp_math.h"

#include <cstdint>
#include <cstring>

// Four cubic ring reads side by side, one vector lane each, for the shifters and the layer
// doubles. Every lane runs DelayLine::readHermite's operations in its order (no fused
// multiply-add), so each gives the scalar read's float. Audio thread; header-only.
namespace trobe::ringlanes
{
using V = FloatLanes;
using VI = std::int32_t __attribute__ ((vector_size (16)));

inline V load4 (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

// Rows r0..r3 (one read's four samples each) into columns: y[k] holds sample k of every read.
inline void transpose (V r0, V r1, V r2, V r3, V& y0, V& y1, V& y2, V& y3) noexcept
{
    const V a = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
    const V b = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
    const V c = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
    const V d = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
    y0 = __builtin_shufflevector (a, b, 0, 1, 4, 5);
    y1 = __builtin_shufflevector (a, b, 2, 3, 6, 7);
    y2 = __builtin_shufflevector (c, d, 0, 1, 4, 5);
    y3 = __builtin_shufflevector (c, d, 2, 3, 6, 7);
}

// DelayLine::readHermite's cubic, lane by lane, in its order of operations.
inline V hermite (V y0, V y1, V y2, V y3, V f) noexcept
{
    return ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * f + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * f
            + (y2 - y0) * 0.5f)
               * f
           + y1;
}

// Whole part (floor, by truncation and a step down below zero) and fraction of read positions.
inline VI floorLanes (V pos, V& frac) noexcept
{
    VI i = __builtin_convertvector (pos, VI);
    i += __builtin_convertvector (i, V) > pos; // -1 where true
    frac = pos - __builtin_convertvector (i, V);
    return i;
}

// Entries j and j + 1 of a table for four lanes, each pair in one eight-byte load.
inline void tablePairs (const float* t, VI j, V& t0, V& t1) noexcept
{
    using V2 = float __attribute__ ((vector_size (8)));
    V2 a, b, c, d;
    std::memcpy (&a, t + j[0], sizeof a);
    std::memcpy (&b, t + j[1], sizeof b);
    std::memcpy (&c, t + j[2], sizeof c);
    std::memcpy (&d, t + j[3], sizeof d);
    const V ab = __builtin_shufflevector (a, b, 0, 1, 2, 3);
    const V cd = __builtin_shufflevector (c, d, 0, 1, 2, 3);
    t0 = __builtin_shufflevector (ab, cd, 0, 2, 4, 6);
    t1 = __builtin_shufflevector (ab, cd, 1, 3, 5, 7);
}

// True when no lane's four samples from b[k] run past the ring's last slot (mask).
inline bool noWrap (VI b, int mask) noexcept
{
    VI over = b > mask - 3;
    over |= __builtin_shufflevector (over, over, 2, 3, 0, 1);
    over |= __builtin_shufflevector (over, over, 1, 0, 3, 2);
    return over[0] == 0;
}
} // namespace trobe::ringlanes
