#include "vocal/dsp/dynamics/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using trobe::LoudnessMeter;

TEST (KWeighting, MatchesTheStandardsCoefficientsAt48k)
{
    const auto shelf = trobe::kWeightingShelf (48000.0);
    const auto hp = trobe::kWeightingHighPass (48000.0);
    struct Case
    {
        const char* name;
        double got, expected;
    };
    const Case cases[] = {
        {"shelf b0", shelf.b0, 1.53512485958697},
        {"shelf b1", shelf.b1, -2.69169618940638},
        {"shelf b2", shelf.b2, 1.19839281085285},
        {"shelf a1", shelf.a1, -1.69065929318241},
        {"shelf a2", shelf.a2, 0.73248077421585},
        {"high-pass b0", hp.b0, 1.0},
        {"high-pass b1", hp.b1, -2.0},
        {"high-pass b2", hp.b2, 1.0},
        {"high-pass a1", hp.a1, -1.99004745483398},
        {"high-pass a2", hp.a2, 0.99007225036621},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (c.got, c.expected, 1e-10);
    }
}

TEST (LoudnessMeterSine, FullScaleSineReadsMinus3Lufs)
{
    struct Case
    {
        const char* name;
        double fs, amp;
        bool stereo;
        double expectedLufs;
    };
    const Case cases[] = {
        {"0 dBFS left only, 48k", 48000.0, 1.0, false, -3.01},
        {"0 dBFS both channels adds 3 dB", 48000.0, 1.0, true, 0.0},
        {"-20 dBFS left, 44.1k", 44100.0, 0.1, false, -23.01},
        {"-20 dBFS left, 96k", 96000.0, 0.1, false, -23.01},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter m;
        trobe::kWeightingDesign (m, c.fs);
        const int n = (int)c.fs; // one second; a block is not a whole number of periods,
        int published = 0;       // so average the blocks after the filters settled
        double sum = 0.0;
        int summed = 0;
        for (int i = 0; i <= n; ++i)
        {
            const float x = (float)(c.amp * std::sin (2.0 * M_PI * 997.0 * i / c.fs));
            if (m.process (i, x, c.stereo ? x : 0.0f))
            {
                ++published;
                EXPECT_EQ (m.lastBlockIndex, i / 512 - 1);
                if (i > n / 4)
                {
                    sum += m.lastMeanSquare;
                    ++summed;
                }
            }
        }
        EXPECT_EQ (published, n / 512);
        EXPECT_NEAR (trobe::meanSquareToLufs (sum / summed), c.expectedLufs, 0.03);
    }
}

TEST (LoudnessMeterBlocks, BlocksFollowTheHostTimeline)
{
    struct Case
    {
        const char* name;
        long long start;       // first position
        int before;            // samples before the jump
        long long jumpTo;      // position after the jump
        bool expectPublished;  // the interrupted block is published at the jump
        long long expectIndex; // its index
    };
    const Case cases[] = {
        {"backwards jump after 300 samples publishes", 10 * 512, 300, 0, true, 10},
        {"backwards jump after 256 samples discards", 10 * 512, 256, 0, false, -1},
        {"forwards jump after 257 samples publishes", 3 * 512, 257, 100 * 512, true, 3},
        {"mid-block start counts from there", 3 * 512 + 200, 312, 4 * 512, true, 3},
        {"negative positions never publish", -2048, 1000, 0, false, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter m;
        trobe::kWeightingDesign (m, 48000.0);
        for (int i = 0; i < c.before; ++i)
            ASSERT_FALSE (m.process (c.start + i, 0.5f, 0.5f));
        EXPECT_EQ (m.process (c.jumpTo, 0.5f, 0.5f), c.expectPublished);
        EXPECT_EQ (m.lastBlockIndex, c.expectIndex);
        if (c.expectPublished) EXPECT_GT (m.lastMeanSquare, 0.0f);
    }
}

TEST (LoudnessMeterBlocks, NonFiniteInputDoesNotPoisonTheFilters)
{
    LoudnessMeter m;
    trobe::kWeightingDesign (m, 48000.0);
    for (int i = 0; i < 512; ++i)
        m.process (i, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    for (int i = 512; i < 2048 + 1; ++i)
        m.process (i, 0.25f * (float)std::sin (0.1 * i), 0.0f);
    EXPECT_EQ (m.lastBlockIndex, 3);
    EXPECT_TRUE (std::isfinite (m.lastMeanSquare));
    EXPECT_GT (m.lastMeanSquare, 0.0f);
}
