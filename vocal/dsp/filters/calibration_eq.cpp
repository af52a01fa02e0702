#include "vocal/dsp/filters/calibration_eq.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void CalibrationEq::set (double sampleRate, const float* newGainsDb) noexcept
{
    enabled = false;
    for (int i = 0; i < 8; ++i)
    {
        const float g = newGainsDb != nullptr && std::isfinite (newGainsDb[i]) ? newGainsDb[i] : 0.0f;
        gainsDb[i] = g;
        const double f = std::min (0.45 * sampleRate, bandHz[i]);
        bands[i].design (BiquadType::peak, sampleRate, f, 1.0, g); // design clamps to [10, 0.49 fs]
        if (std::abs (g) > 0.01f) enabled = true;
    }
}
} // namespace trobe
