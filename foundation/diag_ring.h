#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kavro::diag
{
// One diagnostics event as the audio thread records it.
struct Entry
{
    double time = 0.0;    // seconds of the monotonic high-resolution counter
    std::uint64_t id = 0; // instance identifier
    char tag[16]{};       // at most 15 bytes and a zero
    float value1 = 0.0f;
    float value2 = 0.0f;
    char name[48]{}; // instance name: at most 47 bytes of UTF-8 and a zero
};

// Bounded event queue: many producers (every instance's audio thread), one consumer (the
// writer thread). A producer reserves a cell by compare-and-swap of the head and publishes it
// through the cell's sequence number, so it never waits for another producer or the consumer;
// a full ring drops the event. At most `maxWaiting` entries wait, as with a classic FIFO that
// keeps one entry free.
class EventRing
{
public:
    static constexpr std::uint64_t capacity = 4096; // power of two
    static constexpr std::uint64_t maxWaiting = capacity - 1;

    EventRing();

    // Any thread; lock-free, never allocates. `fill` writes the reserved entry.
    // False (and `fill` not called) when the ring is full.
    template <typename Fill> bool push (Fill&& fill) noexcept
    {
        auto pos = head.load (std::memory_order_relaxed);
        for (;;)
        {
            if (pos - tail.load (std::memory_order_acquire) >= maxWaiting) return false;
            auto& cell = cells[pos & mask];
            const auto seq = cell.seq.load (std::memory_order_acquire);
            const auto dif = (std::int64_t) (seq - pos);
            if (dif == 0)
            {
                if (head.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    fill (cell.entry);
                    cell.seq.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (dif < 0)
                return false; // the consumer has not freed this cell yet
            else
                pos = head.load (std::memory_order_relaxed);
        }
    }

    // Consumer thread only. Hands every published entry, in order, to `sink`, stopping at the
    // first cell whose producer has not finished; returns how many were taken.
    template <typename Sink> int drain (Sink&& sink)
    {
        int n = 0;
        auto pos = tail.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[pos & mask];
            if (cell.seq.load (std::memory_order_acquire) != pos + 1) break;
            sink (static_cast<const Entry&> (cell.entry));
            cell.seq.store (pos + capacity, std::memory_order_release);
            tail.store (++pos, std::memory_order_release);
            ++n;
        }
        return n;
    }

    // Entries reserved and not yet taken (approximate while producers run).
    std::uint64_t waiting() const noexcept
    {
        return head.load (std::memory_order_acquire) - tail.load (std::memory_order_acquire);
    }

private:
    static constexpr std::uint64_t mask = capacity - 1;
    struct Cell
    {
        std::atomic<std::uint64_t> seq{0};
        Entry entry;
    };
    std::unique_ptr<Cell[]> cells;
    alignas (64) std::atomic<std::uint64_t> head{0};
    alignas (64) std::atomic<std::uint64_t> tail{0};
};
} // namespace kavro::diag
