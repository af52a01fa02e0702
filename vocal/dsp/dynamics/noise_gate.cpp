/*
 * Turns each sample into a gain: a smoothed power level is compared with the threshold, a knee
 * curve gives a target reduction, and the reduction glides towards it. State carries from call to
 * call, so samples must arrive in order.
 */
#include "vocal/dsp/dynamics/noise_gate.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>

namespace trobe
{
void NoiseGate::prepare (double sampleRate)
{
    powerAttackCoeff = envelopeCoeff (sampleRate, 2.0);
    powerReleaseCoeff = envelopeCoeff (sampleRate, 30.0);
    openCoeff = envelopeCoeff (sampleRate, 3.0);
    closeCoeff = envelopeCoeff (sampleRate, 110.0);
    holdSamples = std::max (0, static_cast<int> (sampleRate * 0.06));
    powerEnvelope = 0.0f;
    holdCounter = 0;
}

void NoiseGate::set (float newThresholdDb, float newRangeDb, float newSlope) noexcept
{
    thresholdDb = newThresholdDb;
    rangeDb = std::max (newRangeDb, 0.0f);
    slope = std::max (newSlope, 0.0f);
}

float NoiseGate::process (float x) noexcept
{
    const float p = x * x;
    powerEnvelope = (powerEnvelope - p) * (p > powerEnvelope ? powerAttackCoeff : powerReleaseCoeff) + p;
    const float below = thresholdDb - powerToDb (powerEnvelope);

    // The quadratic meets both straight parts: 4 dB under the threshold gives 8 * 8 / 16 = 4 dB,
    // and 4 dB over it gives 0.
    float c = below < 4.0f ? (below + 4.0f) * (below + 4.0f) * 0.0625f : below;
    c = below > -4.0f ? c * slope : 0.0f;
    const float target = std::min (rangeDb, c);

    if (reductionDb > target) // opening
    {
        // Reloaded on every opening sample, so closing waits until holdSamples further calls have
        // passed.
        holdCounter = holdSamples;
        reductionDb = (reductionDb - target) * openCoeff + target;
    }
    else if (holdCounter > 0)
        --holdCounter;
    else
        reductionDb = (reductionDb - target) * closeCoeff + target;
    return dbToGain (-reductionDb);
}
} // namespace trobe
