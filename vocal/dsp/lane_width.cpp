#include "vocal/dsp/lane_width.h"

#include <atomic>

namespace trobe
{
bool processorHasWideLanes() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // may run before the library's own start-up code
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

namespace
{
std::atomic<bool> wide { processorHasWideLanes() };
} // namespace

bool wideLanes() noexcept
{
    return wide.load (std::memory_order_relaxed);
}

void setWideLanes (bool on) noexcept
{
    wide.store (on && processorHasWideLanes(), std::memory_order_relaxed);
}
} // namespace trobe
