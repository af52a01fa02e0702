#pragma once

#include <cstdint>

#include "vocal/dsp/voice_block.h"

namespace trobe
{
// Analyses the lead voice per block into the VoiceBlock the vox bass reads. Until its pitch and
// band analysis exist it reports an unvoiced, silent block. prepare(): message thread.
// reset()/process(): audio thread.
struct BassFollower
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // Lanes hold at least n samples; reg 0..4 from `vb_reg`.
    void process (const float* input, const float* harmony, const float* voiceA, const float* voiceB, int n, int reg,
                  bool bassForm, VoiceBlock& block) noexcept;

    double rate = 44100.0;
    int formant = -24; // read by the processor for the bass-form voices
};
} // namespace trobe
