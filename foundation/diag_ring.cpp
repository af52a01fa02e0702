/*
 * Sets each cell's sequence to its index, which push() takes as free.
 */
#include "foundation/diag_ring.h"

namespace kavro::diag
{
EventRing::EventRing() : cells (new Cell[capacity])
{
    for (std::uint64_t i = 0; i < capacity; ++i)
        cells[i].seq.store (i, std::memory_order_relaxed);
}
} // namespace kavro::diag
