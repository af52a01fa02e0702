#pragma once

#include <array>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/processor/mixing/link_duck.h"

namespace trobe
{
// Notches under two other instances, chosen by automatic mixing: while a peer sings near its
// held level, this voice gets a peak cut at the peer's frequency and a level dip of `depth` dB,
// both scaled by the peer's ducking amount (the same envelope law as ducking under the Lead).
// prepare(): preparing thread. setUp()/process(): audio thread.
struct PeerNotches
{
    static constexpr int numEntries = 2;

    // One hand-over entry as automatic mixing wrote it.
    struct Request
    {
        int slot = -1;
        float hz = 0.0f, gainDb = 0.0f, depthDb = 0.0f;
    };

    struct Entry
    {
        std::array<Biquad, 2> peaks; // left, right
        LinkDuck duck;
        float designedHz = -1.0f, designedGainDb = -1.0f;
        float depthFactor = 0.0f; // 1 - dbToGain (-depth)
        int slot = -1;            // active slot of the block, -1 when inactive
    };

    void prepare (double sampleRate) noexcept;

    // An entry counts when its slot is another instance's, its gain and frequency are above 0,
    // and this instance is live, not the Lead, and linked (link_amt above 0.001).
    static bool isValid (const Request& r, int ownSlot, bool offline, int role, float linkAmount) noexcept;

    // Per block; an invalid entry clears its envelope. Returns whether any entry is active.
    bool setUp (const std::array<Request, numEntries>& requests, int ownSlot, bool offline, int role,
                float linkAmount) noexcept;

    // One sample pair with each active entry's peer peak (linear, read from its link slot).
    // Returns the largest amount of the sample.
    float process (float& left, float& right, const std::array<float, numEntries>& peerPeaks) noexcept;

    std::array<Entry, numEntries> entries;

private:
    double sampleRate = 44100.0;
};
} // namespace trobe
