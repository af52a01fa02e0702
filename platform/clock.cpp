/*
 * Reads the kernel's clocks and scales them to one integer or double. Interval readings share one
 * monotonic source; wallClockMs reads CLOCK_REALTIME, which can jump when the system time is set.
 */
#include "platform/clock.h"

#include <ctime>

namespace trobe::platform
{
namespace
{
std::int64_t monotonicNs() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (std::int64_t) ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
} // namespace

std::int64_t hiResTicks() noexcept { return monotonicNs(); }
std::int64_t hiResTicksPerSecond() noexcept { return 1000000000LL; }
double hiResMs() noexcept { return (double) monotonicNs() * 1.0e-6; }
double hiResSeconds() noexcept { return (double) monotonicNs() * 1.0e-9; }

std::int64_t wallClockMs() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_REALTIME, &ts);
    return (std::int64_t) ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Unsigned subtraction of two ticks stays right across the wrap.
std::uint32_t tickMs() noexcept { return (std::uint32_t) (monotonicNs() / 1000000); }
} // namespace trobe::platform
