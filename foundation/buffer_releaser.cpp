#include "foundation/buffer_releaser.h"

#include "platform/worker_thread.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace trobe
{
namespace
{
// Set once the shared releaser is destroyed: a straggler destroyed later at exit frees its own.
std::atomic<bool> sharedGone { false };
} // namespace

BufferReleaser& BufferReleaser::shared()
{
    // Destroyed (its thread joined) by the library's own exit handlers, which run at unload and at
    // process exit; but not while a thread of ours that outlived its close still runs: it may hand
    // a buffer over at any time. Such a thread pins the library, so that is a process exit, and
    // the releaser is left to it.
    struct Owner
    {
        BufferReleaser* releaser = new BufferReleaser();
        ~Owner()
        {
            if (platform::WorkerThread::stragglers() > 0) return;
            sharedGone.store (true, std::memory_order_release);
            delete releaser;
        }
    };
    static Owner owner;
    return *owner.releaser;
}

BufferReleaser::~BufferReleaser()
{
    {
        const std::lock_guard<std::mutex> g (lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
    queue.clear(); // anything handed over while the thread never started
}

void BufferReleaser::release (std::shared_ptr<const void> item)
{
    if (item == nullptr || sharedGone.load (std::memory_order_acquire)) return;
    {
        const std::lock_guard<std::mutex> g (lock);
        if (stopping) return; // the library is going: the item is freed here, as it was before
        queue.push_back (std::move (item));
        ++handed;
        if (!thread.joinable())
        {
            try
            {
                thread = std::thread ([this] { run(); });
            }
            catch (const std::system_error&)
            {
                // No thread to be had: the caller frees it after all.
                item = std::move (queue.back());
                queue.pop_back();
                ++freed;
            }
        }
    }
    wake.notify_one();
    // `item` is empty here unless no thread could start; it goes as this returns.
}

void BufferReleaser::drain()
{
    std::unique_lock<std::mutex> g (lock);
    ++draining;
    wake.notify_all();
    done.wait (g, [this] { return freed == handed; });
    --draining;
}

std::uint64_t BufferReleaser::freedCount() const
{
    const std::lock_guard<std::mutex> g (lock);
    return freed;
}

std::uint64_t BufferReleaser::handedCount() const
{
    const std::lock_guard<std::mutex> g (lock);
    return handed;
}

void BufferReleaser::run()
{
    std::unique_lock<std::mutex> g (lock);
    for (;;)
    {
        wake.wait (g, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) return; // stopping with nothing left
        // The thread that handed these over is still tearing its instance down: freeing hundreds
        // of MB meanwhile would hold the kernel's memory-map lock its own frees wait for.
        wake.wait_for (g, std::chrono::milliseconds (150), [this] { return stopping || draining > 0; });
        auto batch = std::move (queue);
        queue.clear();
        g.unlock();
        for (auto& item : batch)
            item.reset(); // the freeing itself, outside the lock
        g.lock();
        freed += batch.size();
        done.notify_all();
    }
}
} // namespace trobe
