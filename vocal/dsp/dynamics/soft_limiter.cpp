#include "vocal/dsp/dynamics/soft_limiter.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void SoftLimiter::prepare (double sampleRate, float ceilingDb, float attackMs, float releaseMs)
{
    // above -0.2 dB the knee (1.02 x ceiling) would start above full scale and turn over
    ceiling = dbToGain (std::clamp (ceilingDb, -60.0f, -0.2f));
    gain = 1.0f;
    attackCoeff = envelopeCoeff (sampleRate, attackMs);
    releaseCoeff = envelopeCoeff (sampleRate, releaseMs);
}

float SoftLimiter::outputBound() const noexcept
{
    const float k = 1.02f * ceiling;
    return k + 0.05f * (1.0f - k);
}

void SoftLimiter::process (float& left, float& right) noexcept
{
    const float d = std::max (std::abs (left), std::abs (right));
    if (!std::isfinite (d)) // one bad sample must not poison the gain for good
    {
        left = right = 0.0f;
        return;
    }
    const float target = ceiling < gain * d ? ceiling / (d + 1e-9f) : 1.0f;
    gain = (gain - target) * (gain > target ? attackCoeff : releaseCoeff) + target;
    left *= gain;
    right *= gain;

    const float k = 1.02f * ceiling;
    const float w = 1.0f - k;
    for (float* v : {&left, &right})
    {
        const float a = std::abs (*v);
        if (a > k)
        {
            const float shaped = k + 0.05f * w * fastTanh ((a - k) / (w + 1e-6f));
            *v = std::copysign (shaped, *v);
        }
    }
}
} // namespace trobe
