// What one Tavine instance costs per 128-sample block at 48 kHz, setting by setting, so the figure
// a dozen-track session depends on is tracked. Counted in user-space instructions through
// perf_event_open where the kernel allows it (load-independent), else in thread CPU time.
// Counters: instr_per_block (or ns_per_block when counting is refused) and, with instructions,
// of_standin: the share of the open stand-in chain of separate plug-ins doing the same work
// (EQ, compressors, de-esser, saturation, reverbs, echo), measured at 2.40 M instructions a block.
// Goals: default at most 0.35 of it, everything on with every voice at most 1.0, bypassed (after
// its fade) and silent layers close to the fixed cost.
// Settings: the default character; every effect on; every effect and voice on; the same bypassed
// (after its fade); the same fed silence (silent layers). Each runs with the processor's savings
// on and off ("/skip" and "/full", see VoixProcessor::setSkipIdleWork), side by side.
// Memory: BM_InstanceMemory gives the resident memory one more prepared instance adds.
// Under valgrind: --tool=callgrind --toggle-collect='*costOfOneBlock*' gives instructions for a
// fixed count of blocks (the benchmarks run a fixed number of iterations).
// COST_RENDER=prefix writes each measured setting's output (interleaved floats) to
// prefix.<setting>.<skip>.raw, so two builds' renders can be compared sample for sample (the
// writes then count in the perf figures; callgrind's toggle leaves them out).

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <cstring>
#include <ctime>

#include "bench/support/cost_rig.h"

namespace
{
using namespace trobe::costbench;

constexpr double standInInstructions = 2.40e6;

// User-space instruction counter of the calling thread; falls back to thread CPU time.
class CostCounter
{
public:
    CostCounter()
    {
        perf_event_attr a;
        std::memset (&a, 0, sizeof (a));
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof (a);
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd = (int) syscall (SYS_perf_event_open, &a, 0, -1, -1, 0);
        if (fd >= 0)
        {
            ioctl (fd, PERF_EVENT_IOC_RESET, 0);
            ioctl (fd, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    ~CostCounter()
    {
        if (fd >= 0)
            close (fd);
    }
    CostCounter (const CostCounter&) = delete;
    CostCounter& operator= (const CostCounter&) = delete;

    bool countsInstructions() const noexcept { return fd >= 0; }

    // Instructions so far, or nanoseconds of thread CPU time.
    std::uint64_t now() const noexcept
    {
        if (fd >= 0)
        {
            std::uint64_t v = 0;
            if (read (fd, &v, sizeof (v)) == (ssize_t) sizeof (v))
                return v;
            return 0;
        }
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (std::uint64_t) t.tv_sec * 1000000000ull + (std::uint64_t) t.tv_nsec;
    }

private:
    int fd = -1;
};

// Kept out of line so a profiler can count exactly the measured blocks.
__attribute__ ((noinline)) void costOfOneBlock (Rig& rig)
{
    rig.step();
    benchmark::DoNotOptimize (rig.buf.getReadPointer (0));
}

void BM_Cost (benchmark::State& state)
{
    const auto& s = settings[(size_t) state.range (0)];
    const bool skip = state.range (1) != 0;
    state.SetLabel (std::string (s.name) + (skip ? "/skip" : "/full"));
    Rig rig (s, skip);
    std::unique_ptr<FILE, int (*) (FILE*)> render { nullptr, std::fclose };
    if (const char* prefix = std::getenv ("COST_RENDER"))
        render.reset (std::fopen ((std::string (prefix) + "." + std::to_string (state.range (0)) + "."
                                   + std::to_string (state.range (1)) + ".raw")
                                      .c_str(),
                                  "wb"));
    CostCounter counter;
    const auto start = counter.now();
    for (auto _ : state)
    {
        costOfOneBlock (rig);
        if (render != nullptr)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    std::fwrite (rig.buf.getReadPointer (ch) + i, sizeof (float), 1, render.get());
        }
    }
    const double perBlock = (double) (counter.now() - start) / (double) std::max<std::int64_t> (1, state.iterations());
    if (counter.countsInstructions())
    {
        state.counters["instr_per_block"] = perBlock;
        state.counters["of_standin"] = perBlock / standInInstructions;
    }
    else
        state.counters["ns_per_block"] = perBlock;
    state.SetItemsProcessed (state.iterations() * block);
}
// Resident memory one more prepared instance adds (MB), from the process's resident pages
// before and after four instances are built and prepared at 48 kHz. Goal: under 20 MB.
long residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * sysconf (_SC_PAGESIZE);
}

void BM_InstanceMemory (benchmark::State& state)
{
    constexpr int count = 4;
    double mb = 0.0;
    for (auto _ : state)
    {
        { VoixProcessor warm; warm.prepareToPlay (rate, block); } // process-wide tables and pools
        const auto before = residentBytes();
        std::vector<std::unique_ptr<VoixProcessor>> instances;
        for (int k = 0; k < count; ++k)
        {
            instances.push_back (std::make_unique<VoixProcessor>());
            instances.back()->prepareToPlay (rate, block);
        }
        mb = (double) (residentBytes() - before) / count / (1024.0 * 1024.0);
    }
    state.counters["mb_per_instance"] = mb;
}
} // namespace

BENCHMARK (BM_InstanceMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

// Fixed iterations: 1,500 blocks (4 s) per setting, the same count in every run (COST_BLOCKS
// changes it, for a slow profiler).
[[maybe_unused]] const bool registered = []
{
    const char* env = std::getenv ("COST_BLOCKS");
    const int blocks = env != nullptr ? std::max (1, std::atoi (env)) : 1500;
    benchmark::RegisterBenchmark ("BM_Cost", BM_Cost)
        ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })
        ->Iterations (blocks)
        ->Unit (benchmark::kMicrosecond);
    return true;
}();
