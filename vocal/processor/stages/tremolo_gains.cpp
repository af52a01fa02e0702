/*
 * Computes the left and right tremolo gains from a sine bent by a tanh curve, swinging from 0 dB
 * at the crest down to minus the depth at the trough.
 */
#include "vocal/processor/stages/tremolo_gains.h"

#include "vocal/dsp/dsp_math.h"

#include <cmath>

namespace trobe
{
namespace
{
// 0..1 position in the cycle's level: 1 at the crest, 0 at the trough.
float crest (double phase, float k, float norm) noexcept
{
    const float s = std::sin (6.28318530717958647692f * (float)phase); // phase kept within 0..1
    return 0.5f + 0.5f * fastTanh (k * s) / norm;
}
} // namespace

void tremoloGains (double phase, double increment, float shape, float stereoOffset, LinearRamp& depth, float* left,
                   float* right, int n) noexcept
{
    // Runs from 0.05 to 6.05; the small offset keeps norm above zero when shape is 0.
    const float k = 6.0f * shape * shape + 0.05f;
    const float norm = fastTanh (k);
    phase -= std::floor (phase);
    for (int i = 0; i < n; ++i)
    {
        // Taken before the test so the depth ramp also advances through samples that get unity
        // gain.
        const float d = depth.next();
        if (d <= 0.001f)
        {
            left[i] = right[i] = 1.0f;
        }
        else
        {
            left[i] = dbToGain (-d * (1.0f - crest (phase, k, norm)));
            right[i] = dbToGain (-d * (1.0f - crest (phase - stereoOffset, k, norm)));
        }
        phase += increment;
        if (phase >= 1.0) phase -= 1.0;
    }
}
} // namespace trobe
