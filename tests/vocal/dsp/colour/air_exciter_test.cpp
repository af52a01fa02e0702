/*
 * Runs the air exciter, the crush bus and the calibration EQ against known signals. The exciter is
 * checked for an exact bypass, for its antiderivative tanh against the true curve, and for its
 * level-dependent lift of the highs; the bus for loudness matching. The EQ's block and stereo
 * forms must give the very floats of its per-sample form, with filter state carried over uneven
 * block lengths. A last sweep chains the three and requires finite output. Sines are measured in
 * their later part, once the stages have settled.
 */
#include "vocal/dsp/colour/air_exciter.h"
#include "vocal/dsp/filters/calibration_eq.h"
#include "vocal/dsp/colour/crush_bus.h"
#include "vocal/dsp/dsp_math.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

namespace trobe::air_exciter_test
{
namespace
{
constexpr double kFs = 48000.0;
}

TEST (AirExciter, OffIsExactlyDryEvenWithAShelf)
{
    AirExciter a;
    a.prepare (kFs);
    // The 6 dB shelf would be audible by itself, so exact equality below proves that an amount of
    // 0 bypasses the output shelf along with the exciter.
    a.setOutputShelf (11000.0, 0.6, 6.0);
    a.set (0.0f, 0.0f, 1.0f);
    auto x = test::sine (9000.0, kFs, 2000, 0.5f);
    auto y = x;
    a.process (y.data(), 2000);
    EXPECT_EQ (x, y);
}

TEST (AirExciter, AntiderivativeTanhTracksTanh)
{
    for (double a : {3.0, 4.0})
    {
        SCOPED_TRACE (a);
        AirExciter::Adaa adaa;
        // A fresh Adaa is taken to have seen an input of 0, so prev starts there and the first
        // comparison uses the midpoint between 0 and v.
        double prev = 0.0, worst = 0.0;
        for (int i = 1; i < 2000; ++i)
        {
            // The slope is at most 0.9 * 0.003, so v moves by less than 0.0027 per sample, small
            // enough for the midpoint formula to hold within 1e-4.
            const double v = 0.9 * std::sin (i * 0.003);
            const double y = adaa.process (v, a);
            // the first-order form is tanh at the midpoint, up to the curvature over one step
            worst = std::max (worst, std::abs (y - std::tanh (a * 0.5 * (v + prev))));
            prev = v;
        }
        EXPECT_LT (worst, 1e-4);
        // a repeated input falls back to the exact midpoint tanh
        AirExciter::Adaa still;
        // The first call only stores 0.4; the second then sees a step of zero, where a difference
        // quotient would divide by zero.
        still.process (0.4, a);
        EXPECT_NEAR (still.process (0.4, a), std::tanh (a * 0.4), 1e-7);
    }
}

TEST (AirExciter, AntiderivativeMatchesTheExactDifference)
{
    // The antiderivative's difference quotient against log cosh worked out in long double, over
    // steps from just above the midpoint fallback to large jumps, with the curve deep into saturation.
    struct Case
    {
        double a, step;
    };
    // Small steps stress cancellation. With a = 3 near v = -3 the log cosh is about 8.3, yet a
    // step of 2e-5 changes it by only about 6e-5, so few digits of the difference survive in low
    // precision.
    const Case cases[] = { { 3.0, 2e-5 }, { 3.0, 1e-3 }, { 4.0, 1e-4 }, { 4.0, 0.05 }, { 4.0, 0.7 } };
    auto logCosh = [] (long double u) { return std::log (std::cosh (u)); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "a " << c.a << " step " << c.step);
        AirExciter::Adaa adaa;
        double prev = -3.0;
        // Primes the state with -3, so the first checked quotient spans exactly one step; the
        // output of this call is meaningless here and dropped.
        adaa.process (prev, c.a);
        double worst = 0.0;
        for (double v = prev + c.step; v < 3.0; v += c.step)
        {
            const double y = adaa.process (v, c.a);
            const long double a = c.a;
            const long double exact = (logCosh (a * v) - logCosh (a * prev)) / (a * ((long double) v - prev));
            worst = std::max (worst, (double) std::abs (exact - (long double) y));
            prev = v;
        }
        EXPECT_LT (worst, 3e-7);
    }
}

