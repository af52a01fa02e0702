#include "vocal/voices/grain_lay.h"

#include "vocal/dsp/dsp_math.h"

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

void layGrain (const GrainLay& g, int j, int half, double wc, double ws) noexcept
{
    // The phasor is one chain of dependent steps; the adds are not, so they go four at a time.
    constexpr int slice = 256;
    alignas (16) float w[slice];
    const FloatLanes gain = { g.gain, g.gain, g.gain, g.gain };
    while (j < half)
    {
        const int count = std::min (slice, half - j);
        for (int t = 0; t < count; ++t)
        {
            w[t] = (float) (0.5 + 0.5 * wc);
            const double nc = wc * g.cosStep - ws * g.sinStep;
            ws = ws * g.cosStep + wc * g.sinStep;
            wc = nc;
        }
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
} // namespace trobe
