#pragma once

#include <cstdint>

#include "vocal/engine/fx_plan.h"

namespace trobe::fx
{
// The effect blocks that act on one audio block of take playback: the reverse swells that sound
// in it and the GLITCH blocks that touch it, chosen once per block, then read per sample.
// Audio thread: fixed arrays, no allocation, no lock. The plan must outlive the block.
struct PlayBlocks
{
    static constexpr int kMaxTails = 6;
    static constexpr int kMaxGlitches = 4;

    // r: take index of the block's first sample (host position - take start); latency: samples
    // the chain delays the voice by, which the swells (mixed after the chain) make up for.
    // glitchAmount 0..1 ("fx_glitch" / 0.7 while creative mode is on); no glitch below 1e-4.
    void choose (const Plan* plan, std::int64_t r, int n, std::int64_t latency, float glitchAmount, double tempo,
                 double sampleRate, double takeStart) noexcept;
    void clear() noexcept { tailCount = glitchCount = 0; }

    // Adds the chosen swells at take index k, times g.
    void addTails (std::int64_t k, float g, float& left, float& right) const noexcept;

    // The first chosen GLITCH block that acts at take index k: the lead index to play instead,
    // the slice gain and the block's depth. False when none does.
    bool glitchAt (std::int64_t k, std::int32_t& source, float& gain, float& depth) const noexcept;

    const Tail* tails[kMaxTails] {};
    int tailCount = 0;
    const Block* glitches[kMaxGlitches] {};
    int glitchCount = 0;
    std::int64_t latency = 0;
    float glitchAmount = 0.0f;
    double samplesPerBeat = 24000.0, sampleRate = 48000.0, takeStart = 0.0;
};

// The plan's state for an audio block at take index `r` (any int64: clamped to the plan's clock).
State stateAt (const Plan& plan, std::int64_t r, int n) noexcept;
} // namespace trobe::fx
