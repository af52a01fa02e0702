#include "vocal/dsp/pitch/shifter_clocks.h"

#include "vocal/dsp/lane_width.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// A silent layer's clocks turned side by side against the same shifters and doubles processing
// silence sample by sample: every phase and wobble must land on the same float, or the layer
// comes back from its rest at another point of its grains and wobbles.
namespace trobe::shifter_clocks_test
{
namespace
{
// Stretches of uneven length, past the wobbles' renormalisation at 4096 samples several times.
const int stretches[] = { 1, 128, 37, 4096, 511, 3, 9000 };

// Runs `body` in each lane width the processor has, then leaves the usual one chosen.
template <typename Body>
void inEachLaneWidth (Body body)
{
    for (bool wide : { false, true })
    {
        if (wide && ! processorHasWideLanes())
            continue;
        SCOPED_TRACE (wide ? "eight-float" : "four-float");
        setWideLanes (wide);
        body();
    }
    setWideLanes (processorHasWideLanes());
}
} // namespace

TEST (ShifterClocks, SideBySidePhasesTurnAsEachShifterProcessingSilence)
{
    struct Shifter
    {
        float windowSamples, cents, phase;
    };
    // Width-like and doubles-like windows; a ratio of exactly 1 (the phase stands), a phase at
    // the very end of its turn, and one outside [0, 1) that only the one-at-a-time path takes.
    const std::vector<Shifter> all = { { 1920.0f, 6.0f, 0.0f },      { 1920.0f, -6.0f, 0.5f },  { 2160.0f, 7.0f, 0.37f },
                                       { 2160.0f, -8.0f, 0.999999f }, { 2160.0f, 0.0f, 0.25f },  { 2160.0f, -12.0f, 0.9f },
                                       { 64.0f, 1200.0f, 0.1f },      { 300.0f, -700.0f, 0.6f } };
    struct Case
    {
        const char* name;
        int count;
        float firstPhase;
    };
    const Case cases[] = { { "eight", 8, 0.0f }, { "six", 6, 0.0f }, { "one", 1, 0.0f }, { "phase outside its turn", 8, 1.25f } };
    inEachLaneWidth (
        [&]
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                std::vector<GrainShifter> ran ((size_t) c.count), rested ((size_t) c.count);
                std::vector<GrainShifter*> lanes;
                for (size_t k = 0; k < (size_t) c.count; ++k)
                {
                    ran[k].prepare (all[k].windowSamples);
                    ran[k].ratio = (float) std::pow (2.0, all[k].cents / 1200.0);
                    ran[k].phase = k == 0 ? c.firstPhase : all[k].phase;
                    rested[k] = ran[k];
                    lanes.push_back (&rested[k]);
                }
                for (int n : stretches)
                {
                    for (auto& g : ran)
                        for (int i = 0; i < n; ++i)
                            (void) g.process (0.0f);
                    idleShifters (lanes.data(), c.count, n);
                    for (size_t k = 0; k < (size_t) c.count; ++k)
                        ASSERT_EQ (rested[k].phase, ran[k].phase) << "shifter " << k << " after " << n;
                }
            }
        });
}

TEST (ShifterClocks, IdleDoublesTurnTheirWobblesAndPhasesAsProcessingSilence)
{
    constexpr double fs = 48000.0;
    const float delays[] = { 11, 19, 27, 34 }, gains[] = { -4, -6, -7, -8 }, pans[] = { -0.8f, 0.8f, -0.5f, 0.5f },
                cents[] = { 7, -8, 0, -12 }, phases[] = { 0.0f, 0.37f, 0.999999f, 0.5f };
    inEachLaneWidth (
        [&]
        {
            for (int active : { 4, 3, 1 })
            {
                SCOPED_TRACE (testing::Message() << active << " taps");
                auto ran = std::make_unique<LayerDoubles>();
                ran->prepare (fs, 4 + (int) (0.06 * fs), 0.045f * (float) fs);
                ran->setTone (0.0f, 1.5f);
                for (int t = 0; t < 4; ++t)
                {
                    ran->setVoice (t, delays[t], gains[t], pans[t], cents[t]);
                    ran->taps[(size_t) t].shifter.phase = phases[t];
                }
                ran->activeTaps = active;
                auto rested = std::make_unique<LayerDoubles> (*ran);
                for (int n : stretches)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        float l = 0.0f, r = 0.0f;
                        ran->process (0.0f, l, r);
                    }
                    rested->idle (n);
                    for (size_t t = 0; t < 4; ++t)
                    {
                        SCOPED_TRACE (testing::Message() << "tap " << t << " after " << n);
                        const auto &a = ran->taps[t], &b = rested->taps[t];
                        ASSERT_EQ (b.wobble.c, a.wobble.c);
                        ASSERT_EQ (b.wobble.s, a.wobble.s);
                        ASSERT_EQ (b.wobble.counter, a.wobble.counter);
                        ASSERT_EQ (b.shifter.phase, a.shifter.phase);
                    }
                }
            }
        });
}
} // namespace trobe::shifter_clocks_test
