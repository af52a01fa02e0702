/*
 * Adds high-frequency harmonics to a mono buffer in place. Two high-passed bands are shaped by
 * tanh, scaled down as the envelope of the lower one rises, summed with the input and passed
 * through a high shelf. Filters, envelope and shapers carry state between samples, so blocks must
 * arrive in order; prepare sets the rate that setOutputShelf depends on.
 */
#include "vocal/dsp/air_exciter.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe
{
namespace
{
// log cosh (a v) / a, in a form that cannot overflow
double logCoshOverA (double v, double a) noexcept
{
    const double av = std::abs (a * v);
    return (std::log1p (std::exp (-2.0 * av)) + av - std::numbers::ln2) / a;
}
} // namespace

float AirExciter::Adaa::process (double v, double a) noexcept
{
    const double f = logCoshOverA (v, a);
    const double diff = v - prevIn;
    // The slope of the antiderivative is the mean of tanh over the step, which reduces aliasing.
    // For nearly equal inputs the division would lose its precision, so tanh is taken at their
    // midpoint.
    const double y = std::abs (diff) > 1e-5 ? (f - prevF) / diff : std::tanh (a * (v + prevIn) * 0.5);
    prevIn = v;
    prevF = f;
    return static_cast<float> (y);
}

void AirExciter::prepare (double newSampleRate)
{
    const double fs = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    sampleRate = static_cast<float> (fs);
    highPassA.design (BiquadType::highPass, fs, std::min (3500.0, 0.49 * fs), 0.7, 0.0);
    // The 0.49 limit keeps the corner below Nyquist: at 16000 Hz it becomes 7840 Hz.
    highPassB.design (BiquadType::highPass, fs, std::min (9000.0, 0.49 * fs), 0.7, 0.0);
    outputShelf.design (BiquadType::highShelf, fs, std::min (10000.0, 0.49 * fs), 0.7, 0.0);
    attackCoeff = envelopeCoeff (fs, 1.0);
    releaseCoeff = envelopeCoeff (fs, 80.0);
    driveA = 3.0f;
    driveB = 4.0f;
}

void AirExciter::set (float newAmountA, float newAmountB, float newScale) noexcept
{
    amountA = newAmountA;
    amountB = newAmountB;
    scale = newScale;
}

void AirExciter::setOutputShelf (double freqHz, double q, double gainDb) noexcept
{
    outputShelf.design (BiquadType::highShelf, sampleRate, std::min (freqHz, 0.49 * sampleRate), q, gainDb);
}

void AirExciter::process (float* x, int n) noexcept
{
    if (amountA <= 1e-4f && amountB <= 1e-4f) return;

    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        const float d = highPassA.process (in);
        const float h = highPassB.process (in);
        const float ad = std::abs (d);
        envelope = (envelope - ad) * (ad > envelope ? attackCoeff : releaseCoeff) + ad;
        // An envelope of 0.5 gives 0.25, so loud treble receives proportionally less of what is
        // added.
        const float u = 1.0f / (6.0f * envelope + 1.0f);

        const float k = bandA.process (d, driveA);
        const float c = bandB.process (h, driveB);
        const float added =
            ((k / 3.0f - 0.5f * d) * amountA * 1.6f + c * 0.25f * amountB * 1.2f) * scale * u + amountA * d * 0.6f * u;
        x[i] = outputShelf.process (in + added);
    }
}
} // namespace trobe
