/*
 * Runs a function on a thread that its owner can wake, stop, wait for briefly or leave behind.
 * Owner and body meet in a shared Life: the owner sets flags under its lock and signals its
 * condition variable, and the body reads them through a thread-local pointer. A close joins a body
 * that ended in time; otherwise it marks the Life detached and adds to a process-wide count, which
 * the body lowers as it finishes.
 */
#include "platform/worker_thread.h"

#include "platform/module_pin.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <system_error>
#include <time.h>

namespace trobe::platform
{
struct WorkerThread::Life
{
    std::mutex lock;
    std::condition_variable changed;
    bool woken = false, ended = false;              // under lock
    std::atomic<bool> stop{false}, detached{false}; // detached: set under lock
    // Written under lock before ended is set; close reads it after the join, when the body can no
    // longer write.
    double cpuAtEndMs = 0.0;
};

namespace
{
// Set only while a body runs, so the static calls made on another thread find null and answer
// false.
thread_local WorkerThread::Life* current = nullptr;
// The end of the closing thread's CloseWindow, while one is open.
thread_local std::chrono::steady_clock::time_point windowEnd{};
thread_local bool windowOpen = false;

// Never destroyed: a straggler may still count itself out while the process exits.
struct Stats
{
    std::mutex lock;
    std::condition_variable changed;
    int stragglers = 0; // under lock
    std::atomic<int> detached{0};
    std::atomic<double> waitedCpuMs{0.0};
};

Stats& stats()
{
    static auto* s = new Stats();
    return *s;
}

// Example: 2 s and 500000 ns give 2000.5 ms; -1 when the clock cannot be read.
double cpuMs (clockid_t clock) noexcept
{
    timespec t{};
    if (::clock_gettime (clock, &t) != 0) return -1.0;
    return 1e3 * (double)t.tv_sec + 1e-6 * (double)t.tv_nsec;
}

// CPU time of another thread of this process; -1 when it can no longer be read.
double threadCpuMs (std::thread& t) noexcept
{
    clockid_t clock{};
    if (::pthread_getcpuclockid (t.native_handle(), &clock) != 0) return -1.0;
    return cpuMs (clock);
}

// A failed exchange reloads `was`, so the sum is redone on the current total. Dropping values
// below zero also covers an end reading of -1.
void addWaited (double ms) noexcept
{
    if (ms <= 0.0) return;
    auto& total = stats().waitedCpuMs;
    auto was = total.load (std::memory_order_relaxed);
    while (!total.compare_exchange_weak (was, was + ms, std::memory_order_relaxed))
    {
    }
}

// Everything is taken by value: the shared Life stays valid here even after the owner has let go
// of it.
void body (std::shared_ptr<WorkerThread::Life> life, std::function<void()> run, std::string name)
{
    ::pthread_setname_np (::pthread_self(), name.substr (0, 15).c_str());
    current = life.get();
    try
    {
        run();
    }
    catch (...)
    {
        // A body catches its own; what escapes ends the thread, never the host.
    }
    run = nullptr; // what the body owned goes now, before a close sees it ended
    // Cleared after the captures are destroyed, so their destructors can still ask stopping().
    current = nullptr;
    bool straggler = false;
    {
        const std::lock_guard<std::mutex> g (life->lock);
        life->cpuAtEndMs = cpuMs (CLOCK_THREAD_CPUTIME_ID);
        life->ended = true;
        // Read under the lock that close holds to set it: either close sees ended, or the body
        // sees detached, never neither.
        straggler = life->detached.load (std::memory_order_relaxed);
    }
    life->changed.notify_all();
    if (straggler)
    {
        auto& s = stats();
        {
            const std::lock_guard<std::mutex> g (s.lock);
            --s.stragglers;
        }
        s.changed.notify_all();
    }
}
} // namespace

WorkerThread::WorkerThread (std::string threadName) : name (std::move (threadName)) {}

WorkerThread::~WorkerThread()
{
    close();
}

bool WorkerThread::start (std::function<void()> run)
{
    if (isRunning()) return true;
    // Assigning over a joinable std::thread would terminate the process.
    if (thread.joinable()) thread.join(); // ended already
    // A new life for each run: a straggler of an earlier one keeps its own stop signal.
    auto next = std::make_shared<Life>();
    try
    {
        thread = std::thread (body, next, std::move (run), name);
    }
    catch (const std::system_error&)
    {
        return false;
    }
    // Replaced only once the thread exists, so a failed start leaves the old Life in place.
    life = std::move (next);
    return true;
}

bool WorkerThread::isRunning() const noexcept
{
    if (!thread.joinable() || life == nullptr) return false;
    const std::lock_guard<std::mutex> g (life->lock);
    return !life->ended;
}

void WorkerThread::notify() noexcept
{
    if (life == nullptr) return;
    {
        const std::lock_guard<std::mutex> g (life->lock);
        life->woken = true;
    }
    life->changed.notify_all();
}

void WorkerThread::signalStop() noexcept
{
    if (life == nullptr) return;
    {
        // Stored under the lock although atomic: otherwise the signal could fall between a
        // waiter's test and its sleep, and waitFor would sleep out its full time.
        const std::lock_guard<std::mutex> g (life->lock);
        life->stop.store (true, std::memory_order_release);
    }
    life->changed.notify_all();
}

WorkerThread::CloseWindow::CloseWindow() noexcept
{
    // A nested window changes nothing: the outer one keeps its end time and alone closes it.
    if (windowOpen) return;
    outer = windowOpen = true;
    windowEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (answerMs);
}

WorkerThread::CloseWindow::~CloseWindow()
{
    if (outer) windowOpen = false;
}

bool WorkerThread::close (int waitMs)
{
    if (!thread.joinable()) return true;
    if (windowOpen)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (windowEnd - std::chrono::steady_clock::now());
        // Replaces the caller's waitMs. With the window opened 10 ms ago about 20 ms are left;
        // opened 40 ms ago, left is negative and the wait is 5 ms.
        waitMs = std::max (lateAnswerMs, (int)left.count());
    }
    signalStop();
    // A thread cannot join itself, so it is detached, without being counted as a straggler.
    if (thread.get_id() == std::this_thread::get_id())
    {
        // The body's last owner let go on its own thread: it ends as this returns.
        thread.detach();
        return true;
    }
    // Sampled after the stop signal, so that only work done since then is added; -1 skips the sum.
    const double before = threadCpuMs (thread);
    bool ended = false;
    {
        std::unique_lock<std::mutex> g (life->lock);
        ended = life->changed.wait_for (g, std::chrono::milliseconds (waitMs), [this] { return life->ended; });
        if (!ended)
        {
            life->detached.store (true, std::memory_order_release); // counted out by the body as it ends
            // Counted while the Life's lock is still held, so the body cannot count itself out
            // first. The order is Life, then stats; the body never holds both.
            const std::lock_guard<std::mutex> s (stats().lock);
            ++stats().stragglers;
        }
    }
    if (ended)
    {
        thread.join();
        if (before >= 0.0) addWaited (life->cpuAtEndMs - before);
        return true;
    }
    const double now = threadCpuMs (thread);
    if (before >= 0.0 && now >= 0.0) addWaited (now - before);
    stats().detached.fetch_add (1, std::memory_order_relaxed);
    pinModule();
    thread.detach();
    return false;
}

