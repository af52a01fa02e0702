#include <benchmark/benchmark.h>

#include "vocal/processor/voix_processor.h"

// Every offline instance (renders, MIX AUTO passes, the self-check) builds the whole layout and
// applies character 0 on the message thread while a worker waits for it.

namespace
{

void BM_Layout (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto layout = VoixProcessor::layout();
        benchmark::DoNotOptimize (layout);
    }
    state.SetItemsProcessed (state.iterations() * 332);
}
BENCHMARK (BM_Layout)->Unit (benchmark::kMicrosecond);

void BM_ConstructOffline (benchmark::State& state)
{
    for (auto _ : state)
    {
        VoixProcessor p (true);
        benchmark::DoNotOptimize (p.tree());
    }
}
BENCHMARK (BM_ConstructOffline)->Unit (benchmark::kMicrosecond);

void BM_ApplyCharacter (benchmark::State& state)
{
    VoixProcessor p (true);
    int i = 0;
    for (auto _ : state)
    {
        p.applyPreset (i);
        i = (i + 1) % 31;
    }
    state.SetItemsProcessed (state.iterations() * 332);
}
BENCHMARK (BM_ApplyCharacter)->Unit (benchmark::kMicrosecond);
} // namespace
