#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Frees take-long buffers on a thread of their own, so that a closing instance does not spend
// its host's time giving back hundreds of MB of pages. It starts 150 ms after a hand-over, once
// the closing thread is through its own teardown. One per process (shared()), created on
// first use; its thread is joined when the library is unloaded or the process exits, after
// everything handed over is freed, so none of our code runs once the library is gone.
namespace trobe
{
class BufferReleaser
{
public:
    static BufferReleaser& shared();

    BufferReleaser() = default;
    ~BufferReleaser(); // frees what is left, then joins
    BufferReleaser (const BufferReleaser&) = delete;
    BufferReleaser& operator= (const BufferReleaser&) = delete;

    // Any thread but the audio thread. Drops the reference on the releaser's thread; whatever
    // `item` held last is freed there. An empty item is ignored.
    void release (std::shared_ptr<const void> item);
    // Moves a buffer (or any movable value) over to be freed there.
    template <typename T>
    void releaseValue (T&& value)
    {
        release (std::make_shared<const std::decay_t<T>> (std::forward<T> (value)));
    }
    // Blocks until everything handed over so far is freed, which then starts at once (tests).
    void drain();
    // Items freed so far, and items handed over so far.
    std::uint64_t freedCount() const;
    std::uint64_t handedCount() const;

private:
    void run();
    mutable std::mutex lock;
    std::condition_variable wake, done;
    std::deque<std::shared_ptr<const void>> queue;
    std::uint64_t handed = 0, freed = 0;
    int draining = 0; // callers waiting in drain(): free at once
    bool stopping = false;
    std::thread thread;
};
} // namespace trobe
