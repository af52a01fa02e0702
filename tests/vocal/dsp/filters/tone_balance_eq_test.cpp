/*
 * Feeds ToneBalanceEq a mono voice and a stereo layer in equal blocks, then reads its public state
 * directly: the band gains, the stored voice energy and the designed flag. Measuring and filtering
 * are separate steps here: processMono and processStereo let the EQ hear the signals, while
 * ReverbTone::process applies the resulting filters to a stereo pair in place. The tests therefore
 * check the gains first and the filtered audio second. The last test leaves the EQ aside and
 * compares splitBandDesign with plain Biquad designs and with measured sine amplitudes.
 */
#include "vocal/dsp/filters/tone_balance_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tone_balance_eq_test
{
using trobe::Biquad;
using trobe::ToneBalanceEq;

namespace
{
// The generator is seeded per call, so a seed gives the same samples on each call; tests use
// different seeds where voice and layer must be independent. With the default sd the mean square
// is about 0.01.
std::vector<float> noise (int n, unsigned seed, float sd = 0.1f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, sd);
    std::vector<float> x ((size_t)n);
    for (auto& v : x)
        v = g (rng);
    return x;
}

void addSine (std::vector<float>& x, double hz, double fs, float amp)
{
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += amp * (float)std::sin (2.0 * M_PI * hz * (double)i / fs);
}

// Feeds voice and layer block by block as the processor does.
void run (ToneBalanceEq& eq, const std::vector<float>& voice, const std::vector<float>& layer, int block)
{
    // Only whole blocks are fed: 48000 samples in blocks of 512 give 93 blocks, and the last 384
    // samples are dropped. The layer is indexed by the voice's length, so it must be at least as
    // long.
    for (size_t i = 0; i + (size_t)block <= voice.size(); i += (size_t)block)
    {
        eq.processMono (voice.data() + i, block);
        eq.processStereo (layer.data() + i, layer.data() + i, block);
    }
}
} // namespace

TEST (ToneBalanceEq, IdenticalSpectraGiveAFlatEq)
{
    // A steady multi-tone with whole periods per 20 ms block: every block alike.
    const double fs = 48000.0;
    ToneBalanceEq eq;
    eq.prepare (fs);
    std::vector<float> x ((size_t)(4 * fs), 0.0f);
    for (double hz : ToneBalanceEq::bandHz)
        addSine (x, hz, fs, 0.1f);
    run (eq, x, x, 960);
    // Without this check the zero gains below could also come from an EQ that had not designed
    // anything yet.
    EXPECT_TRUE (eq.designed);
    for (int b = 0; b < ToneBalanceEq::numBands; ++b)
        EXPECT_EQ (eq.gainsDb[b], 0.0f) << b;

    // Flat gains must also mean unchanged audio, so fresh noise goes through the filters; the
    // tolerance leaves room for float rounding.
    auto l = noise (4096, 2), r = l;
    const auto ref = l;
    trobe::ReverbTone::process (eq, l.data(), r.data(), 4096);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR (l[i], ref[i], 1e-5f);
}

TEST (ToneBalanceEq, FollowsTheVoiceWithinItsLimits)
{
    const double fs = 44100.0;
    const int n = (int)(3.0 * fs);
    auto layer = noise (n, 3);
    auto voiceLow = noise (n, 4);
    // Amplitude 1 has a mean square of 0.5, against 0.01 for the noise across the whole spectrum.
    addSine (voiceLow, 150.0, fs, 1.0f); // far above the noise in band 0 only
    auto voiceMid = noise (n, 5);
    addSine (voiceMid, 1000.0, fs, 0.15f);

    ToneBalanceEq low;
    low.prepare (fs);
    run (low, voiceLow, layer, 256);
    EXPECT_FLOAT_EQ (low.gainsDb[0], 4.0f) << "band 0 never rises above +4 dB";
    // Voice and layer have equally strong noise in these bands, so comparing each band by itself
    // would give about 0 dB. Gains below zero show that a band is judged relative to the rest of
    // the spectrum.
    for (int b = 3; b < ToneBalanceEq::numBands; ++b)
        EXPECT_LT (low.gainsDb[b], 0.0f) << b;

    ToneBalanceEq mid;
    mid.prepare (fs);
    run (mid, voiceMid, layer, 256);
    EXPECT_GT (mid.gainsDb[2], 1.0f) << "the voice's stronger band is raised in the layer";
    EXPECT_LE (mid.gainsDb[2], 9.0f);
    // Bands 1 and 3, next to the raised one, are left out of the comparison.
    for (int b : {0, 4, 5})
        EXPECT_LT (mid.gainsDb[b], mid.gainsDb[2]) << b;
}

