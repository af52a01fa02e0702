#pragma once

// Wake-up loops that keep one CPU switching between threads, as a host's busy machine does:
// each loop sleeps about 30 us and spins about 2 us, so whatever else runs on that CPU is
// preempted many thousand times a second, at any instruction. A race between two threads that
// share the CPU shows within seconds under them.

#include <atomic>
#include <thread>
#include <vector>

namespace trobe::test
{
// One CPU this process may run on (the last of its affinity mask), or -1.
int aCpuOfThisProcess();

// Pins the calling thread to `cpu`; false if the system refused.
bool pinThisThread (int cpu);

class WakeLoops
{
public:
    // Starts `count` loops pinned to `cpu`; they run until the object is destroyed.
    WakeLoops (int cpu, int count = 3);
    ~WakeLoops();

    WakeLoops (const WakeLoops&) = delete;
    WakeLoops& operator= (const WakeLoops&) = delete;

    // Wake-ups so far, over all loops (to see that they ran).
    long wakeUps() const noexcept { return wakes.load(); }

private:
    std::atomic<bool> stop{false};
    std::atomic<long> wakes{0};
    std::vector<std::thread> loops;
};
} // namespace trobe::test
