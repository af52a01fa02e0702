#pragma once

#include "vocal/engine/take_cancel.h"

#include <cstdint>
#include <vector>

namespace trobe::clean
{
// Settings of the voice/breath split; the take tuner passes the defaults.
struct SeparationSettings
{
    double hopSeconds = 0.005;       // between analysis frames
    double windowPeriods = 4.0;      // analysis window in periods of the fundamental
    double highestHz = 12000.0;      // highest harmonic kept
    double holdRadiusSeconds = 0.03; // pitch held this far past a voiced stretch
    double fadeSeconds = 0.004;      // fade at the edges of a voiced run
    double noiseFactor = 1.0;        // spectral subtraction of the noise between the harmonics
    std::int32_t refinePasses = 0;   // pitch refinement passes
};

struct Separation
{
    std::vector<float> voice;  // harmonic resynthesis of the voiced runs
    std::vector<float> breath; // the take minus the voice: breaths, aspiration, consonants, noise
};

// Pitch (Hz) of a lane of 10-ms frames at a time: geometric interpolation between voiced frames,
// held up to `radius` seconds past a voiced stretch; 0 when nothing voiced is near.
double f0At (const std::vector<float>& lane, double seconds, double radius) noexcept;

// Splits the take into a voice and a breath layer of its length that sum back to it.
// pitchLane: Hz per 10 ms, 0 unvoiced. `cancel` is called before each voiced run and every 16th
// analysis frame; what it throws passes through. `progress` (may be empty) is told the share of
// the voiced samples separated after each run. Take worker thread.
Separation separateBreath (const std::vector<float>& samples, double sampleRate, const std::vector<float>& pitchLane,
                           const SeparationSettings& settings, const tune::CancelCheck& cancel,
                           const tune::ProgressReport& progress = {});
} // namespace trobe::clean
