#pragma once

#include "foundation/link.h"
#include "platform/shared_memory.h"
#include "tests/support/test_isolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Every test program maps its own link blocks ("/trobetest<pid>_..."), never the user's real
// ones: the test main sets the prefix and unlinks the blocks at exit. The prefix is also set
// here, before main, for programs that map the blocks during static set-up.
namespace trobe::linktest
{
inline std::string prefix() { return test::privateShmPrefix(); }

inline void unlinkBlocks() { test::unlinkLinkBlocks(); }

inline const bool prefixSet = [] {
    setenv ("KAVRO_SHM_PREFIX", prefix().c_str(), 1);
    return true;
}();

// Both blocks mapped and every slot cleared, as if no other instance ran.
class LinkTest : public ::testing::Test
{
protected:
    link::LinkBlock* lb = nullptr;
    link::ProdBlock* pb = nullptr;

    void SetUp() override
    {
        lb = link::linkView();
        pb = link::prodView();
        ASSERT_NE (lb, nullptr);
        ASSERT_NE (pb, nullptr);
        std::memset (&lb->slots, 0, sizeof (lb->slots));
        std::memset (&pb->slots, 0, sizeof (pb->slots));
        link::initialiseProdBlock (pb, sizeof (link::ProdBlock));
    }

    // The other processes a test planted close with it: a slot left with a fresh heartbeat would
    // read as a live instance for a few seconds into the next test of this program.
    void TearDown() override
    {
        if (lb == nullptr || pb == nullptr)
            return;
        for (int i = 0; i < link::numSlots; ++i)
        {
            std::atomic_ref<std::int64_t> (lb->slots[i].owner).store (0);
            std::atomic_ref<std::int64_t> (pb->slots[i].owner).store (0);
        }
    }

    // A slot held by `id` with a heartbeat `ageMs` old (as another process would leave it).
    void plantSlot (int i, std::int64_t id, std::int64_t ageMs, std::int32_t role = 0, const char* name = "")
    {
        // Atomic writes, as the other process's writer makes them: the link's reader thread may
        // be scanning this slot already.
        auto& s = lb->slots[i];
        std::atomic_ref<std::int64_t> (s.owner).store (id);
        std::atomic_ref<std::int64_t> (s.heartbeat).store (link::nowMs() - ageMs);
        std::atomic_ref<std::int64_t> (s.peakPos).store (-1);
        std::atomic_ref<std::int32_t> (s.role).store (role);
        const auto len = std::min (std::strlen (name), sizeof (s.name) - 1);
        for (size_t c = 0; c < sizeof (s.name); ++c)
            std::atomic_ref<char> (s.name[c]).store (c < len ? name[c] : '\0', std::memory_order_relaxed);
        std::atomic_ref<std::int32_t> (s.keyCode).store (-1);
    }

    void plantKeySlot (int i, std::int64_t id, const char* name, int keyCode, float confidence, float tuning = 0.0f)
    {
        plantSlot (i, id, 0, link::roleKey, name);
        link::writeKey (i, keyCode, confidence, tuning);
    }

    void plantProdOwner (int i, std::int64_t id, std::int64_t ageMs = 0)
    {
        ASSERT_TRUE (link::claimProdSlot (i, id));
        std::atomic_ref<std::int64_t> (pb->slots[i].heartbeat).store (link::nowMs() - ageMs);
    }
};
} // namespace trobe::linktest
