/*
 * Each sample enters the ring and is read back by two taps half a window apart, whose delays slide
 * with the ratio while Hann weights summing to one silence each tap at its jump.
 */
#include "vocal/dsp/pitch/pitch_shifter.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe
{
void PitchShifter::prepare (float windowSamples)
{
    window = std::max (windowSamples, 1.0f);
    // DelayLine adds 4 to what it is asked for
    line.prepare (static_cast<int> (window) + 8);
    phase = 0.0f;
}

float PitchShifter::process (float x) noexcept
{
    line.push (x);
    // At ratio 2 and window 1000 the phase falls 0.001 a sample, so the delay shrinks by one
    // sample each time and the read runs at double speed.
    float p = phase - (ratio - 1.0f) / window;
    p -= std::floor (p);
    if (p >= 1.0f) p = 0.0f; // floor rounding at tiny negatives
    phase = p;

    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    float pb = p + 0.5f;
    pb -= std::floor (pb);
    const float wa = 0.5f - 0.5f * std::cos (twoPi * p);
    const float wb = 0.5f - 0.5f * std::cos (twoPi * pb);
    return line.readHermite (p * window + 2.0f) * wa + line.readHermite (pb * window + 2.0f) * wb;
}
} // namespace trobe
