#include "vocal/voices/grain_lay.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

namespace trobe
{
void grainPhasorAt (int j, int half, double& wc, double& ws) noexcept
{
    const double angle = std::numbers::pi * j / half;
    wc = std::cos (angle);
    ws = std::sin (angle);
}

void layGrainBySample (const GrainLay& g, int j, int half, double wc, double ws) noexcept
{
    for (; j < half; ++j)
    {
        const float w = (float) (0.5 + 0.5 * wc);
        const auto k = (std::size_t) ((g.centre + j) & g.mask);
        g.out[k] += g.in[(std::size_t) ((g.source + j) & g.mask)] * w * g.gain;
        g.weight[k] += w;
        const double nc = wc * g.cosStep - ws * g.sinStep;
        ws = ws * g.cosStep + wc * g.sinStep;
        wc = nc;
    }
}

namespace
{
// layGrain(), inlined into both builds below.
[[gnu::always_inline]] inline void layGrainBody (const GrainLay& g, int j, int half, double wc, double ws) noexcept
{
    // The phasor is one chain of dependent steps; the adds are not, so they go four at a time.
    constexpr int slice = 256;
    using Doubles = double __attribute__ ((vector_size (16)));
    using FloatPair = float __attribute__ ((vector_size (8)));
    alignas (16) float w[slice];
    alignas (16) double cosines[slice];
    const FloatLanes gain = { g.gain, g.gain, g.gain, g.gain };
    while (j < half)
    {
        const int count = std::min (slice, half - j);
        // The phasor as one two-double vector: (wc, ws) * cos + (ws, wc) * (-sin, sin) is
        // wc cos - ws sin and ws cos + wc sin, the same products and sums, bit for bit. Its cosines
        // go to the window two at a time.
        Doubles p = { wc, ws };
        const Doubles cosStep = { g.cosStep, g.cosStep }, sinStep = { -g.sinStep, g.sinStep };
        for (int t = 0; t < count; ++t)
        {
            cosines[t] = p[0];
            p = p * cosStep + __builtin_shufflevector (p, p, 1, 0) * sinStep;
        }
        wc = p[0];
        ws = p[1];
        int u = 0;
        for (; u + 2 <= count; u += 2)
        {
            Doubles c;
            std::memcpy (&c, cosines + u, sizeof c);
            const FloatPair pair = __builtin_convertvector (0.5 + 0.5 * c, FloatPair);
            std::memcpy (w + u, &pair, sizeof pair);
        }
        if (u < count)
            w[u] = (float) (0.5 + 0.5 * cosines[u]);
        const auto k0 = (std::size_t) ((g.centre + j) & g.mask);
        const auto i0 = (std::size_t) ((g.source + j) & g.mask);
        const auto end = (std::size_t) g.mask + 1;
        int t = 0;
        if (k0 + (std::size_t) count <= end && i0 + (std::size_t) count <= end)
        {
            float* out = g.out + k0;
            float* weight = g.weight + k0;
            const float* in = g.in + i0;
            for (; t + 4 <= count; t += 4)
            {
                FloatLanes o, wt, x, win;
                std::memcpy (&o, out + t, sizeof o);
                std::memcpy (&wt, weight + t, sizeof wt);
                std::memcpy (&x, in + t, sizeof x);
                std::memcpy (&win, w + t, sizeof win);
                o += x * win * gain;
                wt += win;
                std::memcpy (out + t, &o, sizeof o);
                std::memcpy (weight + t, &wt, sizeof wt);
            }
        }
        for (; t < count; ++t) // the tail, and slices where a ring wraps
        {
            const auto k = (std::size_t) ((g.centre + j + t) & g.mask);
            g.out[k] += g.in[(std::size_t) ((g.source + j + t) & g.mask)] * w[t] * g.gain;
            g.weight[k] += w[t];
        }
        j += count;
    }
}

void layGrainNarrow (const GrainLay& g, int j, int half, double wc, double ws) noexcept
{
    layGrainBody (g, j, half, wc, ws);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code in the processor's three-operand AVX2 encoding, where it has it: the same
// operations in the same order, so the same floats (no fused multiply-adds).
[[gnu::target ("avx2")]] void layGrainWide (const GrainLay& g, int j, int half, double wc, double ws) noexcept
{
    layGrainBody (g, j, half, wc, ws);
}
#endif
} // namespace

void layGrain (const GrainLay& g, int j, int half, double wc, double ws) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return layGrainWide (g, j, half, wc, ws);
#endif
    layGrainNarrow (g, j, half, wc, ws);
}

} // namespace trobe
