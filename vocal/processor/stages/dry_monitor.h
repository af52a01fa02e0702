#pragma once

#include <cmath>

namespace trobe
{
// Dry monitoring while a take is being captured: the first two output channels fade towards
// the dry capture by the smoother's next value d per sample (d x dry + (1 - d) x output). For a
// mono output pass right as nullptr: the one channel is faded alone. A non-finite dry sample
// counts as silence, so a damaged input never reaches the host this way. Audio thread.
template <typename Smoother>
void crossfadeToDry (Smoother& d, float* left, float* right, const float* dryLeft, const float* dryRight,
                     int n) noexcept
{
    auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    for (int i = 0; i < n; ++i)
    {
        const float g = d.getNextValue();
        left[i] = g * finite (dryLeft[i]) + (1.0f - g) * left[i];
        if (right != nullptr) right[i] = g * finite (dryRight[i]) + (1.0f - g) * right[i];
    }
}

// The host renders offline (an export), not an offline copy of ours: nobody listens live.
template <typename Processor> bool hostRendersOffline (const Processor& p) noexcept
{
    return p.isNonRealtime() && !p.isOfflineInstance();
}
} // namespace trobe
