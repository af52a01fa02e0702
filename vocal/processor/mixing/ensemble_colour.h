#pragma once

#include <array>
#include <cstddef>

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Ensemble colour of the output: five bands per channel (low-mid, mid, presence, air, low) with
// the design the listening pass fits its gains to. A band is redesigned only when its gain moves
// by more than 0.01 dB (the low band also when its frequency moves by more than 0.5 Hz); the
// filter states are cleared when the colour comes back on, so an old tail never clicks in.
// prepare(): preparing thread. set()/process(): audio thread.
struct EnsembleColour
{
    static constexpr int numBands = 5;

    void prepare (double sampleRate) noexcept;

    // Gains in dB in band order (mix_col_lo, _mid, _pres, _air, _low); lowHz 0 for the default
    // low band. Returns whether the colour is active (any gain beyond +-0.05 dB).
    bool set (const std::array<float, numBands>& gainsDb, float lowHz) noexcept;
    bool isActive() const noexcept { return active; }

    // One sample pair; passes it untouched while inactive.
    void process (float& left, float& right) noexcept
    {
        if (!active) return;
        for (int b = 0; b < numBands; ++b)
        {
            left = bands[0][(std::size_t)b].process (left);
            right = bands[1][(std::size_t)b].process (right);
        }
    }

    std::array<std::array<Biquad, numBands>, 2> bands; // [channel][band]

private:
    double sampleRate = 44100.0;
    std::array<float, numBands> lastDb{};
    float lastLowHz = -1.0f;
    bool designed = false, active = false;
};
} // namespace trobe
