#pragma once

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Four biquads side by side, one vector lane each, their coefficients and states held in the
// record over a block (store() puts the states back). Each lane runs Biquad::process's operations
// in its order (no fused multiply-add), so every lane gives that biquad's own samples. A chain
// with fewer lanes fills the rest with pass-through spares. Audio thread; header-only.
struct BiquadLanes
{
    using V = FloatLanes;
    Biquad* at[4];
    V b0, b1, b2, a1, a2, s1, s2;

    BiquadLanes (Biquad& p, Biquad& q, Biquad& r, Biquad& t) noexcept
        : at { &p, &q, &r, &t },
          b0 { p.b0, q.b0, r.b0, t.b0 },
          b1 { p.b1, q.b1, r.b1, t.b1 },
          b2 { p.b2, q.b2, r.b2, t.b2 },
          a1 { p.a1, q.a1, r.a1, t.a1 },
          a2 { p.a2, q.a2, r.a2, t.a2 },
          s1 { p.s1, q.s1, r.s1, t.s1 },
          s2 { p.s2, q.s2, r.s2, t.s2 }
    {
    }

    V process (V x) noexcept
    {
        const V y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void store() noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            at[k]->s1 = s1[k];
            at[k]->s2 = s2[k];
        }
    }
};
} // namespace trobe
