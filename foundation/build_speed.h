#pragma once

// How many times slower than a release build this build runs. The sanitizers' builds stretch
// the wall-clock limits of offline passes by it, so a pass is judged on its work and not on
// the instrumentation; release builds keep their limits as they are.
namespace trobe::build
{
#if defined(__SANITIZE_THREAD__)
inline constexpr double slowdown = 20.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double slowdown = 4.0;
#else
inline constexpr double slowdown = 1.0;
#endif
// A sanitizer's build: its shadow memory is faulted in on first touch, beside ours.
inline constexpr bool sanitized = slowdown != 1.0;
} // namespace trobe::build
