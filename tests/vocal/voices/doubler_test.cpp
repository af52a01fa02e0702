#include "vocal/voices/doubler.h"

#include "tests/support/test_signals.h"
#include "tests/vocal/voices/voice_measure.h"

#include <gtest/gtest.h>

#include <vector>

namespace doubler_test
{
using trobe::Doubler;

namespace
{
constexpr double fs = 48000.0;

struct Out
{
    std::vector<float> l, r;
};

Out run (Doubler& d, const std::vector<float>& in, int block, std::int64_t start, bool playing)
{
    Out o{std::vector<float> (in.size()), std::vector<float> (in.size())};
    for (size_t pos = 0; pos < in.size(); pos += (size_t)block)
    {
        const int n = (int)std::min ((size_t)block, in.size() - pos);
        d.syncToTimeline (start + (std::int64_t)pos, n, playing);
        for (int i = 0; i < n; ++i)
            d.process (in[pos + (size_t)i], o.l[pos + (size_t)i], o.r[pos + (size_t)i]);
    }
    return o;
}
} // namespace

// Each copy is detuned by its setting: with two voices at full width the left side is the
// copy raised by the detune and the right side the copy lowered by it. The slow drift of the
// delays bends the pitch too, the same way at every detune, so it is measured against none.
TEST (Doubler, CopiesAreDetunedByTheirSetting)
{
    const auto in = trobe::testsig::sine (fs, 500.0, 2.5, 0.3f);
    const int from = (int)(0.3 * fs), to = (int)in.size();
    auto measure = [&] (float detune, bool left)
    {
        Doubler d;
        d.prepare (fs);
        d.set (2, 1.0f, detune, 20.0f, 0.0f);
        const auto o = run (d, in, 128, 0, true);
        return trobe::test::cents (trobe::test::meanFrequency (left ? o.l : o.r, 500.0, fs, from, to), 500.0);
    };
    for (bool left : {true, false})
        for (float detune : {12.0f, 30.0f})
        {
            SCOPED_TRACE (testing::Message() << (left ? "left, " : "right, ") << detune << " cents");
            EXPECT_NEAR (measure (detune, left) - measure (0.0f, left), left ? detune : -detune, 1.5);
        }
}

// Pan and level of the copies: at full width two voices split cleanly left and right, at no
// width both sides are the same, and four voices carry the outer pair a little lower.
TEST (Doubler, VoicesPanAndLevelByCountAndWidth)
{
    const auto in = trobe::testsig::whiteNoise (fs, 1.5, -20.0f, 3);
    const int from = (int)(0.3 * fs), to = (int)in.size();
    auto render = [&] (int voices, float width)
    {
        Doubler d;
        d.prepare (fs);
        d.set (voices, width, 0.0f, 20.0f, 0.0f);
        return run (d, in, 128, 0, true);
    };
    const auto centre = render (2, 0.0f);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (centre.l[i], centre.r[i]) << i;

    // Full width: each side holds one copy, so each side of the centred pair carries half its
    // energy (cos^2 45 degrees) and the two sides are unrelated noise.
    const auto wide = render (2, 1.0f);
    const double eWideL = trobe::test::energyOf (wide.l, from, to), eWideR = trobe::test::energyOf (wide.r, from, to);
    EXPECT_NEAR (eWideL / eWideR, 1.0, 0.1);
    double cross = 0.0;
    for (int i = from; i < to; ++i)
        cross += (double)wide.l[(size_t)i] * wide.r[(size_t)i];
    EXPECT_LT (std::abs (cross) / eWideL, 0.1);
    const double eCentre = trobe::test::energyOf (centre.l, from, to);
    EXPECT_NEAR (eCentre / eWideL, 1.0, 0.15); // two halves of unrelated copies

    // Four voices: 0.84 of the level, the outer pair a further 0.708, all uncorrelated copies.
    const auto four = render (4, 1.0f);
    const double eFour = trobe::test::energyOf (four.l, from, to) + trobe::test::energyOf (four.r, from, to);
    const double expected = 0.84 * 0.84 * (2.0 + 2.0 * 0.708 * 0.708) / 2.0;
    EXPECT_NEAR (eFour / (eWideL + eWideR), expected, 0.1 * expected);
}

// The drift follows the host timeline: a doubler that starts playing at a later position
// sounds like one that has played from the start.
TEST (Doubler, TheSamePositionGivesTheSameDoubles)
{
    const auto in = trobe::testsig::whiteNoise (fs, 3.0, -20.0f, 5);
    Doubler a, b;
    for (auto* d : {&a, &b})
    {
        d->prepare (fs);
        d->set (4, 0.8f, 0.0f, 30.0f, 0.0f); // undetuned: the drift alone decides
    }
    const int block = 256;
    const int joinAt = 200 * block;
    double diff = 0.0, level = 0.0;
    for (int pos = 0; pos + block <= (int)in.size(); pos += block) // whole blocks only
    {
        a.syncToTimeline (pos, block, true);
        b.syncToTimeline (pos, block, pos >= joinAt);
        for (int i = 0; i < block; ++i)
        {
            float al, ar, bl, br;
            a.process (in[(size_t)(pos + i)], al, ar);
            b.process (in[(size_t)(pos + i)], bl, br);
            if (pos >= joinAt + 20 * block)
            {
                diff += std::abs (al - bl) + std::abs (ar - br);
                level += std::abs (al) + std::abs (ar);
            }
        }
    }
    ASSERT_GT (level, 0.0);
    EXPECT_LT (diff / level, 1e-3);
}

// On silence the doubler's drift and shifter phases turn by advance() to the floats process()
// turns them to, across the drift's renormalisation and in blocks of any length.
TEST (Doubler, AdvanceTurnsTheDriftAndPhasesAsProcessingSilence)
{
    struct Case
    {
        const char* name;
        int voices;
        float detune;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {"four voices detuned, host blocks", 4, 12.0f, std::vector<int> (80, 128)},
        {"two voices, odd lengths", 2, 7.0f, {77, 4095, 1, 3000, 128, 5000}},
        {"four voices undetuned, one long run", 4, 0.0f, {9000}},
    };
    const auto voice = trobe::testsig::whiteNoise (fs, 0.3, -20.0f, 6);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Doubler a;
        a.prepare (fs);
        a.set (c.voices, 0.8f, c.detune, 30.0f, 0.0f);
        float l = 0.0f, r = 0.0f;
        for (float x : voice)
            a.process (x, l, r);
        for (int i = 0; i < (int)(0.2 * fs); ++i)
            a.process (0.0f, l, r);
        Doubler b = a;
        for (int n : c.blocks)
        {
            for (int i = 0; i < n; ++i)
                a.process (0.0f, l, r);
            b.advance (n);
        }
        EXPECT_EQ (b.position, a.position);
        for (int i = 0; i < Doubler::numVoices; ++i)
        {
            SCOPED_TRACE (i);
            const auto &va = a.voice[i], &vb = b.voice[i];
            EXPECT_EQ (vb.active, i < c.voices);
            EXPECT_EQ (vb.lfo.c, va.lfo.c);
            EXPECT_EQ (vb.lfo.s, va.lfo.s);
            EXPECT_EQ (vb.lfo.counter, va.lfo.counter);
            EXPECT_EQ (vb.shifter.phase, va.shifter.phase);
        }
    }
}

// The delays follow the time setting: a longer time moves the copies later by 0.62 of the
// change on the left, 1.48 on the right (less the slow drift of 12 %).
TEST (Doubler, TimeMovesEachCopyByItsShare)
{
    const auto in = trobe::testsig::impulse ((int)(0.25 * fs), 100);
    auto firstArrival = [&] (float timeMs, bool left)
    {
        Doubler d;
        d.prepare (fs);
        d.set (2, 1.0f, 0.0f, timeMs, 0.0f);
        const auto o = run (d, in, 64, 0, true);
        const auto& x = left ? o.l : o.r;
        float peak = 0.0f;
        for (float v : x)
            peak = std::max (peak, std::abs (v));
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > 0.2f * peak) return (double)i;
        return -1.0;
    };
    for (bool left : {true, false})
    {
        SCOPED_TRACE (left ? "left" : "right");
        const double share = left ? 0.62 : 1.48;
        const double moved = (firstArrival (40.0f, left) - firstArrival (10.0f, left)) / (0.001 * fs);
        EXPECT_NEAR (moved, 30.0 * share, 0.13 * 30.0 * share);
    }
}
} // namespace doubler_test
