#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A fixed ring of Capacity records that any number of threads may push into and one thread
// pops from, without locks or allocation. Each cell carries a sequence number that says whose
// turn it is (the bounded queue of D. Vyukov), so two producers never write the same cell and
// the consumer never reads a half-written one. A full queue refuses the record.
template <typename T, std::size_t Capacity>
class ChangeQueue
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");
    static_assert (std::is_trivially_copyable_v<T>);

public:
    ChangeQueue() noexcept
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells[i].seq.store (i, std::memory_order_relaxed);
    }

    // Any thread. False when the queue is full (the record is dropped).
    bool push (const T& item) noexcept
    {
        auto pos = tail.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.seq.load (std::memory_order_acquire);
            const auto diff = (std::intptr_t) seq - (std::intptr_t) pos;
            if (diff == 0)
            {
                if (tail.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.item = item;
                    cell.seq.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
                return false;
            else
                pos = tail.load (std::memory_order_relaxed);
        }
    }

    // The one consumer thread. False when nothing is waiting.
    bool pop (T& item) noexcept
    {
        const auto pos = head.load (std::memory_order_relaxed);
        auto& cell = cells[pos & mask];
        const auto seq = cell.seq.load (std::memory_order_acquire);
        if ((std::intptr_t) seq - (std::intptr_t) (pos + 1) < 0)
            return false;
        item = cell.item;
        cell.seq.store (pos + Capacity, std::memory_order_release);
        head.store (pos + 1, std::memory_order_relaxed);
        return true;
    }

    static constexpr std::size_t capacity() noexcept { return Capacity; }

private:
    static constexpr std::size_t mask = Capacity - 1;
    struct Cell
    {
        std::atomic<std::size_t> seq { 0 };
        T item {};
    };
    std::array<Cell, Capacity> cells;
    alignas (64) std::atomic<std::size_t> tail { 0 };
    alignas (64) std::atomic<std::size_t> head { 0 };
};