TEST (AirExciter, AddsToTheHighsOnlyAndLessWhenTheyAreLoud)
{
    // Returns the gain of one tone through a new exciter, so no envelope or filter state leaks
    // from one level to the next. Only the second quarter second of the half-second run is
    // measured.
    auto gainDb = [] (double hz, float amplitude)
    {
        AirExciter a;
        a.prepare (kFs);
        a.set (1.0f, 0.5f, 1.0f);
        auto y = test::sine (hz, kFs, 24000, amplitude);
        a.process (y.data(), 24000);
        return test::toDb (test::toneAmplitude (y, hz, kFs, 12000, 24000) / amplitude);
    };
    // a low tone only sees the high-pass skirts (about 0.3 % at 200 Hz)
    EXPECT_NEAR (gainDb (200.0, 0.3f), 0.0, 0.06);
    // The same frequency at two levels separates the level dependence from the filter response:
    // the soft tone must gain over 2 dB and the loud one at least 1 dB less.
    const double quiet = gainDb (6000.0, 0.01f), loud = gainDb (6000.0, 0.5f);
    EXPECT_GT (quiet, 2.0);
    EXPECT_GT (quiet, loud + 1.0);
}

TEST (CrushBus, MatchesTheInputLoudness)
{
    struct Case
    {
        double hz;
        float amplitude;
    };
    const Case cases[] = {{1000.0, 0.3f}, {3000.0, 0.05f}, {600.0, 0.7f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        CrushBus bus;
        bus.prepare (kFs);
        auto x = test::sine (c.hz, kFs, 96000, c.amplitude);
        std::vector<float> y (x.size());
        for (int s = 0; s < 96000; s += 480)
            bus.process (x.data() + s, y.data() + s, 480);
        // Compares only the last half second of two, when the compressor and the match gain have
        // had 1.5 s to settle.
        EXPECT_NEAR (test::toDb (test::rms (y, 72000, 96000) / test::rms (x, 72000, 96000)), 0.0, 0.3);
        EXPECT_GT (bus.compressor.reductionDb, 10.0f); // it really is crushed
    }
}

TEST (CrushBus, SilenceDriftsTheMatchGainToOne)
{
    juce::ScopedNoDenormals noDenormals; // as on the audio thread
    CrushBus bus;
    bus.prepare (kFs);
    auto x = test::sine (1000.0, kFs, 48000, 0.5f);
    std::vector<float> y (x.size());
    bus.process (x.data(), y.data(), 48000);
    // The gain must start well away from 1, or the check after the silence would pass without any
    // drift. The silence lasts 2500 * 480 samples, or 25 s, well past the 10 s that 25 constants
    // take.
    ASSERT_GT (std::abs (bus.matchGain - 1.0f), 0.5f);
    std::vector<float> z (480, 0.0f), out (480);
    // both powers fall together until they meet the 1e-12 floor: about 25 constants of 400 ms
    for (int i = 0; i < 2500; ++i)
        bus.process (z.data(), out.data(), 480);
    EXPECT_NEAR (bus.matchGain, 1.0f, 0.02f);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);
}

TEST (CalibrationEq, FlatIsAPassThroughAndBandsSitWhereTheyShould)
{
    CalibrationEq eq;
    // Gains within 0.01 dB of zero count as flat, negative zero included. The whole EQ is then
    // switched off, so samples must come back bit for bit; null gains do the same.
    const float flat[8] = {0.01f, -0.01f, 0.0f, 0.005f, 0.0f, 0.0f, -0.0f, 0.01f};
    eq.set (44100.0, flat);
    EXPECT_FALSE (eq.enabled);
    for (float x : {0.3f, -1.0f, 0.77f})
        EXPECT_EQ (eq.process (x), x);
    eq.set (44100.0, nullptr);
    EXPECT_FALSE (eq.enabled);

    struct Case
    {
        double fs, expectedHz;
    };
    // At 32 kHz a 16 kHz band would sit right on Nyquist, so it is expected at 0.45 * 32000 =
    // 14400 Hz. At 44.1 kHz that limit is 19845 Hz and does not bite.
    const Case cases[] = {{44100.0, 16000.0}, {48000.0, 16000.0}, {32000.0, 14400.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        float gains[8] = {};
        gains[7] = 6.0f;
        eq.set (c.fs, gains);
        EXPECT_TRUE (eq.enabled);
        EXPECT_NEAR (test::toDb (eq.bands[7].magnitude (c.expectedHz, c.fs)), 6.0, 1e-3);
        const double measured = test::steadyGainDb ([&] (float x) { return eq.process (x); }, c.expectedHz, c.fs);
        EXPECT_NEAR (measured, 6.0, 0.05);
    }
}

// The block form is the per-sample chain, band by band: the same floats.
TEST (CalibrationEq, BlockMatchesSampleBySample)
{
    const float gains[8] = {3.0f, -2.0f, 1.0f, 0.0f, 4.0f, -6.0f, 2.0f, 6.0f};
    CalibrationEq one, block;
    one.set (48000.0, gains);
    block.set (48000.0, gains);
    std::vector<float> x (300);
    uint32_t seed = 7;
    for (auto& v : x)
    {
        // The unsigned product wraps by definition, so the sequence is the same everywhere. The
        // top 24 bits divided by 2^23 lie in [0, 2), and subtracting 1 gives [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        v = (float) (seed >> 8) / 8388608.0f - 1.0f;
    }
    auto y = x;
    for (const int n : {1, 64, 235}) // blocks carry the state across
    {
        // Offsets follow from the lengths before: 0, then 1, then 1 + 64 = 65; the last 235
        // samples end exactly at 300.
        const int start = n == 1 ? 0 : n == 64 ? 1 : 65;
        block.processBlock (y.data() + start, n);
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], one.process (x[i])) << i;
}

