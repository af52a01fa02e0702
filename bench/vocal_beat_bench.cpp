/*
 * Times a beat module and a per-sample beat measurement on fixed noise, with a made-up transport
 * whose position moves on by one block per iteration. A static initialiser sets this process's
 * shared memory prefix before main runs, so it is in place when the benchmarks first use a link
 * block, and an exit handler unlinks two named blocks.
 */
#include "foundation/link.h"
#include "platform/shared_memory.h"
#include "vocal/processor/stages/beat_module.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The beat module's block (level, activity, control writes to a live prod slot, vocal filter) and
// sit-on-the-beat's per-sample measurement with its map, on private link blocks.
namespace
{
using namespace trobe;

// The prefix carries the process id, for example trobebeat1234_ for process 1234, so runs side by
// side use different names. setenv copies the string, so the local may go out of scope. The exit
// handler captures nothing and builds the object names again.
const bool ownBlocks = [] {
    const auto prefix = "trobebeat" + std::to_string ((long) getpid()) + "_";
    setenv ("KAVRO_SHM_PREFIX", prefix.c_str(), 1);
    std::atexit ([] {
        platform::SharedMemory::unlink (platform::sharedObjectName ("KavroLink_v2"));
        platform::SharedMemory::unlink (platform::sharedObjectName ("KavroProd_v4"));
    });
    return true;
}();

constexpr double kRate = 48000.0;
constexpr int kSlot = 2;

std::vector<float> noise (int n)
{
    std::mt19937 rng (99);
    std::uniform_real_distribution<float> d (-0.3f, 0.3f);
    std::vector<float> x ((std::size_t) n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

void BM_BeatModuleBlock (benchmark::State& state)
{
    const int n = (int) state.range (0);
    link::claimProdSlot (kSlot, 4242);
    BeatModule module;
    module.prepare (kRate);
    BeatFilter filter;
    filter.prepare (kRate);
    BeatModuleInput in;
    in.sampleRate = kRate;
    in.on = 1.0f;
    in.voice = 1.0f;
    in.hasKeyReference = true;
    in.highPass = 150.0f;
    in.lowPass = 9000.0f;
    in.keySlot = kSlot;
    in.ownId = 777;
    in.playing = true;
    const auto src = noise (n);
    auto l = src, r = src;
    for (auto _ : state)
    {
        // The module gets writable buffers, so both channels are refilled first; every iteration
        // then starts from the same samples. The copies count in the timing.
        l = src;
        r = src;
        module.process (l.data(), r.data(), n, in, &filter);
        in.position += n;
        link::touchProdSlot (kSlot);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * n);
}
BENCHMARK (BM_BeatModuleBlock)->Arg (64)->Arg (512);

void BM_SitOnBeatBlock (benchmark::State& state)
{
    const int n = (int) state.range (0);
    SitOnBeat sit;
    sit.allocate();
    sit.prepare (kRate);
    std::array<IndexedLoudness, 64> ring {};
    SitOnBeatInput in;
    in.sampleRate = kRate;
    in.playing = true;
    in.sourceMode = 1;
    in.sidechainRing = ring.data();
    in.role = 0;
    const auto src = noise (n);
    for (auto _ : state)
    {
        // One ring entry stands for 512 samples and the index wraps at 64: position 33280 gives k
        // = 65, stored in entry 1. With 64-sample blocks an entry is rewritten eight times.
        const auto k = in.position / 512;
        ring[(std::size_t) (k & 63)] = { k, 0.01f };
        in.nowMs += 1000.0 * n / kRate;
        auto res = sit.process (src.data(), src.data(), n, in);
        benchmark::DoNotOptimize (res);
        in.position += n;
        if (in.position > 65000LL * 4096) // stay inside the map
            in.position = 0;
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * n);
}
BENCHMARK (BM_SitOnBeatBlock)->Arg (64)->Arg (512);
} // namespace
