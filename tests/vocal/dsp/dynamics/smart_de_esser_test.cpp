/*
 * Tests a stereo de-esser with a harshness band and a sibilance band, and the band analyser that
 * derives small corrections for their two amounts. The de-esser is set up by prepare, then set,
 * then fed sample by sample, and sines show how far it turns a band down. The analyser is fed a
 * synthetic voice one sample at a time and ticked every 512 samples; its ticks gather level
 * statistics, and some of them evaluate these and move the offsets. The expected values come from
 * the signals' known powers and the filters' own responses.
 */
#include "vocal/dsp/filters/band_energy.h"
#include "vocal/dsp/dynamics/smart_de_esser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using trobe::BandEnergy;
using trobe::SmartDeEsser;

namespace
{
// Runs a stereo sine through the de-esser; returns the output/input level in dB over the last half.
double deEssSine (SmartDeEsser& d, double fs, double hz, double seconds = 0.6)
{
    // Both channels carry the same sine and only the left is measured. Leaving out the first half
    // keeps the attack of the gain reduction out of the result.
    const int n = (int)(seconds * fs);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = 0.3f * (float)std::sin (2.0 * M_PI * hz * i / fs);
        float l = x, r = x;
        d.process (l, r);
        if (i >= n / 2)
        {
            in += (double)x * x;
            out += (double)l * l;
        }
    }
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (SmartDeEsserSet, DepthsWidthsAndThresholdsAreClamped)
{
    SmartDeEsser d;
    d.prepare (48000.0);
    EXPECT_FALSE (d.isActive());

    // These are copies taken before set, so the later comparisons see whether set redesigned the
    // filters. The width argument may only reach the sibilance split.
    const auto band0 = d.bands[0].splitL;
    const auto det1 = d.bands[1].detector;
    d.set (0.0f, 0.5f, 3300.0f, 8000.0f, -40.0f, 3.0f, 3.0f);
    EXPECT_TRUE (d.isActive());
    EXPECT_FLOAT_EQ (d.bands[1].widthOct, 2.0f) << "3 octaves act as 2";
    EXPECT_FLOAT_EQ (d.bands[0].widthOct, 1.0f);
    EXPECT_FLOAT_EQ (d.bands[0].splitL.b0, band0.b0) << "harshness split unchanged";
    EXPECT_FLOAT_EQ (d.bands[1].detector.b0, det1.b0) << "sibilance detector keeps 0.9 octave";
    // The ratio is a share of power, so -30 dB is 10^(-30/10) = 0.001 and 0 dB is 1.
    EXPECT_NEAR (d.bands[0].thresholdRatio, 0.001f, 1e-6f) << "-40 dB acts as -30";
    EXPECT_FLOAT_EQ (d.bands[1].thresholdRatio, 1.0f) << "+3 dB acts as 0";
    // Depth 0.5 of the sibilance band's 12 dB range gives 6 dB. The harshness band reaches its
    // full 6 dB at depth 1, so the depth of 2 below is held there.
    EXPECT_FLOAT_EQ (d.bands[1].maxDepthDb, 6.0f);

    d.set (2.0f, -1.0f, 100.0f, 1000.0f, -9.0f, -13.0f, 0.2f);
    EXPECT_FLOAT_EQ (d.bands[1].widthOct, 0.5f) << "0.2 octave acts as 0.5";
    EXPECT_FLOAT_EQ (d.bands[0].maxDepthDb, 6.0f);
    EXPECT_FLOAT_EQ (d.bands[1].maxDepthDb, 0.0f);
    EXPECT_FLOAT_EQ (d.bands[0].designedHz, 1500.0f);
    EXPECT_FLOAT_EQ (d.bands[1].designedHz, 3500.0f);

    d.set (0.0f, 0.0f, 9000.0f, 30000.0f, -9.0f, -13.0f, 0.9f);
    EXPECT_FLOAT_EQ (d.bands[0].designedHz, 6000.0f);
    // The upper limit follows the sample rate and stays below Nyquist: 0.42 * 48000 = 20160 Hz in
    // place of the requested 30000.
    EXPECT_FLOAT_EQ (d.bands[1].designedHz, 0.42f * 48000.0f);
}

TEST (SmartDeEsserProcess, InactivePassesSamplesUnchanged)
{
    SmartDeEsser d;
    d.prepare (44100.0);
    std::mt19937 rng (3);
    std::normal_distribution<float> g (0.0f, 0.3f);
    for (int i = 0; i < 20000; ++i)
    {
        // The channels get different noise so that swapping or mixing them would fail the exact
        // comparison.
        const float x = g (rng), y = g (rng);
        float l = x, r = y;
        d.process (l, r);
        ASSERT_EQ (l, x);
        ASSERT_EQ (r, y);
    }
    EXPECT_EQ (d.takeMaxReduction(), 0.0f);
}

TEST (SmartDeEsserProcess, ReducesEightTenthsOfTheExcessUpToTheDepth)
{
    // A steady sine at a band's centre: band power equals the full power above 300 Hz,
    // so the excess over the threshold share is -threshold dB.
    struct Case
    {
        const char* name;
        float harsh, sib, thrHarsh, thrSib;
        double hz, expectDb;
    };
    // The cut is 0.8 times the excess, limited by the depth. For sibilance at -10 dB that is 8 dB,
    // or 6 dB at half depth; a threshold held at -30 dB would ask for 24 dB and stops at 12.
    const Case cases[] = {
        {"sibilance 10 dB over: -8 dB", 0.0f, 1.0f, -9.0f, -10.0f, 8000.0, -8.0},
        {"sibilance capped by half depth", 0.0f, 0.5f, -9.0f, -10.0f, 8000.0, -6.0},
        {"threshold -40 acts as -30: full 12 dB", 0.0f, 1.0f, -9.0f, -40.0f, 8000.0, -12.0},
        {"harshness 10 dB over capped at 6", 1.0f, 0.0f, -10.0f, -13.0f, 3300.0, -6.0},
        {"harshness 5 dB over: -4 dB", 1.0f, 0.0f, -5.0f, -13.0f, 3300.0, -4.0},
    };
    for (double fs : {44100.0, 96000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " @" + std::to_string ((int)fs));
            SmartDeEsser d;
            d.prepare (fs);
            d.set (c.harsh, c.sib, 3300.0f, 8000.0f, c.thrHarsh, c.thrSib, 0.9f);
            EXPECT_NEAR (deEssSine (d, fs, c.hz), c.expectDb, 0.4);
            // The meter reports reduction as a positive number and must agree with the level
            // change measured on the audio.
            EXPECT_NEAR (d.takeMaxReduction(), -c.expectDb, 0.4);
        }
}

TEST (SmartDeEsserProcess, FiniteOnSilenceNoiseDcAndGarbage)
{
    std::mt19937 rng (5);
    std::normal_distribution<float> g (0.0f, 1.0f);
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        SmartDeEsser d;
        d.prepare (fs);
        d.set (1.0f, 1.0f, 3000.0f, 7000.0f, -20.0f, -20.0f, 1.0f);
        // The value 1 stands for noise and the others are constant inputs. NaN comes last because
        // the same object runs through the whole list, and the check after the loop needs a state
        // that has just seen it.
        const float kinds[] = {0.0f, 1.0f, 0.8f, 1e6f, std::numeric_limits<float>::quiet_NaN()};
        for (float k : kinds)
            for (int i = 0; i < 4096; ++i)
            {
                // At 1e6 the channels have opposite signs, so their sum is zero while each one is
                // huge. Otherwise the right channel repeats the left, including its noise sample.
                float l = k == 1.0f ? g (rng) : k, r = k == 1e6f ? -k : l;
                d.process (l, r);
                if (std::isfinite (k)) ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            }
        float l = 0.1f, r = 0.1f; // states survived the non-finite run
        d.process (l, r);
        EXPECT_TRUE (std::isfinite (l) && std::isfinite (r));
    }
}

