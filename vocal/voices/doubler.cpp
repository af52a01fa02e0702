#include "vocal/voices/doubler.h"

namespace trobe
{
void Doubler::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    voiceCount = -1;
    reset();
}

void Doubler::reset() noexcept { expectedPosition = -1; }

void Doubler::set (int voices, float width, float detune, float time, float tone) noexcept
{
    voiceCount = voices;
    widthAmount = width;
    detuneAmount = detune;
    timeAmount = time;
    toneAmount = tone;
}

void Doubler::syncToTimeline (std::int64_t hostPosition, int n, bool playing) noexcept
{
    expectedPosition = playing ? hostPosition + n : -1;
}
} // namespace trobe
