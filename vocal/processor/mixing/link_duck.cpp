#include "vocal/processor/mixing/link_duck.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void LinkDuck::prepare (double sampleRate) noexcept
{
    attack = (float)std::exp (-1.0 / (0.004 * sampleRate));
    release = (float)std::exp (-1.0 / (0.16 * sampleRate));
    holdDecay = (float)std::exp (-1.0 / (2.0 * sampleRate));
    clear();
}

float LinkDuck::follow (float peak) noexcept
{
    if (!(peak >= 0.0f)) // a missing or unreadable ring reads as silence
        peak = 0.0f;
    const float c = peak > envelope ? attack : release;
    envelope = peak + (envelope - peak) * c;
    hold = std::max (envelope, holdDecay * hold);
    if (hold <= 1e-4f) return 0.0f;
    const float db = 6.0206f * fastLog2 ((envelope + 1e-6f) / (hold + 1e-6f)); // 20 log10, per sample
    return std::clamp ((db + 24.0f) / 24.0f, 0.0f, 1.0f);
}
} // namespace trobe
