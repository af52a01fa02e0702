/*
 * Resets a voice block to its no-analysis state, writing silence through whichever lanes are
 * attached.
 */
#include "vocal/dsp/voice_block.h"

#include <limits>

namespace trobe
{
void VoiceBlock::clear (int count) noexcept
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < count; ++i)
    {
        if (pitch != nullptr) pitch[i] = nan;
        if (pitch2 != nullptr) pitch2[i] = nan;
        for (auto* lane : lanes)
            if (lane != nullptr) lane[i] = 0.0f;
    }
    // Not per sample: these reset even when count is zero or negative.
    for (auto& b : bands)
        b = 0.0f;
    valid = false;
    mode = 0;
}
} // namespace trobe
