#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace trobe
{
// Table of live pan slots shared by every Tavine instance of the host process.
// Lock-free: claim by compare-and-swap of the owner, every write an atomic exchange,
// the publish time last. Any thread (audio threads per block, destructors on the
// message thread); never allocates. Times are milliseconds of the monotonic clock.
class LivePan
{
public:
    static constexpr int numSlots = 64;
    static constexpr double freshMs = 250.0;   // older publishes are ignored by readers
    static constexpr double staleMs = 30000.0; // silent this long: may be taken over

    // What a reader gathers from the other slots; lives in the caller's storage.
    struct Others
    {
        float pans[numSlots]{}; // singing non-Lead instances, in slot order
        int panCount = 0;
        float presenceSum = 0.0f;  // non-Lead instances
        float leadPresence = 0.0f; // largest among Lead instances
    };

    // The process-wide table: zero at load, never freed.
    static LivePan& shared() noexcept;

    static double clockMs() noexcept;

    // owner: non-zero identity of the instance. Returns the held slot or -1.
    int claimSlot (std::int64_t owner) noexcept { return claimSlot (owner, clockMs()); }
    int claimSlot (std::int64_t owner, double nowMs) noexcept;

    void publish (int slot, int role, bool singing, float pan, float presence) noexcept
    {
        publish (slot, role, singing, pan, presence, clockMs());
    }
    void publish (int slot, int role, bool singing, float pan, float presence, double nowMs) noexcept;

    Others collect (int ownSlot) const noexcept { return collect (ownSlot, clockMs()); }
    Others collect (int ownSlot, double nowMs) const noexcept;

    // Frees the slot unless another instance has taken it over meanwhile.
    void release (int slot, std::int64_t owner) noexcept;

    // Pan (-1..1) for a new phrase, away from the others that are singing.
    static float choose (const Others& others, float currentPan, float lastChosenPan) noexcept;

    // Level cut in dB (-7..0) for the shared reverb, growing with the others' presence.
    static float crowdTrimDb (const Others& others) noexcept;

    std::int64_t ownerOf (int slot) const noexcept;

private:
    enum Role
    {
        lead = 0
    };

    struct Slot
    {
        std::atomic<std::int64_t> owner{0};
        std::atomic<double> time{0.0};
        std::atomic<int> role{0};
        std::atomic<int> singing{0};
        std::atomic<float> pan{0.0f};
        std::atomic<float> presence{0.0f};
    };

    static_assert (std::atomic<std::int64_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
                   std::atomic<float>::is_always_lock_free);

    int takeSlot (Slot& s, int index) noexcept;

    std::array<Slot, numSlots> slots;
};
} // namespace trobe
