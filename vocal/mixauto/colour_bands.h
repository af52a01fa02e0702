#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe::mixmap
{
// The five ensemble-colour bands (cookbook designs, every frequency limited to 0.49 x rate):
// 0 low-mid peak 280 Hz Q 0.7, 1 mid peak 1200 Hz Q 1, 2 presence peak 4200 Hz Q 0.8, 3 air high
// shelf 10 kHz, 4 low peak at lowHz clamped to 70..250 Hz Q 1, or at 180 Hz Q 1.4 when lowHz is
// 0 (any other type designs that one too). Fills the coefficients of `out` (states untouched)
// and returns b0. The listening pass models the bands with the same design. Any thread.
float colourBandCoefs (Biquad& out, int type, double sampleRate, float gainDb, float lowHz) noexcept;
} // namespace trobe::mixmap
