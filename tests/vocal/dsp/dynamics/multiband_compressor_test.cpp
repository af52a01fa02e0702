/*
 * Checks the four-band compressor from outside, by tone gain, and from inside, by comparing its
 * samples and meters with a reference. Tones go through a helper that measures level once the
 * start-up has passed; noise runs compare the output with JUCE crossovers, with a per-sample model
 * of the crossover tree and gain law, or with separate mono instances. The compressors keep filter
 * and envelope state between process calls, so compared instances need the same settings and the
 * same sequence of block lengths and input. Several checks demand bit-equal floats, which makes
 * the order of arithmetic in the models part of the test.
 */
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/multiband_compressor.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace trobe::multiband_compressor_test
{
namespace
{
constexpr double kFs = 48000.0;

// Plays one second of a sine in place and measures only the second half, so that filters and
// envelopes have settled. The compressor is not reset here: a second call on the same object
// starts from the state the first one left.
double gainDbAt (MultibandCompressor& mb, double hz, float amplitude)
{
    auto x = test::sine (hz, kFs, 48000, amplitude);
    mb.process (x.data(), static_cast<int> (x.size()));
    const int from = 24000;
    const double period = kFs / hz;
    // The window is cut to whole periods so a partial cycle does not bias the amplitude. At 250 Hz
    // a period is 192 samples, 125 of them fit, and the window ends at 48000, the end of the
    // buffer.
    const int to = from + static_cast<int> (std::lround (std::floor (24000 / period) * period));
    return test::toDb (test::toneAmplitude (x, hz, kFs, from, to) / amplitude);
}
} // namespace

TEST (MultibandCompressor, MixZeroIsDry)
{
    MultibandCompressor mb;
    mb.prepare (kFs, 88.0, 730.0, 5500.0);
    // Low thresholds and 6 dB of makeup give the wet path a clearly different level, so leaked wet
    // signal would show.
    for (int b = 0; b < 4; ++b)
        mb.setBand (b, -60.0f, 20.0f, 1.0f, 10.0f, 6.0f, 10.0f);
    mb.mix = 0.0f;
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    std::vector<float> x (4096);
    for (auto& v : x)
        v = uni (rng);
    auto y = x;
    mb.process (y.data(), 4096);
    // Exact equality is intended: the blend has the form x + (wet - x) * mix, which returns x
    // itself at mix 0 as long as the wet sum is finite.
    EXPECT_EQ (x, y);
}

TEST (MultibandCompressor, BandsSumToAFlatAllPass)
{
    // every band below its threshold with 0 dB makeup: the output is the sum of the four bands,
    // which the phase compensation makes flat in magnitude
    for (double hz : {40.0, 88.0, 250.0, 730.0, 2000.0, 5500.0, 12000.0})
    {
        // The list includes the three crossover frequencies, where two neighbouring bands
        // contribute equally and a phase error between them would cut the sum the most.
        SCOPED_TRACE (hz);
        MultibandCompressor mb;
        mb.prepare (kFs, 88.0, 730.0, 5500.0);
        EXPECT_NEAR (gainDbAt (mb, hz, 0.5f), 0.0, 0.02);
    }
}

TEST (MultibandCompressor, BandsMatchTheLinkwitzRileyDesign)
{
    // Below threshold every band passes at its makeup gain, so the output is the crossover tree's
    // bands weighted by four different gains: compared with the same tree built from JUCE's
    // fourth-order Linkwitz-Riley filters (low-pass plus high-pass of one pair as the all-pass).
    using LR = juce::dsp::LinkwitzRileyFilter<float>;
    // The four gains differ so that the output depends on how the signal is divided. With equal
    // gains, a misplaced split could still add up to a flat sum.
    const float makeupDb[4] = { -6.0f, 3.0f, -12.0f, 1.5f };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        MultibandCompressor mb;
        mb.prepare (fs, 88.0, 730.0, 5500.0);
        // The noise peaks at 0.5, about -6 dB, far under the 20 dB threshold, so the detectors ask
        // for no reduction and just the makeup acts.
        for (int b = 0; b < 4; ++b)
            mb.setBand (b, 20.0f, 8.0f, 1.0f, 10.0f, makeupDb[b], 3.0f);

        LR lp[5], hp[5];
        // Index 0 is the middle split, 1 and 2 split its low and high halves, and 3 and 4 are the
        // all-passes. The low half gets the phase of the 5500 Hz split it never goes through, and
        // the high half that of the 88 Hz split.
        const double hz[5] = { 730.0, 88.0, 5500.0, 5500.0, 88.0 };
        for (int k = 0; k < 5; ++k)
        {
            for (auto* f : { &lp[k], &hp[k] })
                f->prepare ({ fs, 64, 1 });
            lp[k].setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
            hp[k].setType (juce::dsp::LinkwitzRileyFilterType::highpass);
            lp[k].setCutoffFrequency ((float) hz[k]);
            hp[k].setCutoffFrequency ((float) hz[k]);
        }

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> uni (-0.5f, 0.5f);
        std::vector<float> x (8192);
        for (auto& v : x)
            v = uni (rng);
        auto y = x;
        mb.process (y.data(), (int) y.size());

        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float lo = lp[0].processSample (0, x[i]), hi = hp[0].processSample (0, x[i]);
            // Each filter object has its own memory, so it must run exactly once per sample.
            // Calling one twice, or skipping it, would shift its state against the compressor's.
            const float loA = hp[3].processSample (0, lo) + lp[3].processSample (0, lo);
            const float hiA = hp[4].processSample (0, hi) + lp[4].processSample (0, hi);
            const float band[4] = { lp[1].processSample (0, loA), hp[1].processSample (0, loA),
                                    lp[2].processSample (0, hiA), hp[2].processSample (0, hiA) };
            double ref = 0.0;
            for (int b = 0; b < 4; ++b)
                ref += std::pow (10.0, makeupDb[b] / 20.0) * band[b];
            worst = std::max (worst, std::abs (ref - (double) y[i]));
        }
        // The worst sample counts, from the very first one, so the start-up transient has to agree
        // too. The tolerance leaves room for rounding between two different filter
        // implementations.
        EXPECT_LT (worst, 1e-4);
    }
}

