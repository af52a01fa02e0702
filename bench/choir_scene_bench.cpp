// Choir-scene pass (analysis, then stems and report) over 60 s of a four-voice synthetic choir at
// 48 kHz, one core. Also reports take_pct: its time as a percentage of the take's duration.
#include <benchmark/benchmark.h>

#include "test_choir.h"
#include "vocal/engine/choir_scene.h"

namespace
{
namespace cs = trobe::cscene;
constexpr double kRate = 48000.0;

const trobe::testsig::Choir& minuteOfChoir()
{
    static const auto c = []
    {
        auto choir = trobe::testsig::sungChoir (kRate, 60.0);
        choir.audio.resize ((size_t)(60.0 * kRate), 0.0f);
        return choir;
    }();
    return c;
}

// Time per iteration over the minute of audio, as a percentage.
void reportShare (benchmark::State& state, size_t samples)
{
    state.SetItemsProcessed ((int64_t)state.iterations() * (int64_t)samples);
    state.counters["take_pct"] =
        benchmark::Counter (60.0 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ChoirSceneAnalysis (benchmark::State& state)
{
    const auto& x = minuteOfChoir().audio;
    cs::Scene scene;
    for (auto _ : state)
    {
        cs::analyse (x, kRate, scene, {}, {});
        benchmark::DoNotOptimize (scene.voices);
    }
    reportShare (state, x.size());
}

void BM_ChoirSceneSeparate (benchmark::State& state)
{
    const auto& x = minuteOfChoir().audio;
    cs::Stems stems;
    cs::Info info;
    for (auto _ : state)
    {
        cs::separate (x, kRate, stems, info, {}, {});
        benchmark::DoNotOptimize (stems.voiceTracks[0].data());
    }
    reportShare (state, x.size());
}
} // namespace

BENCHMARK (BM_ChoirSceneAnalysis)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ChoirSceneSeparate)->Unit (benchmark::kMillisecond)->UseRealTime();
