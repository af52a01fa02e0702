#include "vocal/dsp/biquad.h"
#include "vocal/mixauto/de_ess_calibration.h"
#include "vocal/mixauto/mix_plans.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Phrases of a buzzy vowel followed by an "s" near 7 kHz and a short silence.
std::vector<float> sibilantTake (double seconds)
{
    std::mt19937 rng (11);
    std::normal_distribution<float> g (0.0f, 1.0f);
    trobe::Biquad bp1, bp2;
    bp1.design (trobe::BiquadType::bandPass, kRate, 7100.0, 3.0, 0.0);
    bp2.design (trobe::BiquadType::bandPass, kRate, 7100.0, 3.0, 0.0);
    std::vector<float> x ((size_t)(seconds * kRate));
    const size_t phrase = (size_t)(1.38 * kRate), vowel = (size_t)kRate, s = (size_t)(0.08 * kRate);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const size_t at = i % phrase;
        if (at < vowel)
        {
            double v = 0.0;
            for (int h = 1; h <= 25; ++h)
                v += std::sin (2.0 * 3.141592653589793 * 200.0 * h * (double)i / kRate) / h;
            x[i] = (float)(0.15 * v);
        }
        else if (at < vowel + s)
        {
            x[i] = 0.4f * bp2.process (bp1.process (g (rng)));
        }
    }
    return x;
}

trobe::mixmap::Voice benchVoice (int index)
{
    std::mt19937 rng ((unsigned)index + 1u);
    std::uniform_real_distribution<float> u (-6.0f, 6.0f);
    trobe::mixmap::Voice v;
    v.role = index == 0 ? 0 : 1 + index % 4;
    v.portrait.valid = true;
    for (int b = 0; b < 11; ++b)
        v.portrait.values[(size_t)b] = -30.0f + u (rng);
    v.portrait.values[trobe::mixmap::Portrait::sideShareAt] = 0.1f * (float)(index % 3);
    v.portrait.values[trobe::mixmap::Portrait::pitchAt] = 150.0f + 5.0f * (float)index;
    v.beatTone.valid = index % 2 == 0;
    v.beatTone.frames = 200 + index;
    for (auto& b : v.beatTone.bandsDb)
        b = -20.0f + u (rng);
    // Four minutes of 100-ms frames, each voice singing its own stretches.
    v.mask.resize (2400);
    for (size_t f = 0; f < v.mask.size(); ++f)
        v.mask[f] = ((f / (50 + 7 * (size_t)index)) + (size_t)index) % 3 != 0;
    v.targetOffset = trobe::mixmap::roleTargetOffset (v.role);
    v.lowOn = index % 2 == 1;
    v.warmth = 2.0f;
    return v;
}
} // namespace

// The finish step's plans for range(0) voices (MIX AUTO's largest projects hold 16).
void BM_BuildPlans (benchmark::State& state)
{
    std::vector<trobe::mixmap::Voice> voices;
    for (int i = 0; i < state.range (0); ++i)
        voices.push_back (benchVoice (i));
    for (auto _ : state)
    {
        auto plans = trobe::mixmap::buildPlans (voices);
        benchmark::DoNotOptimize (plans.data());
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_BuildPlans)->Arg (4)->Arg (16)->Unit (benchmark::kMicrosecond);

// The de-esser calibration over a take of range(0) seconds (the pass collects at most 50 s).
void BM_CalibrateDeEsser (benchmark::State& state)
{
    const auto take = sibilantTake ((double)state.range (0));
    for (auto _ : state)
    {
        const auto m = trobe::mixmap::calibrateDeEsser (take, kRate, 0);
        benchmark::DoNotOptimize (m.sibDepth);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t)take.size());
}
BENCHMARK (BM_CalibrateDeEsser)->Arg (50)->Arg (180)->Iterations (1)->Unit (benchmark::kSecond);
