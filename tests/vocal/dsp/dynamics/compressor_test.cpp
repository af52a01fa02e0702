/*
 * Drives a feed-back compressor with known signals and checks its output and its readable state,
 * such as reductionDb and peakEnvelope, after the calls. Two helpers feed a square wave or silence
 * one sample at a time, so the state can be read at sample resolution. Reduction and envelope
 * carry over between calls: the release tests depend on that, while the other cases start from a
 * fresh, prepared compressor. The stereo path is judged against the mono path fed with the mid,
 * and the shared sweep covers extreme input.
 */
#include "vocal/dsp/dynamics/compressor.h"
#include "vocal/dsp/dsp_math.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace trobe::compressor_test
{
namespace
{
// The sample counts written out below assume this rate: 24 samples per half period give 1 kHz, and
// 240 samples are 5 ms.
constexpr double kFs = 48000.0;

// Runs a square wave of the given peak level (dB) for `seconds`; returns the last output peak.
float runSquare (Compressor& c, float levelDb, double seconds)
{
    const float a = dbToGain (levelDb);
    const int n = static_cast<int> (seconds * kFs);
    float last = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // A square wave has the same magnitude on every sample, so the detector sees a steady
        // level and the reduction can settle without ripple.
        float x = (i / 24) % 2 == 0 ? a : -a; // 1 kHz
        c.process (&x, 1);
        last = std::abs (x);
    }
    return last;
}

// Samples until the reduction has covered 1 - 1/e of the way from `from` to `to`.
int samplesToOneTimeConstant (Compressor& c, float levelDb, float from, float to, int limit)
{
    const float a = dbToGain (levelDb);
    // About 63.2 % of the way: from 0 to 30 dB the mark is 18.96 dB, and from 30 back to 0 it is
    // 11.04 dB.
    const float mark = from + (to - from) * (1.0f - std::exp (-1.0f));
    for (int i = 0; i < limit; ++i)
    {
        // Levels under -200 dB become exact zeros, so a release is timed on true silence.
        float x = levelDb < -200.0f ? 0.0f : ((i / 24) % 2 == 0 ? a : -a);
        c.process (&x, 1);
        // The direction of travel picks the comparison, so one helper times both attack and
        // release. If the mark is never met, the limit comes back and the caller's upper bound
        // fails.
        if ((to > from && c.reductionDb >= mark) || (to < from && c.reductionDb <= mark)) return i + 1;
    }
    return limit;
}
} // namespace

TEST (Compressor, SetDerivesKneeThresholdAndMakeup)
{
    struct Case
    {
        float ratio, knee;
    };
    // The ratios sample each knee width: 12 dB up to 4:1, 9 dB at 4.5 and 8, 7 dB at 10 and 12,
    // and 5 dB at 20. The stored threshold is 1.5 dB above the one passed in, whatever the ratio.
    const Case cases[] = {{1.5f, 12.0f}, {4.0f, 12.0f}, {4.5f, 9.0f}, {8.0f, 9.0f},
                          {10.0f, 7.0f}, {12.0f, 7.0f}, {20.0f, 5.0f}};
    Compressor c;
    c.prepare (kFs);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.ratio);
        c.set (-18.0f, k.ratio, 2.0f, 100.0f, 3.0f);
        EXPECT_EQ (c.knee, k.knee);
        EXPECT_EQ (c.threshold, -16.5f);
        EXPECT_EQ (c.ratioMinusOne, k.ratio - 1.0f);
        EXPECT_NEAR (c.makeupGain, 1.4125f, 1e-3f);
    }
    c.set (-18.0f, 0.5f, 2.0f, 100.0f, 0.0f); // an expanding ratio would flip the gain law
    EXPECT_EQ (c.ratio, 1.0f);
    EXPECT_EQ (c.ratioMinusOne, 0.0f);
}

