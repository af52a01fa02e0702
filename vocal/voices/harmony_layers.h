#pragma once

#include "vocal/voices/voice_tuner.h"

namespace trobe
{
// Real-time harmony voices of the lead: output 0 high layer, 1 low layer, 2 and 3 the bass-form
// voices, the rest read by the choir mixer. Until the grain renderer exists every voice is
// silent. prepare(): message thread. Everything else: audio thread.
struct HarmonyLayers
{
    static constexpr int numVoices = 12;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setFormants (float highForm, float lowForm) noexcept;
    void setVoiceFormant (int slot, float value) noexcept;
    // flags: bit 0 high, bit 1 low, bits 2-3 bass form, higher bits choir voices.
    void process (float x, int flags, float* out) noexcept;
    float output() const noexcept { return lastOutput; }

    VoiceTuner follower; // pitch follower of the layers
    double rate = 44100.0;
    float formants[numVoices] {};
    float highFormant = 0.0f, lowFormant = 0.0f;
    float lastOutput = 0.0f;
};
} // namespace trobe
