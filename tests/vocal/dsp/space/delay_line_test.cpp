/*
 * Checks a ring-buffer delay line by itself and then as the store behind a two-tap and a three-tap
 * pitch shifter. Many tests compare against a plain reference written out beside them, often float
 * for float, so a faster form of the same arithmetic has to keep its rounding too. Samples are
 * pushed before they are read and delays count back from the write slot, so a delay of 1 is the
 * sample just pushed; that is why expected values use delay - 1.
 */
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/pitch/pitch_shifter.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace trobe
{
TEST (DelayLine, RingIsThePowerOfTwoAboveDelayPlusFour)
{
    struct Case
    {
        int maxDelay, size;
    };
    // The size is the smallest power of two that is at least maxDelay + 4, which leaves room for
    // the cubic's neighbours: 1020 + 4 fits 1024 exactly, while 1021 + 4 needs 2048. A power of
    // two lets the mask wrap an index.
    const Case cases[] = {{0, 4}, {1, 8}, {4, 8}, {5, 16}, {1000, 1024}, {1020, 1024}, {1021, 2048}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxDelay);
        DelayLine d;
        d.prepare (c.maxDelay);
        EXPECT_EQ (d.size(), c.size);
        EXPECT_EQ (d.mask, c.size - 1);
        EXPECT_EQ (d.write, 0);
    }
}

TEST (DelayLine, WholeAndFractionalReads)
{
    DelayLine d;
    d.prepare (64);
    // a ramp: Catmull-Rom reproduces straight lines exactly, wherever the ring wraps
    for (int i = 0; i < 200; ++i)
    {
        const float x = 0.25f * static_cast<float> (i);
        d.push (x);
        // At a whole delay the fraction is 0 and the cubic reduces to its second point, so this is
        // exact even though the later points lie past the newest sample.
        EXPECT_EQ (d.readHermite (1.0f), x);
        EXPECT_EQ (d.read (1), x);
        // Until the ramp reaches back beyond the longest delay, 30.1 and its neighbours, the cubic
        // would still touch slots from before the ramp began.
        if (i < 40) continue;
        for (float delay : {2.0f, 2.25f, 7.75f, 30.1f})
            ASSERT_NEAR (d.readHermite (delay), x - 0.25f * (delay - 1.0f), 1e-4f) << i << " " << delay;
        EXPECT_EQ (d.read (5), x - 1.0f);
    }
}

TEST (DelayLine, CubicReadMatchesTheFloorForm)
{
    // Seeded noise in the ring, seeded fractional delays across the wrap: the read equals the
    // Catmull-Rom cubic through the neighbours found with std::floor.
    DelayLine d;
    d.prepare (100);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f), delays (2.0f, 100.0f);
    int mismatches = 0;
    for (int n = 0; n < 3000; ++n)
    {
        d.push (uni (rng));
        const float delay = delays (rng);
        const float pos = static_cast<float> (d.write) - delay;
        // A position can be negative, where a plain cast would round the wrong way. With write at
        // 1 and a delay of 2.25, pos is -1.25: floor gives -2 and a fraction of 0.75, and the mask
        // turns -2 into slot 126 of 128.
        const float fl = std::floor (pos);
        const int i = static_cast<int> (fl);
        const float t = pos - fl;
        auto at = [&] (int k) { return d.ring[static_cast<size_t> (k & d.mask)]; };
        const float y0 = at (i - 1), y1 = at (i), y2 = at (i + 1), y3 = at (i + 2);
        // The comparison below is exact, so the grouping and order of these operations matter; an
        // algebraically equal form may round differently and count as a mismatch.
        const float want = ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * t + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * t +
                            (y2 - y0) * 0.5f) *
                               t +
                           y1;
        mismatches += d.readHermite (delay) != want ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (DelayLine, ReadBelowTwoSamplesInterpolatesTheTwoNewest)
{
    // below a delay of 2 the fourth point is the oldest slot; with a steady ring it is exact
    DelayLine d;
    d.prepare (12);
    // Sixteen pushes fill all 16 slots. One fewer would leave a 0 in the oldest slot, which the
    // read at 1.5 uses as its fourth point with weight -1/16, giving 0.797 instead of 0.75.
    for (int i = 0; i < 16; ++i)
        d.push (0.75f);
    EXPECT_EQ (d.readHermite (1.5f), 0.75f);
    EXPECT_EQ (d.readHermite (1.0f), 0.75f);
}

