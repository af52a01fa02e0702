#include "vocal/voices/choir_engine.h"

namespace trobe
{
int choirSingerCount (int choice) noexcept
{
    if (choice < 0)
        return 4;
    if (choice > 3)
        return 16;
    return 4 * (choice + 1);
}

void ChoirEngine::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    reset();
}

void ChoirEngine::reset() noexcept {}

int ChoirEngine::process (HarmonyLayers&, const ChoirSettings&, int, float, int) noexcept { return 0; }

void ChoirMixer::process (const float* outputs, int flags, float& left, float& right) noexcept
{
    // Voices 4..11 are the choir's; a voice sounds when its flag bit is set.
    float l = 0.0f, r = 0.0f;
    for (int v = 4; v < HarmonyLayers::numVoices; ++v)
        if ((flags >> v) & 1)
        {
            const float side = (v & 1) != 0 ? 0.35f : -0.35f;
            l += outputs[v] * (0.5f - 0.5f * side);
            r += outputs[v] * (0.5f + 0.5f * side);
        }
    left = l;
    right = r;
}
} // namespace trobe
