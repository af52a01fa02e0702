#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace trobe
{
// Single-producer single-consumer ring of plain records. One slot always stays free, so it holds
// at most Capacity - 1; a push that finds it full fails and the record is dropped.
// push(): the producer thread only (the audio thread: never allocates, never waits).
// pop()/size(): the consumer thread only.
template <typename T, int Capacity> class NoteFifo
{
    static_assert (Capacity >= 2, "one slot always stays free");

public:
    bool push (const T& item) noexcept
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int next = (w + 1) % Capacity;
        if (next == readIndex.load (std::memory_order_acquire)) return false;
        slots[(size_t)w] = item;
        writeIndex.exchange (next, std::memory_order_acq_rel);
        return true;
    }

    // Records waiting for the consumer.
    int size() const noexcept
    {
        const int d = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_relaxed);
        return d < 0 ? d + Capacity : d;
    }

    // Copies every waiting record to `out` in ring order, then frees their slots. `out` is
    // called once per record.
    template <typename Out> int drain (Out&& out)
    {
        const int count = size();
        int r = readIndex.load (std::memory_order_relaxed);
        for (int i = 0; i < count; ++i)
        {
            out (slots[(size_t)r]);
            r = (r + 1) % Capacity;
        }
        readIndex.exchange (r, std::memory_order_acq_rel);
        return count;
    }

    static constexpr int capacity() noexcept { return Capacity; }

private:
    std::array<T, (size_t)Capacity> slots{};
    std::atomic<int> readIndex{0}, writeIndex{0};
};
} // namespace trobe
