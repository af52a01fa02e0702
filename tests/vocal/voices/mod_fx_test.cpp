#include "vocal/voices/mod_fx.h"

#include "tests/support/test_signals.h"
#include "tests/vocal/voices/voice_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mod_fx_test
{
using trobe::ModFx;
using trobe::ModFxSettings;

namespace
{
constexpr double fs = 48000.0;

struct Out
{
    std::vector<float> l, r;
};

Out run (ModFx& fx, const std::vector<float>& in, const ModFxSettings& s, int block = 128)
{
    Out o{std::vector<float> (in.size()), std::vector<float> (in.size())};
    for (size_t pos = 0; pos < in.size(); pos += (size_t)block)
    {
        const int n = (int)std::min ((size_t)block, in.size() - pos);
        fx.process (in.data() + pos, o.l.data() + pos, o.r.data() + pos, n, s);
    }
    return o;
}
} // namespace

// Chorus and ensemble: at mix 0 the voice passes untouched; at mix 1 the wet voices alone
// sound, on both sides at about the input's level whatever their number.
TEST (ModFx, ChorusMixEndsAndLevelForEveryVoiceCount)
{
    const auto in = trobe::testsig::whiteNoise (fs, 1.0, -20.0f, 11);
    const int from = (int)(0.2 * fs), to = (int)in.size();
    const double inRms = std::sqrt (trobe::test::energyOf (in, from, to));
    for (int type : {0, 1})
        for (int taps : {2, 4, 8, 16, 32})
        {
            SCOPED_TRACE (testing::Message() << "type " << type << ", " << taps << " voices");
            ModFxSettings s;
            s.type = type;
            s.taps = taps;
            s.mix = 0.0f;
            ModFx dryFx;
            dryFx.prepare (fs);
            const auto dry = run (dryFx, in, s);
            for (size_t i = 0; i < in.size(); i += 97)
                ASSERT_FLOAT_EQ (dry.l[i], in[i]);

            s.mix = 1.0f;
            ModFx wetFx;
            wetFx.prepare (fs);
            const auto wet = run (wetFx, in, s);
            // Unrelated taps add by power (white noise); the ensemble's 8 kHz low-pass takes the
            // top two thirds of its band away (-4.8 dB).
            for (const auto* side : {&wet.l, &wet.r})
            {
                const double db = 20.0 * std::log10 (std::sqrt (trobe::test::energyOf (*side, from, to)) / inRms);
                EXPECT_NEAR (db, type == 0 ? 0.0 : -4.8, 1.5);
            }
        }
}

// The fuzz works on the high band of a sung level and leaves a quiet signal alone: below
// -58 dB its gate shuts and the input passes through.
TEST (ModFx, FuzzGateOpensOnlyForAnAudibleVoice)
{
    struct Case
    {
        const char* name;
        float amplitude;
        bool changed;
    };
    const Case cases[] = {{"-70 dB", 0.000316f, false}, {"-20 dB", 0.1f, true}};
    for (int fuzzType = 0; fuzzType < 4; ++fuzzType)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", fuzz type " << fuzzType);
            const auto in = trobe::testsig::sine (fs, 700.0, 0.6, c.amplitude);
            ModFxSettings s;
            s.mix = 0.0f; // the chorus passes the fuzz stage's output as it is
            s.fuzz = 1.0f;
            s.fuzzType = fuzzType;
            ModFx fx;
            fx.prepare (fs);
            const auto o = run (fx, in, s);
            const int from = (int)(0.3 * fs), to = (int)in.size();
            double diff = 0.0;
            for (int i = from; i < to; ++i)
                diff += std::pow (o.l[(size_t)i] - in[(size_t)i], 2.0);
            const double rel = std::sqrt (diff / trobe::test::energyOf (in, from, to));
            if (c.changed)
                EXPECT_GT (rel, 0.1);
            else
                EXPECT_LT (rel, 0.01);
        }
}

// With the phase locked to the host, an instance that joins later sounds like one that has
// run all along once its short delay glide has settled.
TEST (ModFx, ALockedPhaseGivesTheSameSweepAtTheSamePosition)
{
    const auto in = trobe::testsig::whiteNoise (fs, 2.0, -20.0f, 4);
    for (int type : {0, 2, 3})
    {
        SCOPED_TRACE (type);
        ModFx a, b;
        a.prepare (fs);
        b.prepare (fs);
        ModFxSettings s;
        s.type = type;
        s.rate = 2.0f;
        s.depth = 0.8f;
        s.mix = 1.0f;
        s.phaseLocked = true;
        const int block = 128, joinAt = 300 * block;
        std::vector<float> al (block), ar (block), bl (block), br (block);
        double diff = 0.0, level = 0.0;
        for (int pos = 0; pos + block <= (int)in.size(); pos += block)
        {
            s.phase = pos * 2.0 / fs;
            a.process (in.data() + pos, al.data(), ar.data(), block, s);
            if (pos < joinAt) continue;
            b.process (in.data() + pos, bl.data(), br.data(), block, s);
            if (pos < joinAt + 60 * block) continue;
            for (int i = 0; i < block; ++i)
            {
                diff += std::abs (al[(size_t)i] - bl[(size_t)i]) + std::abs (ar[(size_t)i] - br[(size_t)i]);
                level += std::abs (al[(size_t)i]) + std::abs (ar[(size_t)i]);
            }
        }
        ASSERT_GT (level, 0.0);
        EXPECT_LT (diff / level, 1e-3);
    }
}

// Every type at the edges of its settings, switched from block to block: the output stays
// finite and bounded.
TEST (ModFx, EveryTypeStaysFiniteAndBoundedAtItsLimits)
{
    const auto in = trobe::testsig::sungPhrase (fs).audio;
    ModFx fx;
    fx.prepare (fs);
    std::vector<float> l (256), r (256);
    trobe::testsig::Rng rng (9);
    float peak = 0.0f;
    for (size_t pos = 0; pos + 256 <= in.size(); pos += 256)
    {
        ModFxSettings s;
        s.type = (int)(pos / 256 / 40) % 7;
        s.taps = 1 << (int)(rng.uniform() * 6.0f);
        s.rate = rng.uniform (0.05f, 10.0f);
        s.depth = rng.uniform() < 0.5f ? 1.0f : rng.uniform();
        s.feedback = rng.uniform() < 0.5f ? 1.0f : rng.uniform();
        s.width = rng.uniform();
        s.mix = rng.uniform();
        s.fuzz = rng.uniform() < 0.3f ? 0.0f : rng.uniform();
        s.fuzzType = (int)(rng.uniform() * 4.0f);
        s.fuzzTone = rng.uniform (1500.0f, 18000.0f);
        fx.process (in.data() + pos, l.data(), r.data(), 256, s);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE (std::isfinite (l[(size_t)i]) && std::isfinite (r[(size_t)i])) << pos;
            peak = std::max ({peak, std::abs (l[(size_t)i]), std::abs (r[(size_t)i])});
        }
    }
    EXPECT_LT (peak, 40.0f); // the wah and the flanger resonate by design at full feedback
}
} // namespace mod_fx_test
