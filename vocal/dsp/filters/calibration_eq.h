#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Eight peaking sections (125 Hz .. 16 kHz, Q 1) applying the measured correction of the input
// path. set(): when the gains change (no allocation). process(): audio thread.
struct CalibrationEq
{
    static constexpr double bandHz[8] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

    Biquad bands[8];
    float gainsDb[8] = {};
    bool enabled = false;

    // Bands above 0.45 * sampleRate move down to it. A null gains pointer reads as all 0 dB.
    // The section states are kept.
    void set (double sampleRate, const float* newGainsDb) noexcept;

    float process (float x) noexcept
    {
        if (!enabled) return x;
        for (auto& b : bands)
            x = b.process (x);
        return x;
    }

    // The same over a block, one band at a time.
    void processBlock (float* x, int n) noexcept
    {
        if (!enabled) return;
        for (auto& b : bands)
            b.processBlock (x, n);
    }

    // left over l and right over r, the two channels side by side in one register: the same
    // samples as two processBlock calls for half the work.
    static void processPair (CalibrationEq& left, CalibrationEq& right, float* l, float* r, int n) noexcept;
};
} // namespace trobe
