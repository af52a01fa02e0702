/*
 * Exercises a table of slots through which instances learn where the others are panned and how
 * present they are. An owner claims a slot, publishes its role, singing flag, pan and presence
 * with a time stamp, and another caller collects the fresh entries into an Others summary. That
 * summary feeds two static functions, one giving a pan clear of the singers and one a level trim
 * in dB. The slot number returned by the claim is the handle for publishing and releasing, so
 * claiming comes first.
 */
#include "vocal/dsp/space/live_pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using trobe::LivePan;

namespace
{
constexpr double now = 1.0e6; // ms, any clock reading well past start-up

struct LivePanTable : ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so slot numbers start from 0 again and no
    // owner carries over.
    std::unique_ptr<LivePan> table = std::make_unique<LivePan>();
};
} // namespace

TEST (LivePanChoose, PicksAwayFromSingersAndAlternatesSides)
{
    struct Case
    {
        const char* name;
        std::vector<float> pans;
        float current, last, expected;
    };
    // With singers at -0.65 and +0.65, a pan of -0.35 is 0.30 from the nearer one, while -0.8
    // would be only 0.15 away. When left and right are equally good, the side opposite last wins,
    // and a last of 0 goes left.
    const Case cases[] = {
        {"nobody else keeps current", {}, 0.3f, 0.0f, 0.3f},
        {"one at +0.5", {0.5f}, 0.0f, 0.0f, -0.8f},
        {"both sides, tie goes left", {-0.65f, 0.65f}, 0.0f, 0.0f, -0.35f},
        {"both sides, last left", {-0.65f, 0.65f}, 0.0f, -0.65f, 0.35f},
        {"both sides, last right", {-0.65f, 0.65f}, 0.0f, 0.65f, -0.35f},
        {"centre, last 0", {0.0f}, 0.0f, 0.0f, -0.8f},
        {"centre, last right", {0.0f}, 0.0f, 0.8f, -0.8f},
        {"centre, last left", {0.0f}, 0.0f, -0.8f, 0.8f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LivePan::Others o;
        for (auto p : c.pans)
            o.pans[o.panCount++] = p;
        EXPECT_FLOAT_EQ (LivePan::choose (o, c.current, c.last), c.expected);
    }
}

TEST (LivePanCrowdTrim, FollowsPresenceWithFloor)
{
    struct Case
    {
        const char* name;
        float presenceSum, leadPresence, expectedDb;
    };
    // The trim is -7 * log10 (1 + presenceSum) - 2 * leadPresence, held at -7 dB or above. One
    // full presence gives -7 * 0.30103 = -2.10721, nine give exactly -7, and twenty with a lead
    // would reach about -11.3 without the floor.
    const Case cases[] = {
        {"alone", 0.0f, 0.0f, 0.0f},
        {"one other fully present", 1.0f, 0.0f, -2.10721f},
        {"lead alone", 0.0f, 1.0f, -2.0f},
        {"both", 1.0f, 1.0f, -4.10721f},
        {"lead presence clamped", 0.0f, 3.0f, -2.0f},
        {"crowd of nine hits floor", 9.0f, 0.0f, -7.0f},
        {"crowd and lead at floor", 20.0f, 1.0f, -7.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LivePan::Others o;
        o.presenceSum = c.presenceSum;
        o.leadPresence = c.leadPresence;
        EXPECT_NEAR (LivePan::crowdTrimDb (o), c.expectedDb, 1e-4);
    }
}

TEST_F (LivePanTable, InstancesSeeEachOtherAndChooseFromTheTable)
{
    // Three instances: a lead, a singing backing at +0.5, a present but silent ad-lib.
    const int lead = table->claimSlot (101, now);
    const int backs = table->claimSlot (102, now);
    const int adlib = table->claimSlot (103, now);
    const int me = table->claimSlot (104, now);
    EXPECT_EQ (lead, 0);
    EXPECT_EQ (backs, 1);
    EXPECT_EQ (adlib, 2);
    EXPECT_EQ (me, 3);
    EXPECT_EQ (table->claimSlot (102, now), backs) << "an owner gets its own slot back";

    table->publish (lead, 0, true, 0.0f, 0.8f, now);
    table->publish (backs, 1, true, 0.5f, 1.0f, now);
    table->publish (adlib, 2, false, -0.3f, 0.5f, now);
    table->publish (me, 1, true, 0.9f, 1.0f, now);

    // Passing the caller's own slot keeps its pan of 0.9 and presence of 1.0 out of the summary.
    const auto o = table->collect (me, now + 10.0);
    ASSERT_EQ (o.panCount, 1) << "only singing non-Lead instances give pans";
    EXPECT_FLOAT_EQ (o.pans[0], 0.5f);
    // The silent ad-lib adds 0.5 to the backing's 1.0 although it gives no pan; the lead's 0.8 is
    // kept apart.
    EXPECT_FLOAT_EQ (o.presenceSum, 1.5f);
    EXPECT_FLOAT_EQ (o.leadPresence, 0.8f);
    EXPECT_FLOAT_EQ (LivePan::choose (o, 0.0f, 0.0f), -0.8f);
    // The crowd term uses 1 + 1.5 and the lead term 2 * 0.8, about -4.39 dB together, so the floor
    // plays no part.
    EXPECT_NEAR (LivePan::crowdTrimDb (o), -7.0f * std::log10 (2.5f) - 1.6f, 1e-4);
}

TEST_F (LivePanTable, FreshnessWindowAndUnpublishedSlots)
{
    const int a = table->claimSlot (1, now);
    const int b = table->claimSlot (2, now);
    const int c = table->claimSlot (3, now); // claimed, never published
    ASSERT_GE (c, 0);
    // An age of exactly 250 ms still counts as fresh, 251 ms does not.
    table->publish (a, 1, true, -0.5f, 1.0f, now - 250.0);
    table->publish (b, 1, true, 0.5f, 1.0f, now - 251.0);

    // Slot -1 matches no entry, so nothing is left out for being the caller's own.
    const auto o = table->collect (-1, now);
    ASSERT_EQ (o.panCount, 1);
    EXPECT_FLOAT_EQ (o.pans[0], -0.5f);
    EXPECT_FLOAT_EQ (o.presenceSum, 1.0f);
}

TEST_F (LivePanTable, FullTableTakesOverOnlyStaleSlots)
{
    for (int i = 0; i < LivePan::numSlots; ++i)
    {
        ASSERT_EQ (table->claimSlot (1000 + i, now), i);
        table->publish (i, 1, false, 0.0f, 0.0f, now);
    }
    EXPECT_EQ (table->claimSlot (5000, now + 1000.0), -1);

    // Slot 17 stops publishing; 30 s later it may be taken over.
    for (int i = 0; i < LivePan::numSlots; ++i)
        if (i != 17) table->publish (i, 1, false, 0.0f, 0.0f, now + 30500.0);
    // The other slots carry stamps 500 ms ahead of this claim, which must not read as old, so slot
    // 17 is the one candidate here and in the next claim.
    EXPECT_EQ (table->claimSlot (5000, now + 30000.0), -1) << "exactly 30 s is not yet stale";
    EXPECT_EQ (table->claimSlot (5000, now + 30001.0), 17);
    EXPECT_EQ (table->ownerOf (17), 5000);

    // The old owner's release must not free the slot it lost.
    table->release (17, 1017);
    EXPECT_EQ (table->ownerOf (17), 5000);
    table->release (17, 5000);
    EXPECT_EQ (table->ownerOf (17), 0);
    EXPECT_EQ (table->claimSlot (6000, now + 30001.0), 17) << "a freed slot is reused first";
}

TEST_F (LivePanTable, OutOfRangeSlotsAndZeroOwnerAreIgnored)
{
    const int a = table->claimSlot (7, now);
    table->publish (a, 1, true, 0.25f, 1.0f, now);
    // Had either out-of-range write landed in the table, its pan of 0.9 would raise panCount to 2
    // below.
    table->publish (64, 1, true, 0.9f, 1.0f, now);
    table->publish (-1, 1, true, 0.9f, 1.0f, now);
    table->release (64, 7);
    EXPECT_EQ (table->claimSlot (0, now), -1) << "0 means free and is never an identity";

    const auto o = table->collect (-1, now);
    ASSERT_EQ (o.panCount, 1);
    EXPECT_FLOAT_EQ (o.pans[0], 0.25f);
    EXPECT_EQ (table->ownerOf (1), 0);
}

TEST_F (LivePanTable, ConcurrentClaimsGiveEachOwnerItsOwnSlot)
{
    constexpr int threads = 8, perThread = 8;
    // -2 is neither a slot nor the -1 of a refused claim, so a failure shows that the entry was
    // never written.
    std::vector<int> got (threads * perThread, -2);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (
            [&, t]
            {
                // Each thread writes its own elements, so the vector needs no lock. Identities
                // start at 1 because 0 means free: t = 2, k = 3 fills index 19 for owner 20.
                for (int k = 0; k < perThread; ++k)
                    got[(size_t)(t * perThread + k)] = table->claimSlot (1 + t * perThread + k, now);
            });
    for (auto& th : pool)
        th.join();

    std::vector<bool> used (LivePan::numSlots, false);
    for (int i = 0; i < threads * perThread; ++i)
    {
        // This has to stop the test on failure, because the value is used as an index just below.
        ASSERT_GE (got[(size_t)i], 0);
        EXPECT_FALSE (used[(size_t)got[(size_t)i]]) << "slot given twice";
        used[(size_t)got[(size_t)i]] = true;
        EXPECT_EQ (table->ownerOf (got[(size_t)i]), 1 + i);
    }
}

TEST (LivePanShared, ProcessTableIsOneObject)
{
    EXPECT_EQ (&LivePan::shared(), &LivePan::shared());
    int instance = 0;
    // The address of a live local is nonzero and differs from that of any other live object, which
    // makes it a usable identity.
    const auto id = (std::int64_t) reinterpret_cast<std::uintptr_t> (&instance);
    const int slot = LivePan::shared().claimSlot (id);
    ASSERT_GE (slot, 0);
    // The table outlives this test, so the slot is handed back.
    LivePan::shared().release (slot, id);
    EXPECT_EQ (LivePan::shared().ownerOf (slot), 0);
}
