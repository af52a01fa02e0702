#include "vocal/processor/mixing/passage_levelling.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trobe::passage_levelling_test
{
namespace
{
constexpr double kFs = 48000.0;

// A steady lead at a mean power of leadDb; the output is the lead times mixScale; the dry input
// is always audible. Returns the last gain.
float run (PassageLevelling& p, double seconds, float leadDb, float mixScale)
{
    const float a = std::pow (10.0f, leadDb / 20.0f);
    const int n = (int)(seconds * kFs);
    float g = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float lead = (i & 1) ? a : -a; // square: mean power a^2
        float l = mixScale * lead, r = l;
        p.process (l, r, lead, lead, 0.1f, 0.1f);
        g = (float) p.gain;
    }
    return g;
}
} // namespace

TEST (PassageLevelling, CorrectionBringsTheLeadToItsTarget)
{
    struct Case
    {
        const char* name;
        float ride, leadDb, mixScale;
        bool measurable;
        float expectDb;
    };
    const Case cases[] = {
        {"half ride", 0.5f, -30.0f, 1.0f, true, 6.25f},
        {"full ride, boost capped", 1.0f, -30.0f, 1.0f, true, 10.0f},
        {"loud lead", 1.0f, -10.0f, 1.0f, true, -7.5f},
        {"cut capped", 1.0f, 0.0f, 1.0f, true, -8.0f},
        {"mix 6 dB over the lead", 1.0f, -30.0f, 2.0f, true, 12.5f - 6.0206f},
        {"lead not measurable", 1.0f, -24.0f, 2.0f, false, 6.5f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        PassageLevelling p;
        p.prepare (kFs);
        p.setBlock (k.ride, -17.5f, k.measurable);
        const float g = run (p, 8.0, k.leadDb, k.mixScale);
        EXPECT_NEAR (p.correctionDb, k.expectDb, 0.05f);
        EXPECT_NEAR (20.0f * std::log10 (g), k.expectDb, 0.1f);
        EXPECT_TRUE (p.active());
    }
}

TEST (PassageLevelling, RideZeroAfterUseReturnsToUnityThenStops)
{
    PassageLevelling p;
    p.prepare (kFs);
    p.setBlock (1.0f, -17.5f, true);
    run (p, 4.0, -25.0f, 1.0f);
    ASSERT_GT (p.gain, 2.0f);
    p.setBlock (0.0f, -17.5f, true);
    EXPECT_TRUE (p.active());
    // 250 ms smoothing: two thirds of the way back after 250 ms.
    const float g0 = (float) p.gain;
    const float g = run (p, 0.25, -25.0f, 1.0f);
    EXPECT_NEAR ((g0 - g) / (g0 - 1.0f), 1.0f - std::exp (-1.0f), 0.01f);
    run (p, 3.0, -25.0f, 1.0f);
    EXPECT_FALSE (p.active());
    EXPECT_NEAR (p.gain, 1.0, 1e-4);
}

TEST (PassageLevelling, SilentDryLeavesTheAveragesAlone)
{
    PassageLevelling p;
    p.prepare (kFs);
    p.setBlock (1.0f, -17.5f, true);
    run (p, 2.0, -20.0f, 1.0f);
    const double lead = p.leadAverage, over = p.mixOverLeadDb;
    const int count = p.mixCount;
    for (int i = 0; i < (int)kFs; ++i)
    {
        float l = 0.5f, r = 0.5f;
        p.process (l, r, 0.5f, 0.5f, 0.001f, 0.001f);
    }
    EXPECT_EQ (p.leadAverage, lead);
    EXPECT_EQ (p.mixOverLeadDb, over);
    EXPECT_EQ (p.mixCount, count);
    // Saved values that are not numbers are refused.
    p.restore (std::nan (""), 1.0, 5, 1.0f);
    EXPECT_EQ (p.leadAverage, lead);
}

// Hiss of the take between phrases (its dry well over the absolute gate, under the take's sung
// floor) is not a passage: the correction stays where the singing left it, so the next note is
// not greeted with a boost. Without the floor, the hiss is ridden up to the cap.
TEST (PassageLevelling, HissBetweenPhrasesIsNotRidden)
{
    for (const bool floorKnown : {true, false})
    {
        SCOPED_TRACE (floorKnown ? "floor known" : "no floor");
        PassageLevelling p;
        p.prepare (kFs);
        const double hissPower = 1e-4; // -40 dB: 20 dB under the singing below
        const double floor = floorKnown ? hissPower * 4.0 : 0.0;
        p.setBlock (1.0f, -17.5f, true, floor);
        run (p, 4.0, -20.0f, 1.0f);
        const float sung = p.correctionDb;
        EXPECT_NEAR (sung, 2.5f, 0.05f);
        const float h = (float) std::sqrt (hissPower);
        for (int i = 0; i < (int) (3.0 * kFs); ++i)
        {
            const float x = (i & 1) ? h : -h;
            float l = x, r = x;
            p.process (l, r, x, x, x, x);
        }
        if (floorKnown)
            EXPECT_EQ (p.correctionDb, sung);
        else
            EXPECT_FLOAT_EQ (p.correctionDb, 10.0f);
    }
}

// A passage is judged where the chain's input brings the dry (its trim and automatic gain), not
// at the level it was recorded at: a take 30 dB down, brought up by the input, is ridden as at a
// normal level, and a hot take brought down under the gate is not.
TEST (PassageLevelling, APassageIsJudgedWhereTheInputBringsIt)
{
    struct Case
    {
        const char* name;
        float dryDb, inputGainDb;
        bool ridden;
    };
    const Case cases[] = {
        {"recorded 30 dB down, brought up 24 dB", -55.0f, 24.0f, true},
        {"the same dry with no gain", -55.0f, 0.0f, false},
        {"hot, brought down under the gate", -35.0f, -20.0f, false},
        {"normal level", -30.0f, 0.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PassageLevelling p;
        p.prepare (kFs);
        p.setBlock (1.0f, -17.5f, true, 0.0, std::pow (10.0, c.inputGainDb / 10.0));
        const float d = std::pow (10.0f, c.dryDb / 20.0f), lead = 0.03f; // the lead at -30 dB
        for (int i = 0; i < (int)(2.0 * kFs); ++i)
        {
            const float x = (i & 1) ? lead : -lead, y = (i & 1) ? d : -d;
            float l = x, r = x;
            p.process (l, r, x, x, y, y);
        }
        EXPECT_EQ (p.mixCount > 0, c.ridden);
        EXPECT_NEAR (p.correctionDb, c.ridden ? 10.0f : 0.0f, 0.05f) << "-17.5 dB over a lead at -30 dB, capped";
    }
}

TEST (PassageLevelling, AMovedOutputLeavesTheCorrectionWhereItWas)
{
    // The same singing heard after the output moved 10 dB: the lead-only output moves with it, and
    // so does the target. The correction stays, from the first step on; a memory of the lead at
    // the old output would pull it 10 dB times the ride for the next seconds of singing.
    for (const float moveDb : {-10.0f, 6.0f})
    {
        SCOPED_TRACE (moveDb);
        PassageLevelling p;
        p.prepare (kFs);
        p.followOutput (0.0f);
        p.setBlock (0.5f, -17.5f, true);
        run (p, 4.0, -24.0f, 1.0f);
        const float before = p.correctionDb;
        p.followOutput (moveDb);
        p.setBlock (0.5f, -17.5f + moveDb, true);
        for (int k = 0; k < 20; ++k) // 20 steps of 10 ms
        {
            run (p, 0.01, -24.0f + moveDb, 1.0f);
            ASSERT_NEAR (p.correctionDb, before, 0.05f) << "step " << k;
        }
    }
}

TEST (PassageLevelling, ARestoredCorrectionActsFromTheFirstSample)
{
    // The saved correction is the gain at once, not a 250 ms glide from unity.
    PassageLevelling p;
    p.prepare (kFs);
    p.restore (1e-3, 4.0, 7000, 6.0f);
    p.setBlock (1.0f, -17.5f, true);
    float l = 0.1f, r = 0.1f;
    p.process (l, r, 0.1f, 0.1f, 0.0f, 0.0f); // silent dry: nothing re-evaluated
    EXPECT_NEAR (20.0 * std::log10 (l / 0.1), 6.0, 1e-3);
    EXPECT_EQ (p.mixCount, 7000);
    EXPECT_DOUBLE_EQ (p.mixOverLeadDb, 4.0);
}
} // namespace trobe::passage_levelling_test
