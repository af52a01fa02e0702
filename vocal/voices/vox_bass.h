#pragma once

#include "vocal/dsp/voice_block.h"

namespace trobe
{
// Per-block settings of the vox bass, filled from the vb_* parameters in this order.
struct VoxBassSettings
{
    int form = 0;
    int reg = 2;
    float follow = 0.5f, grain = 0.0f, sub = 0.5f, talk = 0.0f, width = 0.3f, soft = 0.5f, room = 0.0f;
    float wave = 0.0f, detune = 0.0f, punch = 0.0f;
    int sat = 0;
    float drive = 0.0f, gritLevel = 0.0f, breath = 0.0f, breathTone = 0.5f, breathPulse = 0.0f;
    float subHz = 55.0f, subBody = 0.5f, fat = 0.0f, tone = 0.0f, lowCut = 30.0f, highCut = 8000.0f;
    float gap = 0.0f, gapSpeed = 0.5f, thresh = -40.0f, release = 100.0f, gapAir = 0.0f;
    bool leadAudible = true;
    bool lowLayerSounding = false;
};

// The bass voice built from the lead's analysis. Until its synthesis exists it renders silence
// and never rings. prepare(): message thread. Everything else: audio thread.
struct VoxBass
{
    static constexpr int numStems = 12;

    void prepare (double sampleRate) noexcept;
    bool isRinging() const noexcept { return false; }
    // left/right are overwritten; stems (12 lane pointers) may be null.
    void process (const VoiceBlock& block, int n, const VoxBassSettings& settings, float* left, float* right,
                  float* const* stems) noexcept;

    double rate = 44100.0;
};
} // namespace trobe
