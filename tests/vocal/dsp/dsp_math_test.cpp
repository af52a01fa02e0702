/*
 * Checks approximate math helpers against the standard library and against worked values, then
 * checks how a voice block is cleared. Long sweeps use ASSERT, so the first miss ends the sweep
 * instead of flooding the log. Table rows use EXPECT under SCOPED_TRACE, so one bad row is
 * reported by name or value and the rest still run. The tests share no state and can run in any
 * order.
 */
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/voice_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trobe
{
TEST (DspMath, FastExp2AndLog2TrackTheLibrary)
{
    // The error is taken as a ratio because the results run from 2^-30 to 2^30, where one absolute
    // tolerance could not fit both ends.
    for (float x = -30.0f; x <= 30.0f; x += 0.037f)
        ASSERT_NEAR (fastExp2 (x) / std::exp2 (x), 1.0, 2e-6) << x;
    // Steps by a factor to cover twelve decades evenly. The tolerance is absolute here, since log2
    // passes through zero at v = 1 and a ratio would blow up there.
    for (float v = 1e-6f; v < 1e6f; v *= 1.013f)
        ASSERT_NEAR (fastLog2 (v), std::log2 (v), 1e-4) << v;
    // Exact equality pins the input clamp: 200 must give the very float that 126 gives, not
    // infinity.
    EXPECT_EQ (fastExp2 (200.0f), fastExp2 (126.0f));
    EXPECT_EQ (fastExp2 (-500.0f), fastExp2 (-126.0f));
    EXPECT_TRUE (std::isfinite (fastExp2 (std::nanf (""))));
    EXPECT_GT (fastExp2 (-126.0f), 0.0f); // smallest normal, not a denormal
}

// The four-lane forms give the scalar forms' floats lane by lane, over the clamps, NaN and the
// floor of negative fractions.
TEST (DspMath, LaneFormsGiveTheScalarFloats)
{
    // Edge values come first and the sweep is appended, so one group of four lanes can mix clamped
    // and ordinary inputs.
    std::vector<float> xs { -500.0f, -126.5f, -126.0f, -3.0f, -0.25f, 0.0f, 126.0f, 200.0f, std::nanf ("") };
    for (float x = -40.0f; x <= 40.0f; x += 0.0137f)
        xs.push_back (x);
    std::vector<float> vs { 0.0f, 1e-40f, 1e-30f, 1.0f, 2.0f, 3e38f };
    for (float v = 1e-12f; v < 1e12f; v *= 1.0137f)
        vs.push_back (v);
    // Comparing bit patterns tells -0 from +0 and lets identical NaNs match, which a float
    // comparison would not.
    auto bits = [] (float f) { return std::bit_cast<std::uint32_t> (f); };
    // A failing ASSERT returns from this lambda alone, so the log2 check still runs after an exp2
    // failure.
    auto check = [&] (const std::vector<float>& in, auto lanes, auto scalar)
    {
        // Takes full groups of four; up to three values at the end of the sweep are left out,
        // never the edge values at the front.
        for (size_t i = 0; i + 4 <= in.size(); i += 4)
        {
            const FloatLanes y = lanes (FloatLanes { in[i], in[i + 1], in[i + 2], in[i + 3] });
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ (bits (y[k]), bits (scalar (in[i + (size_t) k]))) << in[i + (size_t) k];
        }
    };
    check (xs, fastExp2Lanes, fastExp2);
    check (vs, fastLog2Lanes, fastLog2);
}

TEST (DspMath, DecibelForms)
{
    struct Case
    {
        float db, gain;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-6.0206f, 0.5f}, {20.0f, 10.0f}, {-40.0f, 0.01f}, {6.0206f, 2.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        EXPECT_NEAR (dbToGain (c.db) / c.gain, 1.0f, 1e-5f);
        EXPECT_NEAR (ampToDb (c.gain), c.db, 1e-3f);
        // Squaring the gain must give the same decibels: 0.5 squared is 0.25, and 10 * log10(0.25)
        // is again -6.02.
        EXPECT_NEAR (powerToDb (c.gain * c.gain), c.db, 1e-3f);
    }
    EXPECT_NEAR (ampToDb (0.0f), -180.0f, 0.01f); // the 1e-9 floor
}

TEST (DspMath, FastTanhIsThePadeFormClamped)
{
    for (float x = -3.0f; x <= 3.0f; x += 0.01f)
        ASSERT_NEAR (fastTanh (x), std::tanh (x), 2e-5f) << x;
    for (float x = 3.0f; x <= 4.97f; x += 0.01f)
        ASSERT_NEAR (fastTanh (x), std::tanh (x), 1e-4f) << x;
    EXPECT_EQ (fastTanh (10.0f), fastTanh (4.97f));
    EXPECT_NEAR (fastTanh (4.97f), 0.9999994f, 1e-6f);
    EXPECT_EQ (fastTanh (-10.0f), -fastTanh (10.0f));
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    // never leaves [-1, 1] and is monotonic up to the clamp
    float prev = fastTanh (-6.0f);
    // Starts and ends beyond the clamp at 4.97, so both flat ends are covered; equal neighbours
    // are therefore allowed.
    for (float x = -6.0f; x <= 6.0f; x += 0.001f)
    {
        const float y = fastTanh (x);
        ASSERT_LE (std::abs (y), 1.0f);
        ASSERT_GE (y, prev);
        prev = y;
    }
}

TEST (DspMath, EnvelopeCoeffReachesOneOverEAfterItsTimeConstant)
{
    // A zero or negative time, or a zero rate, gives coefficient 0, with which the recursion below
    // lands on its target in one step.
    EXPECT_EQ (envelopeCoeff (48000.0, 0.0), 0.0f);
    EXPECT_EQ (envelopeCoeff (48000.0, -5.0), 0.0f);
    EXPECT_EQ (envelopeCoeff (0.0, 10.0), 0.0f);
    for (double ms : {1.0, 10.0, 250.0})
    {
        SCOPED_TRACE (ms);
        const double fs = 44100.0;
        const float c = envelopeCoeff (fs, ms);
        float state = 0.0f;
        // From 0 towards 1, n steps leave 1 - c^n, so c^tau should be about 1/e. Rounding 44.1
        // samples to 44 at 1 ms shifts the result by about 0.0008, which the tolerance absorbs.
        const int tau = static_cast<int> (std::lround (fs * ms * 0.001));
        for (int i = 0; i < tau; ++i)
            state = (state - 1.0f) * c + 1.0f;
        EXPECT_NEAR (state, 1.0 - std::exp (-1.0), 2e-3);
    }
}

TEST (DspMath, EchoFeedbackGain)
{
    struct Case
    {
        const char* name;
        float feedback, delay, tail, expected;
    };
    // The annotated decay rows follow 10^(-3 * delay / T), a 60 dB fall in T seconds: 0.3 s with T
    // = 9 s gives 10^(-0.1). Zero or negative feedback gives 0 even with a tail set.
    const Case cases[] = {
        {"no feedback", 0.0f, 0.3f, 0.6f, 0.0f},         {"negative feedback", -1.0f, 0.3f, 0.6f, 0.0f},
        {"cap at d = 2", 1.6f, 0.005f, 0.0f, 0.987f},    {"cap beyond 1.6", 2.5f, 0.001f, 0.0f, 0.987f},
        {"decay law", 0.8f, 0.3f, 0.0f, 0.7943282f},     // T = 9 s: 10^(-0.1)
        {"floor from tail", 0.4f, 1.0f, 1.0f, 0.52f},    // decay gives 0.046, floor 1.3 * 0.4
        {"floor capped at 0.8", 1.2f, 4.0f, 1.0f, 0.8f}, // T = 20.25 s: 0.255 < floor 0.8
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (echoFeedbackGain (c.feedback, c.delay, c.tail), c.expected, 1e-5f);
    }
}

TEST (DspMath, ChoirStagePlacement)
{
    struct Case
    {
        const char* name;
        int index, count;
        float width, depth, height, note;
        float azimuth, elevation, depthOut;
    };
    // Even indices go left and odd ones right, outer pair first; the last voice of an odd count
    // stands in the centre. At height 1 the elevation is 1.4 degrees per semitone from note 58, so
    // note 60 gives 2.8, while notes 100 and 0 hit the limits of 30 and -15.
    const Case cases[] = {
        {"nobody", 0, 0, 1.0f, 0.5f, 1.0f, 70.0f, 0.0f, 0.0f, 0.0f},
        {"solo", 0, 1, 1.0f, 0.4f, 1.0f, 58.0f, 0.0f, 0.0f, 0.675f * 0.4f + 0.2175f},
        {"pair left", 0, 2, 1.0f, 0.0f, 0.0f, 58.0f, -72.5f, 0.0f, 0.18f},
        {"pair right, deep", 1, 2, 0.0f, 1.0f, 0.0f, 58.0f, 40.0f, 0.0f, 1.0f},
        {"trio centre", 2, 3, 1.0f, 0.2f, 1.0f, 58.0f, 0.0f, 0.0f, 0.5 * 0.25f + 0.11f + 0.18f},
        {"trio left", 0, 3, 0.5f, 0.0f, 1.0f, 60.0f, -65.0f, 2.8f, 0.18f},
        {"four, outer right", 1, 4, 1.0f, 0.0f, 1.0f, 58.0f, 90.0f, 0.0f, 0.3f / 3.0f * 0.25f + 0.18f},
        {"four, inner right", 3, 4, 1.0f, 0.0f, 1.0f, 58.0f, 55.0f, 0.0f, 0.075f + 0.18f},
        {"high note clamps", 2, 4, 0.0f, 0.0f, 1.0f, 100.0f, -40.0f, 30.0f, 0.3f * 2.0f / 3.0f * 0.25f + 0.18f},
        {"low note clamps", 0, 1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -15.0f, 0.2175f},
        {"shallow clamps", 0, 2, 0.0f, -0.5f, 0.0f, 58.0f, -40.0f, 0.0f, 0.05f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = choirStagePlacement (c.index, c.count, c.width, c.depth, c.height, c.note);
        EXPECT_NEAR (p.azimuth, c.azimuth, 1e-4f);
        EXPECT_NEAR (p.elevation, c.elevation, 1e-4f);
        EXPECT_NEAR (p.depth, c.depthOut, 1e-5f);
    }
}

TEST (VoiceBlock, ClearResetsLanesAndKeepsTheAnalysisValue)
{
    float pitch[8], pitch2[8], l[4][8];
    // The filler 5 is neither 0 nor NaN, so any element that clear writes is visible.
    for (auto* a : {pitch, pitch2, l[0], l[1], l[2], l[3]})
        std::fill (a, a + 8, 5.0f);
    VoiceBlock vb;
    vb.pitch = pitch;
    vb.pitch2 = pitch2;
    for (int k = 0; k < 4; ++k)
        vb.lanes[k] = l[k];
    std::fill (std::begin (vb.bands), std::end (vb.bands), 3.0f);
    vb.analysis = 0.7f;
    vb.valid = true;
    vb.mode = 2;

    // Clears six of eight elements so that the last two reveal a write past the requested count.
    vb.clear (6);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // Cleared pitch is marked with NaN rather than 0, and isnan is needed because NaN never
        // compares equal.
        EXPECT_EQ (std::isnan (pitch[i]), i < 6);
        EXPECT_EQ (std::isnan (pitch2[i]), i < 6);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (l[k][i], i < 6 ? 0.0f : 5.0f);
    }
    for (float b : vb.bands)
        EXPECT_EQ (b, 0.0f);
    EXPECT_FALSE (vb.valid);
    EXPECT_EQ (vb.mode, 0);
    EXPECT_EQ (vb.analysis, 0.7f);

    // lanes that are not attached are skipped
    VoiceBlock bare;
    bare.pitch = pitch;
    bare.clear (8);
    // The earlier clear of six left 5 in this element, so NaN here proves that the second clear
    // wrote it.
    EXPECT_TRUE (std::isnan (pitch[7]));
}
} // namespace trobe
