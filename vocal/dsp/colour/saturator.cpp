/*
 * Reshapes a block at twice the sample rate inside the oversampler's callback, which overwrites
 * the upsampled samples in place. Without a pre-filter the whole signal goes through the curves;
 * with one, the low-passed part does and the remainder is only scaled. Each run is worked through
 * by the widest vectors first, then four lanes, then single samples, so the three forms of the
 * curve must stay equal. Drive, blend and amount are read once per block.
 */
#include "vocal/dsp/colour/saturator.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trobe
{
namespace
{
using V = FloatLanes;

// The curves of process() on eight lanes where the processor has eight-float registers,
// operation for operation (no fused multiply-adds in this target), over the first multiple of
// eight of a run: with low, the pre-filtered form. Returns the samples done; the caller finishes.
#if defined(__x86_64__) || defined(__i386__)
using Eight = float __attribute__ ((vector_size (32)));

[[gnu::target ("avx2"), gnu::always_inline]] inline Eight tanhEight (Eight x) noexcept
{
    // The fraction reaches about 1 at 4.97 and would keep growing beyond it, roughly as x / 28, so
    // the input is held there.
    x = x > 4.97f ? Eight {} + 4.97f : x;
    x = x < -4.97f ? Eight {} - 4.97f : x;
    const Eight s = x * x;
    return x * (((s + 378.0f) * s + 17325.0f) * s + 135135.0f) / (((28.0f * s + 3150.0f) * s + 62370.0f) * s + 135135.0f);
}

// The squared term pushes positive samples harder than negative ones: 1 becomes 1.25 and -1
// becomes -0.75 before the tanh. At drive 1 the asymmetric curve then gives about 1.11 and -0.83,
// where the symmetric one gives 1 and -1.
[[gnu::target ("avx2"), gnu::always_inline]] inline Eight curveEight (Eight v, float d, float norm, float bl) noexcept
{
    const Eight s = tanhEight (d * v) * norm;
    const Eight asym = tanhEight (d * (v + v * v * 0.25f)) * norm;
    return s + (asym - s) * bl;
}

[[gnu::target ("avx2")]] int curvesWide (float* w, const float* low, int m, float d, float norm, float bl, float a,
                                         float g) noexcept
{
    using E = Eight;
    int i = 0;
    for (; i + 8 <= m; i += 8)
    {
        E v, y;
        // Copying through memcpy asks no 32-byte alignment of the buffers.
        std::memcpy (&v, w + i, sizeof v);
        if (low != nullptr)
        {
            E u;
            std::memcpy (&u, low + i, sizeof u);
            y = (v - u) * g + u + a * (curveEight (u, d, norm, bl) - u);
        }
        else
            y = v + a * (curveEight (v, d, norm, bl) - v);
        std::memcpy (w + i, &y, sizeof y);
    }
    return i;
}

#endif

int curvesWideIfAny (float* w, const float* low, int m, float d, float norm, float bl, float a, float g) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // curvesWide is built for AVX2 whatever the rest of the program targets, so it may run only
    // behind this check. Otherwise 0 comes back and the caller's own loops do the whole run.
    if (wideLanes()) return curvesWide (w, low, m, d, norm, bl, a, g);
#endif
    return 0;
}
} // namespace

void Saturator::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    oversampler.prepare (sampleRate, blockSize);
    preFilter.reset();
    // The coefficients depend on the rate, and setPreFilter() returns early for an unchanged
    // frequency, so they have to be renewed here.
    if (preFilterHz > 0.0f) designPreFilter();
}

void Saturator::designPreFilter() noexcept
{
    // The filter runs on upsampled samples, so it is designed for the doubled rate and its corner
    // is held under that rate's Nyquist limit.
    const double rate = 2.0 * sampleRate;
    preFilter.design (BiquadType::lowPass, rate, std::clamp (static_cast<double> (preFilterHz), 10.0, 0.49 * rate),
                      0.7071, 0.0);
}

