/*
 * Two stateless formulas: one turns echo feedback into a loop gain by way of a decay time, the
 * other places choir voices by index.
 */
#include "vocal/dsp/dsp_math.h"

#include <algorithm>

namespace trobe
{
float echoFeedbackGain (float feedback, float delaySeconds, float tail) noexcept
{
    const float a = std::max (feedback, 0.0f);
    const float floorGain = std::min ((tail * 0.6f + 0.7f) * a, 0.8f);
    const float d = std::min (a / 0.8f, 2.0f);
    const float decaySeconds = 9.0f * d * d;
    // The exponent makes repeats fall 60 dB in decaySeconds: feedback 0.4 gives 2.25 s, so a 0.375
    // s delay gets about 0.32. Near-zero feedback skips the division.
    const float g = decaySeconds > 0.05f
                        ? static_cast<float> (std::pow (10.0, -3.0 * std::max (delaySeconds, 0.005f) / decaySeconds))
                        : 0.0f;
    // Rises to 0.987 at d = 2, still below 1 so the repeats die away.
    const float cap = d > 1.0f ? 0.97f + (d - 1.0f) * 0.017f : 0.97f;
    return std::min (std::max (g, floorGain), cap);
}

StagePlacement choirStagePlacement (int index, int count, float width, float depth, float height, float note) noexcept
{
    StagePlacement p;
    if (count <= 0) return p;

    float e = 0.5f;
    if (count == 1)
    {
        p.azimuth = 0.0f;
    }
    else
    {
        e = static_cast<float> (index) / static_cast<float> (count - 1);
        if (count == 2)
        {
            const float az = 32.5f * width + 40.0f;
            p.azimuth = index == 0 ? -az : az;
        }
        else if (count == 3)
        {
            const float az = 50.0f * width + 40.0f;
            p.azimuth = index == 0 ? -az : (index == 1 ? az : 0.0f);
        }
        else
        {
            // From index 2 on, pairs share the same two azimuths; only depth, through e, separates
            // them.
            const float az = (index < 2 ? 50.0f : 15.0f) * width + 40.0f;
            p.azimuth = (index % 2 == 0) ? -az : az;
        }
    }
    p.depth = std::clamp ((depth + 0.3f) * e * 0.25f + 0.55f * depth + 0.18f, 0.05f, 1.0f);
    // Note 58 is level; at height 1, note 70 rises 16.8 degrees.
    p.elevation = std::clamp ((note - 58.0f) * 1.4f * height, -15.0f, 30.0f);
    return p;
}
} // namespace trobe
