#pragma once

namespace trobe
{
// Feed-back peak compressor with a soft knee, program-dependent release and an optional FET-style
// saturation after the gain. Levels in dB, reductions positive dB.
// prepare(): message thread. set()/process*(): audio thread, never allocate.
struct Compressor
{
    double sampleRate = 44100.0;
    float threshold = -20.0f; // dB, stored as the set threshold + 1.5
    float ratio = 4.0f;
    float knee = 12.0f; // dB
    float ratioMinusOne = 3.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, slowReleaseCoeff = 0.0f;
    float reductionDb = 0.0f;
    float averageReductionDb = 0.0f; // 1500 ms average of reductionDb
    float makeupGain = 1.0f;         // linear
    float fetAmount = 0.1f;          // 0..1, saturation that follows the gain
    float peakEnvelope = 0.0f;
    float detectorReleaseCoeff = 0.0f; // 3 ms
    float averageCoeff = 0.0f;         // 1500 ms
    int holdCounter = 0;
    int holdSamples = 220;            // 5 ms
    float blockMaxReductionDb = 0.0f; // meter: largest reduction of the last block
    float maxReductionDb = 1e9f;      // cap on the reduction (none by default)

    // Sets the 5 ms hold and the detector constants, then set (-20, 4, 0.4, 250, 0); clears state.
    void prepare (double newSampleRate);

    // Knee follows the ratio (12 dB up to 4:1, 9 to 8:1, 7 to 12:1, else 5); the attack time
    // grows with the ratio. ratio is held at >= 1, times at >= 0.
    void set (float thresholdDb, float newRatio, float attackMs, float releaseMs, float makeupDb) noexcept;

    void process (float* x, int n) noexcept;

    // Gain from the mid signal applied to both channels; gains (optional) receives it per sample.
    void processStereoLinked (float* left, float* right, int n, float* gains = nullptr) noexcept;

private:
    struct Run;
    float step (float x, Run& s) const noexcept;
};
} // namespace trobe
