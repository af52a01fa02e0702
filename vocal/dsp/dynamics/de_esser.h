#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Split-band de-esser: when the sibilant band is over its threshold and no more than 6 dB under
// the whole signal, only that band is lowered (0.8 dB per dB over, up to rangeDb).
// prepare(): message thread. set()/process(): audio thread.
struct DeEsser
{
    double sampleRate = 44100.0;
    Biquad split; // the sibilant band: lowered in the output, and the detector's input
    float bandAttackCoeff = 0.0f, bandReleaseCoeff = 0.0f, bandEnvelope = 0.0f;
    float fullAttackCoeff = 0.0f, fullReleaseCoeff = 0.0f, fullEnvelope = 0.0f;
    float thresholdDb = -20.0f;
    float rangeDb = 12.0f;
    float reductionDb = 0.0f;
    float blockMaxReductionDb = 0.0f;
    float reductionAttackCoeff = 0.0f;
    float reductionReleaseCoeff = 0.0f;

    // Detectors 0.3 ms / 60 ms, reduction 0.5 ms / 70 ms, then set (7700, -20, 12, 1.1); state cleared.
    void prepare (double newSampleRate);

    // Band-pass (0 dB peak) at freqHz with a bandwidth in octaves (held to 0.05..6); rangeDb >= 0.
    void set (float freqHz, float newThresholdDb, float newRangeDb, float bandwidthOctaves) noexcept;

    void process (float* x, int n) noexcept;
};
} // namespace trobe
