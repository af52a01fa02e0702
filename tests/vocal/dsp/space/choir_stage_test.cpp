/*
 * Renders seeded noise through a four-lane choir stage and checks silence, balance, placement,
 * latency, stems and finite output, then tests the pan ramp and the layer helpers by themselves.
 * Each ChoirStage test builds a Stage, which prepares the stage, fills the lanes and wires their
 * pointers into one Input; the test then edits that Input and renders. The stage keeps its ramps,
 * placers and delay between renders, so tests of settled values run a long block or several before
 * they look.
 */
#include "vocal/dsp/space/choir_stage.h"
#include "vocal/dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using trobe::ChoirStage;

namespace
{
// A stage with its lane buffers, as the processor holds them.
struct Stage
{
    std::unique_ptr<ChoirStage> stage = std::make_unique<ChoirStage>();
    std::vector<std::vector<float>> lanes = std::vector<std::vector<float>> (4);
    std::vector<float> s6, s7, left, right;
    // Holds raw pointers into lanes, s6 and s7, so those vectors must not be resized after
    // construction; rewriting their samples in place is fine.
    ChoirStage::Input in;

    // The latency goes both to prepare and into the Input, so the two agree. The fixed seed gives
    // two stages of equal block size the same lane samples, which the latency test needs for its
    // exact comparison.
    Stage (double fs, int sections, int latency, int block)
    {
        stage->prepare (fs, latency);
        std::mt19937 rng (42);
        std::normal_distribution<float> g (0.0f, 0.1f);
        for (auto& lane : lanes)
        {
            lane.resize ((size_t)block);
            for (auto& v : lane)
                v = g (rng);
        }
        s6.resize ((size_t)block);
        s7.resize ((size_t)block);
        left.resize ((size_t)block);
        right.resize ((size_t)block);
        in.sections = sections;
        for (int k = 0; k < 4; ++k)
        {
            in.lanes[k] = lanes[(size_t)k].data();
            in.pitch[k] = 60.0f;
            in.levelDb[k] = -12.0f;
        }
        in.coreLatency = latency;
        in.scratchLeft = s6.data();
        in.scratchRight = s7.data();
        in.width = 0.5f;
        in.depth = 0.5f;
    }

    void render (ChoirStage::Stems* stems = nullptr)
    {
        stage->render (in, (int)left.size(), left.data(), right.data(), stems);
    }
};
} // namespace

