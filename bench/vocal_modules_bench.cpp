/*
 * Times two analysers, a chord follower and a loudness meter, which take in stereo noise and hand
 * back a reading. Their input is not modified, so one pair of blocks serves every iteration
 * without a refill, while the analysers' own state runs on.
 */
#include "vocal/dsp/pitch/chord_follower.h"
#include "vocal/dsp/dynamics/loudness_meter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
std::vector<float> noiseBlock (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, 0.2f);
    std::vector<float> x ((size_t)n);
    for (auto& v : x)
        v = g (rng);
    return x;
}

// Chord follower per block at 48 kHz, FFT analyses included as they fall due.
void BM_ChordFollowerFeed (benchmark::State& state)
{
    const int block = (int)state.range (0);
    trobe::ChordFollower follower;
    follower.prepare (48000.0);
    // Different seeds make the channels independent; equal seeds would give two identical ones.
    const auto l = noiseBlock (block, 1), r = noiseBlock (block, 2);
    for (auto _ : state)
    {
        // Some calls include an analysis and others do not, so the reported time is an average
        // over both.
        follower.feed (l.data(), r.data(), block);
        benchmark::DoNotOptimize (follower.publishedChord());
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_ChordFollowerFeed)->Arg (64)->Arg (512);

// Stereo loudness meter per block at 48 kHz on a running timeline.
void BM_LoudnessMeterBlock (benchmark::State& state)
{
    const int block = (int)state.range (0);
    trobe::LoudnessMeter meter;
    trobe::kWeightingDesign (meter, 48000.0);
    const auto l = noiseBlock (block, 3), r = noiseBlock (block, 4);
    std::int64_t position = 0;
    for (auto _ : state)
    {
        // Sample positions run on without a gap: with 512-sample blocks the first covers 0 to 511,
        // the next starts at 512.
        for (int i = 0; i < block; ++i)
            meter.process (position + i, l[(size_t)i], r[(size_t)i]);
        position += block;
        benchmark::DoNotOptimize (meter.lastMeanSquare);
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_LoudnessMeterBlock)->Arg (64)->Arg (512);
} // namespace
