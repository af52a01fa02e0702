// Closing threads stuck together in a system call (one stalled drive under an instance's take
// worker, bounce and self-check): within one close window the wall time stays about one answer
// window (WorkerThread::answerMs) plus a short late answer per further thread, however many.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/module_pin.h"
#include "platform/worker_thread.h"

namespace
{
using trobe::platform::WorkerThread;

// "close_ms": the wall time of closing state.range(0) threads stuck in one read, within one window.
void BM_CloseStuckThreadsInOneWindow (benchmark::State& state)
{
    const auto count = (size_t)state.range (0);
    trobe::platform::pinModule(); // once per process, not part of a close
    double worst = 0.0;
    for (auto _ : state)
    {
        int fd[2]{-1, -1};
        if (::pipe (fd) != 0)
        {
            state.SkipWithError ("no pipe");
            break;
        }
        std::vector<std::unique_ptr<WorkerThread>> workers;
        for (size_t i = 0; i < count; ++i)
        {
            workers.push_back (std::make_unique<WorkerThread> ("stuck"));
            workers.back()->start (
                [in = fd[0]]
                {
                    char c = 0;
                    (void)!::read (in, &c, 1);
                });
        }
        const auto t0 = std::chrono::steady_clock::now();
        {
            const WorkerThread::CloseWindow window;
            for (auto& w : workers)
                w->close();
        }
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime (ms / 1e3);
        worst = std::max (worst, ms);
        workers.clear();
        for (size_t i = 0; i < count; ++i)
        {
            const char c = 'x';
            (void)!::write (fd[1], &c, 1);
        }
        WorkerThread::waitForStragglers (10000);
        ::close (fd[0]);
        ::close (fd[1]);
    }
    state.counters["close_ms"] = worst;
    state.counters["window_ms"] = WorkerThread::answerMs;
}
BENCHMARK (BM_CloseStuckThreadsInOneWindow)
    ->Arg (1)
    ->Arg (3)
    ->Arg (6)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (10);
} // namespace
