/*
 * Checks a stereo echo built from two delay lines that feed each other, by sending in an impulse
 * and looking at which sample and side the repeats appear. A helper builds a pair whose delay has
 * already settled, and another runs the impulse through it and records both outputs. Further tests
 * cover the limits of the delay setting, the width offset, the sidechain ducking and stability
 * under high feedback.
 */
#include "vocal/dsp/space/mod_delay_pair.h"

#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace trobe
{
namespace
{
// The lines are prepared for two seconds before the delay is set, since the delay is limited by
// their length. Copying targetDelay into delay skips the glide, which would otherwise move the
// echo off the expected sample.
std::unique_ptr<ModDelayPair> makeEcho (double fs, float delaySamples, float feedback, float spread)
{
    auto e = std::make_unique<ModDelayPair>();
    e->prepare (fs, (int) (2.0 * fs));
    e->setDelaySamples (delaySamples);
    e->delay = e->targetDelay; // start settled
    e->feedback = feedback;
    e->spread = spread;
    e->ducker.maxReductionDb = 12.0f;
    e->ducker.thresholdDb = -38.0f;
    return e;
}

struct Response
{
    std::vector<float> left, right;
};

// The impulse enters at index 0, so the index of an echo in the result is its delay in samples.
Response impulse (ModDelayPair& e, int n, float duck = 0.0f)
{
    Response r { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    for (int i = 0; i < n; ++i)
        e.process (i == 0 ? 1.0f : 0.0f, duck, r.left[(size_t) i], r.right[(size_t) i]);
    return r;
}
} // namespace

TEST (ModDelayPair, EchoArrivesAfterTheDelayTime)
{
    // Quarter notes and eighths at common tempos, and a fractional delay.
    struct Case
    {
        double fs;
        float delay;
    };
    const Case cases[] = { { 48000.0, 24000.0f }, { 44100.0, 11025.0f }, { 96000.0, 60000.0f }, { 48000.0, 480.0f },
                           { 48000.0, 1000.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.delay << " samples");
        auto e = makeEcho (c.fs, c.delay, 0.0f, 0.0f);
        const auto r = impulse (*e, (int) c.delay + 50);
        const int at = (int) std::floor (c.delay);
        const bool whole = c.delay == std::floor (c.delay);
        for (int i = 0; i < (int) c.delay + 50; ++i)
        {
            // Half the input goes into each line; the silent sidechain leaves the gain at 1.
            float expected = 0.0f;
            if (whole && i == at)
                expected = 0.5f;
            if (whole)
            {
                ASSERT_NEAR (r.left[(size_t) i], expected, 1e-6f) << i;
                ASSERT_NEAR (r.right[(size_t) i], expected, 1e-6f) << i;
            }
        }
        if (! whole) // a half-sample delay splits the echo between its neighbours
        {
            // 1.125 is 9/16 + 9/16, the two middle weights of a four-point cubic read at its
            // midpoint. The outer weights are -1/16 each, so the middle pair alone sums to more
            // than 1.
            EXPECT_NEAR (r.left[(size_t) at] + r.left[(size_t) at + 1], 0.5f * 1.125f, 1e-3f);
            EXPECT_NEAR (r.left[(size_t) at], r.left[(size_t) at + 1], 1e-6f);
        }
    }
}

TEST (ModDelayPair, FeedbackPingPongsBetweenTheSides)
{
    const float d = 1000.0f, fb = 0.6f;
    auto e = makeEcho (48000.0, d, fb, 1.0f); // all the input into line A: left first
    const auto r = impulse (*e, 5 * (int) d + 10);
    // Each crossing to the other line multiplies by fb, giving 1, 0.6, 0.36 and 0.216 on
    // alternating sides. Entry 0 only fills the place so that k counts delays.
    const float expectedLeft[] = { 0.0f, 1.0f, 0.0f, fb * fb, 0.0f };
    const float expectedRight[] = { 0.0f, 0.0f, fb, 0.0f, fb * fb * fb };
    for (int k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR (r.left[(size_t) (k * d)], expectedLeft[k], 1e-5f);
        EXPECT_NEAR (r.right[(size_t) (k * d)], expectedRight[k], 1e-5f);
    }
}

TEST (ModDelayPair, DelayIsClampedToTheLines)
{
    auto e = std::make_unique<ModDelayPair>();
    e->prepare (48000.0, 48000);
    e->setDelaySamples (1e9f);
    // The longest delay stays at least 8 samples below the line's mask, and the shortest is 8
    // samples.
    EXPECT_LE (e->targetDelay, (float) (e->lineA.mask - 8));
    e->setDelaySamples (-5.0f);
    EXPECT_EQ (e->targetDelay, 8.0f);
    // NaN compares false with everything, so a plain min/max clamp can let it through to the read
    // position.
    e->setDelaySamples (std::nanf (""));
    EXPECT_TRUE (std::isfinite (e->targetDelay));
}

TEST (ModDelayPair, WidthPullsTheLinesApartAndTheDuckerLowersTheEchoes)
{
    auto wide = makeEcho (48000.0, 2000.0f, 0.0f, 0.0f);
    wide->targetWidth = 1.0f;
    // Setting the current width as well as its target avoids a ramp, so the offsets are exact:
    // 2000 * 1.02 = 2040 and 2000 * 0.98 = 1960.
    wide->width = 1.0f;
    const auto r = impulse (*wide, 2200);
    // Line A reads 2 % later, line B 2 % earlier.
    EXPECT_NEAR (r.left[2040], 0.5f, 1e-4f);
    EXPECT_NEAR (r.right[1960], 0.5f, 1e-4f);

    // Both echoes get the same input and differ just in the sidechain, so the ratio of their
    // outputs is the ducker's gain.
    auto plain = makeEcho (48000.0, 500.0f, 0.0f, 0.0f);
    auto ducked = makeEcho (48000.0, 500.0f, 0.0f, 0.0f);
    float l = 0.0f, rr = 0.0f, dl = 0.0f, dr = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        const float x = std::sin (0.05f * (float) i);
        plain->process (x, 0.0f, l, rr);
        ducked->process (x, 0.5f, dl, dr); // sidechain far above -38 dB
    }
    // The full 12 dB reduction is a factor of about 0.251. The last sample suits the comparison
    // because the sine, 500 samples late, is then near its peak, and 4800 samples give the gain
    // time to settle.
    EXPECT_NEAR (std::abs (dl) / std::max (std::abs (l), 1e-6f), std::pow (10.0f, -12.0f / 20.0f), 0.02f);
}

TEST (ModDelayPair, FiniteOnSweep)
{
    test::expectFiniteOnSweep (
        [] (double fs, int)
        {
            auto e = std::shared_ptr<ModDelayPair> (makeEcho (fs, (float) (0.3 * fs), 0.95f, 0.4f));
            e->setFilters (fs, 4200.0, 150.0);
            e->targetWidth = 0.6f;
            // The lambda shares ownership of the pair, so the lines and filters keep their state
            // from one block to the next.
            return [e] (float* x, int n)
            {
                for (int i = 0; i < n; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    // The signal serves as its own sidechain, and x[i] is overwritten only after
                    // both uses.
                    e->process (x[i], x[i], l, r);
                    x[i] = l + r;
                }
            };
        },
        6000, { test::SettleRule::Kind::decays, 1.0, 60.0f }); // the filtered repeats die fast
}
} // namespace trobe
