#include "vocal/dsp/pitch/shifter_clocks.h"

#include "vocal/dsp/lane_width.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

// A silent layer's clocks turned a stretch at a time (the wobbles side by side) against the same shifters and doubles processing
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

// The phases turn a stretch at a time where every step would round alike: shifters of any
// ratio and window, phases anywhere in the turn (next to the binades' edges, tiny, zero) and a
// step exactly half-way between two floats (which rounds to even, so never alike), each against
// the shifter turning its phase sample by sample.
TEST (ShifterClocks, PhasesTakenAStretchAtATimeLandOnEachStepsFloat)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float edges[] = { 0.5f, 0.25f, 0.125f, 1.0f / 1024.0f, 1.0e-5f, 0.0f };
    std::vector<GrainShifter> ran (96);
    for (size_t k = 0; k < ran.size(); ++k)
    {
        auto& g = ran[k];
        g.prepare (16.0f + 3000.0f * unit (rng));
        g.ratio = (float) std::pow (2.0, (unit (rng) - 0.5f) * (k % 3 == 0 ? 2400.0 : 40.0) / 1200.0);
        const float edge = edges[k % std::size (edges)];
        g.phase = k % 2 == 0 ? unit (rng) : std::nextafter (edge, k % 4 == 1 ? 0.0f : 1.0f);
    }
    // d = 2.5 float steps in [0.5, 1): a tie at every step of that binade.
    ran[0].window = 16.0f;
    ran[0].ratio = 1.0f + 5.0f * std::ldexp (1.0f, -21);
    ran[0].phase = 0.75f;
    // Steps of about a float's width crossing binade edges, down and up: past an edge the floats'
    // spacing halves or doubles and the step rounds otherwise.
    const struct
    {
        float ratio, phase;
    } crossings[] = { { 1.0f + 11.0f * std::ldexp (1.0f, -23), 0.5f + 3.0f * std::ldexp (1.0f, -24) },
                      { 1.0f - 11.0f * std::ldexp (1.0f, -24), 0.5f - 3.0f * std::ldexp (1.0f, -25) },
                      { 1.0f - 11.0f * std::ldexp (1.0f, -24), 0.25f - 5.0f * std::ldexp (1.0f, -26) } };
    for (size_t k = 0; k < std::size (crossings); ++k)
    {
        ran[k + 1].window = 16.0f;
        ran[k + 1].ratio = crossings[k].ratio;
        ran[k + 1].phase = crossings[k].phase;
    }
    auto rested = ran;
    inEachLaneWidth (
        [&]
        {
            for (int n : stretches)
            {
                for (auto& g : ran)
                    for (int i = 0; i < n; ++i)
                        (void) g.process (0.0f);
                for (size_t k = 0; k < rested.size(); k += 8)
                {
                    GrainShifter* lanes[8];
                    for (size_t j = 0; j < 8; ++j)
                        lanes[j] = &rested[k + j];
                    idleShifters (lanes, 8, n);
                }
                for (size_t k = 0; k < ran.size(); ++k)
                    ASSERT_EQ (rested[k].phase, ran[k].phase) << "shifter " << k << " after " << n;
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
                // One doubles idling alone, and a pair whose wobbles turn together (both layers at rest).
                auto rested = std::make_unique<LayerDoubles> (*ran);
                auto pairA = std::make_unique<LayerDoubles> (*ran), pairB = std::make_unique<LayerDoubles> (*ran);
                for (int n : stretches)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        float l = 0.0f, r = 0.0f;
                        ran->process (0.0f, l, r);
                    }
                    idleWobbles (*rested, n);
                    idleWobbles (*pairA, *pairB, n);
                    for (auto* d : { rested.get(), pairA.get(), pairB.get() })
                    {
                        GrainShifter* shifters[4];
                        for (size_t t = 0; t < 4; ++t)
                            shifters[t] = &d->taps[t].shifter;
                        idleShifters (shifters, active, n);
                    }
                    for (const auto* d : { rested.get(), pairA.get(), pairB.get() })
                        for (size_t t = 0; t < 4; ++t)
                        {
                            SCOPED_TRACE (testing::Message() << (d == rested.get() ? "alone" : "pair") << ", tap " << t
                                                             << " after " << n);
                            const auto &a = ran->taps[t], &b = d->taps[t];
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
