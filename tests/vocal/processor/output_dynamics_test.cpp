#include "vocal/processor/mixing/link_duck.h"
#include "vocal/processor/stages/safety_compressor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trobe
{
// The static curve: 4:1 above -13 dB mean level, 4 dB knee centred on the threshold.
TEST (SafetyCompressor, StaticCurveIsFourToOneWithASoftKnee)
{
    struct Case
    {
        float meanDb, reductionDb;
    };
    const Case cases[] = {{-40.0f, 0.0f}, {-15.0f, 0.0f}, {-13.0f, 0.375f},
                          {-11.0f, 1.5f}, {-7.0f, 4.5f},  {7.0f, 15.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.meanDb);
        EXPECT_NEAR (SafetyCompressor::reductionDb (k.meanDb), k.reductionDb, 1e-4f);
    }
    // Continuous at both knee edges.
    EXPECT_NEAR (SafetyCompressor::reductionDb (-15.0001f), SafetyCompressor::reductionDb (-14.9999f), 1e-3f);
    EXPECT_NEAR (SafetyCompressor::reductionDb (-11.0001f), SafetyCompressor::reductionDb (-10.9999f), 1e-3f);
}

TEST (SafetyCompressor, SteadyOutputSixDbOverTakesFourAndAHalfDb)
{
    struct Case
    {
        double fs;
        float meanDb, expectDb;
    };
    const Case cases[] = {{44100.0, -7.0f, -4.5f}, {48000.0, -7.0f, -4.5f}, {48000.0, -20.0f, 0.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.meanDb);
        SafetyCompressor comp;
        comp.prepare (k.fs);
        // Stereo square wave: mean square equals its squared amplitude, no ripple.
        const float a = std::pow (10.0f, k.meanDb / 20.0f);
        float g = 1.0f;
        for (int i = 0; i < (int)(3.0 * k.fs); ++i)
        {
            float l = (i & 1) ? a : -a, r = l;
            g = comp.process (l, r);
            ASSERT_TRUE (std::isfinite (l));
        }
        EXPECT_NEAR (20.0f * std::log10 (g), k.expectDb, 0.1f);
    }
}

TEST (SafetyCompressor, FallsFasterThanItRises)
{
    SafetyCompressor comp;
    const double fs = 48000.0;
    comp.prepare (fs);
    auto run = [&] (float a, int samples)
    {
        for (int i = 0; i < samples; ++i)
        {
            float l = a, r = a;
            comp.process (l, r);
        }
        return 20.0f * std::log10 (comp.gain);
    };
    run (1.0f, (int)fs);
    const float held = run (1.0f, 1);
    EXPECT_NEAR (held, SafetyCompressor::reductionDb (0.0f) * -1.0f, 0.2f);
    // 100 ms after the signal stops, the 300 ms rise has not got back yet.
    const float after = run (0.0f, (int)(0.1 * fs));
    EXPECT_LT (after, -1.0f);
    EXPECT_NEAR (run (0.0f, (int)(3.0 * fs)), 0.0f, 0.01f);
}

TEST (LinkDuck, DepthFollowsTheLeadAgainstItsHeldPeak)
{
    const double fs = 48000.0;
    LinkDuck d;
    d.prepare (fs);
    // A steady lead: envelope reaches the hold, full depth.
    float x = 0.0f;
    for (int i = 0; i < (int)(0.2 * fs); ++i)
        x = d.follow (0.5f);
    EXPECT_NEAR (x, 1.0f, 1e-3f);
    // The lead stops: the envelope falls in 160 ms while the hold decays over 2 s, so after
    // one second the envelope is far more than 24 dB below the hold and the duck is gone.
    for (int i = 0; i < (int)(1.0 * fs); ++i)
        x = d.follow (0.0f);
    EXPECT_EQ (x, 0.0f);
    // Silence throughout (or a ring that cannot be read) never ducks.
    LinkDuck quiet;
    quiet.prepare (fs);
    for (float p : {0.0f, std::nanf (""), -1.0f, 5e-5f})
        EXPECT_EQ (quiet.follow (p), 0.0f);
}

TEST (LinkDuck, ReleaseCurveMatchesTheEnvelopeLaw)
{
    // After a long steady peak, t seconds of silence put the envelope at exp(-t/0.16) and the hold
    // at exp(-t/2): depth = (20 log10(ratio) + 24) / 24.
    const double fs = 44100.0;
    for (double t : {0.05, 0.2, 0.4})
    {
        SCOPED_TRACE (t);
        LinkDuck d;
        d.prepare (fs);
        for (int i = 0; i < (int)fs; ++i)
            d.follow (1.0f);
        float x = 0.0f;
        const int m = (int)(t * fs);
        for (int i = 0; i < m; ++i)
            x = d.follow (0.0f);
        const double ratioDb = 20.0 * std::log10 (std::exp (-m / (0.16 * fs)) / std::exp (-m / (2.0 * fs)));
        EXPECT_NEAR (x, std::clamp ((ratioDb + 24.0) / 24.0, 0.0, 1.0), 0.01);
    }
}
} // namespace trobe
