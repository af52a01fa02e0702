#include "vocal/processor/stages/tremolo_gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trobe::tremolo_gains_test
{
namespace
{
struct Curves
{
    std::vector<float> left, right;
};

Curves run (double phase, double inc, float shape, float offset, float depthDb, int n)
{
    LinearRamp depth;
    depth.prepare (48000.0, 0.03, depthDb);
    Curves c{std::vector<float> ((size_t)n), std::vector<float> ((size_t)n)};
    tremoloGains (phase, inc, shape, offset, depth, c.left.data(), c.right.data(), n);
    return c;
}

float db (float g)
{
    return 20.0f * std::log10 (g);
}
} // namespace

TEST (TremoloGains, SwingsBetweenUnityAndTheDepth)
{
    struct Case
    {
        const char* name;
        float shape, depthDb;
    };
    const Case cases[] = {{"soft 6 dB", 0.0f, 6.0f}, {"square 12 dB", 1.0f, 12.0f}, {"mid 24 dB", 0.5f, 24.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const int n = 4800;
        const auto c = run (0.0, 1.0 / 480.0, k.shape, 0.0f, k.depthDb, n); // 100 Hz at 48 kHz
        // Crest at a quarter cycle, trough at three quarters.
        EXPECT_NEAR (db (c.left[120]), 0.0f, 0.02f);
        EXPECT_NEAR (db (c.left[360]), -k.depthDb, 0.05f);
        for (float g : c.left)
        {
            ASSERT_LE (g, 1.0f + 1e-4f);
            ASSERT_GE (db (g), -k.depthDb - 0.05f);
        }
        EXPECT_EQ (c.left, c.right); // no stereo offset
    }
}

TEST (TremoloGains, HalfCycleOffsetMirrorsTheRightCurve)
{
    const auto c = run (0.1, 1.0 / 480.0, 0.3f, 0.5f, 9.0f, 960);
    // With half a cycle of offset, the right's crest is the left's trough: gains in dB sum to -depth.
    for (int i = 0; i < 960; i += 37)
        EXPECT_NEAR (db (c.left[(size_t)i]) + db (c.right[(size_t)i]), -9.0f, 0.05f);
}

TEST (TremoloGains, NoDepthIsUnity)
{
    for (float d : {0.0f, 0.001f})
    {
        const auto c = run (0.37, 0.01, 0.5f, 0.25f, d, 256);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (c.left[(size_t)i], 1.0f);
            ASSERT_EQ (c.right[(size_t)i], 1.0f);
        }
    }
}

// A quarter-beat cycle at 120 BPM is 8 Hz: crests 6000 samples apart at 48 kHz.
TEST (TremoloGains, BeatCycleGivesItsRate)
{
    const double fs = 48000.0, bps = 120.0 / 60.0 / fs, cycleBeats = 0.25;
    const int n = 48000;
    const auto c = run (0.5, bps / cycleBeats, 1.0f, 0.0f, 12.0f, n); // starts falling through -6 dB
    int rises = 0;
    for (int i = 1; i < n; ++i)
        if (db (c.left[(size_t)i - 1]) < -6.0f && db (c.left[(size_t)i]) >= -6.0f) ++rises;
    EXPECT_EQ (rises, 8);
}
} // namespace trobe::tremolo_gains_test
