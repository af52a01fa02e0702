#pragma once

#include <cstddef>

namespace trobe::platform
{
// Faulting memory in before a real-time thread writes it, without reading or writing what it
// holds: a value written back by another thread would race with that thread's own writes and
// could undo one. Worker threads only: the call faults pages and may sleep.
enum class FaultIn
{
    populate, // madvise (MADV_POPULATE_WRITE), Linux 5.14 and later
    lock      // mlock then munlock: mlock faults private pages in writable, and they stay
};

// Faults in, writable, every page holding part of [data, data + bytes), the way asked. Returns 0,
// or the errno of the failure (EINVAL from `populate`: the kernel lacks it).
int faultInWritable (void* data, std::size_t bytes, FaultIn way);

// `populate`, else `lock` where the kernel lacks it; false when neither could.
bool faultInWritable (void* data, std::size_t bytes);
} // namespace trobe::platform
