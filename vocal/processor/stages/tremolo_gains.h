#pragma once

#include "vocal/dsp/linear_ramp.h"

namespace trobe
{
// Per-sample tremolo gains for one block. phase: start phase in cycles; increment: cycles per
// sample; shape 0..1 (0 sine-like, 1 square-like); stereoOffset: cycles the right curve lags;
// depth: the depth smoother in dB (its next value is taken every sample). A depth of at most
// 0.001 dB gives unity. Audio thread.
void tremoloGains (double phase, double increment, float shape, float stereoOffset, LinearRamp& depth, float* left,
                   float* right, int n) noexcept;
} // namespace trobe
