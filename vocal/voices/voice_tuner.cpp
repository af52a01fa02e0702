#include "vocal/voices/voice_tuner.h"

namespace trobe
{
void VoiceTuner::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    reset();
}

void VoiceTuner::reset() noexcept { current = 0.0f; }

bool VoiceTuner::push (float x) noexcept
{
    current = x;
    return false;
}

void VoiceTuner::updateTarget (int newMask, float newStrength, float newSpeed, float newCents) noexcept
{
    mask = newMask;
    strength = newStrength;
    speed = newSpeed;
    cents = newCents;
}
} // namespace trobe
