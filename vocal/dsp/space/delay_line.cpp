/*
 * Sizes and zeroes the ring; the power-of-two length lets one mask wrap the index of every push
 * and read.
 */
#include "vocal/dsp/space/delay_line.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>

namespace trobe
{
void DelayLine::prepare (int maxDelay)
{
    const int size = nextPowerOfTwo (std::max (maxDelay, 0) + 4);
    ring.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    write = 0;
}

void DelayLine::clear() noexcept
{
    // The write slot keeps its place; only the samples are zeroed.
    std::fill (ring.begin(), ring.end(), 0.0f);
}
} // namespace trobe
