#include "vocal/voices/vox_bass.h"

namespace trobe
{
void VoxBass::prepare (double sampleRate) noexcept { rate = sampleRate > 0.0 ? sampleRate : 44100.0; }

void VoxBass::process (const VoiceBlock&, int n, const VoxBassSettings&, float* left, float* right,
                       float* const* stems) noexcept
{
    for (int i = 0; i < n; ++i)
        left[i] = right[i] = 0.0f;
    if (stems != nullptr)
        for (int s = 0; s < numStems; ++s)
            if (stems[s] != nullptr)
                for (int i = 0; i < n; ++i)
                    stems[s][i] = 0.0f;
}
} // namespace trobe
