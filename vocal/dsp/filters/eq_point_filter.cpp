/*
 * Turns one parametric-EQ point into biquad sections: a steep cut becomes a cascade with a
 * different Q per section, anything else a single section.
 */
#include "vocal/dsp/filters/eq_point_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe
{
int EqPointFilter::design (Biquad* sections, int pointType, int slopeIndex, double sampleRate, double freqHz, double q,
                           double gainDb) noexcept
{
    pointType = std::clamp (pointType, 0, 5);
    slopeIndex = std::clamp (slopeIndex, 0, 5);
    const int type = biquadTypeOfPoint[pointType];
    const int n = sectionsOfSlope[slopeIndex];

    if ((pointType == EqPointType::lowCut || pointType == EqPointType::highCut) && n > 1)
    {
        for (int k = 1; k <= n; ++k)
        {
            // For n = 2 the angles are pi/8 and 3pi/8, giving Q 0.541 and 1.307; q = 0.7071 leaves
            // the last unscaled.
            double qk = 1.0 / (2.0 * std::cos ((2 * k - 1) * std::numbers::pi / (4.0 * n)));
            if (k == n) qk *= q / 0.7071;
            qk = std::clamp (qk, 0.1, 40.0);
            sections[k - 1].design (type, sampleRate, freqHz, qk, 0.0);
        }
        return n;
    }

    sections[0].design (type, sampleRate, freqHz, q, gainDb);
    return 1;
}
} // namespace trobe
