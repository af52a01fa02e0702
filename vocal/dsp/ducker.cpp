/*
 * Turns each sidechain sample into a gain for another signal: gain() moves a peak envelope, holds
 * or releases it, then maps its level over the threshold to a capped reduction. prepare() has to
 * come first, because with coefficients of zero the envelope follows the samples without
 * smoothing.
 */
#include "vocal/dsp/ducker.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void Ducker::prepare (double sampleRate)
{
    attackCoeff = envelopeCoeff (sampleRate, 5.0);
    releaseCoeff = envelopeCoeff (sampleRate, 280.0);
}

void Ducker::set (float newMaxReductionDb, float newThresholdDb) noexcept
{
    maxReductionDb = std::max (newMaxReductionDb, 0.0f);
    thresholdDb = newThresholdDb;
}

void Ducker::setHold (double sampleRate, float holdMs) noexcept
{
    holdSamples = std::max (0, static_cast<int> (sampleRate * holdMs * 0.001));
}

float Ducker::gain (float sidechain) noexcept
{
    const float s = std::abs (sidechain);
    if (holdSamples > 0)
    {
        if (thresholdDb != cachedThresholdDb)
        {
            cachedThresholdDb = thresholdDb;
            thresholdGain = dbToGain (thresholdDb);
        }
        if (s > thresholdGain) holdCounter = holdSamples;
    }

    // The hold counter runs down only on samples that do not raise the envelope, so an attack uses
    // up no hold time.
    if (s > envelope)
        envelope = (envelope - s) * attackCoeff + s;
    else if (holdCounter <= 0)
        envelope = (envelope - s) * releaseCoeff + s;
    else
        --holdCounter;

    // With the default settings an envelope 10 dB over the threshold gives 8 dB of reduction, and
    // the 12 dB cap is reached 15 dB over.
    const float over = (ampToDb (envelope) - thresholdDb) * 0.8f;
    const float reduction = over >= 0.0f ? std::min (maxReductionDb, over) : 0.0f;
    lastGain = dbToGain (-reduction);
    return lastGain;
}
} // namespace trobe