TEST (MultibandCompressor, CompressesOnlyTheBandThatIsOver)
{
    struct Case
    {
        const char* name;
        double hz;
        float maxReduction, expectedDb, tol;
    };
    // band 1 (88..730 Hz): threshold -30 dB, ratio 3, input peak -10 dB: 20 dB over -> 13.3 dB.
    // The output falls a little less than the band's reduction: the crossovers' skirts leave some
    // of the tone in the neighbouring bands.
    const Case cases[] = {
        {"band 1 capped at 8 dB", 250.0, 8.0f, -8.0f, 0.6f},
        {"band 1 uncapped", 250.0, 40.0f, -40.0f / 3.0f, 1.2f},
        {"band 2 untouched", 2500.0, 8.0f, 0.0f, 0.05f},
        {"band 0 untouched", 40.0, 8.0f, 0.0f, 0.05f},
    };
    // The untouched cases work because the crossover slopes bring the tone under band 1's
    // threshold: at 40 Hz the 88 Hz high-pass takes off about 28 dB, so -10 dB arrives near -38
    // dB, below -30 dB.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        MultibandCompressor mb;
        mb.prepare (kFs, 88.0, 730.0, 5500.0);
        // The arguments after the band index are threshold, maximum reduction, attack, release,
        // makeup and ratio. The very short attack and long release hold the envelope near the
        // sine's peak, which the expected 13.3 dB relies on.
        mb.setBand (1, -30.0f, -k.maxReduction, 0.1f, 200.0f, 0.0f, 3.0f); // sign of the cap ignored
        EXPECT_EQ (mb.bands[1].maxReductionDb, k.maxReduction);
        EXPECT_NEAR (gainDbAt (mb, k.hz, dbToGain (-10.0f)), k.expectedDb, k.tol);
        // Meters hold reduction as a positive number of dB, hence the sign change. They see the
        // band's own reduction, without the neighbours' skirts, so one tolerance fits both the
        // capped and the uncapped case.
        if (k.hz == 250.0)
        {
            EXPECT_NEAR (mb.bands[1].reductionDb, -k.expectedDb, 0.4f);
            EXPECT_NEAR (mb.bands[1].peakReductionDb, -k.expectedDb, 0.4f);
        }
    }
}

