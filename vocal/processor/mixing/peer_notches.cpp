/*
 * Turns up to two peer requests into a peak cut and a level dip that follow each peer's envelope.
 * setUp runs before the block's samples and marks usable entries by their slot; process skips
 * those left at -1. prepare forgets the designed values, so the next valid request designs its
 * filters at the new sample rate.
 */
#include "vocal/processor/mixing/peer_notches.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void PeerNotches::prepare (double fs) noexcept
{
    sampleRate = fs;
    for (auto& e : entries)
    {
        e.duck.prepare (fs);
        for (auto& f : e.peaks)
        {
            f.setPassThrough();
            f.reset();
        }
        e.designedHz = e.designedGainDb = -1.0f;
        e.depthFactor = 0.0f;
        e.slot = -1;
    }
}

bool PeerNotches::isValid (const Request& r, int ownSlot, bool offline, int role, float linkAmount) noexcept
{
    // NaN already fails the comparisons; the finite checks are there for infinity, which passes
    // them.
    return r.slot >= 0 && r.slot != ownSlot && r.gainDb > 0.0f && r.hz > 0.0f && std::isfinite (r.gainDb) &&
           std::isfinite (r.hz) && !offline && role != 0 && linkAmount > 0.001f;
}

bool PeerNotches::setUp (const std::array<Request, numEntries>& requests, int ownSlot, bool offline, int role,
                         float linkAmount) noexcept
{
    bool any = false;
    for (int k = 0; k < numEntries; ++k)
    {
        const auto& r = requests[(size_t)k];
        auto& e = entries[(size_t)k];
        if (!isValid (r, ownSlot, offline, role, linkAmount))
        {
            e.duck.clear();
            e.slot = -1;
            continue;
        }
        // Compared with the last designed values, not the last request, so a slow drift adds up
        // until it triggers a new design.
        if (std::abs (r.hz - e.designedHz) > 1.0f || std::abs (r.gainDb - e.designedGainDb) > 0.05f)
        {
            e.designedHz = r.hz;
            e.designedGainDb = r.gainDb;
            for (auto& f : e.peaks)
                f.design (BiquadType::peak, sampleRate, r.hz, 1.1, -r.gainDb);
        }
        const float depth = std::isfinite (r.depthDb) ? std::max (0.0f, r.depthDb) : 0.0f;
        // A depth of 6 dB gives a factor of about 0.5: the level falls to 0.75 at half ducking and
        // 0.5 at full.
        e.depthFactor = 1.0f - dbToGain (-depth);
        e.slot = r.slot;
        any = true;
    }
    return any;
}

float PeerNotches::process (float& left, float& right, const std::array<float, numEntries>& peerPeaks) noexcept
{
    float largest = 0.0f;
    for (int k = 0; k < numEntries; ++k)
    {
        auto& e = entries[(size_t)k];
        if (e.slot < 0) continue;
        const float d = e.duck.follow (peerPeaks[(size_t)k]);
        const float scale = 1.0f - d * e.depthFactor;
        // Crossfades from the untouched sample to the filtered one; the filter runs even at d = 0,
        // so its state stays current.
        left = ((e.peaks[0].process (left) - left) * d + left) * scale;
        right = ((e.peaks[1].process (right) - right) * d + right) * scale;
        largest = std::max (largest, d);
    }
    return largest;
}
} // namespace trobe
