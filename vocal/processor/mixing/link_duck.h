#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Ducking under another instance (the Lead, or a peer chosen by automatic mixing) from its
// peak ring: an envelope (4 ms up, 160 ms down) against a 2 s peak hold. The voice is dipped
// while the other sits near its held level and released as it falls 24 dB below.
// prepare(): preparing thread. Everything else: audio thread.
struct LinkDuck
{
    void prepare (double sampleRate) noexcept;
    void clear() noexcept { envelope = hold = 0.0f; }

    // Depth 0..1 for this sample from the other's peak (linear).
    float follow (float peak) noexcept;

    float envelope = 0.0f, hold = 0.0f;

private:
    float attack = 0.0f, release = 0.0f, holdDecay = 0.0f;
};
} // namespace trobe
