#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pin_probe_path.h" // PIN_PROBE: the probe library's path in the build tree
#include "platform/module_pin.h"

namespace worker_thread_test
{
namespace
{
using trobe::platform::WorkerThread;
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

// A pipe whose ends close with it.
struct Pipe
{
    int fd[2]{-1, -1};
    Pipe() { EXPECT_EQ (::pipe (fd), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0) ::close (f);
    }
    int readEnd() const { return fd[0]; }
    int writeEnd() const { return fd[1]; }
    bool put (char c) const { return ::write (fd[1], &c, 1) == 1; }
    char take() const
    {
        char c = 0;
        return ::read (fd[0], &c, 1) == 1 ? c : 0;
    }
};

// A body that answers its stop ends within the close's wait, and is joined: nothing runs on.
TEST (WorkerThread, ABodyThatAnswersEndsWithinTheClose)
{
    WorkerThread worker ("answers");
    std::atomic<int> cycles{0};
    std::atomic<bool> sawStop{false};
    ASSERT_TRUE (worker.start (
        [&]
        {
            while (!WorkerThread::stopping())
            {
                WorkerThread::waitFor (1000);
                ++cycles;
            }
            sawStop = true;
        }));
    worker.notify(); // a wake ends the wait at once, and the loop goes round
    for (int i = 0; i < 2000 && cycles.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_GE (cycles.load(), 1);
    const int detachedBefore = WorkerThread::detachedCloses();
    EXPECT_TRUE (worker.close (5000));
    EXPECT_TRUE (sawStop.load());
    EXPECT_FALSE (worker.isRunning());
    EXPECT_EQ (WorkerThread::detachedCloses(), detachedBefore);
    EXPECT_FALSE (WorkerThread::stopping()); // asked off a worker: never
}

// A body blocked in a system call: the close returns after its short wait, the body runs on with
// what it owns and ends by itself when the call returns.
TEST (WorkerThread, ABodyBlockedInASystemCallRunsOnAndEndsByItself)
{
    Pipe in, out;
    auto owned = std::make_shared<std::vector<int>> (1000, 7);
    std::weak_ptr<std::vector<int>> watch = owned;
    {
        WorkerThread worker ("blocked");
        ASSERT_TRUE (worker.start (
            [held = std::move (owned), &in, &out]
            {
                char c = 0;
                (void)!::read (in.readEnd(), &c, 1); // no stop reaches it here
                out.put (WorkerThread::stopping() && held->size() == 1000 ? 'y' : 'n');
            }));
        const auto t0 = Clock::now();
        EXPECT_FALSE (worker.close());
        EXPECT_LT (msSince (t0), 1000.0); // a few ms waited, never the call's length
        EXPECT_EQ (WorkerThread::stragglers(), 1);
    } // the front goes; the body keeps what it owns
    EXPECT_FALSE (watch.expired());
    ASSERT_TRUE (in.put ('x'));
    EXPECT_EQ (out.take(), 'y');
    EXPECT_TRUE (WorkerThread::waitForStragglers (10000));
    EXPECT_EQ (WorkerThread::stragglers(), 0);
    EXPECT_TRUE (watch.expired()); // freed by the body as it ended
}

// Threads stuck together (one stalled drive under an instance's take worker, bounce and
// self-check) are closed within one window: their waits do not add up. Told by the order of two
// closings started together: four stuck threads closed within one window, and three closed one
// after the other with no window, on another thread. One window and three late answers end well
// before three windows; four windows, one after the other, would end after them.
TEST (WorkerThread, ThreadsStuckTogetherAreWaitedForWithinOneWindow)
{
    Pipe in;
    std::vector<std::unique_ptr<WorkerThread>> together, apart;
    for (auto* group : {&together, &together, &together, &together, &apart, &apart, &apart})
    {
        group->push_back (std::make_unique<WorkerThread> ("stuck"));
        ASSERT_TRUE (group->back()->start (
            [&in]
            {
                char c = 0;
                (void)!::read (in.readEnd(), &c, 1);
            }));
    }
    trobe::platform::pinModule(); // whichever closing came first would pay for it
    std::atomic<bool> go{false};
    std::atomic<int> ended{0};
    int apartEnded = -1;
    std::thread other (
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            for (auto& w : apart)
                EXPECT_FALSE (w->close());
            apartEnded = ended++;
        });
    go = true;
    {
        const WorkerThread::CloseWindow window;
        for (auto& w : together)
            EXPECT_FALSE (w->close());
    }
    const int togetherEnded = ended++;
    other.join();
    EXPECT_LT (togetherEnded, apartEnded) << "each close within the window waited a window of its own";
    EXPECT_EQ (WorkerThread::stragglers(), 7);
    together.clear();
    apart.clear();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE (in.put ('x'));
    EXPECT_TRUE (WorkerThread::waitForStragglers (10000));
}

// A thread that outlived its close keeps the library's code loaded: unloaded right after the
// close, the library stays mapped, and the thread returns into it once its read returns. In a
// child process, so that a fault ends the child, not the test program.
TEST (WorkerThread, AThreadThatOutlivesItsCloseKeepsItsLibraryLoaded)
{
    const pid_t pid = ::fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        Pipe in, out;
        void* lib = ::dlopen (PIN_PROBE, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) ::_exit (10);
        auto start = reinterpret_cast<int (*) (int, int)> (::dlsym (lib, "probeStart"));
        auto close = reinterpret_cast<int (*)()> (::dlsym (lib, "probeClose"));
        auto waitStragglers = reinterpret_cast<int (*) (int)> (::dlsym (lib, "probeWaitForStragglers"));
        auto pinned = reinterpret_cast<int (*)()> (::dlsym (lib, "probePinned"));
        if (start == nullptr || close == nullptr || waitStragglers == nullptr || pinned == nullptr ||
            start (in.readEnd(), out.writeEnd()) != 1 || out.take() != 's')
            ::_exit (11);
        if (close() != 0 || pinned() != 1) ::_exit (12);
        ::dlclose (lib); // the host unloads the module as its last instance went
        if (!in.put ('x') || out.take() != 'd') ::_exit (13);
        if (waitStragglers (10000) != 1) // the thread ran its way out through the library's code
            ::_exit (14);
        if (::dlopen (PIN_PROBE, RTLD_NOW | RTLD_NOLOAD) == nullptr) ::_exit (15);
        ::_exit (0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status)) << "the child died of signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
} // namespace
} // namespace worker_thread_test
