#include "foundation/partial_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Magnitudes of one sine at `bin` (fractional) under a periodic Hann window of `n` points,
// by direct DFT at the three bins around it.
std::vector<float> hannLobe (double bin, int n, int k0)
{
    std::vector<float> m;
    for (int k = k0 - 1; k <= k0 + 1; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n);
            const double x = w * std::cos (2.0 * std::numbers::pi * bin * i / n + 0.3);
            re += x * std::cos (2.0 * std::numbers::pi * k * i / n);
            im -= x * std::sin (2.0 * std::numbers::pi * k * i / n);
        }
        m.push_back ((float) std::hypot (re, im));
    }
    return m;
}
} // namespace

// A lone sine's offset from its peak bin is read exactly, on either side of the bin.
TEST (PartialTuning, HannPeakOffsetIsExactForALoneSine)
{
    for (double offset : { -0.49, -0.3, -0.1, 0.0, 0.12, 0.25, 0.4 })
    {
        SCOPED_TRACE (offset);
        const auto m = hannLobe (200.0 + offset, 2048, 200);
        EXPECT_NEAR (trobe::partials::hannPeakOffset (m.data() + 1), offset, 2e-3);
    }
    const float flat[3] { 0.0f, 0.0f, 0.0f };
    EXPECT_EQ (trobe::partials::hannPeakOffset (flat + 1), 0.0);
}

// Overtones off the octaves (3rd, 5th, 7th ... partial) are recognised; octaves, tempered
// intervals away from any partial and partials past the 16th are not.
TEST (PartialTuning, OffOctaveOvertones)
{
    struct Case
    {
        const char* name;
        double above; // semitones over the lower partial
        bool overtone;
    };
    const Case cases[] = {
        { "3rd partial (fifth over the octave)", 19.02, true },
        { "5th partial (flat major third)", 27.86, true },
        { "7th partial", 33.69, true },
        { "octave", 12.0, false },
        { "two octaves", 24.0, false },
        { "tempered minor third over two octaves", 27.0, false },
        { "17th partial", 49.05, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (trobe::partials::isOffOctaveOvertone (40.0, 40.0 + c.above, 0.2), c.overtone);
    }
}

// The circular mean reads deviations near the half-semitone wrap without folding them, and a
// partial on the other side of the wrap pulls toward it, not across.
TEST (PartialTuning, TuningPhasorAveragesAcrossTheWrap)
{
    trobe::partials::TuningPhasor p;
    p.add (69.48, 1.0);
    p.add (70.0 - 0.48, 1.0); // -48 cents from Bb: 4 cents from the first
    EXPECT_NEAR (std::abs (p.cents()), 50.0, 0.5);
    p.reset();
    EXPECT_EQ (p.length(), 0.0);
    p.add (60.1, 2.0);
    p.add (64.2, 1.0);
    p.add (std::nan (""), 5.0); // ignored
    EXPECT_NEAR (p.cents(), 13.3, 0.5);
    p.decay (0.5);
    EXPECT_NEAR (p.length(), 0.5 * std::hypot (2.0 * std::cos (0.2 * std::numbers::pi) + std::cos (0.4 * std::numbers::pi),
                                                2.0 * std::sin (0.2 * std::numbers::pi) + std::sin (0.4 * std::numbers::pi)), 1e-9);
}
