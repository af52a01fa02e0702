/*
 * Checks a loudness meter that K-weights two channels and gathers their energy in 512-sample
 * blocks aligned to the host position. process() returns true when a sample closes an earlier
 * block, whose index and mean square are then in lastBlockIndex and lastMeanSquare. Each meter is
 * designed for its sample rate before it gets samples. The tests go from the filter coefficients
 * through sine levels and timeline jumps to non-finite input, and end with the shortcuts for
 * silence, skipZeros() and settle().
 */
#include "vocal/dsp/dynamics/loudness_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // The feedback terms are for a leading coefficient of 1. The high-pass numerator is expected
    // as plain 1, -2, 1, without a gain factor.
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
        // This tolerance needs double precision; single precision near 1.5 is only good to about
        // 1e-7.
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
    // A full-scale sine has a mean square of 0.5, or -3.01 dB. A second equal channel doubles the
    // sum to 1.0, or 0 dB, and an amplitude of 0.1 takes off 20 dB.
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
                // A block is published by the first sample after it: at i = 512 the finished block
                // is 512 / 512 - 1 = 0.
                EXPECT_EQ (m.lastBlockIndex, i / 512 - 1);
                // Drops the blocks published in the first quarter second, while the filters are
                // still settling.
                if (i > n / 4)
                {
                    sum += m.lastMeanSquare;
                    ++summed;
                }
            }
        }
        // Only whole blocks count: 48000 samples hold 93, and the remaining 384 stay in an open
        // block.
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
    // An interrupted block is kept only if it holds more than half of its 512 samples, so 257 is
    // enough and 256 is not. The mid-block case is no jump: 200 + 312 = 512, so the next position
    // simply opens block 4 and publishes block 3 from 312 samples. An index of -1 means nothing
    // has been published yet.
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
        // None of these samples may publish, even where the negative run crosses multiples of 512.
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
    // Fills block 0 with bad samples on both channels. The filters are recursive, so a NaN stored
    // in their memory would keep feeding itself into every later output.
    for (int i = 0; i < 512; ++i)
        m.process (i, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    // The extra sample at position 2048 closes block 3, which spans 1536 to 2047 and had only
    // finite input. A bad mean square there could only come from state left behind.
    for (int i = 512; i < 2048 + 1; ++i)
        m.process (i, 0.25f * (float)std::sin (0.1 * i), 0.0f);
    EXPECT_EQ (m.lastBlockIndex, 3);
    EXPECT_TRUE (std::isfinite (m.lastMeanSquare));
    EXPECT_GT (m.lastMeanSquare, 0.0f);
}

// Zeros into filters that hold nothing: skipZeros moves the block count as process() would, over
// block starts, negative positions and a stopped timeline, and publishes the same blocks.
TEST (LoudnessMeterBlocks, SkippedZerosCountAsProcessedOnes)
{
    struct Case
    {
        const char* name;
        long long start; // position of the first zero
        bool moving;     // the timeline plays
        int length, chunk;
    };
    // The first case runs from 1636 to 3335 and crosses 2048, 2560 and 3072. Chunks of 77 never
    // line up with the 512 grid for long, and the third case passes position 0, where publishing
    // becomes possible.
    const Case cases[] = {
        {"over three block starts", 3 * 512 + 100, true, 1700, 128},
        {"from a block start, odd chunks", 8 * 512, true, 2000, 77},
        {"negative positions into the timeline", -300, true, 1400, 128},
        {"stopped", -1, false, 900, 128},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter a, b;
        trobe::kWeightingDesign (a, 48000.0);
        trobe::kWeightingDesign (b, 48000.0);
        // Some sound first, its block left open, then the filters flushed to nothing.
        for (int i = 0; i < 700; ++i)
        {
            // The lead-in ends one sample before the first zero, so the timeline has no jump
            // there.
            const auto p = c.moving ? c.start - 700 + i : -1;
            a.process (p, 0.3f, -0.2f);
            b.process (p, 0.3f, -0.2f);
        }
        // Skipping is only equal to processing when the filters have no tail left to ring out, so
        // both meters are emptied and the check below confirms it.
        for (auto* m : {&a, &b})
            for (auto* f : {&m->shelfL, &m->shelfR, &m->highPassL, &m->highPassR})
                f->clear();
        ASSERT_TRUE (b.filtersQuiet());
        int publishedA = 0, publishedB = 0;
        for (int at = 0; at < c.length; at += c.chunk)
        {
            const int n = std::min (c.chunk, c.length - at);
            // The right channel gets negative zero, which has to count as silence as well.
            for (int i = 0; i < n; ++i)
                if (a.process (c.moving ? c.start + at + i : -1, 0.0f, -0.0f))
                {
                    ++publishedA;
                    EXPECT_EQ (a.lastBlockIndex, (c.start + at + i) / 512 - 1);
                }
            for (int i = 0; i < n;)
            {
                bool published = false;
                // One call may take fewer samples than offered, for instance at a block start, so
                // the loop advances by what was consumed. A return of 0 would never end it.
                i += b.skipZeros (c.moving ? c.start + at + i : -1, c.moving, n - i, published);
                if (published)
                {
                    ++publishedB;
                    // Meter a has already run the whole chunk. Chunks are at most 128 samples, so
                    // no more than one block can close in each, and a's latest block is the one to
                    // compare.
                    EXPECT_EQ (b.lastBlockIndex, a.lastBlockIndex);
                    EXPECT_EQ (b.lastMeanSquare, a.lastMeanSquare);
                }
            }
            // Exact equality, because zeros through empty filters add no energy: the open block
            // keeps its sum and only its count grows.
            ASSERT_EQ (b.count, a.count);
            ASSERT_EQ (b.sum, a.sum);
            ASSERT_EQ (b.currentBlock, a.currentBlock);
        }
        EXPECT_EQ (publishedB, publishedA);
        EXPECT_EQ (publishedA > 0, c.moving); // each moving case reaches a second block
        EXPECT_TRUE (b.filtersQuiet());
    }
}

// On silence the filters' trace under 1e-24 is dropped, and only then: anything a float can hold
// stays.
TEST (LoudnessMeterBlocks, SettleDropsOnlyATraceNoFloatCanHold)
{
    LoudnessMeter m;
    trobe::kWeightingDesign (m, 48000.0);
    m.process (0, 0.5f, 0.5f);
    EXPECT_FALSE (m.filtersQuiet());
    m.settle();
    EXPECT_FALSE (m.filtersQuiet());
    for (int i = 1; i < 48000 && ! m.filtersQuiet(); ++i)
    {
        m.process (i, 0.0f, 0.0f);
        // Measured before settle(), which may erase the values. One memory at or above 1e-24 in
        // any of the four filters must keep them all from counting as quiet.
        double largest = 0.0;
        for (const auto* f : {&m.shelfL, &m.shelfR, &m.highPassL, &m.highPassR})
            largest = std::max ({largest, std::abs (f->x1), std::abs (f->x2), std::abs (f->y1), std::abs (f->y2)});
        m.settle();
        EXPECT_EQ (m.filtersQuiet(), largest < 1.0e-24) << "sample " << i;
    }
    // Shows that the loop ended because the filters went quiet, not because it ran out of samples.
    EXPECT_TRUE (m.filtersQuiet());
}
