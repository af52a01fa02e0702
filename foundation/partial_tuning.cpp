/*
 * Turns spectrum peaks into pitches and a weighted tuning estimate. TuningPhasor sums one vector
 * per partial: its angle gives the deviation, its length how much weight agrees. The sums persist
 * until decayed or reset.
 */
#include "foundation/partial_tuning.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe::partials
{
double hannPeakOffset (const float* m) noexcept
{
    if (! (m[0] > 0.0f))
        return 0.0;
    // The Hann lobe's ratio of the larger neighbour to the peak is (1 + d) / (2 - d).
    const bool right = m[1] >= m[-1];
    const double ratio = std::clamp ((double) (right ? m[1] : m[-1]) / (double) m[0], 0.0, 1.0);
    // That ratio solved for d: 0.5 gives 0 (centred), 0.8 gives 1/3, 1 gives half a bin.
    const double d = (2.0 * ratio - 1.0) / (ratio + 1.0);
    return right ? d : -d;
}

double pitchOfHz (double hz) noexcept { return 12.0 * std::log2 (hz / 440.0) + 69.0; }

bool isOffOctaveOvertone (double lowerPitch, double upperPitch, double tolerance) noexcept
{
    const double above = upperPitch - lowerPitch;
    if (above < 19.02 - tolerance || above > 48.0 + tolerance)
        return false;
    const long h = std::lround (std::exp2 (above / 12.0));
    // Powers of two are octaves and fail the bit test. 28 semitones gives h = 5, whose exact
    // interval is 27.86.
    return (h & (h - 1)) != 0 && std::abs (above - 12.0 * std::log2 ((double) h)) < tolerance;
}

void TuningPhasor::add (double pitch, double weight) noexcept
{
    // A single NaN would stay in the sums through every decay.
    if (! std::isfinite (pitch) || ! (weight > 0.0))
        return;
    const double phase = 2.0 * std::numbers::pi * (pitch - std::round (pitch));
    x += weight * std::cos (phase);
    y += weight * std::sin (phase);
}

double TuningPhasor::length() const noexcept { return std::hypot (x, y); }

double TuningPhasor::cents() const noexcept { return std::atan2 (y, x) / (2.0 * std::numbers::pi) * 100.0; }
} // namespace trobe::partials
