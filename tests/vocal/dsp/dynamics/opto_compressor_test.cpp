#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/opto_compressor.h"

#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

namespace trobe::opto_compressor_test
{
namespace
{
constexpr double kFs = 48000.0;

void runConstant (OptoCompressor& c, float level, double seconds)
{
    for (int i = 0; i < static_cast<int> (seconds * kFs); ++i)
    {
        float x = level;
        c.process (&x, 1);
    }
}
} // namespace

TEST (OptoCompressor, FeedForwardStaticCurve)
{
    // A steady level L (dB, +3 for the RMS-to-peak offset) over threshold T at ratio 3 with the
    // 12 dB knee: (2/3) (L + 3 - T) above the knee, (2/3) (over + 6)^2 / 24 inside, 0 below.
    struct Case
    {
        const char* name;
        float levelDb, expectedReduction;
    };
    const Case cases[] = {
        {"below the knee", -34.0f, 0.0f},        // over -7
        {"inside the knee", -24.0f, 2.25f},      // over 3: (2/3) 81 / 24
        {"above the knee", -7.0f, 40.0f / 3.0f}, // over 20
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        OptoCompressor c;
        c.prepare (kFs);
        c.set (-24.0f, 3.0f, 0.0f);
        const float level = dbToGain (k.levelDb);
        runConstant (c, level, 0.5);
        float x = level;
        c.process (&x, 1);
        EXPECT_NEAR (c.reductionDb, k.expectedReduction, 0.01f);
        EXPECT_NEAR (x, level * dbToGain (-k.expectedReduction), 1e-3f * level);
    }
}

TEST (OptoCompressor, MakeupAndAttack)
{
    OptoCompressor c;
    c.prepare (kFs);
    c.set (-24.0f, 3.0f, 6.0f);
    float x = 1e-4f; // far below threshold: only the makeup acts
    c.process (&x, 1);
    EXPECT_NEAR (x, 1e-4f * dbToGain (6.0f), 1e-9f);

    // from rest, the reduction covers 63 % of a step within about the 10 ms attack (+ 5 ms detector)
    c.prepare (kFs);
    c.set (-24.0f, 3.0f, 0.0f);
    const float target = 40.0f / 3.0f;
    int n = 0;
    while (c.reductionDb < target * 0.632f && n < 48000)
    {
        float v = dbToGain (-7.0f);
        c.process (&v, 1);
        ++n;
    }
    EXPECT_GT (n / kFs * 1000.0, 8.0);
    EXPECT_LT (n / kFs * 1000.0, 20.0);
}

TEST (OptoCompressor, ReleaseSlowsWithTheAverageReduction)
{
    OptoCompressor c;
    c.prepare (kFs);
    c.reductionDb = 5.0f;
    c.averageReductionDb = 2.0f;
    float x = 0.0f;
    c.process (&x, 1);
    // the average takes the reduction before this sample's update first
    const float avg = (2.0f - 5.0f) * c.averageCoeff + 5.0f;
    const float coeff = c.fastReleaseCoeff + (c.slowReleaseCoeff - c.fastReleaseCoeff) * avg * 0.125f;
    EXPECT_NEAR (avg * 0.125f, 0.25f, 1e-3f); // a quarter of the way
    EXPECT_NEAR (c.reductionDb, 5.0f * coeff, 1e-5f);

    // behaviour: after long hard work the voice comes back far more slowly than after a short peak
    auto releaseMs = [] (double burst)
    {
        OptoCompressor o;
        o.prepare (kFs);
        o.set (-30.0f, 3.0f, 0.0f);
        runConstant (o, 1.0f, burst);
        const float start = o.reductionDb;
        int n = 0;
        while (o.reductionDb > start * 0.368f && n < 10 * 48000)
        {
            float z = 0.0f;
            o.process (&z, 1);
            ++n;
        }
        return n / kFs * 1000.0;
    };
    const double shortMs = releaseMs (0.02), longMs = releaseMs (8.0);
    EXPECT_LT (shortMs, 120.0);
    EXPECT_GT (longMs, 5.0 * shortMs);
}

TEST (OptoCompressor, StaysFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto c = std::make_shared<OptoCompressor>();
            c->prepare (sr);
            c->set (-40.0f, 3.0f, 12.0f);
            return test::BlockFn ([c] (float* x, int n) { c->process (x, n); });
        },
        6000, { test::SettleRule::Kind::recovers, 3.0, 4.0f }); // the cell remembers a heavy overload for seconds
}
} // namespace trobe::opto_compressor_test
