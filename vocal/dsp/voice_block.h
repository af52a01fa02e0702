#pragma once

#include <cstdint>

namespace trobe
{
// Per-block analysis of the lead voice handed to the vox bass. The lanes belong to the writer
// (bass follower or take playback) and hold at least one block. Audio thread only.
struct VoiceBlock
{
    float* pitch = nullptr;  // sung note per sample (MIDI, fractional), NaN where unvoiced
    float* pitch2 = nullptr; // optional bass note lane (MIDI), NaN where none
    float* lanes[4] = {};    // level 0..1, confidence 0..1, dropped voice left and right
    float bands[10] = {};    // band levels in dB against their mean, -18..18
    float analysis = 0.0f;   // octave drop in semitones (-12, -24, -36); clear() leaves it
    bool valid = false;      // the block holds analysis
    std::uint8_t mode = 0;   // 1 when the dropped-voice lanes carry audio

    // Pitch lanes to NaN, other lanes to 0 for count samples; bands and both flags cleared.
    // Lanes that are not attached are skipped.
    void clear (int count) noexcept;
};
} // namespace trobe
