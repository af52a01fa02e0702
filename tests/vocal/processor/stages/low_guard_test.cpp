#include "vocal/processor/stages/low_guard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trobe::low_guard_test
{
namespace
{
constexpr double kFs = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// Equal-level 60 Hz and 2 kHz tones: the low band sits at the reference's level (about
// +0.2 dB after the band filters' edges), so the target cut is shaped(0.2 - floor).
void runTones (LowGuard& g, double seconds, float lowAmp, float dryAmp = 0.3f)
{
    const int n = (int)(seconds * kFs);
    for (int i = 0; i < n; ++i)
    {
        const float x =
            lowAmp * (float)std::sin (kTwoPi * 60.0 * i / kFs) + 0.3f * (float)std::sin (kTwoPi * 2000.0 * i / kFs);
        float l = x, r = x;
        g.process (l, r, dryAmp, dryAmp);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
    }
}
} // namespace

TEST (LowGuard, CutFollowsTheLowExcessOverTheFloor)
{
    struct Case
    {
        const char* name;
        float floorDb, lowAmp, expectDb;
    };
    // shaped(d) = d - 1 above 2 dB, d^2/4 below.
    const Case cases[] = {
        {"no vox bass", -8.0f, 0.3f, 7.2f},
        {"vox bass at 0 dB tolerates more", -3.0f, 0.3f, 2.2f},
        {"low band 6 dB down", -8.0f, 0.15f, 1.2f},
        {"capped at 12 dB", -8.0f, 2.0f, 12.0f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        LowGuard g;
        g.prepare (kFs);
        g.setFrequency (100.0f);
        g.setFloorDb (k.floorDb);
        g.setOn (true);
        runTones (g, 0.98, k.lowAmp);
        EXPECT_EQ (g.cutDb, 0.0f); // fewer than 100 averaging steps: no cut yet
        runTones (g, 12.0, k.lowAmp);
        EXPECT_NEAR (g.targetDb, k.expectDb, 0.35f);
        EXPECT_NEAR (g.cutDb, g.targetDb, 0.05f * g.targetDb + 0.05f);
        EXPECT_NEAR (g.appliedDb, g.cutDb, 0.051f);
    }
}

TEST (LowGuard, TurnedOffTheCutReturnsToZeroAndStops)
{
    LowGuard g;
    g.prepare (kFs);
    g.setFrequency (100.0f);
    g.setOn (true);
    runTones (g, 10.0, 0.3f);
    ASSERT_GT (g.cutDb, 5.0f);
    g.setOn (false);
    EXPECT_TRUE (g.running());
    runTones (g, 20.0, 0.3f); // 0.5 % per 10 ms: about 2 s time constant
    EXPECT_EQ (g.cutDb, 0.0f);
    EXPECT_EQ (g.appliedDb, 0.0f);
    EXPECT_FALSE (g.running());
    // With no cut the shelves are bypassed: the signal passes untouched.
    float l = 0.25f, r = -0.5f;
    g.process (l, r, 0.0f, 0.0f);
    EXPECT_EQ (l, 0.25f);
    EXPECT_EQ (r, -0.5f);
}

TEST (LowGuard, QuietDryLeavesTheStatisticsAlone)
{
    LowGuard g;
    g.prepare (kFs);
    g.setOn (true);
    runTones (g, 3.0, 0.3f);
    const int count = g.count;
    const double low = g.lowAverage, target = g.targetDb;
    runTones (g, 2.0, 1.5f, 0.001f); // dry mean 1e-6 < 1e-5
    EXPECT_EQ (g.count, count);
    EXPECT_EQ (g.lowAverage, low);
    EXPECT_EQ (g.targetDb, target);
}

// The dry counts where the chain's input brings it: a take recorded 30 dB down, brought up by the
// input's automatic gain, is guarded as one at a normal level; with no gain it is left alone.
TEST (LowGuard, AQuietTakeBroughtUpByTheInputIsGuarded)
{
    for (const float gainDb : {24.0f, 0.0f})
    {
        SCOPED_TRACE (gainDb);
        LowGuard g;
        g.prepare (kFs);
        g.setOn (true);
        g.setDryGain (std::pow (10.0, gainDb / 10.0));
        runTones (g, 2.0, 1.5f, 0.002f); // the dry at -54 dB
        EXPECT_EQ (g.count > 0, gainDb > 0.0f);
        EXPECT_EQ (g.targetDb > 5.0f, gainDb > 0.0f) << "a low band 14 dB over the reference";
    }
}

TEST (LowGuard, RestoredAveragesActAtOnce)
{
    LowGuard g;
    g.prepare (kFs);
    g.setFrequency (100.0f);
    g.setOn (true);
    g.restore (10, 1e-2, 1e-2, 6.0f); // count raised to 250
    EXPECT_EQ (g.count, 250);
    runTones (g, 0.5, 0.3f);
    EXPECT_GT (g.appliedDb, 5.0f);
    // Bad saved values are refused.
    LowGuard h;
    h.prepare (kFs);
    h.restore (300, std::nan (""), 1e-2, 6.0f);
    EXPECT_EQ (h.count, 0);
    h.restore (300, 1e-2, 1e-2, std::nanf (""));
    EXPECT_EQ (h.cutDb, 0.0f);
}

TEST (LowGuard, VoxBassRaisesTheFloorWithItsLevel)
{
    struct Case
    {
        const char* name;
        bool ran, muted;
        float levelDb, expectDb;
    };
    const Case cases[] = {
        {"no vox bass", false, false, 0.0f, -8.0f},
        {"vox bass at 0 dB", true, false, 0.0f, -3.0f},
        {"vox bass at +12 dB", true, false, 12.0f, 3.0f},
        {"quiet vox bass", true, false, -20.0f, -3.0f},
        {"muted vox bass", true, true, 12.0f, -8.0f},
        {"switched off", false, false, 12.0f, -8.0f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_FLOAT_EQ (LowGuard::voxBassFloorDb (k.ran, k.levelDb, k.muted), k.expectDb);
    }
}

TEST (LowGuard, ARestoreStartsTheShelfAgainFromNoCut)
{
    // A guard cutting 6 dB restores 3 dB: the old shelf is dropped at once and the next 10 ms
    // evaluation designs the restored cut on clean states.
    LowGuard g;
    g.prepare (kFs);
    g.setFrequency (100.0f);
    g.setOn (true);
    g.restore (300, 1e-1, 1e-3, 6.0f);
    runTones (g, 0.5, 0.3f);
    ASSERT_GT (g.appliedDb, 5.0f);
    g.restore (300, 1e-2, 1e-2, 3.0f);
    EXPECT_EQ (g.appliedDb, 0.0f);
    EXPECT_FLOAT_EQ (g.cutDb, 3.0f);
    runTones (g, 0.011, 0.3f);
    EXPECT_NEAR (g.appliedDb, 3.0f, 0.1f);
}
} // namespace trobe::low_guard_test