TEST (MultibandCompressor, MatchesTheTreeRunSampleBySample)
{
    // The crossover tree and the four detectors written out per sample with the scalar helpers
    // and the whole gain law: the run-wise form, with its shortcuts for bands clearly under their
    // threshold or at their maximum, must give the same floats, over blocks of several lengths.
    using C = MultibandCompressor::Crossover;
    struct Out
    {
        float high, band, low;
    };
    // One state-variable filter step giving high, band and low outputs together. The high output
    // must be computed from both old states before either is updated, and regrouping the terms
    // could change the rounding that the exact comparison depends on.
    auto step = [] (MultibandCompressor::Section& s, const C& c, float x)
    {
        const float yH = (x - c.gr * s.s1 - s.s2) * c.h;
        const float yB = c.g * yH + s.s1;
        s.s1 = c.g * yH + yB;
        const float yL = c.g * yB + s.s2;
        s.s2 = c.g * yB + yL;
        return Out {yH, yB, yL};
    };
    // Two second-order stages in series make each fourth-order slope. The first stage is shared:
    // its low output feeds the second low-pass and its high output the second high-pass.
    auto split = [&] (C& c, float x, float& low, float& high)
    {
        const auto a = step (c.first, c, x);
        low = step (c.low, c, a.low).low;
        high = step (c.high, c, a.high).high;
    };
    auto allPass = [&] (C& c, float x)
    {
        const auto a = step (c.first, c, x);
        // Subtracting the band output times the square root of 2 gives the same all-pass as adding
        // the fourth-order low and high outputs, at the cost of one section instead of three.
        return a.low - 1.41421356f * a.band + a.high;
    };

    // The reference object never runs process. It only lends its coefficients, settings and state,
    // which the loop below advances by hand.
    MultibandCompressor mb, ref;
    for (auto* m : {&mb, &ref})
    {
        m->prepare (kFs, 88.0, 730.0, 5500.0);
        const float thr[] = {-40.0f, -28.0f, -33.0f, -45.0f};
        for (int b = 0; b < 4; ++b)
            m->setBand (b, thr[b], 6.0f + 2.0f * (float) b, 2.0f + (float) b, 60.0f, 1.5f * (float) b - 2.0f, 2.5f);
        m->mix = 0.8f;
    }
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    const int sizes[] = {1, 2, 3, 64, 65, 200, 17};
    int mismatches = 0, checked = 0, settledSamples = 0, movingSamples = 0;
    for (int pass = 0; pass < 140; ++pass)
    {
        const int n = sizes[pass % 7];
        const float levels[] = {0.5f, 0.02f, 0.002f, 3.0f}; // between, under and over the bounds
        // The level changes after all seven block lengths have been used, so each level meets each
        // length. The 140 passes go through the four levels five times, 7040 samples in all.
        const float level = levels[(pass / 7) % 4];
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = level * uni (rng);
        auto y = x;
        mb.process (y.data(), n);
        for (int i = 0; i < n; ++i, ++checked)
        {
            float lo, hi, b[4];
            // The order follows the tree: middle split, phase compensation of both halves, then
            // the outer splits into bands 0 and 1 and bands 2 and 3.
            split (ref.p1, x[(size_t) i], lo, hi);
            lo = allPass (ref.p4, lo);
            hi = allPass (ref.p5, hi);
            split (ref.p2, lo, b[0], b[1]);
            split (ref.p3, hi, b[2], b[3]);
            float sum = 0.0f;
            bool settled = true;
            for (int k = 0; k < 4; ++k)
            {
                auto& band = ref.bands[k];
                const float a = std::abs (b[k]);
                band.envelope = (band.envelope - a) * (a > band.envelope ? band.attackCoeff : band.releaseCoeff) + a;
                // The factor turns log2 into decibels, and the small offset keeps the logarithm
                // finite on silence, at about -180 dB.
                const float over = 6.0206f * fastLog2 (band.envelope + 1e-9f) - band.thresholdDb;
                // With ratio 2.5, a level 20 dB over the threshold asks for 0.6 * 20 = 12 dB,
                // which band 0 then limits to its 6 dB maximum.
                const float limited = (1.0f - 1.0f / band.ratio) * over;
                const float reduction =
                    over > 0.0f ? (limited < band.maxReductionDb ? limited : band.maxReductionDb) : 0.0f;
                // Counts as settled only if all four bands are at least 1 dB clear of the bends in
                // the gain law. This affects the coverage counters, not the expected output.
                settled = settled && (over < -1.0f || limited > band.maxReductionDb + 1.0f);
                band.reductionDb = reduction;
                // The peak meter jumps up at once and otherwise shrinks by a factor of 0.9999 per
                // sample, so it halves in roughly 6900 samples, whatever the block length.
                const float decayed = band.peakReductionDb * 0.9999f;
                band.peakReductionDb = reduction > decayed ? reduction : decayed;
                // The constant is log2(10) / 20, so -6.02 dB becomes an exponent of -1 and a gain
                // of one half.
                sum = sum + fastExp2 ((band.makeupDb - reduction) * 0.1660964f) * b[k];
            }
            const float want = x[(size_t) i] + (sum - x[(size_t) i]) * ref.mix;
            mismatches += y[(size_t) i] != want ? 1 : 0;
            ++(settled ? settledSamples : movingSamples);
        }
        EXPECT_EQ (mb.bands[0].reductionDb, ref.bands[0].reductionDb);
        EXPECT_EQ (mb.bands[3].peakReductionDb, ref.bands[3].peakReductionDb);
    }
    EXPECT_GT (settledSamples, 300); // both the shortcut and the full law were taken
    EXPECT_GT (movingSamples, 300);
    EXPECT_GT (checked, 3000);
    EXPECT_EQ (mismatches, 0);
}

