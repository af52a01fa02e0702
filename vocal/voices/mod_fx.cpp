#include "vocal/voices/mod_fx.h"

namespace trobe
{
void ModFx::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    reset();
}

void ModFx::reset() noexcept { last = {}; }

void ModFx::process (float* mono, float* left, float* right, int n, const ModFxSettings& settings) noexcept
{
    last = settings;
    for (int i = 0; i < n; ++i)
        left[i] = right[i] = mono[i];
}
} // namespace trobe
