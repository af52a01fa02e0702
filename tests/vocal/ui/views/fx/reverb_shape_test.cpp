/*
 * Checks the reverb's decay and tone calculations as plain numbers, with no view involved. Most
 * tests fill a ReverbShape by hand, copy it and change one field, so a difference in the result
 * comes from that field. One test has reverbShape read the values from a real processor, and the
 * last checks solveMonotone, which finds the input that gives a wanted output.
 */
#include <gtest/gtest.h>

#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/fx/reverb_shape.h"

#include <cmath>

namespace reverb_shape_test
{
using trobe::fxview::ReverbShape;
using trobe::fxview::solveMonotone;

// Far below the damping corners both one-pole sections pass 1, so the loop loses
// 20 log10 (1 - k) dB per trip of size x 50.7 ms on top of the decay setting.
TEST (ReverbShape, DecayAtLowFrequencyFollowsTheLoopLaw)
{
    const struct
    {
        const char* name;
        float time, size;
        bool soft;
    } cases[] = {{"default", 1.8f, 0.55f, false}, {"soft", 1.8f, 0.55f, true}, {"long big room", 6.0f, 1.6f, false},
                 {"short small room", 0.3f, 0.3f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReverbShape s;
        s.time = c.time;
        s.size = c.size;
        s.soft = c.soft;
        const double k = c.soft ? 0.12 : 0.26;
        // The logarithm is negative, so subtracting it adds loss. For the default row, 60 / 1.8 =
        // 33.3 dB/s plus 2.615 dB / 0.0279 s = 93.8 dB/s makes 127.1 dB/s, and 60 dB are gone
        // after 0.472 s.
        const double rate = 60.0 / c.time - 20.0 * std::log10 (1.0 - k) / (c.size * 0.0507);
        EXPECT_NEAR (s.decayTime (0.01), 60.0 / rate, 1e-3 * 60.0 / rate);
    }
}

TEST (ReverbShape, HighsDieFasterAndLongerSettingsRingLonger)
{
    ReverbShape s;
    EXPECT_LT (s.decayTime (6000.0), s.decayTime (1500.0));
    auto darker = s;
    darker.hf = 2500.0f;
    EXPECT_LT (darker.decayTime (6000.0), s.decayTime (6000.0));
    auto longer = s;
    longer.time = 4.0f;
    EXPECT_GT (longer.decayTime (1500.0), s.decayTime (1500.0));

    const double fp = s.peakDecayFreq();
    EXPECT_GE (fp, 100.0);
    EXPECT_LE (fp, 8000.0 + 1e-6);
    // Samples 49 log-spaced points from 100 Hz to 8 kHz; none may ring longer than the reported
    // peak.
    for (int i = 0; i <= 48; ++i)
        EXPECT_LE (s.decayTime (100.0 * std::pow (80.0, i / 48.0)), s.decayTime (fp) + 1e-12);
}

TEST (ReverbShape, ToneIsBandLimitedAndTheSoftShelfDarkens)
{
    ReverbShape s;
    EXPECT_NEAR (s.toneDb (1500.0), 0.0, 1.0);
    EXPECT_LT (s.toneDb (40.0), -20.0) << "both high-passes at the low cut";
    EXPECT_LT (s.toneDb (18000.0), s.toneDb (3000.0)) << "the low-pass at 1.4 x hf";
    auto soft = s;
    soft.soft = true;
    // Allows a shelf difference between -2.1 and -0.9 dB.
    EXPECT_NEAR (soft.toneDb (10000.0) - s.toneDb (10000.0), -1.5, 0.6);
    EXPECT_GT (soft.toneDb (150.0), s.toneDb (150.0)) << "one high-pass fewer";
    // Subtracting the tone at 1.5 kHz makes lmix the level at that frequency, so m150 is the level
    // at 150 Hz relative to it.
    EXPECT_DOUBLE_EQ (s.m150(), s.toneDb (150.0) + s.lmix() - s.toneDb (1500.0));
    auto silent = s;
    silent.mix = 0.0f;
    // A mix of 0 has no finite level in dB, so -60 serves as the floor.
    EXPECT_DOUBLE_EQ (silent.lmix(), -60.0);
}

TEST (ReverbShape, ReadsTheProcessorsParameters)
{
    VoixProcessor p;
    auto set = [&p] (const char* id, float v)
    {
        auto* param = p.tree()->getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    // Both switches are cleared first, because natural alone turns soft on further down while
    // rev_soft stays 0.
    set ("natural", 0.0f);
    set ("rev_soft", 0.0f);
    auto s = trobe::fxview::reverbShape (*p.tree(), 0.0);
    EXPECT_FLOAT_EQ (s.time, p.paramValue ("rev_time"));
    EXPECT_FLOAT_EQ (s.mix, p.paramValue ("rev_mix"));
    EXPECT_FLOAT_EQ (s.lowCut, p.paramValue ("rev_lowcut"));
    EXPECT_FLOAT_EQ (s.hf, p.paramValue ("rev_hf"));
    EXPECT_FALSE (s.soft);
    EXPECT_DOUBLE_EQ (s.sampleRate, 48000.0) << "an unprepared processor reads as 48 kHz";
    set ("rev_time", 3.0f);
    set ("rev_pre", 80.0f);
    set ("natural", 1.0f);
    s = trobe::fxview::reverbShape (*p.tree(), 44100.0);
    EXPECT_FLOAT_EQ (s.time, 3.0f);
    EXPECT_FLOAT_EQ (s.pre, 80.0f);
    EXPECT_TRUE (s.soft);
    EXPECT_DOUBLE_EQ (s.sampleRate, 44100.0);
    // The size was not set here, so its 0.55 default applies: 0.0163 s plus the 80 ms pre-delay
    // gives 0.0963 s.
    EXPECT_NEAR (s.onset(), 0.55 * 0.0297 + 0.08, 1e-6);
}

// The caller passes no direction, so the solver has to cope with rising and falling functions
// alike. Targets out of reach return the end whose output is nearer: for -x on 1 to 2 and a target
// of 50, that is 1, where the output is -1 and not -2.
TEST (SolveMonotone, FindsTheValueEitherWayAndStopsAtTheNearerEnd)
{
    const struct
    {
        const char* name;
        double target, lo, hi;
        std::function<double (double)> fn;
        double expect;
    } cases[] = {
        {"rising", 4.0, 0.0, 10.0, [] (double x) { return x * x; }, 2.0},
        {"falling", -3.0, 0.0, 10.0, [] (double x) { return -x; }, 3.0},
        {"below a rising reach", -5.0, 1.0, 2.0, [] (double x) { return x; }, 1.0},
        {"above a rising reach", 50.0, 1.0, 2.0, [] (double x) { return x; }, 2.0},
        {"above a falling reach", 50.0, 1.0, 2.0, [] (double x) { return -x; }, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (solveMonotone (c.target, c.lo, c.hi, c.fn), c.expect, 1e-9);
    }
}
} // namespace reverb_shape_test
