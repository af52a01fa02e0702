#pragma once

#include "vocal/engine/crackle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

// The crackle repair's pieces that more than one of its files uses. Take worker thread only.
namespace trobe::clean::crackle
{
// The forward prediction error at q (32 taps).
inline double forwardAt (const std::array<double, 33>& a, const float* x, int q)
{
    double f = 0.0;
    for (int k = 0; k <= 32; ++k)
        f += a[(size_t)k] * x[q - k];
    return f;
}

// The backward prediction error at q (32 taps).
inline double backwardAt (const std::array<double, 33>& a, const float* x, int q)
{
    double b = 0.0;
    for (int k = 0; k <= 32; ++k)
        b += a[(size_t)k] * x[q + k];
    return b;
}

// The smaller of the forward and backward prediction errors at q (32 taps each way).
inline float twoSidedAt (const std::array<double, 33>& a, const float* x, int q)
{
    return (float)std::min (std::abs (forwardAt (a, x, q)), std::abs (backwardAt (a, x, q)));
}

inline bool highRate (double sampleRate) noexcept
{
    return sampleRate > 60000.0;
}

inline void sortByStart (std::vector<ImpulseEvent>& v)
{
    std::stable_sort (v.begin(), v.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
}

// Whether the take's level moves by more than `db` across m (quiet_clicks.cpp).
bool levelMoves (const std::vector<float>& x, int m, int W, double db);

// The fills (fill.cpp).
bool periodTemplate (const std::vector<float>& x, int c0, int d0, int c, int d, const std::vector<std::uint8_t>& isGap,
                     std::vector<float>& shape);

// The rescans (rescans.cpp).
bool pulseOfTheVoice (const float* x, int N, double sampleRate, const ImpulseEvent& ev, int* lag = nullptr);

// The take's samples before the fills first touched them, in the order saved (a sample saved
// twice keeps its first value).
using Originals = std::vector<std::pair<int, float>>;
void keepOriginals (const std::vector<float>& x, const std::vector<ImpulseEvent>& events, Originals* originals);

// What the previous pass of a phase scanned and repaired: a span scanned then, whose scan reaches
// no sample repaired since, would find nothing new and is not scanned again.
struct RescanMemory
{
    std::vector<std::pair<int, int>> scanned;
    std::vector<ImpulseEvent> repaired;
};

bool rescanPass (std::vector<float>& samples, double sampleRate, std::vector<ImpulseEvent>& events, float firstMedian,
                 float localFactor, float peakFactor, bool lowerBackground, float gateFactor, bool mustBeNear,
                 const tune::CancelCheck& cancel, const std::vector<ImpulseEvent>* nearTo, RescanMemory* memory,
                 Originals* originals = nullptr);

// The quiet search (quiet_clicks.cpp).

// Order-32 prediction per block of `hop` samples, fitted on the block and half a block each side.
struct BlockPredictors
{
    int hop = 512;
    std::vector<std::array<float, 33>> a; // per block; all zero where a block has too little context

    // |forward| (sign 1) or |backward| (sign -1) prediction residual at sample m.
    float residual (const std::vector<float>& x, int m, int sign) const noexcept
    {
        const auto& c = a[(size_t)(m / hop)];
        const int N = (int)x.size();
        float r = 0.0f;
        for (int k = 0; k <= 32; ++k)
            if (const int q = m - sign * k; q >= 0 && q < N) r += c[(size_t)k] * x[(size_t)q];
        return std::abs (r);
    }
};

bool standsOverTheBreath (const std::vector<float>& x, const ImpulseEvent& ev);

// The take around m with the note's periods either side, taken from the waveform, removed (what
// they foretell goes with them): the window from m - 2000, the find's place `at` in it, the span
// [c0, c1) the periods were removed from and its predictor. The samples from at + gapFrom up to
// at + gapTo are the find's own. False where the waveform does not repeat.
struct PeriodsRemoved
{
    std::vector<float> local;
    int at = 0, c0 = 0, c1 = 0;
    std::array<double, 33> a{};
};

bool removeThePeriods (const std::vector<float>& take, int m, int gapFrom, int gapTo, PeriodsRemoved& p);

// The median of each B-sample slot of r (the last slot may be empty: 0), N / B + 1 of them.
std::vector<float> slotMedians (const std::vector<float>& r, int B);
std::vector<float> localLevel (const std::vector<float>& r, int B);

// A quiet find standing this many times over its local level is plainly a click; under it, the
// voice's breath as often as not.
constexpr float kPlainlyClick = 16.0f;

std::vector<ImpulseEvent> findQuietClicks (const std::vector<float>& x, double sampleRate,
                                           const std::vector<ImpulseEvent>& known, BlockPredictors& predictors);

// The click shape (click_shape.cpp, shape_fit.cpp, shaped_clicks.cpp).

// One repaired stretch: the samples a fill changed, what the take held there and what the fill
// put there, with the local prediction model to weigh them.
struct Repaired
{
    int start = 0;                 // first sample of the stretch
    std::vector<std::uint8_t> gap; // per sample: filled
    std::vector<double> excess;    // per sample: take minus fill (0 outside the gap)
    std::vector<float> taken;      // per sample: the take's value
    std::array<double, 33> ra{};   // autocorrelation of the prediction filter
    int peak = 0;                  // index of the largest excess
    double weight = 0.0;           // the excess's prediction-error energy (excess' Q excess)
    double confidence = 0.0;       // that over the local prediction error's power
};

double weighed (const Repaired& r, const double* u, const double* v);
std::vector<Repaired> repairedStretches (const std::vector<float>& x, Originals& originals);

// The clicks' shared shape, peak +1 at `lead`; empty when the take's loud clicks share none.
struct ClickShape
{
    std::vector<double> v;
    int lead = 0;

    double energy() const noexcept
    {
        double sum = 0.0;
        for (double e : v)
            sum += e * e;
        return sum;
    }
};

ClickShape learnClickShape (const std::vector<Repaired>& stretches, double sampleRate);

// The click's shape passed through a predictor, what it leaves in the forward residual, into
// g[0, span + 32); returns its energy.
template <typename Coefficient>
double shapeThroughPredictor (const ClickShape& click, const std::array<Coefficient, 33>& a, double* g)
{
    const int span = (int)click.v.size();
    double energy = 0.0;
    for (int j = 0; j < span + 32; ++j)
    {
        double v = 0.0;
        for (int k = std::max (0, j - span + 1); k <= std::min (j, 32); ++k)
            v += (double)a[(size_t)k] * click.v[(size_t)(j - k)];
        g[j] = v;
        energy += v * v;
    }
    return energy;
}

bool subtractClickShape (std::vector<float>& x, const Repaired& r, const ClickShape& click);

std::vector<ImpulseEvent> findShapedClicks (const std::vector<float>& x, double sampleRate,
                                            const std::vector<ImpulseEvent>& known, const ClickShape& click,
                                            const BlockPredictors& predictors);
} // namespace trobe::clean::crackle
