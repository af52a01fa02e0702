#pragma once

#include <atomic>
#include <functional>
#include <source_location>
#include <type_traits>
#include <vector>

namespace trobe::tune
{
// Thrown by the cancel checks of the take worker's long jobs once the tuner's abort flag is set.
// Only the take worker catches it; the partial work is dropped.
struct Cancelled
{
};

// A cancel check passed to long offline passes: called every so often, may throw Cancelled.
using CancelCheck = std::function<void()>;

// The take worker stores its tuner's abort flag here when it starts; passes called without a
// cancel check read it. On any other thread the slot is empty and the checks never throw.
void setAbortSlot (const std::atomic<bool>* flag) noexcept;
const std::atomic<bool>* abortSlot() noexcept;

// Throws Cancelled when this thread's abort slot points at a set flag.
void throwIfAborted (std::source_location at = std::source_location::current());

// Told of every abort check on a thread with an abort slot, with where the check stands: how far
// apart the checks fall is how long a close may wait (benchmarks measure it). Null: none. Set it
// while no take worker runs.
using CheckWatcher = void (*) (const std::source_location& at);
void watchAbortChecks (CheckWatcher watcher) noexcept;

// A copy of a take-long signal made in slices with the abort check between them: on a long take
// the copy alone (the first touch of its fresh pages) can take most of a second.
std::vector<float> copyChecked (const std::vector<float>& x, std::source_location at = std::source_location::current());
// `out` becomes a copy of [first, first + n) the same way, in the storage it already has when
// that is large enough (a kept buffer: no new pages to touch).
void assignChecked (std::vector<float>& out, const float* first, size_t n,
                    std::source_location at = std::source_location::current());
// Frees take-long buffers one at a time with the abort check before each: giving back the pages
// of one takes milliseconds, of several at once (a return that drops them all) tens.
template <typename... Buffers>
void releaseChecked (Buffers&... buffers)
{
    ((throwIfAborted(), std::remove_reference_t<Buffers>().swap (buffers)), ...);
}
// n copies of value, made the same way.
std::vector<float> filledChecked (size_t n, float value = 0.0f,
                                  std::source_location at = std::source_location::current());
} // namespace trobe::tune