TEST (Compressor, StaticCurveAndKnee)
{
    // Feed-back law: reduction r solves r = (R - 1) * knee (L - T - r); above the knee the output
    // rises 1/R dB per dB. L and T here are relative to the stored threshold.
    struct Case
    {
        const char* name;
        float ratio, overDb, maxReduction, expectedDb, tol;
    };
    // Above the knee the law solves to r = over x (R - 1) / R: 30 dB over at 4:1 gives 30 x 3 / 4
    // = 22.5. At 20 dB over, the same formula gives 15, which leaves only 5 dB above the
    // threshold, still inside the knee, hence 15.03.
    const Case cases[] = {
        {"well below", 4.0f, -8.0f, 1e9f, 0.0f, 1e-3f},
        {"20 dB over, inside the 12 dB knee", 4.0f, 20.0f, 1e9f, 15.03f, 0.1f},
        {"30 dB over at 4:1", 4.0f, 30.0f, 1e9f, 22.5f, 0.1f},
        {"40 dB over at 8:1", 8.0f, 40.0f, 1e9f, 35.0f, 0.1f},
        {"60 dB over at 20:1", 20.0f, 60.0f, 1e9f, 57.0f, 0.15f},
        {"capped", 4.0f, 30.0f, 6.0f, 6.0f, 1e-3f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Compressor c;
        c.prepare (kFs);
        c.set (-30.0f, k.ratio, 1.0f, 50.0f, 0.0f);
        // Without the colour stage the output is the input times the gain, which the output level
        // check below needs.
        c.fetAmount = 0.0f;
        c.maxReductionDb = k.maxReduction;
        const float out = runSquare (c, c.threshold + k.overDb, 1.0);
        EXPECT_NEAR (c.reductionDb, k.expectedDb, k.tol);
        EXPECT_NEAR (ampToDb (out), c.threshold + k.overDb - c.reductionDb, 0.01f);
        // Each call holds one sample, so the block maximum is that of the last sample alone and
        // must agree with the settled reduction.
        EXPECT_NEAR (c.blockMaxReductionDb, c.reductionDb, 0.05f);
    }
}

TEST (Compressor, AttackAndReleaseTimes)
{
    // The attack constant is scaled by the ratio so the feed-back loop closes in about attackMs.
    for (float ratio : {4.0f, 20.0f})
    {
        SCOPED_TRACE (ratio);
        Compressor c;
        c.prepare (kFs);
        c.set (-30.0f, ratio, 5.0f, 100.0f, 0.0f);
        c.fetAmount = 0.0f;
        const float over = 40.0f;
        // Settled reduction for 40 dB over: 40 x 3 / 4 = 30 at 4:1 and 40 x 19 / 20 = 38 at 20:1.
        const float final = ratio == 4.0f ? 30.0f : 38.0f;
        const int n = samplesToOneTimeConstant (c, c.threshold + over, 0.0f, final, 48000);
        EXPECT_NEAR (n / kFs * 1000.0, 5.0, 1.0);
    }

    // A short burst releases with releaseMs (plus the 5 ms hold and the 3 ms detector);
    // after long hard work the release is three times slower.
    struct Case
    {
        const char* name;
        double burstSeconds, lowMs, highMs;
    };
    // The short case expects about 100 + 5 + 3 = 108 ms, the long one about 3 x 100 + 8 = 308 ms;
    // the windows leave some room above that.
    const Case cases[] = {{"short burst", 0.05, 100.0, 125.0}, {"after 4 s of work", 4.0, 300.0, 340.0}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Compressor c;
        c.prepare (kFs);
        c.set (-30.0f, 20.0f, 0.5f, 100.0f, 0.0f);
        c.fetAmount = 0.0f;
        runSquare (c, c.threshold + 15.0f, k.burstSeconds);
        // Starts from whatever reduction the burst left in the same compressor. The limit is 2 s,
        // so a release that stalls reads 2000 ms and fails.
        const int n = samplesToOneTimeConstant (c, -300.0f, c.reductionDb, 0.0f, 96000);
        const double ms = n / kFs * 1000.0;
        EXPECT_GT (ms, k.lowMs);
        EXPECT_LT (ms, k.highMs);
    }
}

TEST (Compressor, DetectorHoldsForFiveMilliseconds)
{
    Compressor c;
    c.prepare (kFs);
    EXPECT_EQ (c.holdSamples, 240);
    float x = 0.8f;
    c.process (&x, 1);
    // The peak must stay bit-exact for all 240 zeros after it; the 241st zero is the first allowed
    // to lower it.
    for (int i = 0; i < c.holdSamples; ++i)
    {
        float z = 0.0f;
        c.process (&z, 1);
        ASSERT_EQ (c.peakEnvelope, 0.8f) << i;
    }
    float z = 0.0f;
    c.process (&z, 1);
    EXPECT_LT (c.peakEnvelope, 0.8f);
}

TEST (Compressor, FetColourOnlyWhenAsked)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    for (float fet : {0.0f, 0.8f})
    {
        SCOPED_TRACE (fet);
        Compressor c;
        c.prepare (kFs);
        c.set (-40.0f, 8.0f, 1.0f, 80.0f, 4.0f);
        c.fetAmount = fet;
        float worst = 0.0f;
        for (int i = 0; i < 4800; ++i)
        {
            const float in = uni (rng);
            float y = in;
            c.process (&y, 1);
            // Rebuilds the clean output from the reduction just applied. This works only with
            // one-sample blocks, since reductionDb holds the latest value. With fetAmount at 0 the
            // match must be exact, so the order of the factors matters too.
            worst = std::max (worst, std::abs (y - in * dbToGain (-c.reductionDb) * c.makeupGain));
        }
        if (fet == 0.0f)
            EXPECT_EQ (worst, 0.0f);
        else
            EXPECT_GT (worst, 1e-3f);
    }
}

