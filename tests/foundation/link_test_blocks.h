#pragma once

#include "foundation/link.h"
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Every test program that includes this maps its own link blocks ("/trobetest<pid>_..."),
// never the user's real ones, and unlinks them at exit. Set before main, so before any
// test can map the blocks.
namespace trobe::linktest
{
inline std::string prefix() { return "trobetest" + std::to_string ((long) getpid()) + "_"; }

inline void unlinkBlocks()
{
    platform::SharedMemory::unlink (platform::sharedObjectName ("KavroLink_v2"));
    platform::SharedMemory::unlink (platform::sharedObjectName ("KavroProd_v4"));
}

inline const bool prefixSet = [] {
    setenv ("KAVRO_SHM_PREFIX", prefix().c_str(), 1);
    std::atexit (unlinkBlocks);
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

    // A slot held by `id` with a heartbeat `ageMs` old (as another process would leave it).
    void plantSlot (int i, std::int64_t id, std::int64_t ageMs, std::int32_t role = 0, const char* name = "")
    {
        auto& s = lb->slots[i];
        s.owner = id;
        s.heartbeat = link::nowMs() - ageMs;
        s.peakPos = -1;
        s.role = role;
        std::strncpy (s.name, name, sizeof (s.name) - 1);
        s.keyCode = -1;
    }

    void plantKeySlot (int i, std::int64_t id, const char* name, int keyCode, float confidence, float tuning = 0.0f)
    {
        plantSlot (i, id, 0, link::roleKey, name);
        link::writeKey (i, keyCode, confidence, tuning);
    }

    void plantProdOwner (int i, std::int64_t id, std::int64_t ageMs = 0)
    {
        ASSERT_TRUE (link::claimProdSlot (i, id));
        pb->slots[i].heartbeat = link::nowMs() - ageMs;
    }
};
} // namespace trobe::linktest
