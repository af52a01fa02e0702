/*
 * Sends the replaced forms of operator new and delete to malloc, aligned_alloc and free, keeping a
 * tally per thread. A living AllocCounter raises its thread's depth, which switches the tally on.
 * What it reports is the running total less the total at its construction, so counters can nest.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals (no constructors), so operator new may touch them on any thread at any time.
thread_local int countingDepth = 0;
// These totals are not reset when a counter starts or ends; an outer counter still needs its own
// starting point.
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

void* allocate (std::size_t size)
{
    // Counted before malloc is tried, so a failed request counts too.
    if (countingDepth > 0)
        ++allocationCount;
    // malloc (0) may return null, which would be taken for a lack of memory below, while operator
    // new must return a real pointer.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (countingDepth > 0)
        ++allocationCount;
    auto a = static_cast<std::size_t> (align);
    if (a < sizeof (void*))
        a = sizeof (void*);
    // Rounds up: 100 bytes at alignment 64 become 163 / 64 * 64 = 128. Zero stays zero here and
    // gets one whole alignment below.
    size = (size + a - 1) / a * a; // aligned_alloc wants a multiple of the alignment
    if (size == 0)
        size = a;
    if (void* p = std::aligned_alloc (a, size))
        return p;
    throw std::bad_alloc();
}

// Serves both kinds of allocation, as free takes blocks from malloc and aligned_alloc alike.
// Deleting null is not counted.
void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (countingDepth > 0)
        ++freeCount;
    std::free (p);
}
} // namespace

namespace trobe::test
{
AllocCounter::AllocCounter() noexcept : allocationsAtStart (allocationCount), freesAtStart (freeCount)
{
    // A depth and not a flag, so that the end of an inner counter leaves the outer one counting.
    // The depth is the thread's own, so a counter must be destroyed on the thread that made it.
    ++countingDepth;
}

AllocCounter::~AllocCounter()
{
    --countingDepth;
}

long AllocCounter::allocations() const noexcept
{
    return allocationCount - allocationsAtStart;
}

long AllocCounter::frees() const noexcept
{
    return freeCount - freesAtStart;
}
} // namespace trobe::test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so the bad_alloc has to end here as a null result.
    try { return allocate (size); }
    catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); }
    catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); }
    catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); }
    catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
