#pragma once

namespace trobe
{
// Downward expander with an 8 dB soft knee: pulls the room down between phrases. Opens in about
// 3 ms, holds 60 ms after it last opened further, then closes over about 110 ms.
// prepare(): message thread. set()/process(): audio thread.
struct NoiseGate
{
    float thresholdDb = -60.0f;
    float rangeDb = 0.0f; // the most it reduces; 0 until the owner sets it
    float powerEnvelope = 0.0f;
    float reductionDb = 0.0f;
    float powerAttackCoeff = 0.0f;  // 2 ms
    float powerReleaseCoeff = 0.0f; // 30 ms
    float openCoeff = 0.0f;         // 3 ms
    float closeCoeff = 0.0f;        // 110 ms
    float slope = 1.0f;             // dB of reduction per dB below the threshold
    int holdCounter = 0;
    int holdSamples = 0; // 60 ms

    // Coefficients and hold; the envelope and hold restart, the reduction stays.
    void prepare (double sampleRate);

    // rangeDb and slope are held at >= 0.
    void set (float newThresholdDb, float newRangeDb, float newSlope) noexcept;

    // Gain for this sample; the caller multiplies.
    float process (float x) noexcept;
};
} // namespace trobe
