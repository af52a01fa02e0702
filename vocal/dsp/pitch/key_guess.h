#pragma once

#include <array>

namespace trobe
{
// Key estimate from a 12-bin chroma vector (index 0 = C) by correlation with the
// Krumhansl-Kessler major and minor profiles. Plain value; any thread, no allocation.
struct KeyGuess
{
    int root = 0;             // pitch class 0..11
    bool minor = false;
    float confidence = 0.0f;  // 0..1
    std::array<int, 7> scale { 0, 2, 4, 5, 7, 9, 11 }; // pitch classes from the root, by degree

    // Updates the record in place. An all-zero (or negative-sum) chroma only zeroes the confidence.
    void fromChroma (const float* chroma) noexcept;

    // Correlation (-1..1) of a chroma vector with the profile of one key.
    static double correlation (const float* chroma, int root, bool minor) noexcept;
};
} // namespace trobe
