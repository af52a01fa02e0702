/*
 * Checks the cubic soft clipper and the antiderivative form of the three fuzz curves. FuzzState
 * remembers the previous input, so a test must feed a value twice to read the plain curve, and
 * small steps give the curve at their midpoint.
 */
#include "vocal/dsp/colour/fuzz_shaper.h"

#include <gtest/gtest.h>

#include <cmath>

using trobe::FuzzState;

// Inside the knee the curve is x - x^3 / 3, so 0.5 gives about 0.458; from 1 outwards it holds 1 -
// 1/3 = 2/3, with odd symmetry.
TEST (SoftClipCubic, PiecesMeetAtTheKnee)
{
    EXPECT_DOUBLE_EQ (trobe::softClipCubic (0.0), 0.0);
    EXPECT_DOUBLE_EQ (trobe::softClipCubic (0.5), 0.5 - 0.125 / 3.0);
    EXPECT_DOUBLE_EQ (trobe::softClipCubic (1.0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ (trobe::softClipCubic (7.0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ (trobe::softClipCubic (-1.0), -2.0 / 3.0);
    EXPECT_DOUBLE_EQ (trobe::softClipCubic (-3.0), -2.0 / 3.0);
}

TEST (FuzzAntiderivative, ConstantInputGivesTheCurveItself)
{
    struct Case
    {
        const char* name;
        int type;
        float x;
        double expected;
    };
    // The fuzz curve is lopsided: 3 clips to 1.5 * 2/3 = 1, while -2 clips to 1.2 * -2/3 = -0.8.
    const Case cases[] = {
        {"warm", 0, 0.7f, std::tanh (0.7 + 0.2) - std::tanh (0.2)},
        {"warm far out", 0, -30.0f, std::tanh (-29.8) - std::tanh (0.2)},
        {"fuzz positive", 1, 0.5f, 1.5 * trobe::softClipCubic (0.5)},
        {"fuzz positive clipped", 1, 3.0f, 1.0},
        {"fuzz negative", 1, -0.4f, 1.2 * trobe::softClipCubic (-0.5)},
        {"fuzz negative clipped", 1, -2.0f, -0.8},
        {"broken", 2, 1.2f, std::sin (1.2)},
        {"unknown type is broken", 9, -0.3f, std::sin (-0.3)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FuzzState s;
        float y = 0.0f;
        // Repeating x removes the step from the initial state, so the last result is the curve
        // alone.
        for (int i = 0; i < 4; ++i)
            y = trobe::fuzzAntiderivative (s, c.x, c.type);
        EXPECT_NEAR (y, c.expected, 1e-5);
    }
}

TEST (FuzzAntiderivative, SlowRampFollowsTheCurveAndStaysFinite)
{
    // For small steps the divided difference equals the curve at the midpoint.
    for (int type : {0, 1, 2})
    {
        SCOPED_TRACE (type);
        FuzzState s;
        trobe::fuzzAntiderivative (s, -2.0f, type);
        for (int i = 1; i <= 400; ++i)
        {
            const float prev = -2.0f + 0.01f * (float)(i - 1), x = -2.0f + 0.01f * (float)i;
            const float y = trobe::fuzzAntiderivative (s, x, type);
            FuzzState probe;
            trobe::fuzzAntiderivative (probe, 0.5f * (x + prev), type);
            // The second call with the same input returns the curve at the midpoint.
            const float mid = trobe::fuzzAntiderivative (probe, 0.5f * (x + prev), type);
            ASSERT_NEAR (y, mid, 2e-4f) << "x " << x;
        }
        // The state is kept between these, so the final 0 also shows recovery after NaN.
        for (float x : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), 0.0f})
            EXPECT_TRUE (std::isfinite (trobe::fuzzAntiderivative (s, x, type)));
    }
}
