#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/dynamics/compressor.h"

namespace trobe
{
// Parallel crush bus: high-passed at 250 Hz (4th-order Butterworth), brightened at 7 kHz, crushed
// by a 20:1 compressor and brought back to the input's loudness (400 ms power match, ramped per
// block). prepare(): message thread. process(): audio thread.
struct CrushBus
{
    Biquad highPass1, highPass2, shelf;
    Compressor compressor;
    float inputPower = 0.0f;
    float crushPower = 0.0f;
    float powerCoeff = 0.0f; // 400 ms
    float matchGain = 1.0f;

    void prepare (double sampleRate);

    // Writes the crushed, loudness-matched copy of in to out (in and out may not overlap).
    void process (const float* in, float* out, int n) noexcept;
};
} // namespace trobe
