#pragma once

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/biquad_lanes.h"

#include <array>
#include <cstdint>

namespace trobe
{
// Four sections in series as the four lanes of one vector, lane k a sample behind lane k - 1
// (it takes what lane k - 1 gave the step before), each lane with Biquad::process's operations:
// the series' samples, with the four recurrences overlapping. Audio thread, in place.
inline void processSeriesInLanes (std::array<Biquad*, 4> s, float* x, int n) noexcept
{
    using V = FloatLanes;
    using M = std::int32_t __attribute__ ((vector_size (16)));
    BiquadLanes f { *s[0], *s[1], *s[2], *s[3] };
    const V b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    V s1 = f.s1, s2 = f.s2;
    V prev {};
    const M lane = { 0, 1, 2, 3 };
    for (int t = 0; t < n + 3; ++t)
    {
        const V in = { t < n ? x[t] : 0.0f, prev[0], prev[1], prev[2] };
        const V y = b0 * in + s1;
        const V n1 = b1 * in - a1 * y + s2;
        const V n2 = b2 * in - a2 * y;
        if (t >= 3 && t < n)
        {
            s1 = n1;
            s2 = n2;
        }
        else
        {
            // Filling or draining: only lanes holding a sample of this block move on.
            const M valid = (t - lane >= 0) & (t - lane < n);
            s1 = valid != 0 ? n1 : s1;
            s2 = valid != 0 ? n2 : s2;
        }
        prev = y;
        if (t >= 3)
            x[t - 3] = y[3];
    }
    f.s1 = s1;
    f.s2 = s2;
    f.store();
}
} // namespace trobe
