/*
 * Compresses one buffer in place: smoothed power becomes a level in dB, a soft knee turns the
 * excess over the threshold into a target, and the reduction follows that target. A slower average
 * of the reduction feeds back into the release speed. Both carry over from block to block until
 * prepare() clears them.
 */
#include "vocal/dsp/dynamics/opto_compressor.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void OptoCompressor::prepare (double newSampleRate, double attackMs, double fastReleaseMs, double slowReleaseMs,
                              double averageMs, double detectorMs)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    attackCoeff = envelopeCoeff (sampleRate, attackMs);
    fastReleaseCoeff = envelopeCoeff (sampleRate, fastReleaseMs);
    slowReleaseCoeff = envelopeCoeff (sampleRate, slowReleaseMs);
    averageCoeff = envelopeCoeff (sampleRate, averageMs);
    detectorCoeff = envelopeCoeff (sampleRate, detectorMs);
    powerEnvelope = reductionDb = averageReductionDb = blockMaxReductionDb = 0.0f;
}

void OptoCompressor::set (float newThresholdDb, float newRatio, float makeupDb) noexcept
{
    thresholdDb = newThresholdDb;
    ratio = std::max (newRatio, 1.0f);
    makeupGain = dbToGain (makeupDb);
}

void OptoCompressor::process (float* x, int n) noexcept
{
    if (n <= 0)
    {
        blockMaxReductionDb = 0.0f;
        return;
    }
    const float slope = 1.0f - 1.0f / ratio;
    const float halfKnee = 0.5f * kneeDb;
    float power = powerEnvelope, red = reductionDb, avg = averageReductionDb, blockMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x2 = x[i] * x[i];
        power = (power - x2) * detectorCoeff + x2;
        // The + 3.0 makes a steady sine read near its peak level: at full scale its power of 0.5
        // is -3 dB and reads 0. The 1e-12f keeps the logarithm finite on silence.
        const float over = 3.0103f * fastLog2 (power + 1e-12f) + 3.0f - thresholdDb; // 10 log10, per sample

        float target = 0.0f;
        // The knee meets this line at its top edge: with kneeDb 12 and over 6, slope * 12 * 12 /
        // 24 is slope * 6.
        if (over >= halfKnee)
            target = slope * over;
        else if (over > -halfKnee)
            target = slope * (over + halfKnee) * (over + halfKnee) / (2.0f * kneeDb);

        avg = (avg - red) * averageCoeff + red;
        float coeff = attackCoeff;
        // An average of 4 dB lands halfway between the two coefficients; from 8 dB up the slow one
        // applies alone.
        if (red >= target)
            coeff = fastReleaseCoeff + (slowReleaseCoeff - fastReleaseCoeff) * std::clamp (avg * 0.125f, 0.0f, 1.0f);
        red = (red - target) * coeff + target;

        x[i] *= dbToGain (-red) * makeupGain;
        blockMax = std::max (blockMax, red);
    }
    powerEnvelope = power;
    reductionDb = red;
    averageReductionDb = avg;
    blockMaxReductionDb = blockMax;
}
} // namespace trobe