TEST (DelayLine, FractionalReadOfASineIsCloseToTheTrueDelay)
{
    const double fs = 48000.0, hz = 1000.0;
    DelayLine d;
    d.prepare (64);
    double worst = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        d.push (static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / fs)));
        // Earlier reads could reach back before the sine began and would be counted as
        // interpolation error.
        if (i < 64) continue;
        for (float delay : {2.3f, 10.5f, 20.9f})
        {
            const double truth = std::sin (2.0 * std::numbers::pi * hz * (i - (delay - 1.0)) / fs);
            worst = std::max (worst, std::abs (d.readHermite (delay) - truth));
        }
    }
    EXPECT_LT (worst, 2e-3); // cubic error at 1/48 of the sample rate
}

TEST (DelayLine, UnpreparedLineIsSafe)
{
    // Without prepare the ring is a single slot, so whatever the delay, a read comes back to the
    // sample just pushed.
    DelayLine d;
    d.push (0.5f);
    EXPECT_TRUE (std::isfinite (d.readHermite (2.5f)));
    EXPECT_EQ (d.read (1), 0.5f);
}

TEST (PitchShifter, RatioOneIsTwoHannWeightedTaps)
{
    PitchShifter ps;
    ps.prepare (100.0f);
    EXPECT_EQ (ps.line.size(), 128); // (int) 100 + 12 -> 128
    // The ratio is left at 1, so the phase must stand still and both taps keep fixed delays: 0.3 *
    // 100 + 2 = 32 and, half a turn on, 0.8 * 100 + 2 = 82. Their weights are about 0.655 and
    // 0.345.
    ps.phase = 0.3f;
    DelayLine ref;
    ref.prepare (200);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    const float wa = 0.5f - 0.5f * std::cos (2.0f * std::numbers::pi_v<float> * 0.3f);
    const float wb = 0.5f - 0.5f * std::cos (2.0f * std::numbers::pi_v<float> * 0.8f);
    EXPECT_NEAR (wa + wb, 1.0f, 1e-6f);
    for (int i = 0; i < 500; ++i)
    {
        const float x = uni (rng);
        ref.push (x);
        const float y = ps.process (x);
        ASSERT_EQ (ps.phase, 0.3f);
        ASSERT_NEAR (y, wa * ref.readHermite (32.0f) + wb * ref.readHermite (82.0f), 1e-5f);
    }
}

TEST (GrainShifter, WindowsAddToOneAndAHalf)
{
    // The three taps lie a third of a turn apart, so their sum repeats every third and this range
    // covers the whole turn. A steady 1.5 is what lets the shifter scale its output by a constant
    // 2/3.
    for (float p = 0.0f; p < 1.0f / 3.0f; p += 0.001f)
    {
        const float sum = GrainShifter::window01 (p) + GrainShifter::window01 (p + 1.0f / 3.0f) +
                          GrainShifter::window01 (p + 2.0f / 3.0f);
        ASSERT_NEAR (sum, 1.5f, 2e-5f) << p;
    }
    EXPECT_EQ (GrainShifter::window01 (0.0f), 0.0f);
    EXPECT_NEAR (GrainShifter::window01 (0.5f), 1.0f, 1e-6f);
}

TEST (GrainShifter, RingSizedForItsWindow)
{
    // Three slots past the mask repeat the first three, so each read's four samples sit side by side.
    GrainShifter g;
    g.prepare (1764.0f); // 40 ms at 44.1 kHz: 1784 -> 2048
    EXPECT_EQ (g.line.mask + 1, 2048);
    EXPECT_EQ (g.line.size(), 2048 + 3);
    // Here 2028 + 20 is 2048, so the ring must not double. Preparing the same shifter again also
    // has to work.
    g.prepare (2028.0f); // 2048 exactly
    EXPECT_EQ (g.line.mask + 1, 2048);
}

