#pragma once

// A Kavro Key running in another process, as the wizard's tests need one on the link.

#include "foundation/link.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace trobe::test
{
// Its slot on the link, named, with a key, kept alive by beat() as its own heartbeat would;
// freed again when the test ends.
struct KavroKeyOnTheLink
{
    KavroKeyOnTheLink (int ownSlot, std::int64_t id, const char* name, int keyCode, float confidence)
    {
        auto* b = link::linkView();
        if (b == nullptr) return;
        for (int i = 0; i < link::numSlots && slot < 0; ++i)
            if (i != ownSlot && !link::isAlive (b->slots[i].heartbeat, b->slots[i].owner)) slot = i;
        if (slot < 0) return;
        auto& s = b->slots[slot];
        std::memset (s.name, 0, sizeof (s.name));
        std::strncpy (s.name, name, sizeof (s.name) - 1);
        s.peakPos = -1;
        s.role = link::roleKey;
        s.owner = id;
        beat();
        link::writeKey (slot, keyCode, confidence, 0.0f);
    }
    ~KavroKeyOnTheLink()
    {
        if (slot >= 0) std::atomic_ref<std::int64_t> (link::linkView()->slots[slot].owner).store (0);
    }
    void beat() const
    {
        if (slot >= 0) std::atomic_ref<std::int64_t> (link::linkView()->slots[slot].heartbeat).store (link::nowMs());
    }

    int slot = -1;
};
} // namespace trobe::test
