/*
 * Instances in one process learn of each other through a shared table, without locks. An instance
 * claims a slot, publishes its state there and collects the recent state of the others. That
 * snapshot feeds two calculations that touch no table state: a pan away from the singers and a
 * level cut for a crowded mix. A slot's owner value decides who holds it, its time whether readers
 * count it.
 */
#include "vocal/dsp/space/live_pan.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
constinit LivePan processTable; // all zero when the library is loaded, never freed
} // namespace

LivePan& LivePan::shared() noexcept
{
    return processTable;
}

double LivePan::clockMs() noexcept
{
    return platform::hiResMs();
}

// Zeroing the time makes collect() skip the previous holder's fields until the new owner
// publishes.
int LivePan::takeSlot (Slot& s, int index) noexcept
{
    s.time.exchange (0.0);
    return index;
}

// Searches for a slot already held first, so a repeated claim returns the same index.
int LivePan::claimSlot (std::int64_t owner, double nowMs) noexcept
{
    if (owner == 0) return -1;

    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t)i].owner.load() == owner) return i;

    for (int i = 0; i < numSlots; ++i)
    {
        // Set again on each pass, because a failed swap overwrites it with the owner it found.
        std::int64_t expected = 0;
        if (slots[(size_t)i].owner.compare_exchange_strong (expected, owner)) return takeSlot (slots[(size_t)i], i);
    }

    // Table full: take over one whose owner has been silent for thirty seconds.
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = slots[(size_t)i];
        auto o = s.owner.load();
        // The swap fails if the owner changed since it was read, so two claimants cannot both win.
        if (nowMs - s.time.load() > staleMs && s.owner.compare_exchange_strong (o, owner)) return takeSlot (s, i);
    }
    return -1;
}

void LivePan::publish (int slot, int role, bool singing, float pan, float presence, double nowMs) noexcept
{
    if (slot < 0 || slot >= numSlots) return;
    auto& s = slots[(size_t)slot];
    s.role.exchange (role);
    s.singing.exchange (singing ? 1 : 0);
    s.pan.exchange (pan);
    s.presence.exchange (presence);
    s.time.exchange (nowMs); // last: a fresh time implies the fields were written
}

LivePan::Others LivePan::collect (int ownSlot, double nowMs) const noexcept
{
    Others o;
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = slots[(size_t)i];
        if (i == ownSlot || s.owner.load() == 0) continue;
        const auto t = s.time.load();
        if (t <= 0.0 || nowMs - t > freshMs) // never published, or silent
            continue;

        const auto role = s.role.load();
        const auto presence = s.presence.load();
        if (role != lead)
            o.presenceSum += presence;
        else
            o.leadPresence = std::max (o.leadPresence, presence);

        // Each slot adds at most one pan, so panCount cannot pass numSlots.
        if (s.singing.load() != 0 && role != lead) o.pans[o.panCount++] = s.pan.load();
    }
    return o;
}

void LivePan::release (int slot, std::int64_t owner) noexcept
{
    if (slot < 0 || slot >= numSlots || owner == 0) return;
    auto& s = slots[(size_t)slot];
    s.singing.exchange (0);
    auto expected = owner;
    s.owner.compare_exchange_strong (expected, 0);
}

std::int64_t LivePan::ownerOf (int slot) const noexcept
{
    return slot >= 0 && slot < numSlots ? slots[(size_t)slot].owner.load() : 0;
}

float LivePan::choose (const Others& others, float currentPan, float lastChosenPan) noexcept
{
    if (others.panCount <= 0) return currentPan;

    static constexpr float candidates[] = {-0.8f, -0.65f, -0.5f, -0.35f, 0.35f, 0.5f, 0.65f, 0.8f};
    const int count = std::min (others.panCount, numSlots);

    float best = currentPan;
    float bestScore = -1.0e9f;
    for (const auto c : candidates)
    {
        float d = 2.0f;
        for (int i = 0; i < count; ++i)
            d = std::min (d, std::abs (c - others.pans[i]));

        // With one singer at 0, -0.8 scores 0.8 - 0.0375 = 0.7625 and beats -0.65 at 0.65. If the
        // last choice was left, 0.8 wins with 0.8425.
        float score = d - 0.25f * std::abs (std::abs (c) - 0.65f);
        if (lastChosenPan != 0.0f && (c > 0.0f) != (lastChosenPan > 0.0f))
            score += 0.08f; // alternate sides between phrases

        if (score > bestScore) // ties keep the earlier (left) candidate
        {
            bestScore = score;
            best = c;
        }
    }
    return best;
}

float LivePan::crowdTrimDb (const Others& others) noexcept
{
    const auto sum = std::max (others.presenceSum, 0.0f);
    // A presence sum of 1 gives about -2.1 dB, and a lead at 1 lowers that to -4.1.
    const auto t = -7.0f * std::log10 (sum + 1.0f) - 2.0f * std::clamp (others.leadPresence, 0.0f, 1.0f);
    return std::max (t, -7.0f);
}
} // namespace trobe
