#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/ducker.h"
#include "vocal/dsp/dynamics/noise_gate.h"

#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <random>

namespace trobe::noise_gate_test
{
namespace
{
constexpr double kFs = 48000.0;
}

TEST (NoiseGate, TargetLawWithItsSoftKnee)
{
    // threshold -40 dB: no reduction 4 dB or more above, 1 dB at the threshold, the distance below
    // from 4 dB under down to the range (times the slope)
    struct Case
    {
        float levelDb, slope, expected;
    };
    const Case cases[] = {{-34.0f, 1.0f, 0.0f},  {-36.0f, 1.0f, 0.0f},  {-40.0f, 1.0f, 1.0f},  {-42.0f, 1.0f, 2.25f},
                          {-44.0f, 1.0f, 4.0f},  {-50.0f, 1.0f, 10.0f}, {-70.0f, 1.0f, 30.0f}, {-100.0f, 1.0f, 40.0f},
                          {-50.0f, 2.0f, 20.0f}, {-40.0f, 3.0f, 3.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        SCOPED_TRACE (c.slope);
        NoiseGate g;
        g.prepare (kFs);
        g.set (-40.0f, 40.0f, c.slope);
        const float x = dbToGain (c.levelDb);
        float gain = 1.0f;
        for (int i = 0; i < 96000; ++i)
            gain = g.process (x);
        EXPECT_NEAR (g.reductionDb, c.expected, 0.03f); // a 110 ms float smoother stalls ~0.01 dB short
        EXPECT_NEAR (gain, dbToGain (-c.expected), 1e-4f);
    }
}

TEST (NoiseGate, OpensFastThenHoldsSixtyMilliseconds)
{
    NoiseGate g;
    g.prepare (kFs);
    EXPECT_EQ (g.holdSamples, 2880);
    g.set (-40.0f, 30.0f, 1.0f);
    for (int i = 0; i < 48000; ++i)
        g.process (0.0f);
    ASSERT_NEAR (g.reductionDb, 30.0f, 0.01f);

    // a loud phrase opens it within a few ms
    int n = 0;
    while (g.reductionDb > 30.0f * 0.368f && n < 4800)
    {
        g.process (n % 2 ? 0.3f : -0.3f);
        ++n;
    }
    EXPECT_LT (n / kFs * 1000.0, 8.0);
    for (int i = 0; i < 2400; ++i)
        g.process (i % 2 ? 0.3f : -0.3f);

    // sudden silence: it keeps opening while the falling level still asks for less reduction;
    // from the first sample that asks for more, the reduction stays for exactly the hold
    float prev = g.reductionDb;
    for (int i = 0;; ++i)
    {
        ASSERT_LT (i, 48000);
        g.process (0.0f);
        if (g.reductionDb >= prev) break;
        prev = g.reductionDb;
    }
    const float held = g.reductionDb;
    int heldSamples = 1;
    for (; heldSamples < 48000; ++heldSamples)
    {
        g.process (0.0f);
        if (g.reductionDb != held) break;
    }
    EXPECT_EQ (heldSamples, g.holdSamples);
    EXPECT_GT (g.reductionDb, held);
    for (int i = 0; i < 48000; ++i)
        g.process (0.0f);
    EXPECT_NEAR (g.reductionDb, 30.0f, 0.03f);
}

TEST (Ducker, GainLaw)
{
    struct Case
    {
        const char* name;
        float maxDb, thresholdDb, sidechainDb, expectedReduction;
    };
    const Case cases[] = {
        {"under the threshold", 12.0f, -38.0f, -50.0f, 0.0f},
        {"10 dB over", 12.0f, -38.0f, -28.0f, 8.0f},
        {"10 dB over, capped", 5.0f, -36.0f, -26.0f, 5.0f},
        {"far over", 3.5f, -40.0f, 0.0f, 3.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Ducker d;
        d.prepare (kFs);
        d.set (c.maxDb, c.thresholdDb);
        const float s = dbToGain (c.sidechainDb);
        float g = 0.0f;
        for (int i = 0; i < 48000; ++i)
            g = d.gain (i % 2 ? s : -s);
        EXPECT_NEAR (ampToDb (g), -c.expectedReduction, 0.01f);
        EXPECT_EQ (d.lastGain, g);
    }
}

TEST (Ducker, ReleaseAndHold)
{
    // without hold the envelope releases at once with its 280 ms constant
    Ducker d;
    d.prepare (kFs);
    d.set (12.0f, -38.0f);
    for (int i = 0; i < 4800; ++i)
        d.gain (0.5f);
    EXPECT_EQ (d.cachedThresholdDb, 1.0e30f); // never refreshed without hold
    const float start = d.envelope;
    for (int i = 0; i < static_cast<int> (0.28 * kFs); ++i)
        d.gain (0.0f);
    EXPECT_NEAR (d.envelope / start, std::exp (-1.0f), 1e-3f);

    // with a hold the envelope stays put after the sidechain was last over the threshold
    Ducker h;
    h.prepare (kFs);
    h.set (12.0f, -38.0f);
    h.setHold (kFs, 50.0f);
    EXPECT_EQ (h.holdSamples, 2400);
    for (int i = 0; i < 4800; ++i)
        h.gain (0.5f);
    EXPECT_NEAR (h.thresholdGain, dbToGain (-38.0f), 1e-7f);
    const float held = h.envelope;
    for (int i = 0; i < h.holdSamples; ++i)
    {
        h.gain (0.0f);
        ASSERT_EQ (h.envelope, held) << i;
    }
    h.gain (0.0f);
    EXPECT_LT (h.envelope, held);
}

TEST (Ducker, ShortcutsMatchTheFullLaw)
{
    // The whole law worked out every sample, on seeded noise in bursts: the same gains and state
    // as the ducker's shortcuts under the threshold and at the full reduction.
    struct Reference
    {
        float envelope = 0.0f;
        int holdCounter = 0;
        float gain (const Ducker& d, float sidechain)
        {
            const float s = std::abs (sidechain);
            if (d.holdSamples > 0 && s > dbToGain (d.thresholdDb))
                holdCounter = d.holdSamples;
            if (s > envelope)
                envelope = (envelope - s) * d.attackCoeff + s;
            else if (holdCounter <= 0)
                envelope = (envelope - s) * d.releaseCoeff + s;
            else
                --holdCounter;
            const float over = (ampToDb (envelope) - d.thresholdDb) * 0.8f;
            const float reduction = over >= 0.0f ? std::min (d.maxReductionDb, over) : 0.0f;
            return dbToGain (-reduction);
        }
    };
    for (float holdMs : {0.0f, 30.0f})
    {
        SCOPED_TRACE (holdMs);
        Ducker d;
        d.prepare (kFs);
        d.set (9.0f, -36.0f);
        d.setHold (kFs, holdMs);
        Reference r;
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        int mismatches = 0;
        for (int i = 0; i < 96000; ++i)
        {
            if (i == 48000)
                d.set (4.0f, -30.0f); // new bounds mid-run
            // bursts under the threshold, between it and the full reduction, and over both
            const float levels[] = {0.002f, 0.3f, 0.03f, 0.015f, 3.0f};
            const float level = levels[(i / 3000) % 5];
            const float x = level * u (rng);
            if (d.gain (x) != r.gain (d, x) || d.envelope != r.envelope || d.holdCounter != r.holdCounter)
                ++mismatches;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (NoiseGate, GateAndDuckerStayFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto g = std::make_shared<NoiseGate>();
            g->prepare (sr);
            g->set (-50.0f, 30.0f, 2.0f);
            return test::BlockFn (
                [g] (float* x, int n)
                {
                    for (int i = 0; i < n; ++i)
                        x[i] *= g->process (x[i]);
                });
        });
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto d = std::make_shared<Ducker>();
            d->prepare (sr);
            d->setHold (sr, 30.0f);
            return test::BlockFn (
                [d] (float* x, int n)
                {
                    for (int i = 0; i < n; ++i)
                        x[i] *= d->gain (x[i]);
                });
        });
}
} // namespace trobe::noise_gate_test
