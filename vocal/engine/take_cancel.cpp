#include "vocal/engine/take_cancel.h"

#include <algorithm>

namespace trobe::tune
{
namespace
{
thread_local const std::atomic<bool>* slot = nullptr;
} // namespace

void setAbortSlot (const std::atomic<bool>* flag) noexcept
{
    slot = flag;
}

const std::atomic<bool>* abortSlot() noexcept
{
    return slot;
}

void throwIfAborted()
{
    if (slot != nullptr && slot->load (std::memory_order_acquire)) throw Cancelled{};
}

std::vector<float> copyChecked (const std::vector<float>& x)
{
    constexpr size_t slice = 1 << 18;
    std::vector<float> y;
    y.reserve (x.size());
    for (size_t i = 0; i < x.size(); i += slice)
    {
        throwIfAborted();
        y.insert (y.end(), x.begin() + (std::ptrdiff_t)i, x.begin() + (std::ptrdiff_t)std::min (x.size(), i + slice));
    }
    return y;
}

std::vector<float> filledChecked (size_t n, float value)
{
    constexpr size_t slice = 1 << 18;
    std::vector<float> y;
    y.reserve (n);
    for (size_t i = 0; i < n; i += slice)
    {
        throwIfAborted();
        y.resize (std::min (n, i + slice), value);
    }
    return y;
}
} // namespace trobe::tune
