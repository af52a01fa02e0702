#pragma once

#include "foundation/spin_lock.h"

#include <array>
#include <atomic>
#include <type_traits>

namespace trobe
{
// Hands the newest copy of a plain value from writers to one reader without tearing: three
// buffers and one atomic index. A writer fills the spare buffer and swaps it in as the newest;
// the reader swaps the newest out as its own. A buffer is never written while the reader holds
// it, however many values are published in a row.
//
// publish(): any thread but the reader's (writers take a spin lock among themselves).
// take(): the one reading thread (the audio thread); never blocks, never allocates.
template <typename T>
class LatestValue
{
    static_assert (std::is_trivially_copyable_v<T>);

public:
    void publish (const T& value) noexcept
    {
        SpinGuard g (writers);
        buffers[(size_t) back] = value;
        back = middle.exchange (back | fresh, std::memory_order_acq_rel) & indexMask;
    }

    // The value published since the last take, or null when there is none. The pointer stays
    // valid until the reader's next take.
    const T* take() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & fresh) == 0)
            return nullptr;
        front = middle.exchange (front, std::memory_order_acq_rel) & indexMask;
        return &buffers[(size_t) front];
    }

    bool pending() const noexcept { return (middle.load (std::memory_order_acquire) & fresh) != 0; }

private:
    static constexpr int fresh = 4, indexMask = 3;
    std::array<T, 3> buffers {};
    std::atomic<int> middle { 1 };
    int back = 0;  // the writers'
    int front = 2; // the reader's
    std::atomic<int> writers { 0 };
};
} // namespace trobe
