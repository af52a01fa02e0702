#pragma once

namespace trobe
{
// Real-time pitch corrector of the lead. Until its detector and shifter exist it hands back the
// sample it was given, so blending its result in leaves the voice unchanged.
// prepare(): message thread. Everything else: audio thread.
struct VoiceTuner
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // One mono input sample; true when an analysis frame is ready.
    bool push (float x) noexcept;
    // mask: 12-bit scale of the key source; strength: `tune`; speed: `speed`; cents: scale offset.
    void updateTarget (int mask, float strength, float speed, float cents) noexcept;
    // The corrected version of the current sample, at the input's level.
    float render() noexcept { return current; }

    double rate = 44100.0;
    float current = 0.0f;
    int mask = 4095;
    float strength = 0.0f, speed = 0.0f, cents = 0.0f;
};
} // namespace trobe
