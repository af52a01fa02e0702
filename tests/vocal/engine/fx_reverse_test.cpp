#include <gtest/gtest.h>

#include <cmath>

#include "test_signals.h"
#include "vocal/engine/fx_plan.h"

namespace fx_reverse_test
{
namespace
{
namespace fx = trobe::fx;
constexpr double kFs = 48000.0;
constexpr int kOnset = 96000; // the phrase starts 2 s into the lead

// Silence, then a sung-like phrase: a 220 Hz tone with harmonics for 0.5 s, a pause, 0.5 s more.
std::vector<float> lead()
{
    std::vector<float> x ((size_t)(4.0 * kFs), 0.0f);
    for (int i = 0; i < (int)(1.4 * kFs); ++i)
    {
        const double t = i / kFs;
        if (t > 0.5 && t < 0.8) continue;
        const double ph = 2.0 * 3.14159265358979 * 220.0 * t;
        x[(size_t)(kOnset + i)] = (float)(0.3 * (std::sin (ph) + 0.5 * std::sin (2 * ph) + 0.25 * std::sin (3 * ph)));
    }
    return x;
}

fx::Block reverse (int start, int end, float colour = 0.0f, bool longTail = false)
{
    fx::Block b;
    b.type = fx::Reverse;
    b.start = start;
    b.end = end;
    b.p1 = colour;
    b.p3 = 0.5f;
    b.p4 = longTail ? 1.0f : 0.0f;
    return b;
}

double rms (const std::vector<float>& x, size_t a, size_t b)
{
    double s = 0.0;
    for (size_t i = a; i < b; ++i)
        s += (double)x[i] * x[i];
    return std::sqrt (s / (double)(b - a));
}

TEST (ReverseSwell, BlocksThatCannotSwellGiveNothing)
{
    const auto x = lead();
    const std::vector<float> silent (x.size(), 0.0f);
    struct Case
    {
        const char* name;
        fx::Block block;
        const std::vector<float>* lead;
    };
    for (const auto& c : {Case{"49 ms before its end", reverse (kOnset - 2352, kOnset), &x},
                          Case{"end outside the lead", reverse (kOnset, (int)x.size()), &x},
                          Case{"negative end", reverse (-96000, -10), &x},
                          Case{"silent lead", reverse (kOnset - 48000, kOnset), &silent}})
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fx::renderRevAudio (c.block, *c.lead, kFs, 120.0, 0.0, 0.1f), nullptr);
    }
}

TEST (ReverseSwell, GrowsIntoTheTrueOnsetAndEndsSixtyMsAfterIt)
{
    const auto x = lead();
    // The block ends 60 ms before the phrase: the forward search finds the onset.
    const int start = kOnset - 48000, end = kOnset - 2880;
    const auto s = fx::renderRevAudio (reverse (start, end), x, kFs, 120.0, 0.0, 0.0f);
    ASSERT_NE (s, nullptr);
    ASSERT_EQ (s->left.size(), s->right.size());
    const auto h5 = 240.0;
    EXPECT_NEAR ((double)s->left.size(), (double)(kOnset - start) + 0.06 * kFs, h5);
    EXPECT_TRUE (trobe::testsig::allFinite (s->left) && trobe::testsig::allFinite (s->right));
    // It swells: the last 200 ms before the onset are far louder than the first 200 ms.
    const auto d = (size_t)(kOnset - start);
    EXPECT_GT (rms (s->left, d - 9600, d), 4.0 * rms (s->left, 0, 9600));
    // Levelled against the voice: the loudest 50-ms window of the pre-roll's last third is 1.33
    // times the phrase's loudest 150-ms RMS.
    double p = 0.0;
    for (size_t i = kOnset; i <= (size_t)kOnset + 19200; i += 3600)
        p = std::max (p, rms (x, i, i + 7200));
    double t = 0.0;
    for (size_t i = d - d / 3; i + 2400 <= d; i += 480)
    {
        double sum = 0.0;
        for (size_t j = i; j < i + 2400; ++j)
            sum += 0.5 * ((double)s->left[j] * s->left[j] + (double)s->right[j] * s->right[j]);
        t = std::max (t, std::sqrt (sum / 2400.0));
    }
    EXPECT_NEAR (t / (1.33 * p), 1.0, 0.05);
}

TEST (ReverseSwell, LongFlagAddsTheForwardTailOfThePhrase)
{
    const auto x = lead();
    const int start = kOnset - 48000;
    const auto s = fx::renderRevAudio (reverse (start, kOnset, 0.0f, true), x, kFs, 120.0, 0.0, 0.0f);
    ASSERT_NE (s, nullptr);
    const double decay = std::clamp (0.5 * 1.0 + 0.7, 0.9, 2.6);
    EXPECT_NEAR ((double)s->left.size(), 48000.0 + 1.2 * kFs + 0.8 * decay * kFs, 240.0);
    // The forward tail sounds after the phrase has ended.
    EXPECT_GT (rms (s->left, 48000 + (size_t)(1.5 * kFs), 48000 + (size_t)(1.8 * kFs)), 1e-4);
}

TEST (ReverseSwell, ColoursDifferAndTheTremoloFollowsTheBeat)
{
    const auto x = lead();
    const int start = kOnset - 96000;
    const auto plain = fx::renderRevAudio (reverse (start, kOnset, 0.0f), x, kFs, 120.0, 0.0, 0.0f);
    ASSERT_NE (plain, nullptr);
    for (float colour : {1.0f, 2.0f, 3.0f})
    {
        SCOPED_TRACE (colour);
        const auto c = fx::renderRevAudio (reverse (start, kOnset, colour), x, kFs, 120.0, 0.0, 0.0f);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->left.size(), plain->left.size());
        EXPECT_TRUE (trobe::testsig::allFinite (c->left) && trobe::testsig::allFinite (c->right));
        EXPECT_NE (c->left, plain->left);
    }
    // "Tremolo" at half a beat (0.25 s at 120 BPM): the second half of each period is gated down.
    const auto trem = fx::renderRevAudio (reverse (start, kOnset, 3.0f), x, kFs, 120.0, 0.0, 0.0f);
    const size_t period = 12000, from = 84000 - (84000 % period) - 2 * period;
    const double open = rms (trem->left, from + 600, from + 5400), shut = rms (trem->left, from + 6600, from + 11400);
    EXPECT_LT (shut, 0.2 * open);
    // "Chorus" widens: the channels differ more than the plain swell's.
    const auto chorus = fx::renderRevAudio (reverse (start, kOnset, 2.0f), x, kFs, 120.0, 0.0, 0.0f);
    const auto side = [] (const fx::RevAudio& a)
    {
        double s = 0.0, m = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            s += std::pow (a.left[i] - a.right[i], 2.0);
            m += std::pow (a.left[i] + a.right[i], 2.0);
        }
        return s / (m + 1e-30);
    };
    EXPECT_GT (side (*chorus), side (*plain));
}
} // namespace
} // namespace fx_reverse_test