// The shifter as it first was (a floor per tap, a clamped table read): the faster one must give
// the very same samples, and idle() must turn the phase exactly as silent samples would.
namespace
{
struct FirstGrainShifter
{
    DelayLine line;
    float phase = 0.0f, window = 1.0f, ratio = 1.0f;

    float process (float x)
    {
        line.push (x);
        // The phase moves against the pitch. At ratio 2 and window 256 it falls by 1/256 per
        // sample, so the delay shrinks by one sample per push and a tap advances two samples
        // through the signal, an octave up.
        float p = phase - (ratio - 1.0f) / window;
        p -= std::floor (p);
        // A tiny negative phase such as -1e-9 becomes exactly 1.0f when floor adds the turn, so it
        // is put back to 0 to keep the phase below 1.
        if (p >= 1.0f)
            p = 0.0f;
        phase = p;
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            float pi = p + static_cast<float> (i) / 3.0f;
            pi -= std::floor (pi);
            // The added 2 keeps the cubic's four points on samples already pushed. When a tap
            // wraps and its delay jumps by a whole window, its weight is near 0, which hides the
            // jump.
            sum += line.readHermite (pi * window + 2.0f) * GrainShifter::window01 (pi);
        }
        return sum * 0.6666667f;
    }
};
} // namespace

TEST (GrainShifter, GivesTheSamplesOfTheFirstVersionAndIdlesAlike)
{
    struct Case
    {
        const char* name;
        float window, ratio;
    };
    const Case cases[] = { { "width up a few cents", 1920.0f, 1.0034717f },   { "width down", 1920.0f, 0.9965403f },
                           { "doubles detune", 2160.0f, 1.0069555f },        { "octave up, short window", 256.0f, 2.0f },
                           { "octave down", 700.0f, 0.5f },                  { "steps near a whole turn", 3.0f, 3.9f },
                           { "unity", 1000.0f, 1.0f } };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GrainShifter fast, idled;
        FirstGrainShifter first;
        for (auto* g : { &fast, &idled })
        {
            g->prepare (c.window);
            g->ratio = c.ratio;
        }
        first.line.prepare (static_cast<int> (c.window) + 16);
        // The window is taken from the prepared shifter, not from the case, so both divide by the
        // same value.
        first.window = fast.window;
        first.ratio = c.ratio;
        for (int i = 0; i < 20000; ++i)
        {
            const float x = i % 5000 < 3000 ? uni (rng) : 0.0f;
            ASSERT_EQ (fast.process (x), first.process (x)) << i;
            ASSERT_EQ (fast.phase, first.phase) << i;
        }
        // Idling turns the phase as processing silence does.
        for (int i = 0; i < 7777; ++i)
            fast.process (0.0f);
        // The reference has not run through the silent stretch, so its phase is still the one fast
        // had before it. From there idle must reproduce the rounding of 7777 single steps, not
        // just come close.
        idled.phase = first.phase;
        idled.idle (7777);
        EXPECT_EQ (idled.phase, fast.phase);
    }
}

// Shifters run side by side as vector lanes (the layer doubles' four, the width pair) give each
// shifter's own samples and phases, whatever mix of windows and ratios the lanes hold; unused
// lanes give 0.
TEST (GrainShifter, LanesGiveEachShiftersOwnSamples)
{
    struct Lane
    {
        float window, ratio;
    };
    const Lane lanes[4] = { { 1920.0f, 1.0034717f }, { 2160.0f, 0.9965403f }, { 3.0f, 3.9f }, { 700.0f, 0.5f } };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    for (int count = 1; count <= 4; ++count)
    {
        SCOPED_TRACE (count);
        GrainShifter side[4], alone[4];
        for (int k = 0; k < 4; ++k)
            for (auto* g : { &side[k], &alone[k] })
            {
                g->prepare (lanes[k].window);
                g->ratio = lanes[k].ratio;
            }
        GrainShifter* const ptrs[4] = { &side[0], &side[1], &side[2], &side[3] };
        for (int i = 0; i < 20000; ++i)
        {
            FloatLanes x {};
            // All four lanes get input, also those past count, so the zeros expected there show
            // that the lane is masked and not merely silent.
            for (int k = 0; k < 4; ++k)
                x[k] = i % 5000 < 3000 ? uni (rng) : 0.0f;
            const FloatLanes y = GrainShifter::processLanes (ptrs, x, count);
            for (int k = 0; k < 4; ++k)
            {
                if (k < count)
                {
                    ASSERT_EQ (y[k], alone[k].process (x[k])) << "lane " << k << " sample " << i;
                    ASSERT_EQ (side[k].phase, alone[k].phase) << "lane " << k << " sample " << i;
                }
                else
                    ASSERT_EQ (y[k], 0.0f);
            }
        }
    }
}