TEST (Compressor, StereoLinkedFollowsTheMid)
{
    Compressor c;
    c.prepare (kFs);
    c.set (-30.0f, 4.0f, 1.0f, 50.0f, 0.0f);
    std::vector<float> l (480), r (480), g (480);
    for (int i = 0; i < 480; ++i)
    {
        l[static_cast<size_t> (i)] = 0.5f * std::sin (0.1f * i);
        // Opposite channels cancel to a mid of exactly zero. Each channel peaks near -6 dB, far
        // over the threshold, yet the gain must stay at exactly 1 and leave both untouched.
        r[static_cast<size_t> (i)] = -l[static_cast<size_t> (i)];
    }
    auto l0 = l, r0 = r;
    c.processStereoLinked (l.data(), r.data(), 480, g.data());
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    for (float v : g)
        EXPECT_EQ (v, 1.0f);

    // identical channels: the linked gain is the mono compressor's gain
    Compressor linked, mono;
    linked.prepare (kFs);
    mono.prepare (kFs);
    linked.set (-30.0f, 4.0f, 1.0f, 50.0f, 0.0f);
    mono.set (-30.0f, 4.0f, 1.0f, 50.0f, 0.0f);
    for (int i = 0; i < 4800; ++i)
    {
        float a = 0.6f * std::sin (0.05f * i), b = a, m = a;
        linked.processStereoLinked (&a, &b, 1);
        mono.process (&m, 1);
        // The mono match has a small tolerance for rounding, but the two channels share one gain
        // and must stay bit-identical.
        ASSERT_NEAR (a, m, 1e-6f);
        ASSERT_EQ (a, b);
    }
}

