#pragma once

namespace trobe
{
// RMS feed-forward compressor whose release slows as it keeps working (60 ms towards 1800 ms as
// the average reduction nears 8 dB). prepare(): message thread. set()/process(): audio thread.
struct OptoCompressor
{
    double sampleRate = 44100.0;
    float thresholdDb = -24.0f;
    float ratio = 3.0f;
    float kneeDb = 12.0f;
    float attackCoeff = 0.0f;
    float powerEnvelope = 0.0f;
    float reductionDb = 0.0f;
    float averageReductionDb = 0.0f;
    float makeupGain = 1.0f; // linear
    float blockMaxReductionDb = 0.0f;
    float fastReleaseCoeff = 0.0f;
    float slowReleaseCoeff = 0.0f;
    float averageCoeff = 0.0f;
    float detectorCoeff = 0.0f;

    // Attack 10 ms, releases 60 / 1800 ms, averaging 2500 ms, detector 5 ms; state cleared.
    void prepare (double newSampleRate, double attackMs = 10.0, double fastReleaseMs = 60.0,
                  double slowReleaseMs = 1800.0, double averageMs = 2500.0, double detectorMs = 5.0);

    // ratio held at >= 1.
    void set (float newThresholdDb, float newRatio, float makeupDb) noexcept;

    void process (float* x, int n) noexcept;
};
} // namespace trobe
