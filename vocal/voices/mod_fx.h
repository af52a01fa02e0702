#pragma once

namespace trobe
{
// Settings of the modulation effect, with their defaults.
struct ModFxSettings
{
    int type = 0;
    int taps = 4;
    float rate = 0.5f;
    float depth = 0.5f;
    float feedback = 0.0f;
    float width = 1.0f;
    float mix = 0.5f;
    float fuzz = 0.0f;
    int fuzzType = 1;
    float fuzzTone = 6000.0f;
    bool phaseLocked = false;
    double phase = 0.0;
};

// Modulation effect on the mono lead with a stereo output. Until its modulated lines exist it
// leaves the lead alone and returns it unchanged on both sides. prepare(): message thread.
// reset()/process(): audio thread.
struct ModFx
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // mono: in/out; left/right: overwritten with the effect's stereo output.
    void process (float* mono, float* left, float* right, int n, const ModFxSettings& settings) noexcept;

    double rate = 44100.0;
    ModFxSettings last;
};
} // namespace trobe
