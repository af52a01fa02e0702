/*
 * Makes pages present and writable ahead of use, and maps zeroed memory. The two-argument call
 * tries madvise and falls back to locking; one EINVAL sets a process-wide flag that sends later
 * calls straight to the lock.
 */
#include "platform/writable_pages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
// Lets this build with headers that lack the constant; support is found out at run time.
#define MADV_POPULATE_WRITE 23
#endif

namespace trobe::platform
{
namespace
{
// Locked a slice at a time: the lock counts against RLIMIT_MEMLOCK (often 8 MB) only meanwhile.
constexpr std::size_t kLockSlice = std::size_t (1) << 20;

// Set once the kernel answered that it lacks MADV_POPULATE_WRITE: not asked again.
std::atomic<bool> noPopulate{false};
} // namespace

int faultInWritable (void* data, std::size_t bytes, FaultIn way)
{
    if (data == nullptr || bytes == 0) return 0;
    const auto page = (std::uintptr_t)std::max (1L, ::sysconf (_SC_PAGESIZE));
    // Rounds outwards to whole pages: with 4096-byte pages, address 5000 and 4000 bytes give 4096
    // to 12288, two pages.
    const auto first = (std::uintptr_t)data / page * page;
    const auto end = ((std::uintptr_t)data + bytes + page - 1) / page * page;
    if (way == FaultIn::populate) return ::madvise ((void*)first, end - first, MADV_POPULATE_WRITE) == 0 ? 0 : errno;
    for (auto at = first; at < end; at += kLockSlice)
    {
        const auto n = std::min<std::uintptr_t> (kLockSlice, end - at);
        // A failure stops here; earlier slices stay faulted in and are already unlocked.
        if (::mlock ((void*)at, n) != 0) return errno;
        ::munlock ((void*)at, n);
    }
    return 0;
}

bool faultInWritable (void* data, std::size_t bytes)
{
    if (!noPopulate.load (std::memory_order_relaxed))
    {
        const int e = faultInWritable (data, bytes, FaultIn::populate);
        // Only EINVAL leads to the lock; another errno is reported as failure without a second
        // try.
        if (e != EINVAL) return e == 0;
        noPopulate.store (true, std::memory_order_relaxed);
    }
    return faultInWritable (data, bytes, FaultIn::lock) == 0;
}

void* mapZeroedPages (std::size_t bytes, bool faulted) noexcept
{
    if (bytes == 0) return nullptr;
    void* p = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | (faulted ? MAP_POPULATE : 0), -1, 0);
    // MAP_FAILED is not null, so it is translated for callers and the deleter, which test for
    // null.
    return p == MAP_FAILED ? nullptr : p;
}

void PagesRelease::operator() (void* data) const noexcept
{
    if (data != nullptr) ::munmap (data, bytes);
}
} // namespace trobe::platform
