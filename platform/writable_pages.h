#pragma once

#include <cstddef>
#include <memory>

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

// Zeroed memory straight from the system (an anonymous private mapping), given back by the
// deleter. `faulted`: every page is faulted in writable at once (MAP_POPULATE, which the
// memory-lock limit does not bound), so no write into it faults later; otherwise a page costs
// nothing until it is first written. Null when the system refuses.
struct PagesRelease
{
    std::size_t bytes = 0;
    void operator() (void* data) const noexcept;
};
template <typename T>
using Pages = std::unique_ptr<T[], PagesRelease>;
void* mapZeroedPages (std::size_t bytes, bool faulted) noexcept;
template <typename T>
Pages<T> zeroedPages (std::size_t count, bool faulted)
{
    const auto bytes = count * sizeof (T);
    return Pages<T> (static_cast<T*> (mapZeroedPages (bytes, faulted)), PagesRelease { bytes });
}
} // namespace trobe::platform
