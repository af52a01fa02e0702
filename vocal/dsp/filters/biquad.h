#pragma once

#include <cmath>

namespace trobe
{
// Shapes for Biquad::design; any other value designs a pass-through.
struct BiquadType
{
    enum : int
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2, // 0 dB peak gain
        lowShelf = 3,
        highShelf = 4,
        peak = 5,
        notch = 6,
    };
};

// One second-order section, transposed direct form II. Coefficients are normalised by a0.
// design*/reset: any thread that owns the record (never while another thread processes it).
// process: audio thread, never allocates.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    // Cookbook design. freqHz is clamped to [10, 0.49 * sampleRate], q to >= 0.001; gainDb is used
    // by shelves and peak only. States are left alone.
    void design (int type, double sampleRate, double freqHz, double q, double gainDb) noexcept;

    // Raw coefficients before normalisation (a0 != 0), for sections with designs of their own.
    void setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;

    void setPassThrough() noexcept;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // The states and coefficients live in locals over the block: x may alias them as far as the
    // compiler knows, and a store and reload in every sample would lengthen the recurrence.
    void processBlock (float* x, int n) noexcept
    {
        const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
        float z1 = s1, z2 = s2;
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            const float y = c0 * in + z1;
            z1 = c1 * in - d1 * y + z2;
            z2 = c2 * in - d2 * y;
            x[i] = y;
        }
        s1 = z1;
        s2 = z2;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    // Both states under 1e-30 (-600 dB): on silence a section may circle just above the smallest
    // float without reaching zero, and what it gives then is below anything a sum can hold.
    bool quiet() const noexcept { return std::abs (s1) < 1e-30f && std::abs (s2) < 1e-30f; }

    // Linear magnitude of the designed response at freqHz (for views and the automatic EQ).
    double magnitude (double freqHz, double sampleRate) const noexcept;
};

// Magnitude of n sections in series.
double cascadeMagnitude (const Biquad* sections, int n, double freqHz, double sampleRate) noexcept;
} // namespace trobe