void Saturator::setPreFilter (float freqHz) noexcept
{
    // The negated test also turns away NaN. The comparison is with the last accepted frequency, so
    // small steps add up until they reach 0.5 Hz.
    if (!(std::abs (freqHz - preFilterHz) >= 0.5f)) return;
    preFilterHz = std::max (freqHz, 0.0f);
    if (preFilterHz > 0.0f) designPreFilter();
}

void Saturator::process (float* x, int n) noexcept
{
    if (amount <= 1e-4f) return;

    // The floor keeps tanh (d) away from zero, where norm would become infinite.
    const float d = std::max (drive, 1e-3f);
    const float norm = static_cast<float> (1.0 / std::tanh (static_cast<double> (d)));
    const float a = amount, bl = blend;
    auto curve = [d, norm, bl] (float v)
    {
        const float s = fastTanh (d * v) * norm;
        const float asym = fastTanh (d * (v + v * v * 0.25f)) * norm;
        return s + (asym - s) * bl;
    };
    // The same curve on four lanes, operation for operation.
    auto curveLanes = [d, norm, bl] (V v)
    {
        const V s = fastTanhLanes (d * v) * norm;
        const V asym = fastTanhLanes (d * (v + v * v * 0.25f)) * norm;
        return s + (asym - s) * bl;
    };

    if (preFilterHz > 0.0f)
    {
        // This is the slope of the amount-blended curves at zero, since both start with slope norm
        // * d. Scaling the unsaturated remainder by it keeps quiet material at one gain on both
        // sides of the filter's corner: drive 2 at full amount gives about 2.07.
        const float g = (norm * d - 1.0f) * a + 1.0f;
        Biquad& lp = preFilter;
        // The recursive low-pass runs first over a short run, then the curves over the run as vectors.
        oversampler.processUpsampled (x, n,
                                      [&lp, &curve, &curveLanes, g, a, d, norm, bl] (float* v, int len)
                                      {
                                          constexpr int kRun = 64;
                                          float low[kRun];
                                          for (int start = 0; start < len; start += kRun)
                                          {
                                              const int m = std::min (kRun, len - start);
                                              float* w = v + start;
                                              // The low-pass must read the whole run before the
                                              // loops below overwrite w. Its state carries on into
                                              // the next run, so cutting the block into runs does
                                              // not change the result.
                                              for (int i = 0; i < m; ++i)
                                                  low[i] = lp.process (w[i]);
                                              // With m = 30 the eight-lane form does 24 samples,
                                              // the four-lane loop 4 and the last loop 2; without
                                              // wide registers the split is 28 and 2.
                                              int i = curvesWideIfAny (w, low, m, d, norm, bl, a, g);
                                              for (; i + 4 <= m; i += 4)
                                              {
                                                  V u, vin;
                                                  std::memcpy (&u, low + i, sizeof u);
                                                  std::memcpy (&vin, w + i, sizeof vin);
                                                  const V y = (vin - u) * g + u + a * (curveLanes (u) - u);
                                                  std::memcpy (w + i, &y, sizeof y);
                                              }
                                              for (; i < m; ++i)
                                              {
                                                  const float u = low[i];
                                                  w[i] = (w[i] - u) * g + u + a * (curve (u) - u);
                                              }
                                          }
                                      });
    }
    else
        // Four 2x samples at a time through the curves, the tail one by one.
        oversampler.processUpsampled (x, n,
                                      [&curve, &curveLanes, a, d, norm, bl] (float* w, int len)
                                      {
                                          // With no low-passed run the gain argument goes unread.
                                          int i = curvesWideIfAny (w, nullptr, len, d, norm, bl, a, 1.0f);
                                          for (; i + 4 <= len; i += 4)
                                          {
                                              V v;
                                              std::memcpy (&v, w + i, sizeof v);
                                              const V y = v + a * (curveLanes (v) - v);
                                              std::memcpy (w + i, &y, sizeof y);
                                          }
                                          for (; i < len; ++i)
                                              w[i] = w[i] + a * (curve (w[i]) - w[i]);
                                      });
}
} // namespace trobe
