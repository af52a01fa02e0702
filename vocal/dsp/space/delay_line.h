#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace trobe
{
// Power-of-two float ring with a four-point cubic read. prepare(): message thread (allocates).
// push/read: audio thread. A delay of 1 reads the newest sample.
struct DelayLine
{
    std::vector<float> ring = std::vector<float> (1, 0.0f); // one slot until prepared: safe to run
    int mask = 0;
    int write = 0; // slot the next sample goes to

    // Ring of the smallest power of two >= maxDelay + 4, zeroed.
    void prepare (int maxDelay);
    void clear() noexcept;
    int size() const noexcept { return static_cast<int> (ring.size()); }

    void push (float x) noexcept
    {
        ring[static_cast<size_t> (write)] = x;
        write = (write + 1) & mask;
    }

    // Moves the write slot on by n samples without writing: for a ring that holds only zeros,
    // whose reads are zeros wherever it stands.
    void skip (std::int64_t n) noexcept { write = static_cast<int> ((write + n) & mask); }

    // Whole-sample read, delay >= 1.
    float read (int delay) const noexcept { return ring[static_cast<size_t> ((write - delay) & mask)]; }

    // Catmull-Rom read at a fractional delay in samples, after the current push.
    // Callers hold the delay within [2, size - 3]; the read itself only wraps.
    float readHermite (float delay) const noexcept
    {
        // floor by truncation and a step down below zero: no library call, the same value
        const float pos = static_cast<float> (write) - delay;
        int i = static_cast<int> (pos);
        if (static_cast<float> (i) > pos) --i;
        const float t = pos - static_cast<float> (i);
        const float y0 = ring[static_cast<size_t> ((i - 1) & mask)];
        const float y1 = ring[static_cast<size_t> (i & mask)];
        const float y2 = ring[static_cast<size_t> ((i + 1) & mask)];
        const float y3 = ring[static_cast<size_t> ((i + 2) & mask)];
        return ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * t + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * t +
                (y2 - y0) * 0.5f) *
                   t +
               y1;
    }
};
} // namespace trobe
