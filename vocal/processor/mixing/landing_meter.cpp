#include "vocal/processor/mixing/landing_meter.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
double power (const float* left, const float* right, int n) noexcept
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += 0.5 * ((double)left[i] * left[i] + (double)right[i] * right[i]);
    return s;
}
} // namespace

void LandingMeter::prepare (double sampleRate) noexcept
{
    step = std::max (1, (int)(0.01 * sampleRate));
    settle = (std::int64_t) (settleSeconds * sampleRate);
    settleSung = (std::int64_t) (settleSungSeconds * sampleRate);
    publish = (std::int64_t) (publishSeconds * sampleRate);
    most = (std::int64_t) (mostSeconds * sampleRate);
    clear();
}

void LandingMeter::clear() noexcept
{
    gate = {};
    sumOut = sumDry = total = 0.0;
    counter = 0;
    inNote = false;
    played = settling = sung = 0;
}

bool LandingMeter::begin (MixState& mix, bool playing, bool offline, double floor) noexcept
{
    if (mix.landingReset.exchange (0, std::memory_order_acq_rel) != 0) clear();
    gate.floor = floor;
    running = playing && !offline && mix.landingOn.load (std::memory_order_acquire) && sung < most;
    return running;
}

void LandingMeter::addDry (const float* left, const float* right, const std::uint8_t* notes, int noteCount,
                           int n) noexcept
{
    if (!running) return;
    sumDry += power (left, right, n);
    if (notes != nullptr)
        inNote = inNote || std::any_of (notes, notes + std::min (noteCount, n), [] (std::uint8_t x) { return x != 0; });
}

void LandingMeter::endBlock (const float* left, const float* right, int n, MixState& mix) noexcept
{
    if (!running || n <= 0) return;
    running = false;
    sumOut += power (left, right, n);
    counter += n;
    if (counter < step) return;
    // A step of 10 ms or more: blocks are not split. A block that began while the chain settled
    // does not count.
    const bool played2s = played >= settle;
    played += counter;
    if (played2s && gate.sung (sumDry / counter, inNote))
    {
        if (settling < settleSung)
            settling += counter;
        else
        {
            total += sumOut;
            sung += counter;
            if (sung >= publish)
                mix.landedDb.store ((float)(10.0 * std::log10 (total / (double)sung + 1e-12)),
                                    std::memory_order_relaxed);
        }
    }
    sumOut = sumDry = 0.0;
    counter = 0;
    inNote = false;
}
} // namespace trobe
