#pragma once

#include "vocal/dsp/space/delay_line.h"

namespace trobe
{
// Two-tap delay-line pitch shifter with Hann crossfades. prepare(): message thread.
// process(): audio thread. ratio > 1 raises the pitch.
struct PitchShifter
{
    DelayLine line;
    float phase = 0.0f;  // 0 <= phase < 1
    float window = 1.0f; // samples
    float ratio = 1.0f;

    // Ring of the smallest power of two >= (int) window + 12; phase and write index 0.
    void prepare (float windowSamples);
    float process (float x) noexcept;
};
} // namespace trobe