// A shifter whose ring was never prepared (one slot, no room for the copies past its end) still
// runs, alone or side by side, without reading or writing outside its ring.
TEST (GrainShifter, UnpreparedShifterRunsInsideItsRing)
{
    GrainShifter alone, side[2];
    for (auto* g : { &alone, &side[0], &side[1] })
        g->ratio = 1.01f;
    GrainShifter* const ptrs[2] = { &side[0], &side[1] };
    for (int i = 0; i < 1000; ++i)
    {
        const float x = std::sin (0.05f * (float) i);
        ASSERT_TRUE (std::isfinite (alone.process (x)));
        const FloatLanes y = GrainShifter::processLanes (ptrs, FloatLanes { x, x, 0.0f, 0.0f }, 2);
        ASSERT_TRUE (std::isfinite (y[0]) && std::isfinite (y[1]));
    }
    // Running must not have grown the ring, so the loop above really exercised the single-slot
    // case.
    EXPECT_EQ (alone.line.size(), 1);
}

// Both shifters move a sine to ratio times its frequency.
TEST (PitchShifters, ShiftASineByTheirRatio)
{
    const double fs = 48000.0, hz = 300.0;
    struct Case
    {
        const char* name;
        bool grain;
        float ratio;
    };
    const Case cases[] = {{"two taps up an octave", false, 2.0f},
                          {"two taps down a fifth", false, 2.0f / 3.0f},
                          {"three taps up a fourth", true, 4.0f / 3.0f},
                          {"three taps down an octave", true, 0.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PitchShifter ps;
        GrainShifter gs;
        // The window is 1920 samples, or 12 periods of 300 Hz. The two taps lie 960 samples apart
        // and the three taps 640, which are 6 and 4 whole periods, so the taps add in phase and
        // the shifted tone keeps most of its 0.5 amplitude.
        const float window = 0.04f * static_cast<float> (fs);
        ps.prepare (window);
        gs.prepare (window);
        ps.ratio = gs.ratio = c.ratio;
        auto x = test::sine (hz, fs, 48000, 0.5f);
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = c.grain ? gs.process (x[i]) : ps.process (x[i]);
        // Measuring starts 0.1 s in, well after the longest delay of about 1922 samples has
        // filled.
        const double shifted = test::toneAmplitude (y, hz * c.ratio, fs, 4800, 48000);
        const double original = test::toneAmplitude (y, hz, fs, 4800, 48000);
        EXPECT_GT (shifted, 0.3);
        EXPECT_LT (original, 0.1 * shifted);
    }
}

TEST (PitchShifters, StayFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            // Shared ownership keeps both shifters, and the state they carry from block to block,
            // alive inside the returned function after this factory has ended.
            auto ps = std::make_shared<PitchShifter>();
            auto gs = std::make_shared<GrainShifter>();
            ps->prepare (static_cast<float> (0.08 * sr));
            ps->ratio = 2.0f;
            gs->prepare (static_cast<float> (0.04 * sr));
            gs->ratio = 0.7f;
            return test::BlockFn (
                [ps, gs] (float* x, int n)
                {
                    for (int i = 0; i < n; ++i)
                        x[i] = gs->process (ps->process (x[i]));
                });
        });
}
} // namespace trobe
