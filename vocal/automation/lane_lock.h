#pragma once

#include <atomic>
#include <thread>

// The lane store's lock. The audio thread and the message thread's copies (undo steps, the
// editor's snapshot, state saving) only read the lanes; edits write them. Readers share the
// lock, so a long copy on the message thread never keeps the audio thread's playback out; only
// a writer (which swaps prepared lists in, briefly) excludes everyone. The audio thread only
// ever tries once (tryRead). Waiting follows the spin-lock pattern of foundation/spin_lock.h:
// 20 quick tries, then tries with a yield between them.
class LaneLock
{
public:
    // Any thread, never waits. False while a writer holds the lock.
    bool tryRead() noexcept
    {
        auto s = state.load (std::memory_order_relaxed);
        while (s >= 0)
            if (state.compare_exchange_weak (s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }

    void read() noexcept
    {
        for (int i = 0; i < 20; ++i)
            if (tryRead())
                return;
        while (! tryRead())
            std::this_thread::yield();
    }

    void endRead() noexcept { state.fetch_sub (1, std::memory_order_release); }

    // Never waits. False while anyone holds the lock.
    bool tryWrite() noexcept
    {
        int expected = 0;
        return state.compare_exchange_strong (expected, -1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void write() noexcept
    {
        for (int i = 0; i < 20; ++i)
            if (tryWrite())
                return;
        while (! tryWrite())
            std::this_thread::yield();
    }

    void endWrite() noexcept { state.store (0, std::memory_order_release); }

    struct ReadGuard
    {
        explicit ReadGuard (LaneLock& l) noexcept : lock (l) { lock.read(); }
        ~ReadGuard() { lock.endRead(); }
        ReadGuard (const ReadGuard&) = delete;
        ReadGuard& operator= (const ReadGuard&) = delete;
        LaneLock& lock;
    };

    struct WriteGuard
    {
        explicit WriteGuard (LaneLock& l) noexcept : lock (l) { lock.write(); }
        ~WriteGuard() { lock.endWrite(); }
        WriteGuard (const WriteGuard&) = delete;
        WriteGuard& operator= (const WriteGuard&) = delete;
        LaneLock& lock;
    };

private:
    std::atomic<int> state { 0 }; // readers holding it, or -1 for a writer
};
