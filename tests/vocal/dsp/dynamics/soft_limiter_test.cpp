/*
 * Feeds a SoftLimiter one stereo sample at a time and checks the samples it writes back in place,
 * along with its gain and ceiling. Each test prepares the limiter first, because the ceiling it
 * compares against is read after that call. The gain carries over from one process() to the next,
 * so the order and level of earlier samples decide what a later one gets.
 */
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/soft_limiter.h"

#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <random>

namespace trobe
{
TEST (SoftLimiter, SignalAtTheCeilingPassesUntouched)
{
    SoftLimiter lim;
    lim.prepare (48000.0);
    EXPECT_NEAR (lim.ceiling, 0.891f, 1e-3f);
    for (int i = 0; i < 4800; ++i)
    {
        // The sign flips on each sample while the level sits exactly on the ceiling. A gain of 1
        // leaves floats unchanged, so the checks below can ask for equality.
        float l = (i % 2 ? 1.0f : -1.0f) * lim.ceiling, r = 0.5f * l;
        const float l0 = l, r0 = r;
        lim.process (l, r);
        ASSERT_EQ (l, l0);
        ASSERT_EQ (r, r0);
    }
    EXPECT_EQ (lim.gain, 1.0f);
}

TEST (SoftLimiter, NothingEverExceedsTheKneeBound)
{
    struct Case
    {
        double fs;
        float ceilingDb;
    };
    const Case cases[] = {{44100.0, -1.0f}, {48000.0, -6.0f}, {96000.0, 0.0f /* held to -0.2 */}, {48000.0, -20.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.ceilingDb);
        SoftLimiter lim;
        lim.prepare (k.fs, k.ceilingDb);
        const float bound = lim.outputBound();
        // For the -1 dB case the ceiling is 0.8913, 1.02 times that is 0.9091, and the bound is
        // 0.9091 + 0.05 * 0.0909 = 0.9136.
        EXPECT_NEAR (bound, 1.02f * lim.ceiling + 0.05f * (1.0f - 1.02f * lim.ceiling), 1e-7f);

        // the first sample of a sudden full-scale (and far louder) peak
        for (float peak : {1.0f, 50.0f, 1e6f})
        {
            // A fresh copy per peak, so the gain has had no earlier sample to react to.
            SoftLimiter fresh = lim;
            float l = peak, r = -peak;
            fresh.process (l, r);
            EXPECT_LE (std::abs (l), bound);
            EXPECT_LE (std::abs (r), bound);
        }

        std::mt19937 rng (9);
        std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
        float worst = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            const float scale = (i / 1000) % 2 ? 8.0f : 0.2f; // bursts
            float l = scale * uni (rng), r = scale * uni (rng);
            lim.process (l, r);
            worst = std::max ({worst, std::abs (l), std::abs (r)});
        }
        EXPECT_LE (worst, bound);
    }
}

TEST (SoftLimiter, GainSettlesFastAndReleasesSlowly)
{
    const double fs = 48000.0;
    SoftLimiter lim;
    lim.prepare (fs);
    // full scale for 1 ms: about three 0.3 ms constants
    for (int i = 0; i < 48; ++i)
    {
        float l = 1.0f, r = 1.0f;
        lim.process (l, r);
    }
    EXPECT_NEAR (lim.gain, lim.ceiling, 0.05f * lim.ceiling);
    for (int i = 0; i < 480; ++i)
    {
        float l = 1.0f, r = 1.0f;
        lim.process (l, r);
    }
    // then 80 ms of quiet: one release constant
    const float held = lim.gain;
    for (int i = 0; i < 3840; ++i)
    {
        float l = 0.01f, r = 0.0f;
        lim.process (l, r);
    }
    // The distance to unity shrinks by e^-1 in one constant: from 0.891 the gain climbs to 1 -
    // 0.109 * 0.368 = 0.96.
    EXPECT_NEAR (lim.gain, 1.0f - (1.0f - held) * std::exp (-1.0f), 0.01f);
}

TEST (SoftLimiter, NonFiniteSampleDoesNotPoisonTheGain)
{
    SoftLimiter lim;
    lim.prepare (48000.0);
    float l = std::numeric_limits<float>::quiet_NaN(), r = 0.2f;
    lim.process (l, r);
    // One bad channel silences both for that sample only; the next pair comes out exactly, so the
    // gain is still 1.
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
    l = 0.3f;
    r = -0.3f;
    lim.process (l, r);
    EXPECT_EQ (l, 0.3f);
    EXPECT_EQ (r, -0.3f);
}

TEST (SoftLimiter, StaysFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto lim = std::make_shared<SoftLimiter>();
            lim->prepare (sr);
            return test::BlockFn (
                [lim] (float* x, int n)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        float r = -0.7f * x[i];
                        lim->process (x[i], r);
                        // Adding the right channel into the checked buffer exposes a non-finite
                        // value from either side.
                        x[i] += r;
                    }
                });
        });
}
} // namespace trobe
