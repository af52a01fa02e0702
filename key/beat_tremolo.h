#pragma once

namespace trobe
{
// Beat-synchronous tremolo on the instrumental, driven by a Tavine beat module.
// prepare(): setup thread. process(): audio thread.
struct BeatTremolo
{
    struct Control
    {
        float depthDb = 0.0f;      // target depth, 0 = fade to unity
        float periodBeats = 0.5f;
        float shape = 0.85f;       // 0 near-sine .. 1 near-square
        float stereoOffset = 0.0f; // fraction of a cycle, right channel behind
    };

    void prepare (double sampleRate) noexcept;

    // One piece of n samples; ppq is the host position in quarter notes at the piece start.
    // right may be null (mono).
    void process (float* left, float* right, int n, const Control& c, double tempoBpm, double ppq) noexcept;

    bool isIdle() const noexcept { return depth <= 0.01f; }
    float currentDepthDb() const noexcept { return depth; }

private:
    double fs = 44100.0;
    float depth = 0.0f;          // smoothed, dB
    float depthCoeff = 0.999f;
    float gainCoeff = 0.0f;
    float leftGain = 1.0f, rightGain = 1.0f;
};
} // namespace trobe
