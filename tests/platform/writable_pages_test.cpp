#include "platform/writable_pages.h"

#include <gtest/gtest.h>

#include "foundation/build_speed.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace writable_pages_test
{
namespace
{
using trobe::platform::FaultIn;
using trobe::platform::faultInWritable;

long minorFaults()
{
    rusage u{};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Pages faulted in either way keep what they hold and take writes afterwards without a fault;
// the range's ends need not be page-aligned.
TEST (WritablePages, FaultedInKeepingWhatTheyHold)
{
    const auto page = (size_t)sysconf (_SC_PAGESIZE);
    const size_t pages = 64;
    struct Case
    {
        const char* name;
        FaultIn way;
    };
    const Case cases[] = {{"populate", FaultIn::populate}, {"lock", FaultIn::lock}};
    int worked = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* base =
            (unsigned char*)mmap (nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE (base, MAP_FAILED);
        // Written before: one page inside the range, one at its first partial page.
        std::memset (base + 2 * page, 0x5a, page);
        std::memset (base + 10 * page, 0xa5, page);
        const size_t from = 2 * page + 100, to = 40 * page + 7; // pages 2 to 40
        const int e = faultInWritable (base + from, to - from, c.way);
        if (e == EINVAL || e == EPERM || e == ENOMEM)
        {
            munmap (base, pages * page); // this kernel (before 5.14) or memory-lock limit refuses this way
            continue;
        }
        ASSERT_EQ (e, 0);
        ++worked;
        for (size_t i = 0; i < page; ++i)
        {
            ASSERT_EQ (base[2 * page + i], 0x5a);
            ASSERT_EQ (base[10 * page + i], 0xa5);
            ASSERT_EQ (base[20 * page + i], 0);
        }
        const auto before = minorFaults();
        for (size_t p = 2; p <= 40; ++p)
            ((volatile unsigned char*)base)[p * page + 1] = 1;
        // A sanitizer's shadow of these pages faults in at this first write, whatever ours do.
        if (!trobe::build::sanitized)
            EXPECT_EQ (minorFaults() - before, 0) << "a write into a faulted-in page faults no more";
        munmap (base, pages * page);
    }
    EXPECT_GT (worked, 0);
    // The way of this kernel, whichever it has.
    auto* base =
        (unsigned char*)mmap (nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (base, MAP_FAILED);
    EXPECT_TRUE (faultInWritable (base + 1, 8 * page));
    EXPECT_TRUE (faultInWritable (base, 0));
    munmap (base, pages * page);
}

// Pages in memory, of the `pages` pages from `base`.
size_t residentPages (void* base, size_t pages)
{
    std::vector<unsigned char> in (pages);
    if (mincore (base, pages * (size_t)sysconf (_SC_PAGESIZE), in.data()) != 0) return 0;
    size_t n = 0;
    for (auto v : in)
        n += v & 1;
    return n;
}

// Zeroed memory from the system: faulted in whole at once when asked (without counting against
// the memory-lock limit), else in memory only where written.
TEST (WritablePages, ZeroedPagesAreFaultedInWholeOrOnlyWhereWritten)
{
    const auto page = (size_t)sysconf (_SC_PAGESIZE);
    const size_t pages = 256;
    for (bool faulted : {true, false})
    {
        SCOPED_TRACE (faulted ? "faulted in" : "left untouched");
        auto p = trobe::platform::zeroedPages<float> (pages * page / sizeof (float), faulted);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ ((std::uintptr_t)p.get() % page, 0u);
        EXPECT_EQ (residentPages (p.get(), pages), faulted ? pages : 0);
        p[1000] = 0.5f;
        EXPECT_EQ (residentPages (p.get(), pages), faulted ? pages : 1);
        for (size_t i = 0; i < pages * page / sizeof (float); i += 97)
            ASSERT_EQ (p[i], i == 1000 ? 0.5f : 0.0f);
    }
    EXPECT_EQ (trobe::platform::zeroedPages<float> (0, true), nullptr);
}
} // namespace
} // namespace writable_pages_test