namespace
{
// A synthetic singer: 150 ms vowels (1 kHz plus a weak 3.5 kHz) and 50 ms esses (7 kHz).
struct Singer
{
    double fs;
    long long i = 0;
    float next()
    {
        // Time is computed from an integer count, so rounding does not build up over long runs.
        // Each 0.2 s cycle turns to the ess at 0.15 s.
        const double t = (double)i++ / fs;
        const bool ess = std::fmod (t, 0.2) >= 0.15;
        if (ess) return 0.2f * (float)std::sin (2.0 * M_PI * 7000.0 * t);
        return 0.3f * (float)std::sin (2.0 * M_PI * 1000.0 * t) + 0.03f * (float)std::sin (2.0 * M_PI * 3500.0 * t);
    }
};

void listen (BandEnergy& e, Singer& s, double seconds, float harsh, float sib, int* evaluations = nullptr)
{
    const int n = (int)(seconds * s.fs);
    for (int i = 0; i < n; ++i)
    {
        e.process (s.next());
        // The tick follows the last sample of each 512-sample frame and returns true when it made
        // an evaluation. The amounts passed in stay fixed; the offsets are kept in the analyser
        // and not added here.
        if (i % 512 == 511 && e.tick (harsh, sib) && evaluations != nullptr) ++*evaluations;
    }
}
} // namespace

