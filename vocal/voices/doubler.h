#pragma once

#include <cstdint>

namespace trobe
{
// Doubled takes of the lead. Until its modulated voices exist the double is the lead itself on
// both sides, so switching it on adds level and no width. prepare(): message thread.
// Everything else: audio thread.
struct Doubler
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setGrain (float grain) noexcept { grainAmount = grain; }
    // voices 2 or 4, width 0..1.
    void set (int voices, float width, float detune, float time, float tone) noexcept;
    // Re-phases the voices' modulation when the host position jumps.
    void syncToTimeline (std::int64_t hostPosition, int n, bool playing) noexcept;
    void process (float x, float& left, float& right) noexcept
    {
        left = x;
        right = x;
    }

    double rate = 44100.0;
    int voiceCount = -1;
    float grainAmount = 0.0f, widthAmount = 0.0f, detuneAmount = 0.0f, timeAmount = 0.0f, toneAmount = 0.0f;
    std::int64_t expectedPosition = -1;
};
} // namespace trobe
