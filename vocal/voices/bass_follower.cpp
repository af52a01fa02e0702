#include "vocal/voices/bass_follower.h"

namespace trobe
{
void BassFollower::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    reset();
}

void BassFollower::reset() noexcept { formant = -24; }

void BassFollower::process (const float*, const float*, const float*, const float*, int n, int, bool bassForm,
                            VoiceBlock& block) noexcept
{
    block.clear (n);
    block.valid = true;
    block.mode = bassForm ? 1 : 0;
}
} // namespace trobe