void WorkerThread::join()
{
    if (!thread.joinable()) return;
    signalStop();
    if (thread.get_id() == std::this_thread::get_id())
    {
        thread.detach();
        return;
    }
    thread.join();
}

bool WorkerThread::stopping() noexcept
{
    return current != nullptr && current->stop.load (std::memory_order_acquire);
}

bool WorkerThread::outlivedClose() noexcept
{
    return current != nullptr && current->detached.load (std::memory_order_acquire);
}

bool WorkerThread::waitFor (int ms)
{
    auto* l = current;
    // Off a worker this sleeps the whole time and returns false.
    if (l == nullptr)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        return false;
    }
    std::unique_lock<std::mutex> g (l->lock);
    const bool woke = l->changed.wait_for (g, std::chrono::milliseconds (ms),
                                           [l] { return l->woken || l->stop.load (std::memory_order_relaxed); });
    // Several notifies before a wait merge into one wake. stop is never cleared, so every later
    // wait returns true at once.
    l->woken = false;
    return woke;
}

int WorkerThread::stragglers() noexcept
{
    const std::lock_guard<std::mutex> g (stats().lock);
    return stats().stragglers;
}

bool WorkerThread::waitForStragglers (int ms)
{
    auto& s = stats();
    std::unique_lock<std::mutex> g (s.lock);
    return s.changed.wait_for (g, std::chrono::milliseconds (ms), [&s] { return s.stragglers == 0; });
}

double WorkerThread::closeWaitCpuMs() noexcept
{
    return stats().waitedCpuMs.load (std::memory_order_relaxed);
}

int WorkerThread::detachedCloses() noexcept
{
    return stats().detached.load (std::memory_order_relaxed);
}
} // namespace trobe::platform
