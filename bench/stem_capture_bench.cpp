/*
 * Times one block of stem capture from start to finish: each pass prepares the block, writes the
 * same noise into eight stereo lanes and a constant into the gain lanes, then calls processOutput
 * and reconcile in that order. The noise is seeded and drawn once before the loop, so its
 * generation stays out of the measurement while the lane filling is part of it.
 */
#include "vocal/processor/stages/stem_capture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
// The offline render's per-block stem work: clearing, output processing of the 29 lanes with
// tremolo and ducking, and the reconciliation against the output, at 48 kHz.
void BM_StemCaptureBlock (benchmark::State& state)
{
    const int block = (int)state.range (0);
    auto c = std::make_unique<trobe::StemCapture>();
    c->prepareDsp (48000.0, 256);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-0.2f, 0.2f);
    std::vector<float> dry ((size_t)block), out ((size_t)block);
    for (auto& v : dry)
        v = u (rng);
    // A further draw from the same generator, so reconcile compares the lanes with an output that
    // is not a copy of dry.
    for (auto& v : out)
        v = u (rng);
    for (auto _ : state)
    {
        c->prepare (block);
        for (int lane : {0, 2, 3, 9, 10, 15, 19, 20})
            for (int ch = 0; ch < 2; ++ch)
            {
                float* p = c->stereoLane (lane, ch);
                for (int i = 0; i < block; ++i)
                    p[i] = dry[(size_t)i];
            }
        for (int g = 0; g < trobe::StemCapture::kGainLanes; ++g)
        {
            float* p = c->gainLane (g);
            for (int i = 0; i < block; ++i)
                p[i] = 0.9f;
        }
        c->processOutput (block, 1.8f, true, true, dry.data(), dry.data());
        c->reconcile (out.data(), out.data(), block);
        benchmark::DoNotOptimize (c->readLane (0, 0)[block - 1]);
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_StemCaptureBlock)->Arg (64)->Arg (512);
} // namespace
