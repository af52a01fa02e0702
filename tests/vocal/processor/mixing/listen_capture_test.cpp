#include "vocal/processor/mixing/listen_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace listen_capture_test
{
namespace
{
constexpr double kFs = 48000.0;

// A capture with its request, fed blocks of a sine (output) over a dry sine.
struct Capture
{
    trobe::MixState mix;
    trobe::ListenCapture capture;
    std::int64_t t = 0;

    Capture()
    {
        capture.prepare (kFs);
        mix.captureState = 1;
    }

    void seconds (double s, float outAmp, float dryAmp, bool playing = true, double floor = 0.0)
    {
        const int blocks = (int)(s * kFs / 480);
        for (int b = 0; b < blocks; ++b)
        {
            if (capture.begin (mix, playing, floor))
                for (int i = 0; i < 480; ++i, ++t)
                {
                    const float x = (float)std::sin (2.0 * 3.14159265358979 * 500.0 * t / kFs);
                    capture.process (outAmp * x, outAmp * x, dryAmp * x, dryAmp * x, false, mix);
                }
            capture.finish (mix);
        }
    }
};
} // namespace

TEST (ListenCapture, ResultsAfterSixVoicedSeconds)
{
    Capture r;
    r.seconds (5.9, 0.5f, 0.1f);
    EXPECT_EQ (r.mix.captureState.load(), 1);
    EXPECT_NEAR (r.mix.captureProgress.load(), 590.0f / 600.0f, 0.01f);
    r.seconds (0.2, 0.5f, 0.1f);
    ASSERT_EQ (r.mix.captureState.load(), 2);
    EXPECT_FLOAT_EQ (r.mix.captureProgress.load(), 1.0f);
    // A 0.5 sine peaks at -6.02 dB: its histogram bin reads by its upper edge.
    EXPECT_NEAR (r.mix.peak995Db.load(), -6.02f, 0.25f);
    EXPECT_GE (r.mix.peak995Db.load(), -6.02f);
    EXPECT_NEAR (r.mix.meanOutDb.load(), 20.0f * std::log10 (0.5f) - 3.01f, 0.05f);
    EXPECT_NEAR (r.mix.meanDryDb.load(), 20.0f * std::log10 (0.1f) - 3.01f, 0.05f);
    ASSERT_EQ (r.mix.perSecondCount.load(), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR (r.mix.perSecondDb[(size_t)k], r.mix.meanOutDb.load(), 0.05f);
}

// A capture that starts in the take's hiss (18 dB under its singing, a long pre-roll): with the
// take's sung floor the hiss is never counted, and the level is the singing's. Without it, the
// hiss heard first counts as singing and the level falls far under the singing's.
TEST (ListenCapture, ATakesHissIsNotCountedAsSinging)
{
    const float sung = 0.1f, hiss = sung * std::pow (10.0f, -18.0f / 20.0f);
    const double dryHissPower = 0.5 * hiss * hiss;
    for (const bool floorKnown : {true, false})
    {
        SCOPED_TRACE (floorKnown ? "floor known" : "no floor");
        const double floor = floorKnown ? dryHissPower * 4.0 : 0.0;
        Capture r;
        r.seconds (4.0, hiss, hiss, true, floor);
        for (int k = 0; k < 8 && r.mix.captureState.load() != 2; ++k)
        {
            r.seconds (1.0, sung, sung, true, floor);
            r.seconds (1.0, hiss, hiss, true, floor);
        }
        ASSERT_EQ (r.mix.captureState.load(), 2);
        const float singing = 20.0f * std::log10 (sung) - 3.01f;
        if (floorKnown)
            EXPECT_NEAR (r.mix.meanOutDb.load(), singing, 0.05f);
        else
            EXPECT_LT (r.mix.meanOutDb.load(), singing - 3.0f);
    }
}

TEST (ListenCapture, QuietDryStoppedHostAndNoRequestCountNothing)
{
    struct Case
    {
        const char* name;
        float dry;
        bool playing;
        int state;
    };
    const Case cases[] = {
        {"host stopped", 0.1f, false, 1},
        {"no request", 0.1f, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Capture r;
        r.mix.captureState = c.state;
        r.seconds (7.0, 0.5f, c.dry, c.playing);
        EXPECT_EQ (r.capture.steps, 0);
        EXPECT_EQ (r.mix.captureState.load(), c.state);
        EXPECT_EQ (r.mix.perSecondCount.load(), 0);
    }
    {
        // Quiet is judged against the take's own level: 40 dB under what was sung counts nothing,
        // while a take recorded that quiet counts all the same.
        SCOPED_TRACE ("dry 40 dB under the take");
        Capture r;
        r.mix.captureState = 1;
        r.seconds (1.0, 0.5f, 0.4f, true);
        const int sung = r.capture.steps;
        EXPECT_GT (sung, 0);
        r.seconds (7.0, 0.5f, 0.004f, true);
        EXPECT_EQ (r.capture.steps, sung);
        EXPECT_EQ (r.mix.captureState.load(), 1);
        Capture quiet;
        quiet.mix.captureState = 1;
        quiet.seconds (7.0, 0.5f, 0.004f, true);
        EXPECT_EQ (quiet.mix.captureState.load(), 2) << "a quiet take is heard";
    }
}

TEST (ListenCapture, PercentileIgnoresTheRarestPeaks)
{
    // 0.5 % of steps much louder do not move the 99.5 % point; an empty histogram falls back.
    trobe::ListenCapture c;
    EXPECT_FLOAT_EQ (c.percentileDb (0.995, -12.5f), -12.5f);
    c.histogram[200] = 995; // -10 dB
    c.histogram[300] = 5;   // +15 dB
    EXPECT_FLOAT_EQ (c.percentileDb (0.995, 0.0f), -9.75f);
    c.histogram[300] = 6;
    EXPECT_FLOAT_EQ (c.percentileDb (0.995, 0.0f), 15.25f);
}

TEST (ListenCapture, AResetRequestStartsOverAndTheListStopsAt64)
{
    Capture r;
    r.seconds (3.0, 0.5f, 0.1f);
    EXPECT_EQ (r.mix.perSecondCount.load(), 3);
    r.mix.captureReset = 1;
    r.seconds (0.01, 0.5f, 0.1f);
    EXPECT_EQ (r.mix.captureReset.load(), 0);
    EXPECT_EQ (r.mix.perSecondCount.load(), 0);
    EXPECT_LE (r.capture.steps, 1);

    // The list holds 64 seconds at most, however long the capture runs before it is taken.
    r.capture.clear();
    for (int k = 0; k < 70; ++k)
    {
        r.mix.captureState = 1;
        r.capture.steps = 0; // keep the request open
        r.seconds (1.0, 0.5f, 0.1f);
    }
    EXPECT_EQ (r.mix.perSecondCount.load(), trobe::MixState::maxSeconds);
}
} // namespace listen_capture_test
