#pragma once

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/space/delay_line.h"

namespace trobe
{
// Three-tap delay-line pitch shifter with sin^2 windows (they add to 1.5). The owner sizes the
// ring and sets window and ratio; prepare() does it the usual way. process(): audio thread.
struct GrainShifter
{
    DelayLine line;
    float phase = 0.0f;
    float window = 1.0f; // samples
    float ratio = 1.0f;

    // Ring of the smallest power of two >= (int) window + 20, phase 0. Message thread.
    void prepare (float windowSamples);
    float process (float x) noexcept;
    // Turns the phase through `count` samples of silence as process() would, without reading
    // the ring: for an owner that stopped feeding it once the ring held only zeros.
    void idle (int count) noexcept;

    // Up to four shifters side by side, one vector lane each (each with its own ring, phase and
    // ratio): x[k] goes into shifter k and its output into the returned lane k, the samples
    // process() gives. Lanes from `count` to 3 return 0. For owners that run several at once.
    static FloatLanes processLanes (GrainShifter* const* shifters, FloatLanes x, int count) noexcept;

    // sin^2 (pi * p) for 0 <= p < 1, by table (built once per process, thread-safe).
    static float window01 (float p) noexcept;
};
} // namespace trobe
