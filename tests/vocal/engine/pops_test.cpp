/*
 * Checks findClicks on low thumps: that it finds and removes them, and that it ignores rises which
 * only resemble them. The first test subtracts the returned deltas from a faulty take and compares
 * the level below 150 Hz before and after. The second adds bumps of the same shape at another
 * level or place and expects no fix.
 */
#include <gtest/gtest.h>

#include "take_faults.h"
#include "vocal/engine/clean_toolkit.h"
#include "vocal/engine/pops.h"

#include <cmath>

namespace
{
// The whole signal is filtered before [a, b) is measured, so cutting out the range adds no filter
// transient. b must exceed a; the 1e-30 term makes silence read -300 dB instead of minus infinity.
double lowBandDb (const std::vector<float>& x, std::int64_t a, std::int64_t b)
{
    trobe::clean::SectionList lp;
    trobe::clean::addButterworth4 (lp, false, 150.0, 48000.0);
    const auto y = trobe::clean::filterZeroPhase (x, lp);
    double s = 0.0;
    for (auto i = a; i < b; ++i)
        s += (double)y[(size_t)i] * y[(size_t)i];
    return 10.0 * std::log10 (s / (double)(b - a) + 1e-30);
}
} // namespace

TEST (Pops, ThumpsInThePausesAreTakenDownToTheSingingsLowLevel)
{
    const auto t = trobe::testfaults::faultyTake (48000.0, 0, 0, 2);
    const auto fixes = trobe::clean::findClicks (t.faulty, t.sampleRate);
    // The take has no clicks or crackle, so fixes and pops must pair one to one before the loop
    // indexes both by k.
    ASSERT_EQ (fixes.size(), t.pops.size());
    auto repaired = t.faulty;
    for (size_t k = 0; k < fixes.size(); ++k)
    {
        SCOPED_TRACE (k);
        const auto& f = fixes[k];
        const auto& pop = t.pops[k];
        const auto end = f.start + (std::int64_t)f.delta.size();
        EXPECT_LE (f.start, pop.start);
        EXPECT_GE (f.start, pop.start - (std::int64_t) (0.04 * t.sampleRate)) << "starts a few frames before the rise";
        EXPECT_GE (end, pop.end - (std::int64_t) (0.005 * t.sampleRate));
        EXPECT_LT (end, pop.end + (std::int64_t) (0.1 * t.sampleRate));
        for (size_t i = 0; i < f.delta.size(); ++i)
            repaired[(size_t)f.start + i] -= f.delta[i];
        const double before = lowBandDb (t.faulty, pop.start, pop.end);
        const double after = lowBandDb (repaired, pop.start, pop.end);
        EXPECT_LT (after, before - 12.0);
    }
}

TEST (Pops, RisesThatAreNotPopsAreLeftAlone)
{
    struct Case
    {
        const char* name;
        float popDb;
        double at; // seconds
    };
    const Case cases[] = {
        {"too quiet however steep", -58.0f, 2.35},
        {"under the voice band inside a loud vowel", -30.0f, 2.85},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto x = trobe::testfaults::roomTake (48000.0).audio;
        const auto s0 = (std::int64_t) (c.at * 48000.0);
        const float amp = trobe::testsig::dbToGain (c.popDb);
        // 1440 samples are 30 ms, the length and 45 Hz shape faultyTake gives its pops.
        for (int i = 0; i < 1440; ++i)
            x[(size_t)(s0 + i)] +=
                amp * (float)(std::sin (M_PI * i / 1440.0) * std::sin (2.0 * M_PI * 45.0 * i / 48000.0));
        EXPECT_TRUE (trobe::clean::findClicks (x, 48000.0).empty());
    }
    EXPECT_TRUE (trobe::clean::findClicks (std::vector<float> (14000, 0.1f), 48000.0).empty()) << "under 0.3 s";
}
