#include "vocal/voices/voice_tuner.h"

#include "test_signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;

const std::vector<float>& phrase()
{
    static const auto voice = trobe::testsig::sungPhrase (rate, 5).audio;
    return voice;
}

// The live tuner per block at 48 kHz on a sung phrase, fully corrected at the fastest speed:
// tracking, target, correction and splices as they fall due.
void BM_LiveTunerBlock (benchmark::State& state)
{
    const int block = (int)state.range (0);
    const auto& voice = phrase();
    const size_t blocks = voice.size() / (size_t)block;
    trobe::VoiceTuner tuner;
    tuner.prepare (rate);
    std::vector<float> out ((size_t)block);
    size_t b = 0;
    for (auto _ : state)
    {
        const float* x = voice.data() + b * (size_t)block;
        for (int i = 0; i < block; ++i)
        {
            if (tuner.push (x[i])) tuner.updateTarget (0xAB5, 1.0f, 2.0f, 0.0f);
            tuner.feed (x[i]);
            out[(size_t)i] = tuner.render();
        }
        benchmark::DoNotOptimize (out.data());
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_LiveTunerBlock)->Arg (64)->Arg (128)->Arg (512);

// Yardstick: one textbook YIN frame over a block of the same size at the full rate (window and
// largest lag half the block, threshold 0.15, parabolic refinement), on the same phrase.
float plainYin (const float* x, int n, float* d)
{
    const int w = n / 2;
    d[0] = 1.0f;
    float running = 0.0f;
    for (int tau = 1; tau < w; ++tau)
    {
        float s = 0.0f;
        for (int k = 0; k < w; ++k)
        {
            const float e = x[k] - x[k + tau];
            s += e * e;
        }
        running += s;
        d[tau] = (float)tau * s / (running + 1.0e-12f);
    }
    int tau = 2;
    while (tau < w - 1 && d[tau] >= 0.15f)
        ++tau;
    while (tau + 1 < w - 1 && d[tau + 1] < d[tau])
        ++tau;
    if (tau >= w - 1) return 0.0f;
    const float a = d[tau - 1], b = d[tau], c = d[tau + 1];
    const float den = a - 2.0f * b + c;
    return (float)rate / ((float)tau + (den != 0.0f ? 0.5f * (a - c) / den : 0.0f));
}

void BM_PlainYinFrame (benchmark::State& state)
{
    const int block = (int)state.range (0);
    const auto& voice = phrase();
    const size_t blocks = voice.size() / (size_t)block;
    std::vector<float> d ((size_t)block);
    size_t b = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (plainYin (voice.data() + b * (size_t)block, block, d.data()));
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_PlainYinFrame)->Arg (64)->Arg (128)->Arg (512);
} // namespace
