/*
 * Designs the correction bands from a list of gains and runs two channels through them together.
 * set() also decides whether a channel is active, and the processing calls leave an inactive one
 * untouched.
 */
#include "vocal/dsp/filters/calibration_eq.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void CalibrationEq::set (double sampleRate, const float* newGainsDb) noexcept
{
    enabled = false;
    for (int i = 0; i < 8; ++i)
    {
        const float g = newGainsDb != nullptr && std::isfinite (newGainsDb[i]) ? newGainsDb[i] : 0.0f;
        gainsDb[i] = g;
        const double f = std::min (0.45 * sampleRate, bandHz[i]);
        bands[i].design (BiquadType::peak, sampleRate, f, 1.0, g); // design clamps to [10, 0.49 fs]
        // One band beyond 0.01 dB switches the whole chain on; smaller gains alone leave it
        // bypassed.
        if (std::abs (g) > 0.01f) enabled = true;
    }
}

void CalibrationEq::processPair (CalibrationEq& left, CalibrationEq& right, float* l, float* r, int n) noexcept
{
    // The lanes cannot skip one channel, so both must be active to share them.
    if (! left.enabled || ! right.enabled)
    {
        left.processBlock (l, n);
        right.processBlock (r, n);
        return;
    }
    // Lane 0 left, lane 1 right; each lane's operations are those of Biquad::processBlock.
    using V = float __attribute__ ((vector_size (16)));
    // A band finishes the whole block before the next one reads it, as the series order requires.
    for (int k = 0; k < 8; ++k)
    {
        auto& a = left.bands[k];
        auto& b = right.bands[k];
        const V c0 = { a.b0, b.b0, 0.0f, 0.0f }, c1 = { a.b1, b.b1, 0.0f, 0.0f }, c2 = { a.b2, b.b2, 0.0f, 0.0f };
        const V d1 = { a.a1, b.a1, 0.0f, 0.0f }, d2 = { a.a2, b.a2, 0.0f, 0.0f };
        V z1 = { a.s1, b.s1, 0.0f, 0.0f }, z2 = { a.s2, b.s2, 0.0f, 0.0f };
        for (int i = 0; i < n; ++i)
        {
            const V in = { l[i], r[i], 0.0f, 0.0f };
            const V y = c0 * in + z1;
            z1 = c1 * in - d1 * y + z2;
            z2 = c2 * in - d2 * y;
            l[i] = y[0];
            r[i] = y[1];
        }
        // Returned to the sections so that a later process() or processBlock() continues
        // seamlessly.
        a.s1 = z1[0];
        a.s2 = z2[0];
        b.s1 = z1[1];
        b.s2 = z2[1];
    }
}
} // namespace trobe
