#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/buffer_releaser.h"

namespace trobe::tune
{
// Thrown by the cancel checks of the take worker's long jobs once the tuner's abort flag is set.
// Only the take worker catches it; the partial work is dropped.
struct Cancelled
{
};

// A cancel check passed to long offline passes: called every so often, may throw Cancelled.
using CancelCheck = std::function<void()>;
// Told the share (0..1) of a long offline pass done so far, every so often, never less than the
// last time; may be empty. Called on the pass's thread.
using ProgressReport = std::function<void (double)>;

// The take worker stores its tuner's abort flag here when it starts; passes called without a
// cancel check read it. On any other thread the slot is empty and the checks never throw.
void setAbortSlot (const std::atomic<bool>* flag) noexcept;
const std::atomic<bool>* abortSlot() noexcept;
// Every check on this thread also counts into `counter` (none: nullptr): a reader waiting for the
// worker's job sees it move while it runs, however slowly a busy machine lets it.
void setProgressSlot (std::atomic<std::uint32_t>* counter) noexcept;

// Work the thread with this abort slot keeps doing while its long passes run (the take worker's
// fault-ahead of the capture buffer): its checks call `chore (context)` at most every `everyMs`.
// Null: none. This thread only; set it with the slot.
using CheckChore = void (*) (void* context);
void setCheckChore (CheckChore chore, void* context, double everyMs) noexcept;

// Throws Cancelled when this thread's abort slot points at a set flag.
void throwIfAborted (std::source_location at = std::source_location::current());
// The same check without the throw: true when this thread's abort flag is set.
bool aborted (std::source_location at = std::source_location::current());
// throwIfAborted unseen by the check watcher (watchAbortChecks): for the gates before a job and
// before a data-folder lookup, which a worker whose instance closed must not pass. They are no
// progress check of a pass (the idle worker passes some every cycle), and a watcher may look up
// a folder itself.
void throwIfAbortedUnwatched();

// What a pass a close aborts leaves goes to the buffer releaser's thread: the close waits for the
// worker's unwind, and giving back the pages of take-long buffers takes it tens of ms. Vectors of
// less than a second or so stay to be freed where they are. Never throws.
namespace detail
{
inline constexpr std::size_t kTakeLongBytes = 1 << 20;

template <typename T>
void handOver (std::vector<T>& v) noexcept
{
    if (v.capacity() * sizeof (T) < kTakeLongBytes)
        return;
    try
    {
        BufferReleaser::shared().releaseValue (std::exchange (v, {}));
    }
    catch (...)
    {
    }
}

template <typename T>
void handOver (std::shared_ptr<T>& p) noexcept
{
    if (p == nullptr)
        return;
    try
    {
        BufferReleaser::shared().release (std::const_pointer_cast<const T> (std::move (p)));
    }
    catch (...)
    {
    }
}

template <typename T, typename D>
void handOver (std::unique_ptr<T, D>& p) noexcept
{
    if (p == nullptr)
        return;
    try
    {
        BufferReleaser::shared().release (std::shared_ptr<const T> (std::move (p)));
    }
    catch (...)
    {
    }
}
} // namespace detail

// Declared after the buffers it names (it ends first): when an exception (a close's Cancelled)
// leaves the scope, they go to the releaser instead of being freed by the unwind.
template <typename... Held>
class ReleaseOnUnwind
{
public:
    explicit ReleaseOnUnwind (Held&... h) noexcept : held (h...) {}
    ~ReleaseOnUnwind()
    {
        if (std::uncaught_exceptions() > entered)
            std::apply ([] (auto&... h) { (detail::handOver (h), ...); }, held);
    }
    ReleaseOnUnwind (const ReleaseOnUnwind&) = delete;
    ReleaseOnUnwind& operator= (const ReleaseOnUnwind&) = delete;

private:
    std::tuple<Held&...> held;
    int entered = std::uncaught_exceptions();
};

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
// of one takes milliseconds, of several at once (a return that drops them all) tens. Once a close
// aborted the pass, the rest go to the releaser and the pass ends.
template <typename... Buffers>
void releaseChecked (Buffers&... buffers)
{
    const auto one = [] (auto& b)
    {
        if (aborted())
            detail::handOver (b);
        else
            std::remove_reference_t<decltype (b)>().swap (b);
    };
    (one (buffers), ...);
    throwIfAborted();
}
// n copies of value, made the same way.
std::vector<float> filledChecked (size_t n, float value = 0.0f,
                                  std::source_location at = std::source_location::current());
} // namespace trobe::tune
