#pragma once

#include <cmath>

namespace trobe
{
// Sine oscillator as a rotating unit vector: one complex multiply per sample, renormalised every
// 4096 samples so rounding never grows or shrinks it. Audio thread; set() may allocate nothing.
struct Rotor
{
    float c = 1.0f, s = 0.0f;   // cos phi, sin phi
    float cw = 1.0f, sw = 0.0f; // cos omega, sin omega
    int counter = 0;

    void set (double omega, double phase) noexcept
    {
        c = (float) std::cos (phase);
        s = (float) std::sin (phase);
        cw = (float) std::cos (omega);
        sw = (float) std::sin (omega);
        counter = 0;
    }

    // Advances one sample and returns sin phi.
    float advance() noexcept
    {
        const float nc = c * cw - s * sw;
        const float ns = s * cw + c * sw;
        c = nc;
        s = ns;
        if (++counter >= 4096)
        {
            counter = 0;
            normalise (c, s);
        }
        return s;
    }

    // Back onto the unit circle; a vector that collapsed to zero restarts at phase 0.
    static void normalise (float& cosine, float& sine) noexcept
    {
        const float len = std::sqrt (cosine * cosine + sine * sine);
        if (len > 0.0f)
        {
            cosine /= len;
            sine /= len;
        }
        else
        {
            cosine = 1.0f;
            sine = 0.0f;
        }
    }
};
} // namespace trobe
