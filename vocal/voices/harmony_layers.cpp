#include "vocal/voices/harmony_layers.h"

namespace trobe
{
void HarmonyLayers::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    follower.prepare (rate);
    reset();
}

void HarmonyLayers::reset() noexcept
{
    follower.reset();
    lastOutput = 0.0f;
}

void HarmonyLayers::setFormants (float highForm, float lowForm) noexcept
{
    highFormant = highForm;
    lowFormant = lowForm;
}

void HarmonyLayers::setVoiceFormant (int slot, float value) noexcept
{
    if (slot >= 0 && slot < numVoices)
        formants[slot] = value;
}

void HarmonyLayers::process (float x, int, float* out) noexcept
{
    follower.push (x);
    for (int v = 0; v < numVoices; ++v)
        out[v] = 0.0f;
    lastOutput = 0.0f;
}
} // namespace trobe