TEST (ChoirStage, NoSectionsGiveSilenceAndRaiseTheFlag)
{
    Stage s (48000.0, 0, 64, 512);
    // A stale level is planted in one meter, so the zeros below prove that a render without
    // sections clears the meters instead of skipping them.
    s.stage->meters[2].store (0.7f);
    s.render();
    for (size_t i = 0; i < s.left.size(); ++i)
        ASSERT_TRUE (s.left[i] == 0.0f && s.right[i] == 0.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (s.stage->meters[k].load(), 0.0f);
    EXPECT_TRUE (s.stage->ran.load());
}

TEST (ChoirStage, BalanceRaisesQuietSectionsAtMostNineDb)
{
    // The expected offset is the mean of the first n levels minus the section's own, times the
    // balance, held within 9 dB either way. Levels -16 and -8 have mean -12, so half balance gives
    // 4 * 0.5 = 2 and -4 * 0.5 = -2; levels -40 and 0 would give 20 and -20 and stop at 9 and -9.
    struct Case
    {
        const char* name;
        int n;
        float levels[4];
        float balance;
        float expected[4];
    };
    const Case cases[] = {
        {"single section stays at 0", 1, {-30, 0, 0, 0}, 1.0f, {0, 0, 0, 0}},
        {"20 dB below the mean capped at +9", 2, {-40, 0, 0, 0}, 1.0f, {9, -9, 0, 0}},
        {"half balance", 2, {-16, -8, 0, 0}, 0.5f, {2, -2, 0, 0}},
        {"four sections", 4, {-10, -14, -12, -12}, 1.0f, {-2, 2, 0, 0}},
        {"balance off", 3, {-40, 0, -3, 0}, 0.0f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stage s (48000.0, c.n, 0, 9600);
        s.in.balance = c.balance;
        for (int k = 0; k < 4; ++k)
            s.in.levelDb[k] = c.levels[k];
        s.render(); // 0.2 s: the 0.1 s ramps have arrived
        for (int k = 0; k < c.n; ++k)
        {
            EXPECT_NEAR (s.stage->balances[k].load(), c.expected[k], 1e-5f) << k;
            EXPECT_NEAR (s.stage->balanceRamps[k].current, trobe::dbToGain (c.expected[k]), 1e-4f) << k;
            EXPECT_GT (s.stage->meters[k].load(), 0.0f) << k;
        }
        // Lanes past n still hold noise, so a zero meter shows that the section count, not the
        // samples, decides what is metered.
        for (int k = c.n; k < 4; ++k)
            EXPECT_EQ (s.stage->meters[k].load(), 0.0f) << k;
    }
}

TEST (ChoirStage, SectionsStandWhereTheirCountAndIndexSay)
{
    struct Case
    {
        const char* name;
        int n;
        float width;
        float azimuths[4];
    };
    const Case cases[] = {
        {"one centred", 1, 1.0f, {0, 0, 0, 0}},
        {"two wide", 2, 1.0f, {-72.5f, 72.5f, 0, 0}},
        {"two narrow", 2, 0.0f, {-40, 40, 0, 0}},
        {"three", 3, 1.0f, {-90, 90, 0, 0}},
        {"four: front pair wide, back pair narrow", 4, 1.0f, {-90, 90, -55, 55}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stage s (44100.0, c.n, 0, 2048);
        s.in.width = c.width;
        // Eight blocks of 2048 are about 0.37 s at 44.1 kHz, time for the placers to settle within
        // 0.05 of their targets.
        for (int b = 0; b < 8; ++b)
            s.render();
        for (int k = 0; k < c.n; ++k)
            EXPECT_NEAR (s.stage->placers[k].currentAzimuth(), c.azimuths[k], 0.05f) << k;
        if (c.n == 4)
            for (int k = 0; k < 3; ++k)
                EXPECT_LT (s.stage->placers[k].currentDistance(), s.stage->placers[3].currentDistance()) << k;
        if (c.n == 1) // centred: equal level on both sides (the room's taps differ a little)
        {
            double el = 0.0, er = 0.0;
            for (size_t i = 0; i < s.left.size(); ++i)
            {
                el += (double)s.left[i] * s.left[i];
                er += (double)s.right[i] * s.right[i];
            }
            EXPECT_NEAR (10.0 * std::log10 (el / er), 0.0, 0.5);
        }
    }
}

TEST (ChoirStage, OutputIsDelayedByTheCoreLatencyWithMakeUp)
{
    EXPECT_NEAR (ChoirStage::makeupGain(), std::pow (10.0f, 13.5f / 20.0f), 1e-3f);

    const int block = 512;
    Stage zero (48000.0, 3, 0, block), late (48000.0, 3, 64, block);
    std::vector<float> a, b;
    for (int k = 0; k < 4; ++k)
    {
        zero.render();
        late.render();
        a.insert (a.end(), zero.left.begin(), zero.left.end());
        b.insert (b.end(), late.left.begin(), late.left.end());
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b[(size_t)i], 0.0f);
    // Exact equality: the latency may shift the samples but must not change a ramp or a rounding.
    // b[64] pairs with a[0], and the last 64 samples of a have no partner.
    for (size_t i = 64; i < b.size(); ++i)
        ASSERT_EQ (b[i], a[i - 64]) << i;
}

TEST (ChoirStage, StemsSumToTheOutput)
{
    const int block = 1024;
    for (int n : {2, 4})
    {
        SCOPED_TRACE (n);
        Stage s (48000.0, n, 32, block);
        // Buffer 0 takes the bus gain, 1 to 8 the section lanes and 9 to 16 the four stereo pairs;
        // pair 3 right is 9 + 2 * 3 + 1 = 16.
        std::vector<std::vector<float>> lanes (8 + 1 + 8, std::vector<float> ((size_t)block, 0.0f));
        ChoirStage::Stems stems;
        stems.busGain = lanes[0].data();
        for (int k = 0; k < 8; ++k)
            stems.sectionLanes[k] = lanes[(size_t)(1 + k)].data();
        for (int e = 0; e < 4; ++e)
            for (int side = 0; side < 2; ++side)
                stems.out[e][side] = lanes[(size_t)(9 + 2 * e + side)].data();
        for (int b = 0; b < 4; ++b)
        {
            s.render (&stems);
            for (int i = 0; i < block; ++i)
            {
                float sumL = 0.0f, sumR = 0.0f;
                for (int e = 0; e < 4; ++e)
                {
                    sumL += stems.out[e][0][i];
                    sumR += stems.out[e][1][i];
                }
                ASSERT_NEAR (sumL, s.left[(size_t)i], 1e-4f + 1e-4f * std::abs (s.left[(size_t)i])) << b << "/" << i;
                ASSERT_NEAR (sumR, s.right[(size_t)i], 1e-4f + 1e-4f * std::abs (s.right[(size_t)i]));
            }
        }
    }
}

TEST (ChoirStage, FiniteOnSilenceNoiseDcAndGarbage)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 64, 2048})
        {
            SCOPED_TRACE (std::to_string ((int)fs) + "/" + std::to_string (block));
            Stage s (fs, 4, 100, block);
            s.in.pitch[1] = std::numeric_limits<float>::quiet_NaN();
            // At full balance an infinite level is the hard case: a plain mean becomes -inf, and
            // the section's own offset is then -inf minus -inf, which is NaN.
            s.in.levelDb[2] = -std::numeric_limits<float>::infinity();
            s.in.balance = 1.0f;
            // The kinds run one after another in the same stage, so state left by one meets the
            // next. NaN comes last, so the finite kinds are judged before a NaN sample has gone
            // in.
            const float kinds[] = {0.0f, 0.9f, 1e6f, std::numeric_limits<float>::quiet_NaN()};
            for (float k : kinds)
            {
                for (auto& lane : s.lanes)
                    std::fill (lane.begin(), lane.end(), k);
                for (int r = 0; r < std::max (1, 4096 / block); ++r)
                {
                    s.render();
                    for (size_t i = 0; i < s.left.size(); ++i)
                        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i]));
                }
            }
        }
}

