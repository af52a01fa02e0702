#include "vocal/dsp/dynamics/ducker.h"

#include <cmath>
#include <limits>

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

void Ducker::refreshBounds() noexcept
{
    boundsThresholdDb = thresholdDb;
    boundsMaxReductionDb = maxReductionDb;
    // Above fullAbove the detector is over the threshold and over the maximum (a maximum set
    // below zero counts as zero there).
    constexpr double margin = 0.5; // dB, far wider than the detector's polynomial error
    const double thr = thresholdDb, full = thr + std::max (maxReductionDb, 0.0f) / 0.8;
    freeBelow = static_cast<float> (std::pow (10.0, (thr - margin) / 20.0)) - 1e-9f;
    fullAbove = static_cast<float> (std::pow (10.0, (full + margin) / 20.0));
    if (!(freeBelow > 0.0f)) freeBelow = 0.0f; // NaN settings: always the full law
    if (!(fullAbove < 1.0e30f)) fullAbove = std::numeric_limits<float>::infinity();
    const float noReduction = 0.0f;
    unityGain = dbToGain (-noReduction); // the law's own value at zero reduction
    fullGain = dbToGain (-maxReductionDb);
}
} // namespace trobe
