#pragma once

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad.h"

#include <cmath>
#include <cstdint>
#include <numbers>

// Small pieces the vox bass's files share. Audio thread, except pair (whoever owns the filters).
namespace trobe::voxbass
{
inline constexpr double twoPi = 2.0 * std::numbers::pi;

inline float smoothstep (float u) noexcept
{
    return u * u * (3.0f - 2.0f * u);
}

// a^x for 0 < a <= 1 by the fast log and exp.
inline float fastPow (float a, float x) noexcept
{
    return fastExp2 (x * fastLog2 (a));
}

inline std::uint32_t xorshift (std::uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// White noise in [-1, 1).
inline float noise (std::uint32_t& s) noexcept
{
    return (float)(std::int32_t)xorshift (s) * 4.656612873e-10f;
}

// x - floor (x), the same value; a phase after one step lies in (0, 2) and needs no floor.
inline double wrapPhase (double x) noexcept
{
    if (x > 0.0 && x < 1.0) return x;
    if (x >= 1.0 && x < 2.0) return x - 1.0;
    return x - std::floor (x);
}

// Two sections of one type: fourth order, Butterworth with the default Qs.
inline void pair (Biquad* b, int type, double fs, double hz, double q0 = 0.54, double q1 = 1.31) noexcept
{
    b[0].design (type, fs, hz, q0, 0.0);
    b[1].design (type, fs, hz, q1, 0.0);
}

inline float run2 (Biquad* b, float x) noexcept
{
    return b[1].process (b[0].process (x));
}
} // namespace trobe::voxbass
