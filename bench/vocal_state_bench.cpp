/*
 * Times saving and loading a VoixProcessor's state with automation on its lanes. The save run
 * serialises one filled instance repeatedly; the load run makes its blob once and applies it to a
 * second instance. Runs with 0 points show the cost without automation points.
 */
#include <benchmark/benchmark.h>

#include "vocal/processor/voix_processor.h"

// State save and load of an instance whose automation holds `range(0)` points on each of 16
// lanes (a host saves projects on its own threads and autosaves them while playing).

namespace
{

void fillLanes (VoixProcessor& p, int pointsPerLane)
{
    auto& rec = *p.autoRec();
    juce::Random rng (99);
    int filled = 0;
    // Lanes that cannot be recorded are passed over without counting, so the scan ends at 16
    // filled lanes or when the lanes run out.
    for (int lane = 0; lane < rec.laneCount() && filled < 16; ++lane)
    {
        if (! rec.lanes[(size_t) lane].recordable)
            continue;
        std::vector<AutoRec::Point> points ((size_t) pointsPerLane);
        for (int i = 0; i < pointsPerLane; ++i)
            points[(size_t) i] = { 0.25 * i, rng.nextFloat(), 0.0f };
        rec.setLanePoints (lane, std::move (points), false);
        ++filled;
    }
}

void BM_SaveState (benchmark::State& state)
{
    VoixProcessor p (true);
    fillLanes (p, (int) state.range (0));
    juce::MemoryBlock blob;
    for (auto _ : state)
    {
        // Emptied before each save, so the size reported after the loop is that of a single save.
        blob.reset();
        p.getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }
    state.counters["bytes"] = (double) blob.getSize();
}
BENCHMARK (BM_SaveState)->Arg (0)->Arg (2000)->Unit (benchmark::kMillisecond);

void BM_LoadState (benchmark::State& state)
{
    VoixProcessor source (true), target (true);
    fillLanes (source, (int) state.range (0));
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    for (auto _ : state)
    {
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        benchmark::DoNotOptimize (target.autoRec()->version.load());
    }
}
BENCHMARK (BM_LoadState)->Arg (0)->Arg (2000)->Unit (benchmark::kMillisecond);
} // namespace
