/*
 * Follows the mean power of the stereo pair and lowers both channels by one shared gain. process()
 * measures before it applies the gain, asks reductionDb() for a new target and glides towards it;
 * prepare() has to come first, as it sets the coefficients.
 */
#include "vocal/processor/stages/safety_compressor.h"

#include "vocal/dsp/dsp_math.h"

#include <cmath>

namespace trobe
{
void SafetyCompressor::prepare (double sampleRate) noexcept
{
    msCoeff = (float)std::exp (-1.0 / (0.1 * sampleRate));
    fallCoeff = (float)std::exp (-1.0 / (0.03 * sampleRate));
    riseCoeff = (float)std::exp (-1.0 / (0.3 * sampleRate));
    reset();
}

void SafetyCompressor::reset() noexcept
{
    meanSquare = 0.0f;
    target = gain = 1.0f;
    counter = 0;
}

float SafetyCompressor::reductionDb (float meanDb) noexcept
{
    const float x = meanDb + 13.0f; // above the -13 dB threshold
    if (x <= -2.0f) return 0.0f;
    // The knee meets the line at x = 2: 0.09375 x 16 = 1.5 = 0.75 x 2.
    if (x < 2.0f) return 0.09375f * (x + 2.0f) * (x + 2.0f);
    return 0.75f * x;
}

float SafetyCompressor::process (float& left, float& right) noexcept
{
    const float p = 0.5f * (left * left + right * right);
    meanSquare = (meanSquare - p) * msCoeff + p;
    if ((counter++ & 15) == 0) target = dbToGain (-reductionDb (10.0f * std::log10 (meanSquare + 1e-12f)));
    const float c = target < gain ? fallCoeff : riseCoeff;
    gain = target + (gain - target) * c;
    left *= gain;
    right *= gain;
    return gain;
}
} // namespace trobe
