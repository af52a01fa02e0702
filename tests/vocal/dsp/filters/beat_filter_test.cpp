/*
 * Runs whole blocks through a BeatFilter in place and compares the result with closed-form filter
 * curves, the untouched input or a peak limit. Settings only move targets, which the filter glides
 * to while it processes, so the response tests run silence through it before they measure a sine.
 * The same passage of processed time drives its sleep state, which the tests follow from rest
 * through waking and back.
 */
#include "vocal/dsp/filters/beat_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace beat_filter_test
{
using trobe::BeatFilter;

namespace
{
std::vector<float> sine (double fs, double hz, int n, float amp = 0.5f)
{
    std::vector<float> x ((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = amp * (float)std::sin (2.0 * M_PI * hz * i / fs);
    return x;
}

// Steady-state gain in dB of a sine through a filter whose settings were already made.
double sineGainDb (BeatFilter& f, double fs, double hz)
{
    // 0.8 s of sine, of which only the second half is summed, so the filter's start-up transient
    // has died away before the measurement.
    const int n = (int)(0.8 * fs);
    auto l = sine (fs, hz, n), r = l;
    // process() overwrites its buffers, so the input is kept for the energy ratio. Both channels
    // carry the same sine and only the left is measured.
    const auto ref = l;
    f.process (l.data(), r.data(), n);
    double in = 0.0, out = 0.0;
    for (int i = n / 2; i < n; ++i)
    {
        in += (double)ref[(size_t)i] * ref[(size_t)i];
        out += (double)l[(size_t)i] * l[(size_t)i];
    }
    // The sums are energies, hence 10 and not 20 times the logarithm: an output at half the
    // amplitude gives a ratio of 0.25 and -6 dB.
    return 10.0 * std::log10 (out / in);
}

void runSilence (BeatFilter& f, double seconds, double fs, int block = 64)
{
    std::vector<float> l ((size_t)block, 0.0f), r ((size_t)block, 0.0f);
    // Time is rounded up to whole blocks: 0.03 s at 48 kHz is 1440 samples, which takes 23 blocks
    // of 64, or 1472 samples.
    for (int done = 0; done < (int)(seconds * fs); done += block)
        f.process (l.data(), r.data(), block);
}
} // namespace

TEST (BeatFilterRange, TargetsAreClampedWhereSet)
{
    struct Case
    {
        const char* name;
        float hp, lp;
        float expectHp, expectLp;
    };
    const double fs = 48000.0;
    // At 48 kHz 0.47 fs is 22560 Hz, so the 21000 Hz limit is the one that applies here.
    const float top = (float)std::min (0.47 * fs, 21000.0);
    // The 19500 Hz low-pass of the second row already counts as off and reports the top. A
    // high-pass of 30000 Hz comes back as 0.4 * 48000 = 19200 Hz.
    const Case cases[] = {
        {"off", 20.0f, 20000.0f, 20.0f, top},
        {"20.5 is still off", 20.5f, 19500.0f, 20.0f, top},
        {"low-pass raised to 60", 100.0f, 30.0f, 100.0f, 60.0f},
        {"high-pass lowered to 0.4 fs", 30000.0f, 1e9f, 0.4f * (float)fs, top},
        {"in range", 120.0f, 8000.0f, 120.0f, 8000.0f},
        {"not-a-number means off", std::nanf (""), std::nanf (""), 20.0f, top},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BeatFilter f;
        f.prepare (fs);
        f.setRange (c.hp, c.lp, 0.0f);
        EXPECT_FLOAT_EQ (f.highPassTarget(), c.expectHp);
        EXPECT_FLOAT_EQ (f.lowPassTarget(), c.expectLp);
    }
}

TEST (BeatFilterResponse, ButterworthCornersAndCuts)
{
    // Expected: prewarped 4th-order Butterworth high- and low-pass (both always in the
    // path; "off" means 5 Hz and 0.47 fs) times the cut's own gain at the probe.
    struct Case
    {
        const char* name;
        float hp, lp, dip, mid, midHz;
        double probeHz, cutDb, tolDb;
    };
    const Case cases[] = {
        {"high-pass corner", 1000.0f, 1e9f, 0, 0, 0, 1000.0, 0.0, 0.1},
        {"high-pass pass band", 1000.0f, 1e9f, 0, 0, 0, 8000.0, 0.0, 0.1},
        {"high-pass two octaves down", 1000.0f, 1e9f, 0, 0, 0, 250.0, 0.0, 0.5},
        {"low-pass corner", 20.0f, 2000.0f, 0, 0, 0, 2000.0, 0.0, 0.1},
        {"low-pass two octaves up", 20.0f, 2000.0f, 0, 0, 0, 8000.0, 0.0, 0.5},
        {"dip is -2.5 dB at 2.5 kHz", 20.0f, 1e9f, 1.0f, 0, 0, 2500.0, 20.0 * std::log10 (0.75), 0.1},
    };
    for (double fs : {44100.0, 96000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " @" + std::to_string ((int)fs));
            BeatFilter f;
            f.prepare (fs);
            f.setRange (c.hp, c.lp, c.dip);
            runSilence (f, 0.3, fs); // glide to the targets
            // The bilinear transform bends the frequency axis by this tangent, so ratios of warped
            // frequencies give the exact digital Butterworth response.
            auto w = [fs] (double hz) { return std::tan (M_PI * hz / fs); };
            const double hpHz = c.hp <= 20.5f ? 5.0 : c.hp;
            const double lpHz = std::min ((double)c.lp, (double)f.topHz());
            const double wp = w (c.probeHz);
            // A 4th-order Butterworth has the eighth power of the frequency ratio in its power
            // response. At the corner the ratio is 1 and the term is -10 log10 (2) = -3.01 dB; two
            // octaves into the stop band it is about 1 + 4^8, or -48 dB.
            const double expectDb = -10.0 * std::log10 (1.0 + std::pow (w (hpHz) / wp, 8.0)) -
                                    10.0 * std::log10 (1.0 + std::pow (wp / w (lpHz), 8.0)) + c.cutDb;
            EXPECT_NEAR (sineGainDb (f, fs, c.probeHz), expectDb, c.tolDb);
        }

    BeatFilter f;
    f.prepare (48000.0);
    f.setMidCut (1.0f, 800.0f);
    runSilence (f, 0.3, 48000.0);
    EXPECT_LT (sineGainDb (f, 48000.0, 800.0), -40.0) << "a full mid cut notches its frequency";
    // Well away from the notch the signal must come through level, so the cut is narrow and not a
    // general loss.
    EXPECT_NEAR (sineGainDb (f, 48000.0, 5000.0), 0.0, 0.3);
}

TEST (BeatFilterResponse, ResonanceRecordCutsByItsDepth)
{
    const double fs = 48000.0;
    BeatFilter f;
    f.prepare (fs);
    const float hz[4]{1500.0f, 0.0f, 20.0f, 6000.0f}, depth[4]{6.0f, 12.0f, 12.0f, 0.01f};
    f.resonances.write (hz, depth); // only the first is valid: no frequency, too low, too shallow
    f.setResonanceAmount (1.0f);
    runSilence (f, 0.3, fs);
    // With the amount at 1 the recorded depth of 6 dB applies in full at 1500 Hz, and two octaves
    // higher nothing of it may remain.
    EXPECT_NEAR (sineGainDb (f, fs, 1500.0), -6.0, 0.1);
    EXPECT_NEAR (sineGainDb (f, fs, 6000.0), 0.0, 0.1);
}

TEST (BeatFilterSleep, SleepsAtRestWakesGlidesAndFallsAsleepAgain)
{
    const double fs = 48000.0;
    BeatFilter f;
    f.prepare (fs);
    // These are the "off" values of both filters with no dip, so the filter has nothing to do and
    // stays asleep.
    f.setRange (20.0f, 20000.0f, 0.0f);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    std::vector<float> l (512), r (512);
    for (auto& v : l)
        v = u (rng);
    r = l;
    const auto ref = l;
    f.process (l.data(), r.data(), 512);
    EXPECT_TRUE (f.isAsleep());
    EXPECT_EQ (l, ref) << "asleep: samples untouched";

    f.setRange (120.0f, 20000.0f, 0.0f);
    // About one time constant of the glide. The expected frequency is 20 * 6^0.632 = 62 Hz, and
    // the 2 Hz tolerance covers the extra part of the last block.
    runSilence (f, 0.03, fs);
    EXPECT_FALSE (f.isAsleep());
    // Log-domain glide from 20 Hz with a 30 ms time constant.
    EXPECT_NEAR (f.currentHighPass(), 20.0 * std::pow (6.0, 1.0 - std::exp (-1.0)), 2.0);
    EXPECT_NEAR (f.fadeAmount(), 1.0f, 0.01f);

    f.setRange (0.0f, 1e9f, 0.0f); // back to rest: glide down (~0.13 s), hold 0.3 s, fade 30 ms
    // Glide, hold and fade add up to about 0.13 + 0.3 + 0.03 = 0.46 s. The filter must still be
    // awake at 0.35 s and asleep at 0.55 s, so the two checks lie on either side of that sum.
    runSilence (f, 0.35, fs);
    EXPECT_FALSE (f.isAsleep()) << "keeps running for 0.3 s after rest";
    runSilence (f, 0.2, fs);
    EXPECT_TRUE (f.isAsleep());
}

TEST (BeatFilterLevel, NeverLouderThanTheInputPeak)
{
    // A square wave through a high-pass overshoots; the gain and the ceiling hold it.
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 64, 2048})
        {
            SCOPED_TRACE (std::to_string ((int)fs) + "/" + std::to_string (block));
            BeatFilter f;
            f.prepare (fs);
            f.setRange (400.0f, 3000.0f, 1.0f);
            const int n = (int)(0.5 * fs);
            std::vector<float> l ((size_t)n), r ((size_t)n);
            for (int i = 0; i < n; ++i)
                l[(size_t)i] = r[(size_t)i] = ((i / (int)(fs / 110.0)) % 2 == 0) ? 0.5f : -0.5f;
            // The last call takes what is left: at 44.1 kHz, 22050 samples make ten blocks of 2048
            // and one of 1570.
            for (int i = 0; i < n; i += block)
                f.process (l.data() + i, r.data() + i, std::min (block, n - i));
            float peak = 0.0f;
            for (auto v : l)
                peak = std::max (peak, std::abs (v));
            // The input peak is 0.5, so the output may reach 0.5 * 61 / 60 = 0.5083 plus rounding.
            EXPECT_LE (peak, 0.5f * 61.0f / 60.0f + 1e-6f);
            EXPECT_LE (f.matchGain(), 1.0f);
            // The matching gain only turns down, and by no more than a factor of four, about 12
            // dB.
            EXPECT_GE (f.matchGain(), 0.25f);
        }
}

TEST (BeatFilterLevel, FiniteOnSilenceNoiseDcAndGarbage)
{
    std::mt19937 rng (11);
    std::normal_distribution<float> g (0.0f, 1.0f);
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        BeatFilter f;
        f.prepare (fs);
        // One filter takes all four signals in turn, so each starts from the state the previous
        // one left behind.
        f.setRange (200.0f, 5000.0f, 0.5f);
        f.setMidCut (0.7f, 900.0f);
        std::vector<float> l (4096), r (4096);
        const float kinds[] = {0.0f, 1.0f, 1e6f, std::numeric_limits<float>::quiet_NaN()};
        for (float k : kinds)
        {
            for (size_t i = 0; i < l.size(); ++i)
            {
                // The value 1 selects noise; the others fill the buffer as constants. At 1e6 the
                // right channel gets the opposite sign, and NaN reaches both channels because it
                // equals neither test value.
                l[i] = k == 1.0f ? g (rng) : k;
                r[i] = k == 1e6f ? -k : l[i];
            }
            f.process (l.data(), r.data(), (int)l.size());
            f.process (l.data(), nullptr, 7); // mono call in between
            for (size_t i = 0; i < l.size(); ++i)
                ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
        }
    }
}
} // namespace beat_filter_test
