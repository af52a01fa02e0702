#pragma once

namespace trobe
{
// Stereo output safety limiter: fast linked gain towards the ceiling, then a soft knee just above
// it that bounds every sample, even the first of a sudden peak. prepare(): message thread.
// process(): audio thread, per stereo sample.
struct SoftLimiter
{
    float ceiling = 0.891f; // linear
    float gain = 1.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;

    // ceilingDb is held to [-60, -0.2] dB, where the knee stays below full scale.
    void prepare (double sampleRate, float ceilingDb = -1.0f, float attackMs = 0.3f, float releaseMs = 80.0f);
    void process (float& left, float& right) noexcept;

    // The largest magnitude the knee lets out.
    float outputBound() const noexcept;
};
} // namespace trobe
