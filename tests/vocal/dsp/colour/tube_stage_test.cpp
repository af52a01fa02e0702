/*
 * Checks the tube stage and the saturator, two waveshapers that work at twice the sample rate.
 * Their gains, harmonics and shelves are compared with closed formulas on sines and constant
 * inputs. Their four-at-a-time loops are compared float by float with a plain curve run through a
 * separate Oversampler. Most runs go through runBlocks, which cuts a buffer into blocks and keeps
 * the stage's state between them. The sweep at the end feeds the tube into the saturator and
 * requires finite output.
 */
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/colour/saturator.h"
#include "vocal/dsp/colour/tube_stage.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace trobe::tube_stage_test
{
namespace
{
constexpr double kFs = 48000.0;

// Takes x by value and returns the processed copy, so callers can reuse their input. The last
// block is shortened to fit: 1000 samples run as three blocks of 256 and one of 232.
template <typename Stage> std::vector<float> runBlocks (Stage& s, std::vector<float> x, int block = 256)
{
    for (int i = 0; i < static_cast<int> (x.size()); i += block)
        s.process (x.data() + i, std::min (block, static_cast<int> (x.size()) - i));
    return x;
}
} // namespace

TEST (TubeStage, GuardSoftensHighDrives)
{
    struct Case
    {
        float db;
        bool guard;
        float expected;
    };
    // With the guard on, only a third of the drive above 14 dB counts: 20 becomes 14 + 6 / 3 = 16
    // and 17 becomes 15. Up to 14 dB nothing changes.
    const Case cases[] = {
        {20.0f, true, 16.0f}, {20.0f, false, 20.0f}, {14.0f, true, 14.0f}, {17.0f, true, 15.0f}, {6.0f, true, 6.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        EXPECT_FLOAT_EQ (TubeStage::guardedDriveDb (c.db, c.guard), c.expected);
    }
}

TEST (TubeStage, ShaperMapsZeroToZeroAndOneToAboutOne)
{
    for (float driveDb : {0.0f, 6.0f, 12.0f, 20.0f})
    {
        SCOPED_TRACE (driveDb);
        TubeStage t;
        t.prepare (kFs, 256);
        t.setDriveDb (driveDb);
        auto zeros = runBlocks (t, std::vector<float> (2048, 0.0f));
        for (float v : zeros)                // the exact-tanh offset cancels the bias up to the Pade error
            ASSERT_LT (std::abs (v), 1e-5f); // -100 dB
        // The stage still holds the state of the silent run; 4096 constant samples give the
        // oversampler's filters time to settle before the last one is read.
        auto ones = runBlocks (t, std::vector<float> (4096, 1.0f));
        EXPECT_NEAR (ones.back(), 1.0f, 2e-3f);
    }
}

TEST (TubeStage, BiasAddsEvenHarmonics)
{
    // a symmetric curve makes only odd harmonics; the bias brings in the second
    for (float bias : {0.0f, 0.18f})
    {
        SCOPED_TRACE (bias);
        TubeStage t;
        t.prepare (kFs, 256);
        t.bias = bias;
        t.setDriveDb (12.0f);
        auto y = runBlocks (t, test::sine (500.0, kFs, 24000, 0.8f));
        // The window of 19200 samples holds exactly 200 cycles of 500 Hz, and whole cycles of its
        // harmonics too, so the tones do not leak into each other's measurement.
        const double fundamental = test::toneAmplitude (y, 500.0, kFs, 4800, 24000);
        const double second = test::toneAmplitude (y, 1000.0, kFs, 4800, 24000);
        const double third = test::toneAmplitude (y, 1500.0, kFs, 4800, 24000);
        // Shows that the curve is really saturating for both biases; without this a nearly linear
        // stage would pass the symmetric case.
        EXPECT_GT (third / fundamental, 0.01);
        if (bias == 0.0f)
            EXPECT_LT (second / fundamental, 1e-4);
        else
            EXPECT_GT (second / fundamental, 0.02);
    }
}

TEST (TubeStage, ShaperOnLanesMatchesTheCurvePerSample)
{
    // The shaper runs four 2x samples at a time: the same floats as the biased tanh written per
    // sample around the same oversampler, odd block lengths included.
    TubeStage t;
    Oversampler reference;
    t.prepare (kFs, 128);
    reference.prepare (kFs, 128);
    t.setDriveDb (11.0f);
    TubeStage::ShaperSettings s;
    s.drive = t.drive;
    s.bias = t.bias;
    s.gain = t.gain;
    // The offset uses std::tanh while the curve uses fastTanh. The reference must mix them in the
    // same way, or its floats would differ.
    s.offset = std::tanh (t.bias * t.drive);
    std::mt19937 rng (12);
    std::uniform_real_distribution<float> uni (-1.5f, 1.5f);
    int mismatches = 0;
    // A length n gives 2n oversampled values: 5 gives 10, two groups of four and two left over.
    // 257 also exceeds the prepared 128. State carries on from one length to the next.
    for (int n : {128, 5, 1, 257, 64})
    {
        std::vector<float> x (static_cast<size_t> (n));
        for (auto& v : x)
            v = uni (rng);
        auto y = x;
        t.shapeOversampled (y.data(), n, s);
        reference.process (x.data(), n, [s] (float v) { return (fastTanh ((v + s.bias) * s.drive) - s.offset) * s.gain; });
        // Both buffers were processed in place, so x now holds the reference output rather than
        // the input.
        for (int i = 0; i < n; ++i)
            mismatches += x[static_cast<size_t> (i)] != y[static_cast<size_t> (i)] ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (TubeStage, EmphasisShelvesAtTheirDesign)
{
    // at a tiny drive the shaper is linear with gain ~1, so the response is the shelves'
    for (bool around : {false, true})
    {
        SCOPED_TRACE (around);
        TubeStage t;
        t.prepare (kFs, 256);
        t.setDriveDb (-40.0f);
        // While the shaper is linear it makes no difference whether the shelves sit around it or
        // not, so both placements must show the same product of shelf magnitudes.
        t.shelvesAroundShaper = around;
        t.designEmphasis (kFs, 6.0, -4.0);
        // One tone low, one in the middle and one high, so each shelf is seen at work and the
        // middle is checked for their overlap.
        for (double hz : {40.0, 1000.0, 14000.0})
        {
            SCOPED_TRACE (hz);
            auto y = runBlocks (t, test::sine (hz, kFs, 48000, 0.01f));
            const double expected = test::toDb (t.lowShelf.magnitude (hz, kFs) * t.highShelf.magnitude (hz, kFs));
            EXPECT_NEAR (test::toDb (test::toneAmplitude (y, hz, kFs, 24000, 48000) / 0.01), expected, 0.05);
        }
    }
}

TEST (Saturator, ZeroAmountIsExactlyDry)
{
    Saturator s;
    s.prepare (kFs, 256);
    // The drive of 12 dB would show at once if the curve ran. Equality sample by sample also rules
    // out any delay from the oversampler at amount 0.
    s.drive = dbToGain (12.0f);
    s.amount = 0.0f;
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    std::vector<float> x (1000);
    for (auto& v : x)
        v = uni (rng);
    EXPECT_EQ (runBlocks (s, x), x);
}

TEST (Saturator, CurvesAreNormalisedWithTheirSmallSignalGain)
{
    struct Case
    {
        float driveDb, blend;
    };
    const Case cases[] = {{0.0f, 0.0f}, {12.0f, 0.0f}, {12.0f, 0.5f}, {9.0f, 0.8f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.driveDb);
        SCOPED_TRACE (c.blend);
        Saturator s;
        s.prepare (kFs, 256);
        s.drive = dbToGain (c.driveDb);
        s.blend = c.blend;
        s.amount = 1.0f;
        // the symmetric curve maps 1 to 1; the asymmetric one 1 to tanh (1.25 d) / tanh (d)
        const double d = s.drive;
        // The asymmetric curve sees v + v^2 / 4, which is 1.25 at v = 1. For 9 dB and blend 0.8, d
        // is about 2.82, the ratio about 1.0054 and the expected output about 1.0043.
        const double one = 1.0 + (std::tanh (1.25 * d) / std::tanh (d) - 1.0) * c.blend;
        EXPECT_NEAR (runBlocks (s, std::vector<float> (4096, 1.0f)).back(), one, 2e-3);
        // Clears what the constant input left in the oversampler. The drive, blend and amount set
        // above must survive this call, as the expected gain still depends on them.
        s.prepare (kFs, 256);
        // small signals see d / tanh (d)
        auto y = runBlocks (s, test::sine (300.0, kFs, 24000, 1e-3f));
        EXPECT_NEAR (test::toneAmplitude (y, 300.0, kFs, 4800, 24000) / 1e-3, d / std::tanh (d), 0.01 * d);
    }
}

TEST (Saturator, CurvesOnLanesMatchTheCurvePerSample)
{
    // Without a pre-filter the curves run four 2x samples at a time: the same floats as the
    // curve written per sample around the same oversampler, odd block lengths included.
    Saturator s;
    Oversampler reference;
    s.prepare (kFs, 128);
    reference.prepare (kFs, 128);
    s.drive = dbToGain (14.0f);
    s.blend = 0.35f;
    s.amount = 0.8f;
    const float d = s.drive, a = s.amount, bl = s.blend;
    // The norm is worked out in double and rounded once to float; taking the tanh in float could
    // shift the last bit and break the exact match.
    const float norm = static_cast<float> (1.0 / std::tanh (static_cast<double> (d)));
    auto curve = [=] (float v)
    {
        const float sym = fastTanh (d * v) * norm;
        const float asym = fastTanh (d * (v + v * v * 0.25f)) * norm;
        // Keep this order of operations: an equivalent formula rounds differently, and the
        // comparison allows no tolerance.
        return v + a * (sym + (asym - sym) * bl - v);
    };
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> uni (-2.0f, 2.0f);
    int mismatches = 0;
    // Lengths of 1, 3 and 7 leave two values beyond the groups of four after doubling, and 300
    // exceeds the prepared block size.
    for (int n : {128, 1, 7, 300, 64, 3})
    {
        std::vector<float> x (static_cast<size_t> (n));
        for (auto& v : x)
            v = uni (rng);
        auto y = x;
        s.process (y.data(), n);
        reference.process (x.data(), n, curve);
        for (int i = 0; i < n; ++i)
            mismatches += x[static_cast<size_t> (i)] != y[static_cast<size_t> (i)] ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (Saturator, PreFilterSettingAndHighsPassClean)
{
    Saturator plain, filtered;
    for (auto* s : {&plain, &filtered})
    {
        s->prepare (kFs, 256);
        s->drive = dbToGain (12.0f);
        s->blend = 0.5f;
        s->amount = 1.0f;
    }
    filtered.setPreFilter (4500.0f);
    // A copy of the coefficients, so the comparison below notices a redesign at 4500.3 Hz. The
    // stored frequency must also stay at 4500.
    const Biquad designed = filtered.preFilter;
    filtered.setPreFilter (4500.3f); // under half a hertz: nothing changes
    EXPECT_EQ (filtered.preFilterHz, 4500.0f);
    EXPECT_EQ (filtered.preFilter.b0, designed.b0);
    EXPECT_EQ (filtered.preFilter.a1, designed.a1);

    // two loud tones above the filter: far less intermodulation (2 f1 - f2 at 9 kHz) than without
    // the pre-filter, and their level scaled by the curves' small-signal gain
    const double d = filtered.drive, smallGain = d / std::tanh (d);
    auto x = test::sine (10000.0, kFs, 24000, 0.4f);
    const auto x2 = test::sine (11000.0, kFs, 24000, 0.4f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += x2[i];
    auto yPlain = runBlocks (plain, x);
    auto yFiltered = runBlocks (filtered, x);
    // The product is taken relative to the 10 kHz tone in the same output, so a difference in
    // level between the two saturators does not sway the comparison.
    auto intermod = [&] (const std::vector<float>& y)
    { return test::toneAmplitude (y, 9000.0, kFs, 4800, 24000) / test::toneAmplitude (y, 10000.0, kFs, 4800, 24000); };
    EXPECT_LT (intermod (yFiltered), 0.25 * intermod (yPlain));
    auto y12 = runBlocks (filtered, test::sine (12000.0, kFs, 24000, 0.5f));
    EXPECT_NEAR (test::toneAmplitude (y12, 12000.0, kFs, 4800, 24000) / 0.5, smallGain, 0.1 * smallGain);

    // back to 0: the same as a saturator that never had a pre-filter
    filtered.setPreFilter (0.0f);
    // Both have processed different signals by now, so both are prepared again; exact equality
    // needs the same starting state.
    filtered.prepare (kFs, 256);
    plain.prepare (kFs, 256);
    EXPECT_EQ (runBlocks (filtered, x), runBlocks (plain, x));
}

TEST (TubeStage, TubeAndSaturatorStayFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int block)
        {
            auto t = std::make_shared<TubeStage>();
            t->prepare (sr, block);
            t->designEmphasis (sr, 6.0, 6.0);
            t->setDriveDb (30.0f);
            auto s = std::make_shared<Saturator>();
            s->prepare (sr, block);
            s->drive = dbToGain (12.0f);
            s->blend = 0.8f;
            s->amount = 1.0f;
            s->setPreFilter (4500.0f);
            return test::BlockFn (
                [t, s] (float* x, int n)
                {
                    // The tube overwrites x and the saturator continues on that result, so a fault
                    // in the first would also reach the second.
                    t->process (x, n);
                    s->process (x, n);
                });
        });
}
} // namespace trobe::tube_stage_test
