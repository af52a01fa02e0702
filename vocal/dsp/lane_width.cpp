#include "vocal/dsp/lane_width.h"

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

std::atomic<bool> wideLanesOn { processorHasWideLanes() };

void setWideLanes (bool on) noexcept
{
    wideLanesOn.store (on && processorHasWideLanes(), std::memory_order_relaxed);
}
} // namespace trobe
