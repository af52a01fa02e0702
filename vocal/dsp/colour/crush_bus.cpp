/*
 * Filters the input into out, compresses it there, then scales it by a gain that follows the
 * input-to-crushed power ratio. Filter states, both running powers and the last gain carry over
 * from block to block, so prepare() must come before the first process().
 */
#include "vocal/dsp/colour/crush_bus.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void CrushBus::prepare (double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    highPass1.design (BiquadType::highPass, fs, std::min (250.0, 0.49 * fs), 0.54, 0.0);
    highPass2.design (BiquadType::highPass, fs, std::min (250.0, 0.49 * fs), 1.31, 0.0);
    shelf.design (BiquadType::highShelf, fs, std::min (7000.0, 0.49 * fs), 0.7, 5.0);
    highPass1.reset();
    highPass2.reset();
    shelf.reset();
    compressor.prepare (fs);
    compressor.set (-38.0f, 20.0f, 0.08f, 70.0f, 0.0f);
    compressor.fetAmount = 0.25f;
    inputPower = crushPower = 0.0f;
    matchGain = 1.0f;
    powerCoeff = envelopeCoeff (fs, 400.0);
}

void CrushBus::process (const float* in, float* out, int n) noexcept
{
    if (n <= 0) return;
    // The input must survive this pass, because its power is measured only after out is written.
    for (int i = 0; i < n; ++i)
        out[i] = shelf.process (highPass2.process (highPass1.process (in[i])));
    compressor.process (out, n);

    float pin = inputPower, pcr = crushPower;
    for (int i = 0; i < n; ++i)
    {
        pin = (pin - in[i] * in[i]) * powerCoeff + in[i] * in[i];
        pcr = (pcr - out[i] * out[i]) * powerCoeff + out[i] * out[i];
    }
    inputPower = pin;
    crushPower = pcr;

    // The tiny terms make silence on both sides give a gain of 1. Powers of 0.04 in and 0.0004
    // crushed give 10.
    const float g = std::clamp (std::sqrt ((pin + 1e-12f) / (pcr + 1e-12f)), 0.25f, 40.0f);
    const float steps = n >= 2 ? static_cast<float> (n) : 1.0f;
    const float step = (g - matchGain) / steps;
    for (int i = 0; i < n - 1; ++i)
        out[i] *= matchGain + static_cast<float> (i + 1) * step;
    out[n - 1] *= g; // the ramp lands on g exactly
    matchGain = g;
}
} // namespace trobe