TEST (ToneBalanceEq, SilentVoiceKeepsTheLastShape)
{
    const double fs = 48000.0;
    ToneBalanceEq eq;
    eq.prepare (fs);
    auto voice = noise (48000, 6);
    addSine (voice, 2500.0, fs, 0.2f);
    const auto layer = noise (48000, 7);
    run (eq, voice, layer, 512);
    float before[ToneBalanceEq::numBands];
    std::copy (std::begin (eq.gainsDb), std::end (eq.gainsDb), before);

    // The stored energy is compared as well as the gains: if quiet blocks leaked into it, the
    // gains could still look right here and drift later.
    double energy[ToneBalanceEq::numBands];
    std::copy (std::begin (eq.voiceEnergy), std::end (eq.voiceEnergy), energy);

    const std::vector<float> quiet (48000, 0.001f); // mean square 1e-6: below the gate
    for (size_t i = 0; i + 512 <= quiet.size(); i += 512)
        eq.processMono (quiet.data() + i, 512);
    for (int b = 0; b < ToneBalanceEq::numBands; ++b)
    {
        // Exact equality is intended: even a slight decay during the quiet second must fail.
        EXPECT_EQ (eq.gainsDb[b], before[b]) << b;
        EXPECT_EQ (eq.voiceEnergy[b], energy[b]) << b;
    }
}

TEST (ToneBalanceEq, NothingAppliedBeforeBothAreHeardOrWhenSwitchedOff)
{
    ToneBalanceEq eq;
    eq.prepare (48000.0);
    const auto x = noise (4096, 8);
    eq.processMono (x.data(), 4096); // voice only
    EXPECT_FALSE (eq.designed);

    auto l = noise (1024, 9), r = noise (1024, 10);
    const auto refL = l, refR = r;
    // With designed still false, process has to return the samples untouched. The right channel is
    // checked once at the end, which covers both calls.
    trobe::ReverbTone::process (eq, l.data(), r.data(), 1024);
    EXPECT_EQ (l, refL);

    auto voice = noise (48000, 11);
    addSine (voice, 400.0, 48000.0, 0.5f);
    eq.toneOff = true; // as with KAVRO_REV_NOTONE set
    run (eq, voice, noise (48000, 12), 512);
    EXPECT_TRUE (eq.designed);
    EXPECT_GT (eq.gainsDb[1], 0.25f) << "measurements and gains still run";
    trobe::ReverbTone::process (eq, l.data(), r.data(), 1024);
    EXPECT_EQ (l, refL);
    EXPECT_EQ (r, refR);
}