TEST (PanRamp, ConstantPowerMoveAcrossTheBlock)
{
    std::vector<float> l{0.5f, -0.2f, 0.3f, 0.7f}, r{0.1f, 0.4f, -0.6f, 0.2f};
    const auto refL = l, refR = r;
    trobe::PanRamp still{4, 0.0f, 0.0f};
    still.process (l.data(), r.data());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (l[i], refL[i], 1e-6f);
        EXPECT_NEAR (r[i], refR[i], 1e-6f);
    }

    trobe::PanRamp sweep{4, -1.0f, 1.0f};
    sweep.process (l.data(), r.data());
    // The pan steps before each sample, so sample i has -1 + 2 * (i + 1) / 4: the first is already
    // at -0.5 and the last sits on the target.
    const float pans[4] = {-0.5f, 0.0f, 0.5f, 1.0f};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // The mid is panned by cosine and sine while the side fades toward either edge; root 2
        // makes the centre neutral, since cos (pi / 4) * sqrt (2) is 1. For sample 0, mid is 0.3 *
        // 1.414 = 0.424 and side 0.5 * 0.2 = 0.1, so left is 0.924 * 0.424 + 0.1 = 0.492 and right
        // 0.383 * 0.424 - 0.1 = 0.062.
        const double a = pans[i], th = (a + 1.0) * M_PI / 4.0;
        const double side = (1.0 - std::abs (a)) * (refL[i] - refR[i]) / 2.0;
        const double mid = (refL[i] + refR[i]) / 2.0 * std::sqrt (2.0);
        EXPECT_NEAR (l[i], std::cos (th) * mid + side, 1e-6);
        EXPECT_NEAR (r[i], std::sin (th) * mid - side, 1e-6);
    }
    EXPECT_NEAR (l[3], 0.0f, 1e-6f) << "hard right: nothing left";
    EXPECT_NEAR (r[3], (refL[3] + refR[3]) * 0.70710678f, 1e-6f);
}

TEST (LayerHelpers, FrontPullsCutsTowardZero)
{
    struct Case
    {
        float level, front, expected;
    };
    // A cut is scaled by 1 minus front, with front held to 0..1: -12 at 0.5 gives -6, a front of 3
    // acts as 1 and -1 as 0. A boost comes back unchanged.
    const Case cases[] = {{-12, 0, -12}, {-12, 0.5f, -6}, {-12, 1, 0}, {-12, 3, 0},
                          {3, 0, 3},     {3, 0.5f, 3},    {3, 1, 3},   {-12, -1, -12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.level << "/" << c.front);
        EXPECT_FLOAT_EQ (trobe::layerLevelDb (c.level, c.front), c.expected);
    }
}

TEST (LayerHelpers, TailStaysActiveUntilBothRampsRestAtZero)
{
    trobe::LinearRamp gain, send;
    gain.prepare (1000.0, 0.01, 1.0f); // 10-sample ramps
    send.prepare (1000.0, 0.01, 0.0f);
    EXPECT_TRUE (trobe::layerTailActive (gain, send));
    gain.setTarget (0.0f);
    for (int i = 0; i < 9; ++i)
    {
        gain.next();
        EXPECT_TRUE (trobe::layerTailActive (gain, send)) << i;
    }
    gain.next();
    // The tenth step must land on exactly 0, because a tiny rounding remainder could keep the tail
    // counted as active.
    EXPECT_EQ (gain.current, 0.0f);
    EXPECT_FALSE (trobe::layerTailActive (gain, send));
    send.setTarget (0.5f);
    EXPECT_TRUE (trobe::layerTailActive (gain, send)) << "a target above 0 counts before the ramp moves";
}
