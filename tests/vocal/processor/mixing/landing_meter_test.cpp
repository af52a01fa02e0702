#include "vocal/processor/mixing/landing_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

    void seconds (double s, float outAmp, float dryAmp, bool playing = true, bool offline = false, double floor = 0.0,
                  bool inNote = false)
    {
        std::vector<float> out ((size_t)n), dry ((size_t)n);
        const std::vector<std::uint8_t> notes ((size_t)n, inNote ? 1 : 0);
        for (int b = 0; b < (int)(s * kFs / n); ++b)
        {
            for (int i = 0; i < n; ++i, ++t)
            {
                const float x = (float)std::sin (2.0 * 3.14159265358979 * 500.0 * (double)t / kFs);
                out[(size_t)i] = outAmp * x;
                dry[(size_t)i] = dryAmp * x;
            }
            if (meter.begin (mix, playing, offline, floor)) meter.addDry (dry.data(), dry.data(), notes.data(), n, n);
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

// A note's soft end whose dry sits under the take's floor (close over its hiss) is heard as part of
// the note where the take's pitch track holds one, and is left out where it holds none.
TEST (LandingMeter, ANotesSoftEndUnderTheFloorCountsInsideTheNote)
{
    // The dry's 0.004 sine is under it (yet within 30 dB of its 0.1 sine), its 0.1 sine far over it.
    const double floor = 1.2e-5;
    for (const bool inNote : {true, false})
    {
        SCOPED_TRACE (inNote ? "in a note" : "in no note");
        Meter m (480);
        m.seconds (5.0, 0.3f, 0.1f, true, false, floor); // settling
        for (int k = 0; k < 8; ++k)
        {
            m.seconds (0.5, 0.3f, 0.1f, true, false, floor, true);
            m.seconds (0.5, 0.1f, 0.004f, true, false, floor, inNote);
        }
        const double both = 10.0 * std::log10 ((0.3 * 0.3 + 0.1 * 0.1) / 4.0);
        EXPECT_NEAR (m.mix.landedDb.load(), inNote ? both : sineDb (0.3f), 0.1);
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
