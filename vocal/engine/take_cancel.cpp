#include "vocal/engine/take_cancel.h"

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
} // namespace trobe::tune
