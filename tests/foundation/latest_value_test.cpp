#include <gtest/gtest.h>

#include "foundation/latest_value.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// A value whose words must all agree: a torn copy shows as two different words.
struct Stamped
{
    long words[24] {};

    static Stamped of (long n)
    {
        Stamped s;
        for (auto& w : s.words)
            w = n;
        return s;
    }
    bool whole() const
    {
        for (auto w : words)
            if (w != words[0])
                return false;
        return true;
    }
};
} // namespace

TEST (LatestValue, GivesEachPublishedValueOnceAndOnlyTheNewest)
{
    trobe::LatestValue<Stamped> v;
    EXPECT_EQ (v.take(), nullptr) << "nothing published yet";

    v.publish (Stamped::of (1));
    ASSERT_TRUE (v.pending());
    const auto* first = v.take();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->words[0], 1);
    EXPECT_EQ (v.take(), nullptr) << "taken once";

    // Two restores in a row before the reader looks: the second wins, and the copy the reader
    // still holds is left alone by both.
    v.publish (Stamped::of (2));
    v.publish (Stamped::of (3));
    EXPECT_EQ (first->words[0], 1);
    const auto* newest = v.take();
    ASSERT_NE (newest, nullptr);
    EXPECT_EQ (newest->words[0], 3);
    EXPECT_TRUE (newest->whole());
    EXPECT_FALSE (v.pending());
}

// Writers on two threads publish as fast as they can while the reader takes: every value read
// is whole, and the reader sees the last value once the writers stop.
TEST (LatestValue, NeverTearsUnderWritersRacingTheReader)
{
    trobe::LatestValue<Stamped> v;
    std::atomic<bool> stop { false };
    std::atomic<int> running { 2 };
    std::vector<std::thread> writers;
    for (long base : { 1L, 2L })
        writers.emplace_back ([&, base] {
            for (long n = 0; n < 200000 && ! stop.load (std::memory_order_relaxed); ++n)
                v.publish (Stamped::of (2 * n + base));
            running.fetch_sub (1);
        });

    long taken = 0, torn = 0;
    while (running.load() > 0)
        if (const auto* s = v.take())
        {
            ++taken;
            if (! s->whole())
            {
                ++torn;
                stop = true; // leave the loop with the failure, so the writers are joined
            }
        }
    for (auto& t : writers)
        t.join();
    EXPECT_EQ (torn, 0);
    EXPECT_GT (taken, 0);

    v.publish (Stamped::of (-5));
    const auto* last = v.take();
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->words[0], -5);
}
