#pragma once

// A generated effect plan over the synthetic sung take: every block type with varied settings,
// a beat curve with gaps, a heard beat with stops and hand edits, for the director's snapshots
// and benchmarks. Deterministic.

#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "vocal/engine/fx_plan.h"

#include <cmath>

namespace trobe::test
{
inline std::shared_ptr<fx::Plan> generatedPlan (const TakeTuner::View& v, int blocks)
{
    auto plan = std::make_shared<fx::Plan>();
    plan->sampleRate = v.sampleRate;
    plan->beatRate = 50.0;
    const int frames = (int)((double)v.sampleCount / v.sampleRate * 50.0);
    for (int i = 0; i < frames; ++i)
        plan->beatLevel.push_back ((i / 150) % 7 == 3 ? -1.0f : 0.3f + 0.25f * (float)std::sin (i * 0.7) + 0.2f * (float)(i % 25 == 0));
    plan->beatCoverage = 0.72f;
    plan->stops = 3;
    plan->edited = true;
    const double len = (double)v.sampleCount;
    const double slot = len / std::max (1, blocks / 8 + 1);
    for (int i = 0; i < blocks; ++i)
    {
        fx::Block b;
        b.type = i % 8;
        const int row = i / 8;
        const double from = slot * row + slot * 0.1 * (i % 3);
        b.start = (std::int32_t)from;
        b.end = (std::int32_t)(from + slot * (0.35 + 0.1 * (i % 4)));
        b.id = i + 1;
        b.level = 1.0f;
        switch (b.type)
        {
            case fx::Echo:
                b.p1 = 0.375f;
                b.beats = 0.75f;
                b.p2 = row % 3 == 0 ? 0.0f : (row % 2 ? -0.6f : 0.7f);
                b.p3 = 0.6f;
                b.p4 = (float)(row % 2);
                break;
            case fx::Lush: b.p1 = 0.8f; b.p2 = row % 2 ? 3.2f : 0.0f; break;
            case fx::Filter: b.p1 = (float)(row % 3); b.level = 0.8f; break;
            case fx::Octave: b.p1 = 0.8f; b.p2 = (float)(row % 2); b.formant = 2.0f; break;
            case fx::Room: b.p1 = 0.45f; b.level = 0.7f; break;
            case fx::Reverse: b.p1 = (float)(row % 4); b.p3 = 0.5f; b.p4 = 1.0f; break;
            case fx::Glitch: b.p1 = (float)(row % 4); b.p2 = 0.65f; b.p3 = 0.25f; b.level = 0.9f; break;
            default: b.p1 = (float)(row % 2 ? -5 : 7); break;
        }
        plan->blocks.push_back (b);
    }
    return plan;
}
} // namespace trobe::test
