#include "vocal/dsp/filters/take_eq.h"
#include "vocal/processor/auto_eq.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// A buzzy tone at 220 Hz with a little noise: something the learner hears as singing.
std::vector<float> voiceLike (double seconds)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> g (0.0f, 0.01f);
    std::vector<float> x ((size_t)(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        double s = 0.0;
        for (int h = 1; h <= 30; ++h)
            s += std::sin (2.0 * 3.141592653589793 * 220.0 * h * (double)i / kRate) / h;
        x[i] = (float)(0.1 * s) + g (rng);
    }
    return x;
}

// The listening pass over a take of range(0) seconds (the pass hears at most forty).
void BM_TakeEqLearn (benchmark::State& state)
{
    const auto take = voiceLike ((double)state.range (0));
    std::vector<float> corrections, freqs;
    for (auto _ : state)
    {
        const bool ok = trobe::TakeEq::learn (take, kRate, {0.6f, 1.0f}, corrections, freqs);
        benchmark::DoNotOptimize (ok);
        benchmark::DoNotOptimize (corrections.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t)std::min<size_t> (take.size(), (size_t)(40 * kRate)));
}
BENCHMARK (BM_TakeEqLearn)->Arg (3)->Arg (40)->Arg (60)->Unit (benchmark::kMillisecond);

// Default points of a character and role, then the fit to 21 learned corrections.
void BM_AutoEqPointsWithFit (benchmark::State& state)
{
    trobe::TakeEqMemory memory;
    for (int j = 0; j < 21; ++j)
    {
        memory.bandFrequencies.push_back ((float)(160.0 * std::pow (2.0, j / 3.0)));
        memory.corrections.push_back (j == 0 ? 0.0f : -4.0f + 0.4f * (float)j);
    }
    memory.sampleRate = kRate;
    int character = 0;
    for (auto _ : state)
    {
        auto points = trobe::AutoEq::defaultPoints (character, character % 5);
        trobe::AutoEq::addTakeFit (points, memory);
        benchmark::DoNotOptimize (points.data());
        character = (character + 1) % 31;
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_AutoEqPointsWithFit);
} // namespace
