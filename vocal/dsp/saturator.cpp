/*
 * Shapes the signal with a normalised tanh curve inside the oversampler and mixes it with the dry
 * signal by amount. With a pre-filter frequency set, only the band below it is shaped, and the
 * remainder gets a plain gain. The filter design depends on the sample rate, so prepare stores the
 * rate first and designs again.
 */
#include "vocal/dsp/saturator.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void Saturator::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    oversampler.prepare (sampleRate, blockSize);
    preFilter.reset();
    if (preFilterHz > 0.0f) designPreFilter();
}

void Saturator::designPreFilter() noexcept
{
    // The filter runs inside the oversampler's callback, so its design uses twice the base rate.
    const double rate = 2.0 * sampleRate;
    preFilter.design (BiquadType::lowPass, rate, std::clamp (static_cast<double> (preFilterHz), 10.0, 0.49 * rate),
                      0.7071, 0.0);
}

void Saturator::setPreFilter (float freqHz) noexcept
{
    // Written as a negated test so that NaN is turned away too, along with moves under half a
    // hertz.
    if (!(std::abs (freqHz - preFilterHz) >= 0.5f)) return;
    preFilterHz = std::max (freqHz, 0.0f);
    if (preFilterHz > 0.0f) designPreFilter();
}

void Saturator::process (float* x, int n) noexcept
{
    if (amount <= 1e-4f) return;

    const float d = std::max (drive, 1e-3f);
    // Dividing by tanh (d) brings an input of 1 back to about 1 at any drive; the floor on d keeps
    // the divisor above zero.
    const float norm = static_cast<float> (1.0 / std::tanh (static_cast<double> (d)));
    const float a = amount, bl = blend;
    auto curve = [d, norm, bl] (float v)
    {
        const float s = fastTanh (d * v) * norm;
        const float asym = fastTanh (d * (v + v * v * 0.25f)) * norm;
        return s + (asym - s) * bl;
    };

    if (preFilterHz > 0.0f)
    {
        // The gain the dry and shaped mix gives small signals, applied to the unshaped band so
        // that quiet material keeps its tonal balance. At drive 2 and amount 1 it is about 2.07.
        const float g = (norm * d - 1.0f) * a + 1.0f;
        Biquad& lp = preFilter;
        oversampler.process (x, n,
                             [&lp, &curve, g, a] (float v)
                             {
                                 const float u = lp.process (v);
                                 return (v - u) * g + u + a * (curve (u) - u);
                             });
    }
    else
        oversampler.process (x, n, [&curve, a] (float v) { return v + a * (curve (v) - v); });
}
} // namespace trobe
