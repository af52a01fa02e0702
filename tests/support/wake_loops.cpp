/*
 * Each loop thread pins itself, then naps, spins and counts until the destructor raises the stop
 * flag and joins it, so no thread outlives the members it reaches through `this`.
 */
#include "wake_loops.h"

#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace trobe::test
{
int aCpuOfThisProcess()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) != 0) return -1;
    // Searches downwards, so an affinity mask of CPUs 0 to 3 gives 3.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET (cpu, &set)) return cpu;
    return -1;
}

bool pinThisThread (int cpu)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (cpu, &set);
    return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
}

WakeLoops::WakeLoops (int cpu, int count)
{
    for (int i = 0; i < count; ++i)
        loops.emplace_back (
            [this, cpu]
            {
                pinThisThread (cpu);
                const timespec nap{0, 30'000};
                while (!stop.load (std::memory_order_relaxed))
                {
                    clock_nanosleep (CLOCK_MONOTONIC, 0, &nap, nullptr);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (2);
                    while (std::chrono::steady_clock::now() < until)
                    {
                    }
                    wakes.fetch_add (1, std::memory_order_relaxed);
                }
            });
}

WakeLoops::~WakeLoops()
{
    // Set before the joins, because a loop leaves only once it has read the flag; joining first
    // would wait forever.
    stop = true;
    for (auto& t : loops)
        t.join();
}
} // namespace trobe::test
