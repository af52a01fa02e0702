/*
 * Times publishing peaks to a link slot, reading them back sample by sample, and passing a control
 * record through a control slot. Slots are claimed, and the source slot filled, before the timed
 * loops start. The two read benchmarks share that source slot and differ in whether the caller
 * passes the time in.
 */
#include "foundation/link.h"
#include "platform/shared_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The link's audio-thread paths: publishing a block's peaks and reading a source slot once
// per sample (the sidechain path). Runs on its own blocks, unlinked at exit.
namespace
{
using namespace trobe;

// The value is unused: initialising it runs the lambda at load, so the prefix is set before a
// benchmark body makes its first link call. The process id keeps simultaneous runs on separate
// names.
const bool ownBlocks = [] {
    const auto prefix = "trobebench" + std::to_string ((long) getpid()) + "_";
    setenv ("KAVRO_SHM_PREFIX", prefix.c_str(), 1);
    std::atexit ([] {
        platform::SharedMemory::unlink (platform::sharedObjectName ("KavroLink_v2"));
        platform::SharedMemory::unlink (platform::sharedObjectName ("KavroProd_v4"));
    });
    return true;
}();

std::vector<float> noise (int n)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x ((std::size_t) n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// The static initialiser claims and fills the slot on the first call only; later calls return the
// same slot, holding peaks for positions 0 to 65535.
int sourceSlot()
{
    static const int slot = [] {
        const int s = link::claimSlot (0x0B0B);
        const auto x = noise (1 << 16);
        link::publishPeaks (s, 0, x.data(), (int) x.size());
        return s;
    }();
    return slot;
}

void BM_PublishPeaks (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const int slot = link::claimSlot (0x0A0B);
    const auto x = noise (n);
    std::int64_t pos = 0;
    for (auto _ : state)
    {
        link::publishPeaks (slot, pos, x.data(), n);
        pos += n;
    }
    benchmark::DoNotOptimize (link::linkView()->slots[slot].peakPos);
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_PublishPeaks)->Arg (64)->Arg (512);

// The clock read once per block, as the sidechain path should.
void BM_ReadPeakPerSample (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const int slot = sourceSlot();
    const std::int64_t bar = 88200;
    std::vector<float> level ((std::size_t) n);
    std::int64_t pos = 1 << 15;
    for (auto _ : state)
    {
        const auto now = link::nowMs();
        for (int i = 0; i < n; ++i)
            level[(std::size_t) i] = link::readPeak (slot, pos + i, bar, now);
        benchmark::DoNotOptimize (level.data());
        // Wraps within the published 65536 samples. Block sizes must divide 65536 for reads to
        // stay inside: with n = 512 the last block covers 65024 to 65535, then pos returns to 0.
        pos = (pos + n) & ((1 << 16) - 1);
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_ReadPeakPerSample)->Arg (64)->Arg (512);

// The same with the clock read on every call.
void BM_ReadPeakPerSampleClock (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const int slot = sourceSlot();
    std::vector<float> level ((std::size_t) n);
    std::int64_t pos = 1 << 15;
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            level[(std::size_t) i] = link::readPeak (slot, pos + i, 88200);
        benchmark::DoNotOptimize (level.data());
        pos = (pos + n) & ((1 << 16) - 1);
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_ReadPeakPerSampleClock)->Arg (64)->Arg (512);

// One control write and the key side's read of it, per block.
void BM_ControlRoundTrip (benchmark::State& state)
{
    link::claimProdSlot (5, 0x0C0D);
    link::ProdControl c;
    link::ProdControl out;
    std::int64_t index = 0;
    for (auto _ : state)
    {
        // Changes the value on each pass, cycling from 20 to 275 and back to 20 when index reaches
        // 256.
        c.hpHz = 20.0f + float (index & 255);
        link::writeControl (5, 0x0E0F, index, c);
        // Reads with the index just written, so index advances only after both calls.
        benchmark::DoNotOptimize (link::readControl (5, index, out));
        ++index;
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_ControlRoundTrip);
} // namespace
