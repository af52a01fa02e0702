/*
 * Scores a chroma vector against all 24 major and minor keys and keeps the best match with its
 * confidence and scale. Each score is a Pearson correlation: the chroma is rotated to the
 * candidate root, mean-centred and compared with a profile that is centred already. fromChroma()
 * has its own copy of the sums in correlation(), so a change to the measure belongs in both.
 */
#include "vocal/dsp/pitch/key_guess.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
// Mean-centred profiles (tonic first) and the sums of their squares.
constexpr double kMajor[12] = { 2.8675, -1.2525, -0.0025, -1.1525, 0.8975, 0.6075,
                                -0.9625, 1.7075, -1.0925, 0.1775, -1.1925, -0.6025 };
constexpr double kMinor[12] = { 2.6208333, -1.0291667, -0.18916678, 1.6708333, -1.1091669, -0.1791668,
                                -1.1691668, 1.0408332, 0.27083325, -1.0191667, -0.36916685, -0.5391667 };
constexpr double kMajorEnergy = 19.146223;
constexpr double kMinorEnergy = 16.007092;

constexpr int kMajorSteps[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int kMinorSteps[7] = { 0, 2, 3, 5, 7, 8, 10 };
} // namespace

// The double modulo lets root be negative or above 11: root -3 starts at index 9, as root 9 does.
double KeyGuess::correlation (const float* chroma, int root, bool minor) noexcept
{
    double x[12];
    double mean = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        x[k] = chroma[(((root + k) % 12) + 12) % 12];
        mean += x[k];
    }
    mean /= 12.0;
    double norm2 = 0.0, dot = 0.0;
    const auto* profile = minor ? kMinor : kMajor;
    for (int k = 0; k < 12; ++k)
    {
        x[k] -= mean;
        norm2 += x[k] * x[k];
        dot += x[k] * profile[k];
    }
    // The 1e-12 keeps a flat chroma, whose norm2 is 0, from dividing by zero.
    return dot / std::sqrt (norm2 * (minor ? kMinorEnergy : kMajorEnergy) + 1e-12);
}

void KeyGuess::fromChroma (const float* chroma) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < 12; ++k)
        sum += chroma[k];
    // Root, mode and scale keep their previous values here.
    if (! (sum > 1e-9)) // also catches NaN
    {
        confidence = 0.0f;
        return;
    }

    // Lower than a correlation can be, so the first finite score replaces it.
    double best = -2.0;
    for (int r = 0; r < 12; ++r)
    {
        double x[12];
        double mean = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            x[k] = chroma[(r + k) % 12];
            mean += x[k];
        }
        mean /= 12.0;
        double norm2 = 0.0, dotMajor = 0.0, dotMinor = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            x[k] -= mean;
            norm2 += x[k] * x[k];
            dotMajor += x[k] * kMajor[k];
            dotMinor += x[k] * kMinor[k];
        }
        // Strictly greater: ties go to the lower root and, at one root, to major.
        const auto major = dotMajor / std::sqrt (norm2 * kMajorEnergy + 1e-12);
        if (major > best)
        {
            best = major;
            root = r;
            minor = false;
        }
        const auto minorCorr = dotMinor / std::sqrt (norm2 * kMinorEnergy + 1e-12);
        if (minorCorr > best)
        {
            best = minorCorr;
            root = r;
            minor = true;
        }
    }

    // A correlation of 0.3 or less gives 0, 0.55 gives 0.5, and 0.8 or more gives 1.
    confidence = (float) std::clamp ((best - 0.3) * 2.0, 0.0, 1.0);
    // The minor steps are the natural minor: root 9 gives 9, 11, 0, 2, 4, 5, 7.
    const auto* steps = minor ? kMinorSteps : kMajorSteps;
    for (int i = 0; i < 7; ++i)
        scale[(size_t) i] = (root + steps[i]) % 12;
}
} // namespace trobe
