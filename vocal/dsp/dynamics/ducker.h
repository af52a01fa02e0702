#pragma once

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
// Sidechain ducker: a peak follower over a threshold lowers the ducked signal by 0.8 dB per dB,
// up to maxReductionDb. With holdSamples > 0 the envelope is held that long after the sidechain
// last crossed the threshold. prepare(): message thread. set()/gain(): audio thread.
struct Ducker
{
    float maxReductionDb = 12.0f;
    float thresholdDb = -38.0f;
    float attackCoeff = 0.0f;  // 5 ms
    float releaseCoeff = 0.0f; // 280 ms
    float envelope = 0.0f;
    float lastGain = 1.0f; // the last gain returned
    int holdSamples = 0;
    int holdCounter = 0;
    float thresholdGain = 1.0f;        // linear, cached from thresholdDb
    float cachedThresholdDb = 1.0e30f; // forces the first refresh

    // Envelope levels (linear) below which the gain is surely unity and above which it is surely
    // the full reduction, half a dB clear of the detector's rounding, and the gains there; kept
    // for the threshold and maximum they were worked out for.
    float freeBelow = 0.0f, fullAbove = 0.0f;
    float unityGain = 1.0f, fullGain = 1.0f;
    float boundsThresholdDb = 1.0e30f, boundsMaxReductionDb = -1.0f;

    void prepare (double sampleRate);

    // maxReductionDb is held at >= 0.
    void set (float newMaxReductionDb, float newThresholdDb) noexcept;
    void setHold (double sampleRate, float holdMs) noexcept;

    // Gain for the ducked signal from one sidechain sample; also kept in lastGain. Inline: callers
    // run it per sample inside their own loops.
    float gain (float sidechain) noexcept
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

        if (s > envelope)
            envelope = (envelope - s) * attackCoeff + s;
        else if (holdCounter <= 0)
            envelope = (envelope - s) * releaseCoeff + s;
        else
            --holdCounter;

        if (thresholdDb != boundsThresholdDb || maxReductionDb != boundsMaxReductionDb)
            refreshBounds();
        if (envelope < freeBelow)
            lastGain = unityGain; // under the threshold: the law below gives exactly this
        else if (envelope > fullAbove)
            lastGain = fullGain;
        else
        {
            const float over = (ampToDb (envelope) - thresholdDb) * 0.8f;
            const float reduction = over >= 0.0f ? std::min (maxReductionDb, over) : 0.0f;
            lastGain = dbToGain (-reduction);
        }
        return lastGain;
    }

private:
    void refreshBounds() noexcept;
};
} // namespace trobe
