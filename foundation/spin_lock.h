#pragma once

#include <atomic>
#include <thread>

namespace trobe
{
// The one spin-lock pattern of the code base: compare-and-swap 0 -> 1, 20 quick tries, then
// tries with a yield between them; release by exchange to 0. Never used on the audio thread
// except through tryLock().
inline bool tryLock (std::atomic<int>& word) noexcept
{
    int expected = 0;
    return word.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}

inline void spinLock (std::atomic<int>& word) noexcept
{
    for (int i = 0; i < 20; ++i)
        if (tryLock (word))
            return;
    while (! tryLock (word))
        std::this_thread::yield();
}

inline void spinUnlock (std::atomic<int>& word) noexcept { word.exchange (0, std::memory_order_release); }

// Scoped holder of spinLock.
class SpinGuard
{
public:
    explicit SpinGuard (std::atomic<int>& w) noexcept : word (w) { spinLock (word); }
    ~SpinGuard() { spinUnlock (word); }
    SpinGuard (const SpinGuard&) = delete;
    SpinGuard& operator= (const SpinGuard&) = delete;

private:
    std::atomic<int>& word;
};
} // namespace trobe
