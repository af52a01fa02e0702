#include "vocal/dsp/dynamics/consonant_tamer.h"
#include "vocal/dsp/dynamics/de_esser.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/final_de_esser.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

namespace trobe::de_esser_test
{
namespace
{
constexpr double kFs = 48000.0;

std::vector<float> twoTones (double hzA, float a, double hzB, float b, int n)
{
    auto x = test::sine (hzA, kFs, n, a);
    auto y = test::sine (hzB, kFs, n, b);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += y[i];
    return x;
}
} // namespace

TEST (DeEsser, LowersOnlyASibilantBand)
{
    // a 7.7 kHz tone at -20 dB against a -30 dB threshold: 10 dB over -> 0.8 x 10 = 8 dB, or the
    // range when smaller; no reduction when a louder low tone puts the band more than 6 dB under
    // the whole signal
    struct Case
    {
        const char* name;
        float range, lowTone, expectedReduction;
    };
    const Case cases[] = {
        {"alone, range 12", 12.0f, 0.0f, 8.0f},         {"alone, range 5", 5.0f, 0.0f, 5.0f},
        {"alone, negative range", -4.0f, 0.0f, 0.0f},   {"under a louder low tone", 12.0f, 0.15f, 0.0f},
        {"over a softer low tone", 12.0f, 0.03f, 8.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeEsser d;
        d.prepare (kFs);
        d.set (7700.0f, -30.0f, c.range, 1.1f);
        auto x = twoTones (7700.0, 0.1f, 200.0, c.lowTone, 48000);
        const auto in = x;
        for (int s = 0; s < 48000; s += 480)
            d.process (x.data() + s, 480);
        EXPECT_NEAR (d.blockMaxReductionDb, c.expectedReduction, 0.3f);
        const double sGain = test::toneAmplitude (x, 7700.0, kFs, 24000, 48000) / 0.1;
        EXPECT_NEAR (test::toDb (sGain), -c.expectedReduction, 0.4);
        if (c.lowTone > 0.0f) // the low tone is never touched
            EXPECT_NEAR (test::toneAmplitude (x, 200.0, kFs, 24000, 48000) / c.lowTone, 1.0, 0.01);
    }
    DeEsser d;
    d.prepare (kFs);
    d.process (nullptr, 0);
    EXPECT_EQ (d.blockMaxReductionDb, 0.0f);
}

// The detector is the split's own band-pass (same design, same input): running the split once
// gives, bit for bit, the samples of running a second section for the detector beside it, over
// retuned settings and uneven blocks.
TEST (DeEsser, OneBandPassServesSplitAndDetector)
{
    DeEsser d, ref;
    d.prepare (kFs);
    ref.prepare (kFs);
    Biquad detector; // the reference's separate detector: the split's coefficients, its own states
    auto designDetector = [&]
    {
        const auto& b = ref.split;
        detector.setCoefficients (b.b0, b.b1, b.b2, 1.0, b.a1, b.a2);
    };
    designDetector();
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-0.3f, 0.3f);
    auto x = twoTones (7000.0, 0.2f, 300.0, 0.3f, 48000);
    for (auto& v : x)
        v += u (rng);
    auto y = x;
    const int blocks[] = { 128, 7, 300, 1, 64 };
    float deepest = 0.0f;
    for (size_t start = 0, k = 0; start < x.size(); ++k)
    {
        const int n = std::min (blocks[k % std::size (blocks)], (int) (x.size() - start));
        if (k == 40)
        {
            for (auto* e : { &d, &ref })
                e->set (5500.0f, -30.0f, 9.0f, 1.1f);
            designDetector();
        }
        d.process (x.data() + start, n);
        deepest = std::max (deepest, d.blockMaxReductionDb);
        // Both filters as separate sections, one sample at a time.
        for (int i = 0; i < n; ++i)
        {
            const float in = y[start + (size_t) i];
            const float f = ref.split.process (in);
            const float m = std::abs (detector.process (in));
            ref.bandEnvelope = (ref.bandEnvelope - m) * (m > ref.bandEnvelope ? ref.bandAttackCoeff : ref.bandReleaseCoeff) + m;
            ref.fullEnvelope = (ref.fullEnvelope - std::abs (in))
                                   * (std::abs (in) > ref.fullEnvelope ? ref.fullAttackCoeff : ref.fullReleaseCoeff)
                               + std::abs (in);
            const float level = ampToDb (ref.bandEnvelope);
            const float over = level - ref.thresholdDb;
            const bool sibilant = over > 0.0f && level - ampToDb (ref.fullEnvelope) + 6.0f > 0.0f;
            const float target = sibilant ? std::min (0.8f * over, ref.rangeDb) : 0.0f;
            const float c = ref.reductionDb < target ? ref.reductionAttackCoeff : ref.reductionReleaseCoeff;
            ref.reductionDb = (ref.reductionDb - target) * c + target;
            y[start + (size_t) i] = in - (1.0f - dbToGain (-ref.reductionDb)) * f;
        }
        start += (size_t) n;
    }
    EXPECT_EQ (x, y);
    EXPECT_GT (deepest, 1.0f); // the band was really lowered
}

TEST (FinalDeEsser, PowerShareLaw)
{
    struct Case
    {
        const char* name;
        float amount;
        double hz;
        float band0, band1, outDbLow, outDbHigh;
    };
    // an 8 kHz tone is all band 1: share 1 against a -13 dB threshold -> 8 log10 (20) = 10.4 dB,
    // capped at 10 x amount; a 500 Hz tone is in neither band's share
    const Case cases[] = {
        {"8 kHz, full amount", 1.0f, 8000.0, -1.0f, 10.0f, -11.0f, -9.0f},
        {"8 kHz, half amount", 0.5f, 8000.0, -1.0f, 5.0f, -6.0f, -4.5f},
        {"500 Hz", 1.0f, 500.0, 0.0f, 0.0f, -0.001f, 0.001f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FinalDeEsser d;
        d.prepare (kFs);
        d.setAmount (c.amount);
        EXPECT_NEAR (d.bands[1].thresholdRatio, std::pow (10.0f, -1.3f), 1e-6f);
        auto x = test::sine (c.hz, kFs, 48000, 0.3f);
        for (int s = 0; s < 48000; s += 256)
            d.process (x.data() + s, std::min (256, 48000 - s));
        if (c.band0 >= 0.0f) EXPECT_NEAR (d.bands[0].reductionDb, c.band0, 0.05f);
        EXPECT_NEAR (d.bands[1].reductionDb, c.band1, 0.2f);
        const double outDb = test::toDb (test::toneAmplitude (x, c.hz, kFs, 24000, 48000) / 0.3);
        EXPECT_GT (outDb, c.outDbLow);
        EXPECT_LT (outDb, c.outDbHigh);
    }
}

TEST (FinalDeEsser, OffAndSettledIsUntouched)
{
    FinalDeEsser d;
    d.prepare (kFs);
    d.setAmount (0.0f);
    auto x = test::sine (8000.0, kFs, 4800, 0.8f);
    const auto in = x;
    d.process (x.data(), 4800);
    EXPECT_EQ (x, in);
    EXPECT_EQ (d.blockMaxReductionDb, 0.0f);

    // turned off while reducing: it keeps working until the reduction has let go
    d.setAmount (1.0f);
    d.process (x.data(), 4800);
    d.setAmount (0.0f);
    x = in;
    d.process (x.data(), 480);
    EXPECT_NE (x, in);
}

TEST (ConsonantTamer, OffAndVowelsPassUntouched)
{
    ConsonantTamer t;
    t.prepare (kFs);
    auto x = test::sine (6000.0, kFs, 4800, 0.5f);
    const auto in = x;
    t.process (x.data(), 4800);
    EXPECT_EQ (x, in);

    // a steady vowel only feeds the voiced reference
    t.amount = 1.0f;
    auto v = twoTones (220.0, 0.3f, 440.0, 0.15f, 48000);
    const auto vin = v;
    const float ref0 = t.voicedReference;
    t.process (v.data(), 48000);
    EXPECT_NE (t.voicedReference, ref0);
    EXPECT_GT (t.gain, 0.9999f);
    EXPECT_LT (t.dip, 1e-6f);
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR (v[i], vin[i], 1e-4f);
}

TEST (ConsonantTamer, SoftensAConsonantAsLoudAsTheVowels)
{
    // a consonant as loud as the voiced reference is lowered by 2 + 4 x amount dB, and the 3 kHz
    // dip follows towards amount x clamp (r / 4)
    struct Case
    {
        float amount, expectedDb, expectedDip;
    };
    const Case cases[] = {{1.0f, 6.0f, 1.0f}, {0.5f, 4.0f, 0.5f}, {0.25f, 3.0f, 0.1875f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        ConsonantTamer t;
        t.prepare (kFs);
        t.amount = c.amount;
        auto vowel = test::sine (300.0, kFs, 96000, 0.3f);
        t.process (vowel.data(), 96000);
        const float ref = t.voicedReference;
        // 6 kHz passes the two 2 kHz high-passes at about unity: power b^2 / 2 = ref
        auto consonant = test::sine (6000.0, kFs, 4800, std::sqrt (2.0f * ref));
        t.process (consonant.data(), 4800);
        EXPECT_NEAR (t.voicedReference, ref, 0.01f * ref); // only the vowel's last milliseconds count
        EXPECT_NEAR (ampToDb (t.gain), -c.expectedDb, 0.6f);
        EXPECT_NEAR (t.dip, c.expectedDip, 0.05f);
        EXPECT_NEAR (t.lastDip, t.dip, 0.031f);
    }
}

// The tamer's two detector paths run side by side; each path's sections end every block in the
// states the sections reach one sample at a time on their own (uneven blocks, past a run's end).
TEST (ConsonantTamer, DetectorPathsSideBySideKeepEachSectionsStates)
{
    ConsonantTamer t;
    t.prepare (kFs);
    t.amount = 0.7f;
    Biquad hp1 = t.highPass1, hp2 = t.highPass2, mhp = t.midHighPass, mlp = t.midLowPass;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    auto x = twoTones (5000.0, 0.2f, 220.0, 0.3f, 24000);
    for (auto& v : x)
        v += u (rng);
    const int blocks[] = { 128, 65, 1, 300, 63 };
    for (size_t start = 0, k = 0; start < x.size(); ++k)
    {
        const int n = std::min (blocks[k % std::size (blocks)], (int) (x.size() - start));
        for (int i = 0; i < n; ++i)
        {
            hp2.process (hp1.process (x[start + (size_t) i]));
            mlp.process (mhp.process (x[start + (size_t) i]));
        }
        t.process (x.data() + start, n);
        for (const auto& [mine, own] : { std::pair { &t.highPass1, &hp1 }, std::pair { &t.highPass2, &hp2 },
                                         std::pair { &t.midHighPass, &mhp }, std::pair { &t.midLowPass, &mlp } })
            ASSERT_TRUE (mine->s1 == own->s1 && mine->s2 == own->s2) << "block " << k;
        start += (size_t) n;
    }
}

TEST (DeEssers, StayFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            auto d = std::make_shared<DeEsser>();
            auto f = std::make_shared<FinalDeEsser>();
            auto t = std::make_shared<ConsonantTamer>();
            d->prepare (sr);
            d->set (9000.0f, -40.0f, 18.0f, 2.0f);
            f->prepare (sr);
            f->setAmount (1.0f);
            t->prepare (sr);
            t->amount = 1.0f;
            return test::BlockFn (
                [d, f, t] (float* x, int n)
                {
                    d->process (x, n);
                    f->process (x, n);
                    t->process (x, n);
                });
        });
}
} // namespace trobe::de_esser_test