TEST (MultibandCompressor, MakeupAndBadBandIndex)
{
    MultibandCompressor mb;
    mb.prepare (kFs, 88.0, 730.0, 5500.0);
    mb.setBand (2, 0.0f, 8.0f, 5.0f, 10.0f, 4.0f, 3.0f);
    // Indices 4 and -1 lie just outside the four bands. Their -20 dB makeup and -90 dB threshold
    // would be audible if a call landed in a real band.
    mb.setBand (4, -90.0f, 8.0f, 5.0f, 10.0f, -20.0f, 3.0f);  // ignored
    mb.setBand (-1, -90.0f, 8.0f, 5.0f, 10.0f, -20.0f, 3.0f); // ignored
    // Band 2 stays under its 0 dB threshold, so the tone gains the 4 dB makeup. The tolerance is
    // wider here because the neighbouring bands add a little of the tone at their own gain.
    EXPECT_NEAR (gainDbAt (mb, 2000.0, 0.25f), 4.0, 0.2);
    EXPECT_NEAR (gainDbAt (mb, 200.0, 0.25f), 0.0, 0.05);
}

TEST (MultibandCompressor, UnpreparedPassesThrough)
{
    // Without prepare there are no designed crossovers, so process has to leave the buffer bit for
    // bit as it was.
    MultibandCompressor mb;
    std::vector<float> x{0.1f, -0.4f, 0.9f};
    auto y = x;
    mb.process (y.data(), 3);
    EXPECT_EQ (x, y);
}