// The two channels side by side are the two block runs, each with its own gains, and a pair
// where one side is flat (disabled) falls back to them.
TEST (CalibrationEq, PairMatchesTwoBlockRuns)
{
    const float gainsL[8] = {3.0f, -2.0f, 1.0f, 0.0f, 4.0f, -6.0f, 2.0f, 6.0f};
    const float gainsR[8] = {-1.0f, 0.5f, 2.0f, -3.0f, 0.0f, 1.5f, -4.0f, 3.0f};
    for (const bool rightFlat : {false, true})
    {
        SCOPED_TRACE (rightFlat);
        CalibrationEq pairL, pairR, monoL, monoR;
        for (auto* e : {&pairL, &monoL})
            e->set (44100.0, gainsL);
        for (auto* e : {&pairR, &monoR})
            e->set (44100.0, rightFlat ? nullptr : gainsR);
        std::vector<float> l (500), r (500);
        uint32_t seed = 11;
        for (size_t i = 0; i < l.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            l[i] = (float) (seed >> 8) / 8388608.0f - 1.0f;
            seed = seed * 1664525u + 1013904223u;
            // The right channel gets its own noise at half the level, so swapped channels or
            // shared state could not go unnoticed.
            r[i] = 0.5f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        }
        auto wantL = l, wantR = r;
        int start = 0;
        for (const int n : {1, 128, 371}) // blocks carry the state across
        {
            monoL.processBlock (wantL.data() + start, n);
            monoR.processBlock (wantR.data() + start, n);
            // Works in place on l and r, while the mono runs work on the copies. The lengths 1 +
            // 128 + 371 add up to the 500 samples.
            CalibrationEq::processPair (pairL, pairR, l.data() + start, r.data() + start, n);
            start += n;
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], wantL[i]) << i;
            ASSERT_EQ (r[i], wantR[i]) << i;
        }
    }
}

TEST (AirExciter, AirCrushAndCalibrationStayFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int block)
        {
            auto a = std::make_shared<AirExciter>();
            a->prepare (sr);
            a->set (1.0f, 0.5f, 1.0f);
            a->setOutputShelf (11000.0, 0.6, 3.0);
            auto bus = std::make_shared<CrushBus>();
            bus->prepare (sr);
            // Scratch for the bus output, sized here so that the block function does not allocate;
            // n must therefore not exceed block.
            auto crushed = std::make_shared<std::vector<float>> (static_cast<size_t> (block));
            auto eq = std::make_shared<CalibrationEq>();
            const float gains[8] = {3.0f, -2.0f, 1.0f, 0.0f, 4.0f, -6.0f, 2.0f, 6.0f};
            eq->set (sr, gains);
            return test::BlockFn (
                [a, bus, crushed, eq] (float* x, int n)
                {
                    a->process (x, n);
                    bus->process (x, crushed->data(), n);
                    // The EQ hears the excited signal plus half of its crushed copy, so a
                    // non-finite value from either stage reaches the checked output.
                    for (int i = 0; i < n; ++i)
                        x[i] = eq->process (x[i] + 0.5f * (*crushed)[static_cast<size_t> (i)]);
                });
        },
        6000, { test::SettleRule::Kind::recovers, 1.0, 3.0f });
}
} // namespace trobe::air_exciter_test
