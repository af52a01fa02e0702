#pragma once

// Comparing two renders of the same input: how deep their difference nulls, and how far apart
// their spectra sit in third-octave bands (for a change of means that moves samples but should
// not move what is heard).

#include <span>
#include <vector>

namespace trobe::testsig
{
// Level of the difference against the reference, in dB (rms (test - ref) / rms (ref));
// -200 when both are equal, +200 when the reference is silent and the test is not.
double nullDepthDb (std::span<const float> reference, std::span<const float> test) noexcept;

// Mean power in dB of each third-octave band from 25 Hz to 16 kHz (centres 1000 * 2^(k/3)),
// Welch-averaged over Hann windows of 8192 samples with half overlap.
struct ThirdOctaves
{
    std::vector<double> centreHz, levelDb;
};
ThirdOctaves thirdOctaveLevels (std::span<const float> x, double sampleRate);

// Largest |difference| in dB over the bands where the reference is within `rangeDb` of its
// loudest band (quieter bands are noise either way); `worstHz` gets that band's centre.
double maxBandDifferenceDb (std::span<const float> reference, std::span<const float> test, double sampleRate,
                            double rangeDb = 60.0, double* worstHz = nullptr);
} // namespace trobe::testsig
