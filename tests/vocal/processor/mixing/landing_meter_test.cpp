#include "vocal/processor/mixing/landing_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace landing_meter_test
{
namespace
{
constexpr double kFs = 48000.0;

// A meter turned on as a run's plan turns it on, fed blocks of a sine output over a dry sine.
struct Meter
{
    trobe::MixState mix;
    trobe::LandingMeter meter;
    std::int64_t t = 0;

    explicit Meter (int block) : n (block)
    {
        meter.prepare (kFs);
        mix.landingReset = 1;
        mix.landingOn = true;
    }

    void seconds (double s, float outAmp, float dryAmp, bool playing = true, bool offline = false, double floor = 0.0)
    {
        std::vector<float> out ((size_t)n), dry ((size_t)n);
        for (int b = 0; b < (int)(s * kFs / n); ++b)
        {
            for (int i = 0; i < n; ++i, ++t)
            {
                const float x = (float)std::sin (2.0 * 3.14159265358979 * 500.0 * (double)t / kFs);
                out[(size_t)i] = outAmp * x;
                dry[(size_t)i] = dryAmp * x;
            }
            if (meter.begin (mix, playing, offline, floor)) meter.addDry (dry.data(), dry.data(), n);
            meter.endBlock (out.data(), out.data(), n, mix);
        }
    }

    int n;
};

float sineDb (float amplitude)
{
    return 20.0f * std::log10 (amplitude) - 3.01f;
}
} // namespace

// The voice's level where it sings, at any block size: its first 2 s of playback and its first
// 3 s of singing (the chain settling), its rests (a reverb tail over a silent dry), its stretches
// of hiss under the take's floor and the time the host stands stopped leave it as it is.
TEST (LandingMeter, MeasuresTheSungStepsAfterTheChainSettled)
{
    for (const int block : {64, 480, 512, 4096})
    {
        SCOPED_TRACE (block);
        Meter m (block);
        m.seconds (2.0, 0.9f, 0.1f);                        // the chain settling
        m.seconds (1.0, 0.05f, 0.0f);                       // a tail over a rest
        m.seconds (1.0, 0.2f, 0.001f, true, false, 1.0e-5); // hiss under the floor
        m.seconds (1.0, 0.9f, 0.1f, false);                 // stopped
        m.seconds (3.0, 0.7f, 0.1f);                        // the voice's first singing: the ride still learning
        m.seconds (2.8, 0.25f, 0.1f);
        EXPECT_LT (m.mix.landedDb.load(), -150.0f) << "not before 3 s of settled singing";
        m.seconds (2.0, 0.25f, 0.1f);
        EXPECT_NEAR (m.mix.landedDb.load(), sineDb (0.25f), 0.05f);
    }
}

// An offline copy (the listening pass, a bounce) never measures; a reset starts again from
// nothing (2 s to settle, 3 s of singing to settle, 3 s to measure), and a meter turned off keeps
// what it published.
TEST (LandingMeter, OfflineCopiesAndResets)
{
    Meter offline (480);
    offline.seconds (8.0, 0.25f, 0.1f, true, true);
    EXPECT_LT (offline.mix.landedDb.load(), -150.0f);

    Meter m (480);
    m.seconds (9.0, 0.25f, 0.1f);
    ASSERT_NEAR (m.mix.landedDb.load(), sineDb (0.25f), 0.05f);
    m.mix.landingReset = 1;
    m.mix.landedDb = -200.0f;
    m.seconds (7.5, 0.5f, 0.1f);
    EXPECT_LT (m.mix.landedDb.load(), -150.0f) << "2.5 s of settled singing since the reset";
    m.seconds (1.5, 0.5f, 0.1f);
    EXPECT_NEAR (m.mix.landedDb.load(), sineDb (0.5f), 0.05f);
    m.mix.landingOn = false;
    m.seconds (6.0, 0.1f, 0.1f);
    EXPECT_NEAR (m.mix.landedDb.load(), sineDb (0.5f), 0.05f);
}
} // namespace landing_meter_test