TEST (MultibandCompressor, StaysFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto mb = std::make_shared<MultibandCompressor>();
            mb->prepare (sr, 88.0, 730.0, 5500.0);
            const float thr[] = {-53.2f, -9.0f, -9.4f, -15.8f}, att[] = {35.0f, 16.03f, 5.0f, 0.5f},
                        rel[] = {40.0f, 25.0f, 9.98f, 5.0f};
            for (int b = 0; b < 4; ++b)
                mb->setBand (b, thr[b], 8.0f, att[b], rel[b], -0.4f, 3.0f);
            mb->mix = 0.7f;
            // The closure shares ownership, so the compressor outlives this factory call and
            // copies of the closure go on using the same filter state.
            return test::BlockFn ([mb] (float* x, int n) { mb->process (x, n); });
        });
}
TEST (MultibandCompressor, PairRunsBothChannelsAsTwoMonoCompressors)
{
    // Two compressors of different settings over the two channels side by side: every sample
    // and every meter as two separate mono runs give, over blocks of several lengths, levels
    // that keep the detectors under, between and over their bounds, and a change of settings.
    auto make = [] (double lowHz, double midHz, double highHz, float thresholdDb, float mix)
    {
        auto m = std::make_unique<MultibandCompressor>();
        m->prepare (kFs, lowHz, midHz, highHz);
        for (int b = 0; b < 4; ++b)
            m->setBand (b, thresholdDb - 3.0f * (float) b, 6.0f + 2.0f * (float) b, 2.0f + (float) b, 60.0f,
                        1.5f * (float) b - 2.0f, 2.5f);
        m->mix = mix;
        return m;
    };
    // The sides differ in crossovers, thresholds and mix, so a coefficient or setting taken from
    // the wrong channel would change the output.
    auto pairL = make (88.0, 730.0, 5500.0, -30.0f, 0.8f), pairR = make (120.0, 1100.0, 7000.0, -24.0f, 1.0f);
    auto monoL = make (88.0, 730.0, 5500.0, -30.0f, 0.8f), monoR = make (120.0, 1100.0, 7000.0, -24.0f, 1.0f);
    std::mt19937 rng (47);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    const int sizes[] = { 1, 3, 64, 65, 128, 200, 17 };
    const float levels[] = { 0.5f, 0.02f, 0.002f, 3.0f };
    int mismatches = 0, checked = 0;
    for (int pass = 0; pass < 112; ++pass)
    {
        // Halfway through, band 2 of the right side alone gets new settings. The pair and its mono
        // twin must change before the same block, or their envelopes part for good reasons.
        if (pass == 56)
            for (auto* m : { pairR.get(), monoR.get() })
                m->setBand (2, -50.0f, 12.0f, 1.0f, 30.0f, 3.0f, 6.0f);
        const int n = sizes[pass % 7];
        const float level = levels[(pass / 7) % 4];
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = level * uni (rng);
            // The right channel is quieter, so the two sides can be in different regions of the
            // gain law at the same sample.
            r[(size_t) i] = 0.7f * level * uni (rng);
        }
        auto wantL = l, wantR = r;
        monoL->process (wantL.data(), n);
        monoR->process (wantR.data(), n);
        MultibandCompressor::processPair (*pairL, *pairR, l.data(), r.data(), n);
        for (int i = 0; i < n; ++i, ++checked)
            mismatches += (l[(size_t) i] != wantL[(size_t) i] ? 1 : 0) + (r[(size_t) i] != wantR[(size_t) i] ? 1 : 0);
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_EQ (pairL->bands[b].reductionDb, monoL->bands[b].reductionDb);
            EXPECT_EQ (pairR->bands[b].peakReductionDb, monoR->bands[b].peakReductionDb);
        }
    }
    EXPECT_GT (checked, 5000);
    EXPECT_EQ (mismatches, 0);
}
} // namespace trobe::multiband_compressor_test
