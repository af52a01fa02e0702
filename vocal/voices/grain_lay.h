#pragma once

#include <cstdint>

namespace trobe
{
// One Hann-windowed grain of the harmony layers read at rate 1, added into a voice's output and
// weight rings (one mask for all three rings):
//   w_j = 0.5 + 0.5 cos (pi j / half), by the rotating phasor (wc, ws) that stands at j = from
//   out[(centre + j) & mask] += in[(source + j) & mask] * w_j * gain;  weight[...] += w_j
// for j = from .. half - 1. Audio thread; no allocation.
struct GrainLay
{
    float* out;
    float* weight;
    const float* in;
    int mask;
    std::int64_t centre, source;
    float gain;
    double cosStep, sinStep; // cos and sin of pi / half
};

// The phasor (cos, sin of pi j / half) at sample j of a grain, worked out directly instead of
// turned from -half: within 1e-9 of the turned one over any grain length in use.
void grainPhasorAt (int j, int half, double& wc, double& ws) noexcept;

// The window in slices on the stack, then the adds four at a time where neither ring wraps:
// every sample gets the same float operations in the same order as layGrainBySample.
void layGrain (const GrainLay& g, int from, int half, double wc, double ws) noexcept;
// Sample by sample: the plain form, which the tests hold layGrain to.
void layGrainBySample (const GrainLay& g, int from, int half, double wc, double ws) noexcept;
} // namespace trobe