TEST (Compressor, StereoLinkedBlockMatchesTheMidSampleBySample)
{
    // A whole block linked against the mid run through the mono compressor one sample at a time
    // (gain = processed mid / mid): the same gains, channels and state; the meter is the block's
    // largest reduction.
    Compressor block, bySample;
    for (auto* c : {&block, &bySample})
    {
        c->prepare (kFs);
        c->set (-28.0f, 6.0f, 2.0f, 120.0f, 3.0f);
        c->fetAmount = 0.6f;
    }
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    int mismatches = 0;
    for (int pass = 0; pass < 40; ++pass)
    {
        // Uneven lengths of 1, 38, 75 and so on, never above 300. Neither compressor is reset
        // between passes, so an error in carried state shows up in later blocks.
        const int n = 1 + (pass * 37) % 300;
        const float level = pass % 3 == 2 ? 0.001f : 0.7f; // over the threshold, then far under
        std::vector<float> l ((size_t) n), r ((size_t) n), g ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = level * uni (rng);
            r[(size_t) i] = pass % 5 == 4 ? -l[(size_t) i] : level * uni (rng); // a silent mid too
        }
        // The block call works in place, so the untouched input is kept for the per-sample
        // reference.
        auto l2 = l, r2 = r;
        block.processStereoLinked (l.data(), r.data(), n, g.data());
        float largest = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            const float m = (l2[k] + r2[k]) * 0.5f;
            float processed = m;
            bySample.process (&processed, 1);
            // The reference's own meter covers just one sample per call, so the block's largest
            // reduction is gathered here.
            largest = std::max (largest, bySample.reductionDb);
            // A mid of zero has no usable quotient, so the gain is taken as 1 there.
            const float b = std::abs (m) > 1e-9f ? processed / m : 1.0f;
            mismatches += (l[k] != l2[k] * b || r[k] != r2[k] * b || g[k] != b) ? 1 : 0;
        }
        EXPECT_EQ (block.reductionDb, bySample.reductionDb);
        EXPECT_EQ (block.averageReductionDb, bySample.averageReductionDb);
        EXPECT_EQ (block.blockMaxReductionDb, largest);
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (Compressor, SilenceAndEmptyBlocks)
{
    Compressor c;
    c.prepare (kFs);
    runSquare (c, 0.0f, 0.2);
    // Guards the test's premise: without real reduction at the start, the release checks below
    // would pass on nothing.
    ASSERT_GT (c.reductionDb, 5.0f);
    float prev = c.reductionDb;
    for (int i = 0; i < 150; ++i) // 1.5 s, six release constants
    {
        std::vector<float> z (480, 0.0f);
        c.process (z.data(), 480);
        EXPECT_LE (c.reductionDb, prev);
        prev = c.reductionDb;
        for (float v : z)
            ASSERT_EQ (v, 0.0f);
    }
    EXPECT_LT (c.reductionDb, 0.5f);
    // An empty block may come with a null pointer. It still resets the meter to 0, even if some
    // reduction remains.
    c.process (nullptr, 0);
    EXPECT_EQ (c.blockMaxReductionDb, 0.0f);
}

TEST (Compressor, StaysFiniteOnRobustnessSweep)
{
    // The lambda owns the compressor through a shared pointer, which keeps it alive after the
    // factory returns. The extreme signal ends in 1500 zeros, about 31 ms at 48 kHz and shorter
    // than the 70 ms release, so the probe starts with reduction still in place.
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto c = std::make_shared<Compressor>();
            c->prepare (sr);
            c->set (-40.0f, 20.0f, 0.08f, 70.0f, 12.0f);
            c->fetAmount = 1.0f;
            return test::BlockFn ([c] (float* x, int n) { c->process (x, n); });
        },
        6000, { test::SettleRule::Kind::recovers, 3.0, 1.0f }); // releases tens of dB of reduction
    test::expectFiniteOnSweep (
        [] (double sr, int maxBlock)
        {
            auto c = std::make_shared<Compressor>();
            // Sized for the largest block up front, because the sweep counts heap allocations
            // while the record runs.
            auto right = std::make_shared<std::vector<float>> (static_cast<size_t> (maxBlock));
            c->prepare (sr);
            c->set (-30.0f, 2.0f, 10.0f, 250.0f, 0.0f);
            return test::BlockFn (
                [c, right] (float* x, int n)
                {
                    // The scaled, inverted copy makes the channels differ while leaving a mid of
                    // 0.25 x. Adding both outputs back into x lets the sweep see a non-finite
                    // sample from either channel.
                    for (int i = 0; i < n; ++i)
                        (*right)[static_cast<size_t> (i)] = -0.5f * x[i];
                    c->processStereoLinked (x, right->data(), n);
                    for (int i = 0; i < n; ++i)
                        x[i] += (*right)[static_cast<size_t> (i)];
                });
        },
        6000, { test::SettleRule::Kind::recovers, 3.0, 1.0f });
}
} // namespace trobe::compressor_test
