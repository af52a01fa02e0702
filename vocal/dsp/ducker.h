#pragma once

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

    void prepare (double sampleRate);

    // maxReductionDb is held at >= 0.
    void set (float newMaxReductionDb, float newThresholdDb) noexcept;
    void setHold (double sampleRate, float holdMs) noexcept;

    // Gain for the ducked signal from one sidechain sample; also kept in lastGain.
    float gain (float sidechain) noexcept;
};
} // namespace trobe
