#include "vocal/processor/stages/tremolo_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tremolo_stage_test
{
namespace
{
constexpr double kFs = 48000.0;

// Samples between successive troughs of a gain curve (the cycle length), once the depth has
// settled.
double cycleSamples (const std::vector<float>& g)
{
    std::vector<int> troughs;
    for (size_t i = 4800; i + 1 < g.size(); ++i)
        if (g[i] < g[i - 1] && g[i] <= g[i + 1] && g[i] < 0.5f) troughs.push_back ((int)i);
    if (troughs.size() < 2) return 0.0;
    return (double)(troughs.back() - troughs.front()) / (double)(troughs.size() - 1);
}
} // namespace

TEST (TremoloStage, RateChoicesFollowTheTempoOrRunFree)
{
    struct Case
    {
        const char* name;
        int rate;
        double tempo, expectHz;
    };
    const Case cases[] = {
        {"a beat at 120 BPM", 0, 120.0, 2.0},          {"a quarter beat at 120 BPM", 3, 120.0, 8.0},
        {"a sixteenth beat at 90 BPM", 7, 90.0, 24.0}, {"free at 5.5 Hz", 8, 120.0, 5.5},
        {"out of range is free", 12, 120.0, 5.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::TremoloStage::Clock clock;
        clock.beatsPerSample = c.tempo / 60.0 / kFs;
        double phase = 0.0, increment = 0.0;
        trobe::TremoloStage::phaseOf (c.rate, 5.5f, kFs, clock, phase, increment);
        EXPECT_NEAR (increment * kFs, c.expectHz, 1e-9);

        // And the gain curves swing at that rate.
        trobe::TremoloStage t;
        t.prepare (kFs, 48000);
        trobe::TremoloStage::Settings s;
        s.on = true;
        s.depthDb = 12.0f;
        s.rate = c.rate;
        s.hz = 5.5f;
        ASSERT_TRUE (t.setUp (s, clock, 48000));
        const std::vector<float> g (t.gainLeft, t.gainLeft + 48000);
        EXPECT_NEAR (cycleSamples (g), kFs / c.expectHz, 2.0);
    }
}

TEST (TremoloStage, PhaseLinesUpWithTheHeardOutput)
{
    // The host at beat 10.25 with 480 samples of plug-in latency: the heard beat is earlier.
    trobe::TremoloStage::Clock clock;
    clock.beats = 10.25;
    clock.beatsPerSample = 2.0 / kFs;
    clock.latency = 480;
    clock.samples = 123456;
    double phase = 0.0, increment = 0.0;
    trobe::TremoloStage::phaseOf (0, 5.0f, kFs, clock, phase, increment);
    EXPECT_NEAR (phase, 0.25 - 480.0 * 2.0 / kFs, 1e-9);
    trobe::TremoloStage::phaseOf (8, 5.0f, kFs, clock, phase, increment);
    const double cycles = (123456.0 - 480.0) * 5.0 / kFs;
    EXPECT_NEAR (phase, cycles - std::floor (cycles), 1e-9);
}

TEST (TremoloStage, OffFadesOutThenLeavesTheSignalAlone)
{
    trobe::TremoloStage t;
    t.prepare (kFs, 480);
    trobe::TremoloStage::Settings s;
    s.on = true;
    s.depthDb = 24.0f;
    s.rate = 8;
    s.hz = 10.0f;
    trobe::TremoloStage::Clock clock;
    for (int b = 0; b < 10; ++b)
        ASSERT_TRUE (t.setUp (s, clock, 480));
    EXPECT_FLOAT_EQ (t.mix[479], 1.0f);

    s.on = false;
    for (int b = 0; b < 3; ++b) // 30 ms: three blocks of 10 ms
    {
        ASSERT_TRUE (t.setUp (s, clock, 480)) << "fading out";
        EXPECT_LT (t.mix[0], 1.0f);
    }
    EXPECT_FLOAT_EQ (t.mix[479], 0.0f);
    EXPECT_FALSE (t.setUp (s, clock, 480));
    for (int i = 0; i < 480; ++i)
    {
        ASSERT_EQ (t.gainLeft[i], 1.0f);
        ASSERT_EQ (t.gainRight[i], 1.0f);
        ASSERT_EQ (t.mix[i], 0.0f);
    }
}

TEST (TremoloStage, LowsBelowTheSplitStaySteady)
{
    // A 100 Hz tone under a 400 Hz split keeps its level through a deep tremolo; 3 kHz swings.
    // Blocks of 480 samples hold whole cycles of both, so their energies compare directly.
    struct Case
    {
        const char* name;
        double hz;
        bool steady;
    };
    const Case cases[] = {{"100 Hz under the split", 100.0, true}, {"3 kHz above it", 3000.0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::TremoloStage t;
        t.prepare (kFs, 480);
        trobe::TremoloStage::Settings s;
        s.on = true;
        s.depthDb = 24.0f;
        s.rate = 8;
        s.hz = 4.0f;
        s.lowHz = 400.0f;
        trobe::TremoloStage::Clock clock;
        float lo = 1e9f, hi = 0.0f;
        for (int b = 0; b < 200; ++b)
        {
            clock.samples = b * 480;
            t.setUp (s, clock, 480);
            double e = 0.0;
            for (int i = 0; i < 480; ++i)
            {
                const float x = 0.25f * (float)std::sin (2.0 * 3.14159265358979 * c.hz * (b * 480 + i) / kFs);
                float l = x, r = x;
                t.process (l, r, i);
                e += (double)l * l;
            }
            if (b >= 50)
            {
                lo = std::min (lo, (float)e);
                hi = std::max (hi, (float)e);
            }
        }
        const double swingDb = 10.0 * std::log10 (hi / lo);
        if (c.steady)
            EXPECT_LT (swingDb, 0.2);
        else
            EXPECT_GT (swingDb, 12.0);
    }
}
} // namespace tremolo_stage_test
