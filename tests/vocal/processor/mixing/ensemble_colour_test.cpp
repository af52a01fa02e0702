/*
 * Checks a five-band stereo colour by the samples that leave it. Each test calls prepare, then set
 * with five gains in dB and a frequency for the low band, then process once per sample, which
 * rewrites the left and right values in place. The result of set tells whether any band is active.
 * Filter state carries over from sample to sample, so level measurements first let it settle.
 */
#include "vocal/processor/mixing/ensemble_colour.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ensemble_colour_test
{
namespace
{
constexpr double kFs = 48000.0;

// Level change (dB) of a sine through the colour, measured after 0.2 s of settling.
double sineGainDb (trobe::EnsembleColour& c, double hz)
{
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 24000; ++i)
    {
        const float x = 0.1f * (float)std::sin (2.0 * 3.14159265358979 * hz * i / kFs);
        float l = x, r = x;
        c.process (l, r);
        // The 14,400 samples kept (0.3 s) hold 30 whole cycles at 100 Hz, so the energies are not
        // skewed by a partial cycle.
        if (i >= 9600)
        {
            in += (double)x * x;
            out += (double)l * l;
        }
    }
    // These are energies, hence 10 log10: a ratio of 0.251 gives -6 dB.
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (EnsembleColour, ZeroGainsPassTheSignalBitForBit)
{
    trobe::EnsembleColour c;
    c.prepare (kFs);
    EXPECT_FALSE (c.set ({0.0f, 0.02f, -0.04f, 0.0f, 0.05f}, 120.0f)) << "gains within 0.05 dB are off";
    trobe::testsig::Rng rng (7);
    for (int i = 0; i < 4096; ++i)
    {
        const float x = rng.uniform (-1.0f, 1.0f), y = rng.uniform (-1.0f, 1.0f);
        float l = x, r = y;
        c.process (l, r);
        // Comparing bytes also tells -0.0 from 0.0, which a float comparison would not.
        ASSERT_EQ (std::memcmp (&l, &x, sizeof x), 0);
        ASSERT_EQ (std::memcmp (&r, &y, sizeof y), 0);
    }
}

TEST (EnsembleColour, ABandLiftsItsOwnBandOnly)
{
    struct Case
    {
        const char* name;
        int band;
        double centreHz, awayHz;
    };
    const Case cases[] = {
        {"low-mid", 0, 280.0, 4200.0}, {"mid", 1, 1200.0, 100.0}, {"presence", 2, 4200.0, 280.0},
        {"air", 3, 18000.0, 300.0},    {"low", 4, 180.0, 3000.0},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        trobe::EnsembleColour c;
        c.prepare (kFs);
        std::array<float, 5> gains{};
        gains[(size_t)k.band] = 6.0f;
        // With 0 as the frequency, the low band is expected to centre on 180 Hz.
        EXPECT_TRUE (c.set (gains, 0.0f));
        EXPECT_NEAR (sineGainDb (c, k.centreHz), 6.0, k.band == 3 ? 0.4 : 0.1);
        EXPECT_NEAR (sineGainDb (c, k.awayHz), 0.0, 0.5);
    }
}

TEST (EnsembleColour, MovesRedesignAndAReturnClearsOldStates)
{
    trobe::EnsembleColour c;
    c.prepare (kFs);
    EXPECT_TRUE (c.set ({0, 0, 0, 0, -6.0f}, 100.0f));
    EXPECT_NEAR (sineGainDb (c, 100.0), -6.0, 0.1);
    EXPECT_TRUE (c.set ({0, 0, 0, 0, -6.0f}, 200.0f)) << "the low band follows its frequency";
    EXPECT_NEAR (sineGainDb (c, 200.0), -6.0, 0.1);

    // Switched off in the middle of a loud tone, then on again: the first sample out is the
    // first sample in through fresh filters, not the old tail.
    for (int i = 0; i < 100; ++i)
    {
        float l = 1.0f, r = 1.0f;
        c.process (l, r);
    }
    EXPECT_FALSE (c.set ({}, 200.0f));
    EXPECT_TRUE (c.set ({0, 0, 0, 0, -6.0f}, 200.0f));
    // With silence going in, filter state left from the loop above would show as a nonzero output.
    float l = 0.0f, r = 0.0f;
    c.process (l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}
} // namespace ensemble_colour_test
