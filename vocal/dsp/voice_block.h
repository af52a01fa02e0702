#pragma once

#include <cstdint>

namespace trobe
{
// Per-block analysis of the lead voice handed to the vox bass. The lanes belong to the writer
// (bass follower or take playback) and hold at least one block. Audio thread only.
struct VoiceBlock
{
    float* pitch = nullptr;  // Hz per sample, NaN where unvoiced
    float* pitch2 = nullptr; // optional second pitch lane
    float* lanes[4] = {};    // two ramped analysis values, two level-normalised signal lanes
    float bands[10] = {};    // band levels
    float analysis = 0.0f;   // further analysis value; clear() leaves it
    bool valid = false;
    std::uint8_t mode = 0;

    // Pitch lanes to NaN, other lanes to 0 for count samples; bands and both flags cleared.
    // Lanes that are not attached are skipped.
    void clear (int count) noexcept;
};
} // namespace trobe