TEST (ToneBalanceEq, RedesignKeepsFilterStates)
{
    ToneBalanceEq eq;
    eq.prepare (48000.0);
    // The band is designed by hand and the flag set directly, so the filters run without any
    // measuring.
    eq.designBand (2, 6.0f);
    eq.designed = true;
    auto l = noise (1000, 13), r = noise (1000, 14);
    trobe::ReverbTone::process (eq, l.data(), r.data(), 1000);
    // Copies, not references, because the next designBand call overwrites the coefficients in
    // place. The noise has left the states non-zero, so a reset would show.
    const Biquad before = eq.leftEq[2], beforeR = eq.rightEq[2];
    eq.designBand (2, -3.0f);
    EXPECT_EQ (eq.leftEq[2].s1, before.s1);
    EXPECT_EQ (eq.leftEq[2].s2, before.s2);
    EXPECT_EQ (eq.rightEq[2].s1, beforeR.s1);
    // Proves that the redesign took place; otherwise unchanged states would say nothing.
    EXPECT_NE (eq.leftEq[2].b0, before.b0);
    EXPECT_EQ (eq.rightEq[2].b0, eq.leftEq[2].b0) << "both channels share the design";
    EXPECT_NEAR (eq.leftEq[2].magnitude (1000.0, 48000.0), std::pow (10.0, -3.0 / 20.0), 1e-4);
}

TEST (SplitBandDesign, LinkwitzRileyPartsSumFlatAndClampTheFrequency)
{
    struct Case
    {
        const char* name;
        double fs;
        float hz, expectHz;
    };
    const Case cases[] = {
        {"in range", 48000.0, 250.0f, 250.0f},
        {"5 Hz designs at 10", 44100.0, 5.0f, 10.0f},
        {"too high designs at 0.49 fs", 44100.0, 30000.0f, 0.49f * 44100.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Four sections per channel: 0 and 1 are the low-pass pair, 2 and 3 the high-pass pair,
        // and 4 to 7 repeat them for the second channel.
        Biquad s[8];
        trobe::splitBandDesign (c.fs, c.hz, s);
        Biquad lp, hp;
        lp.design (trobe::BiquadType::lowPass, c.fs, c.expectHz, 0.7071, 0.0);
        hp.design (trobe::BiquadType::highPass, c.fs, c.expectHz, 0.7071, 0.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_FLOAT_EQ (s[4 * ch].b0, lp.b0);
            EXPECT_FLOAT_EQ (s[4 * ch + 1].a1, lp.a1);
            EXPECT_FLOAT_EQ (s[4 * ch + 2].b0, hp.b0);
            EXPECT_FLOAT_EQ (s[4 * ch + 3].a2, hp.a2);
        }
    }

    // Low part -6 dB at the split; low + high is all-pass (flat magnitude).
    const double fs = 48000.0;
    Biquad s[8];
    trobe::splitBandDesign (fs, 300.0f, s);
    // Each part is two equal sections with Q 0.7071, each at 0.7071 at the split, so the pair
    // gives 0.7071 * 0.7071 = 0.5.
    EXPECT_NEAR (trobe::cascadeMagnitude (s, 2, 300.0, fs), 0.5, 1e-3);
    EXPECT_NEAR (trobe::cascadeMagnitude (s + 2, 2, 300.0, fs), 0.5, 1e-3);
    for (double hz : {60.0, 300.0, 1200.0, 8000.0})
    {
        SCOPED_TRACE (hz);
        Biquad t[8];
        // Designed anew for each tone, so no filter state carries over from the previous one.
        trobe::splitBandDesign (fs, 300.0f, t);
        const int n = 48000;
        double s = 0.0, c = 0.0; // amplitude by projection over the second half
        for (int i = 0; i < n; ++i)
        {
            const double ph = 2.0 * M_PI * hz * i / fs;
            const float y =
                t[1].process (t[0].process ((float)std::sin (ph))) + t[3].process (t[2].process ((float)std::sin (ph)));
            // The first half lets the filters settle. The remaining 24000 samples hold whole
            // periods of each tone, for example 30 at 60 Hz, so the sine and cosine sums separate
            // cleanly.
            if (i >= n / 2)
            {
                s += y * std::sin (ph);
                c += y * std::cos (ph);
            }
        }
        // For amplitude 1 the projection sums to 12000, and 2 * 12000 / 24000 = 1. Using both sums
        // makes the result independent of the phase shift that the all-pass adds.
        EXPECT_NEAR (2.0 * std::sqrt (s * s + c * c) / (n / 2), 1.0, 0.005);
    }
}
} // namespace tone_balance_eq_test
