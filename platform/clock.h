#pragma once

#include <cstdint>

namespace trobe::platform
{
// Monotonic high-resolution counter (stage timing, heartbeats within a process).
// Any thread, lock-free, never allocates.
double hiResMs() noexcept;
double hiResSeconds() noexcept;
std::int64_t hiResTicks() noexcept;
std::int64_t hiResTicksPerSecond() noexcept;

// Wall-clock milliseconds since 1970: comparable between processes (link heartbeats).
std::int64_t wallClockMs() noexcept;

// Coarse millisecond tick for scan intervals and toasts (monotonic, wraps at 2^32).
std::uint32_t tickMs() noexcept;
} // namespace trobe::platform