TEST (BandEnergyListen, NeedsThreeSecondsOfVoicedFrames)
{
    BandEnergy e;
    e.prepare (48000.0);
    Singer s{48000.0};
    int evaluations = 0;
    listen (e, s, 2.0, 0.5f, 0.5f, &evaluations);
    // An evaluation must have happened, otherwise the untouched offsets and the -100 would prove
    // nothing about the minimum amount of voice.
    EXPECT_GE (evaluations, 1);
    EXPECT_EQ (e.harshOffset, 0.0f);
    EXPECT_EQ (e.sibOffset, 0.0f);
    EXPECT_EQ (e.lastSibilanceExcess, -100.0f);
}

TEST (BandEnergyListen, MeasuresSibilanceExcessAndHarshSpread)
{
    const double fs = 48000.0;
    BandEnergy e;
    e.prepare (fs);
    Singer s{fs};
    listen (e, s, 6.0, 0.5f, 0.5f);

    // A sine of amplitude A has power A * A / 2: 0.02 for the 0.2 ess, 0.045 and 0.00045 for the
    // two vowel partials. Each is weighted by the squared response of the four-section filter at
    // its frequency, and the partials' powers add.
    const double a = 10.0 * std::log10 (0.02 * std::pow (trobe::cascadeMagnitude (e.bands[0], 4, 7000.0, fs), 2.0));
    const double hb1 = trobe::cascadeMagnitude (e.bands[1], 4, 1000.0, fs);
    const double hb2 = trobe::cascadeMagnitude (e.bands[1], 4, 3500.0, fs);
    const double b = 10.0 * std::log10 (0.045 * hb1 * hb1 + 0.00045 * hb2 * hb2);
    EXPECT_NEAR (e.lastSibilanceExcess, a - b, 0.5);
    EXPECT_GE (e.lastHarshnessSpread, 0.0f);
    EXPECT_LE (e.lastHarshnessSpread, 1.5f) << "steady vowels: hardly any spread";

    // Spread 0 against a target of 9.3 dB: the harshness offset falls to its floor.
    EXPECT_FLOAT_EQ (e.harshOffset, -0.3f);
    // Excess about -4 dB against -4.5: a small rise, 4 % of the error per evaluation.
    EXPECT_GT (e.sibOffset, 0.0f);
    EXPECT_LT (e.sibOffset, 0.1f);
}

TEST (BandEnergyListen, OffsetsKeepParameterPlusOffsetInRange)
{
    // Targets of 50 or -50 dB are out of the voice's reach, so they push an offset steadily one
    // way until a limit stops it. An expectSib of -1 means the sibilance offset is not checked in
    // that case.
    struct Case
    {
        const char* name;
        float harsh, sib, harshTarget, sibTarget;
        float expectHarsh, expectSib;
    };
    const Case cases[] = {
        {"harshness at 0.95 rises by 0.05 at most", 0.95f, 0.5f, -50.0f, -4.5f, 0.05f, -1.0f},
        {"harshness at 0.2 falls to -0.2", 0.2f, 0.5f, 9.3f, -4.5f, -0.2f, -1.0f},
        {"sibilance at 0 cannot go below 0", 0.5f, 0.0f, 9.3f, 50.0f, -0.3f, 0.0f},
        {"sibilance rises at most 0.1", 0.5f, 0.5f, 9.3f, -50.0f, -0.3f, 0.1f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandEnergy e;
        e.prepare (44100.0);
        e.harshnessTargetDb = c.harshTarget;
        e.sibilanceTargetDb = c.sibTarget;
        Singer s{44100.0};
        // The run has to be long enough for the small steps to arrive at the limits, since the
        // comparison is with the limit itself.
        listen (e, s, 8.0, c.harsh, c.sib);
        EXPECT_FLOAT_EQ (e.harshOffset, c.expectHarsh);
        if (c.expectSib > -1.0f) EXPECT_FLOAT_EQ (e.sibOffset, c.expectSib);
    }
}

TEST (BandEnergyListen, PercentilesOfEmptyAndFullHistograms)
{
    BandEnergy e;
    e.prepare (48000.0);
    EXPECT_EQ (e.percentile (0, 0.5f), -1000.0f);
    // Bins are 0.25 dB wide and the result is the bin's centre: bin 40 gives 10 + 0.125 - 140 =
    // -129.875 dB. With one filled bin, the requested fraction makes no difference. The difference
    // histogram starts at -70 dB, so bin 280 begins at 0.
    e.histograms[0][40] = 1.0f;  // -130 dB bin
    e.histograms[3][280] = 2.0f; // difference 0 dB
    EXPECT_FLOAT_EQ (e.percentile (0, 0.99f), 40 * 0.25f + 0.125f - 140.0f);
    EXPECT_FLOAT_EQ (e.percentile (3, 0.5f), 0.125f);
    EXPECT_EQ (e.percentile (7, 0.5f), -1000.0f);
}
