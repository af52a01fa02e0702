/*
 * Keeps the abort flag, progress counter and periodic chore of each thread in thread-local slots,
 * which the long passes reach without passing them along. A check counts progress, then, if the
 * thread has a flag, tells the watcher, runs a due chore and reads the flag last. The slots hold
 * plain pointers, so what they point at must outlive their use. The buffer helpers put such a
 * check before each slice.
 */
#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <chrono>

namespace trobe::tune
{
namespace
{
thread_local const std::atomic<bool>* slot = nullptr;
thread_local std::atomic<std::uint32_t>* progress = nullptr;
std::atomic<CheckWatcher> watcher{nullptr};

struct Chore
{
    CheckChore run = nullptr;
    void* context = nullptr;
    std::chrono::steady_clock::duration every{};
    std::chrono::steady_clock::time_point due{};
};
thread_local Chore chore;

// The watcher sees the check first: a chore's work counts in the stretch that follows it.
void atCheck (const std::source_location& at)
{
    // Loaded once, so the null test and the call see the same pointer.
    if (const auto w = watcher.load (std::memory_order_relaxed)) w (at);
    if (chore.run == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < chore.due) return;
    // Counted from now, not from the old due time, so a late check causes one run and no burst.
    // Set before the call, so a check inside the chore does not start it again at once.
    chore.due = now + chore.every;
    chore.run (chore.context);
}
} // namespace

void setCheckChore (CheckChore run, void* context, double everyMs) noexcept
{
    chore = {run,
             context,
             std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                 std::chrono::duration<double, std::milli> (everyMs)),
             {}};
}

void setAbortSlot (const std::atomic<bool>* flag) noexcept
{
    slot = flag;
}

const std::atomic<bool>* abortSlot() noexcept
{
    return slot;
}

void setProgressSlot (std::atomic<std::uint32_t>* counter) noexcept
{
    progress = counter;
}

void watchAbortChecks (CheckWatcher w) noexcept
{
    watcher.store (w, std::memory_order_release);
}

void throwIfAborted (std::source_location at)
{
    if (progress != nullptr) progress->fetch_add (1, std::memory_order_relaxed);
    if (slot == nullptr) return;
    atCheck (at);
    // Read after the chore, so a flag set while it ran already stops this check.
    if (slot->load (std::memory_order_acquire)) throw Cancelled{};
}

void throwIfAbortedUnwatched()
{
    // Neither counts progress nor runs the chore.
    if (slot != nullptr && slot->load (std::memory_order_acquire)) throw Cancelled{};
}

bool aborted (std::source_location at)
{
    if (progress != nullptr) progress->fetch_add (1, std::memory_order_relaxed);
    if (slot == nullptr) return false;
    atCheck (at);
    return slot->load (std::memory_order_acquire);
}

std::vector<float> copyChecked (const std::vector<float>& x, std::source_location at)
{
    // 262144 floats, 1 MiB: a copy of 600000 samples checks three times, an empty one never.
    constexpr size_t slice = 1 << 18;
    std::vector<float> y;
    const ReleaseOnUnwind keep (y);
    y.reserve (x.size());
    for (size_t i = 0; i < x.size(); i += slice)
    {
        throwIfAborted (at);
        y.insert (y.end(), x.begin() + (std::ptrdiff_t)i, x.begin() + (std::ptrdiff_t)std::min (x.size(), i + slice));
    }
    return y;
}

void assignChecked (std::vector<float>& out, const float* first, size_t n, std::source_location at)
{
    constexpr size_t slice = 1 << 18;
    // On a cancel, out holds a partial copy or, if take-long, is handed over. The source must not
    // lie in out, whose contents are dropped before copying.
    const ReleaseOnUnwind keep (out);
    out.clear();
    if (out.capacity() < n)
    {
        std::vector<float>().swap (out); // the old storage is not copied into the new
        out.reserve (n);
    }
    for (size_t i = 0; i < n; i += slice)
    {
        throwIfAborted (at);
        out.insert (out.end(), first + i, first + std::min (n, i + slice));
    }
}

std::vector<float> filledChecked (size_t n, float value, std::source_location at)
{
    constexpr size_t slice = 1 << 18;
    std::vector<float> y;
    const ReleaseOnUnwind keep (y);
    y.reserve (n);
    for (size_t i = 0; i < n; i += slice)
    {
        throwIfAborted (at);
        // Stays within the reserved storage, so growing never moves the values already written.
        y.resize (std::min (n, i + slice), value);
    }
    return y;
}
} // namespace trobe::tune
