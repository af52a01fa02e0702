#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trobe::platform
{
// A thread of ours that nothing ever kills, and that a close never waits long for.
//
// Its body owns what it uses (shared pointers, copies), never a reference into what its owner
// frees, and answers its stop signal within milliseconds (stopping(), waitFor()). A close hands it
// the signal and waits a few milliseconds for it to end. One still running then is inside a system
// call that blocks (a stalled network or USB drive): it runs on, detached, ends by itself when the
// call returns, writes nothing more and frees what it holds. The module is pinned before the close
// returns, so that a host unloading it once its instances are gone never unmaps code under it.
//
// The front (this object) belongs to the owner: start, notify and close from one thread at a time.
class WorkerThread
{
public:
    // How long a close waits for the body to end (ms). Every body answers within a few; one that
    // has not ended by then is blocked in a system call.
    static constexpr int answerMs = 30;

    explicit WorkerThread (std::string name);
    // Closes the thread when its owner did not.
    ~WorkerThread();
    WorkerThread (const WorkerThread&) = delete;
    WorkerThread& operator= (const WorkerThread&) = delete;

    // Starts `body` on a new thread unless one runs; false when no thread could be had.
    bool start (std::function<void()> body);
    // Started and not ended yet.
    bool isRunning() const noexcept;
    // Wakes the body's waitFor (a wake with nobody waiting is kept for the next wait).
    void notify() noexcept;
    // The stop signal, without waiting.
    void signalStop() noexcept;
    // The stop signal, then waits up to `waitMs` for the body to end (within a CloseWindow, until
    // its end but at least lateAnswerMs). True when it ended; false when it runs on, detached,
    // the module pinned.
    bool close (int waitMs = answerMs);

    // One close of an owner that stops several threads (an instance: its take worker, bounce, MIX
    // AUTO pass, self-check): while it lives on the closing thread, every close waits until
    // answerMs after it began, at least lateAnswerMs each, so that threads stuck together never
    // add up their waits.
    class CloseWindow
    {
    public:
        CloseWindow() noexcept;
        ~CloseWindow();
        CloseWindow (const CloseWindow&) = delete;
        CloseWindow& operator= (const CloseWindow&) = delete;

    private:
        bool outer = false;
    };
    static constexpr int lateAnswerMs = 5;
    // The stop signal, then waits however long the body takes. Only for helpers that share their
    // parent's fate (a render's segment workers, joined by the render), never on a close.
    void join();

    // The body's side, on its own thread (any other thread reads false / waits nothing).
    static bool stopping() noexcept;
    // Waits up to `ms` for a notify or the stop signal; true when one came.
    static bool waitFor (int ms);
    // A close gave up waiting for this thread: what it still does is for itself alone, it writes
    // and publishes nothing more.
    static bool outlivedClose() noexcept;

    // Process-wide, for tests and benchmarks. Threads that outlived their close and still run.
    static int stragglers() noexcept;
    // Waits until no straggler runs (true) or `ms` passed (false).
    static bool waitForStragglers (int ms);
    // CPU time (ms) that closed threads spent between their stop signal and their end or the end
    // of the close's wait, summed over every close: the work a close waits for.
    static double closeWaitCpuMs() noexcept;
    // Closes that left their thread running.
    static int detachedCloses() noexcept;

    // What a body shares with its front; it outlives whichever of the two ends first.
    struct Life;

private:
    std::string name;
    std::thread thread;
    std::shared_ptr<Life> life;
};
} // namespace trobe::platform
