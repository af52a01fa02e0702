/*
 * Rates loudness from the mean square of whole 50-ms blocks. The active and floor levels taken
 * from samples first build that block list, then pass it to the overload that sorts it and picks a
 * percentile. A caller that keeps the list can refresh just the edited stretches and ask for the
 * levels again without another pass over the samples. The 10-ms frame RMS stands apart and follows
 * its own clock.
 */
#include "vocal/engine/level_measures.h"

#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trobe::clean
{
namespace
{
// Samples after the last whole block are dropped. `block` must be above 0, which the caller
// checks, since it is a divisor here.
std::vector<double> blockMeanSquares (const std::vector<float>& x, std::int64_t block)
{
    const auto count = (std::int64_t)x.size() / block;
    std::vector<double> out ((size_t)count);
    for (std::int64_t b = 0; b < count; ++b)
    {
        if ((b & 255) == 0) tune::throwIfAborted(); // a take-long pass on the worker
        double sum = 0.0;
        for (std::int64_t i = b * block; i < (b + 1) * block; ++i)
            sum += (double)x[(size_t)i] * x[(size_t)i];
        out[(size_t)b] = sum / (double)block;
    }
    return out;
}
} // namespace

float activeLevelDb (const std::vector<float>& samples, double sampleRate)
{
    return activeLevelDb (blockMeanSquares (samples, sampleRate));
}

float activeLevelDb (std::vector<double> ms, double background)
{
    if (ms.size() <= 3) return -100.0f;
    // A block of background alone is left with its own swings, far under the singing's level.
    const double b = std::isfinite (background) ? std::max (background, 0.0) : 0.0;
    // The 1e-12 keeps the logarithm finite: a wholly silent signal of four blocks or more reads
    // -120 dB, below the -100 given for too few blocks.
    for (auto& v : ms)
        v = std::max (v - b, 0.0) + 1e-12;
    auto sorted = ms;
    std::sort (sorted.begin(), sorted.end());
    // With 100 blocks the index is 99 x 0.95 = 94.05, cut to 94, so a few loud clicks do not set
    // the gate.
    const double p = sorted[(size_t)((double)(sorted.size() - 1) * 0.95)];
    double sum = 0.0;
    int count = 0;
    for (double v : ms)
        if (v > p * 0.00316)
        {
            sum += v;
            ++count;
        }
    return count > 0 ? (float)(10.0 * std::log10 (sum / count)) : -100.0f;
}

std::vector<double> blockMeanSquares (const std::vector<float>& samples, double sampleRate)
{
    // Cut to a whole number: 2205 samples at 44100 Hz. A rate under 20 Hz gives 0 and so an empty
    // list.
    const auto block = (std::int64_t) (0.05 * sampleRate);
    if (block <= 0) return {};
    // The integer argument selects the overload in the unnamed namespace; passing the double rate
    // would call this function again.
    return blockMeanSquares (samples, block);
}

void blockMeanSquaresAgain (std::vector<double>& blocks, const std::vector<float>& x, double sampleRate,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& changed)
{
    const auto block = (std::int64_t) (0.05 * sampleRate);
    // A different block count means the list belongs to a signal of another length, or was never
    // filled, so all of it is measured anew.
    if (block <= 0 || (std::int64_t)blocks.size() != (std::int64_t)x.size() / block)
    {
        blocks = blockMeanSquares (x, sampleRate);
        return;
    }
    for (const auto& [a, e] : changed)
        for (auto b = std::max<std::int64_t> (0, a / block); b < std::min ((std::int64_t)blocks.size(), e / block + 1); ++b)
        {
            // Summed from the samples afresh, as in the full pass, so repeated edits leave no
            // rounding drift in the list.
            double sum = 0.0;
            for (std::int64_t i = b * block; i < (b + 1) * block; ++i)
                sum += (double)x[(size_t)i] * x[(size_t)i];
            blocks[(size_t)b] = sum / (double)block;
        }
}

std::vector<float> frameRms (const std::vector<float>& samples, double sampleRate)
{
    std::vector<float> out;
    const double step = 0.01 * sampleRate;
    if (!(step > 0.0) || !std::isfinite (step)) return out;
    const auto n = (std::int64_t)samples.size();
    out.reserve ((size_t)((double)n / step) + 1);
    for (std::int64_t k = 0;; ++k)
    {
        if ((k & 1023) == 0) tune::throwIfAborted();
        // Worked out from k each time, not accumulated, so no error builds up. At 22050 Hz the
        // frames start at 0, 220, 441 and 661.
        const auto s = (std::int64_t)((double)k * step);
        if (s >= n) break;
        const auto e = std::min (n, (std::int64_t)((double)(k + 1) * step));
        double sum = 0.0;
        for (auto i = s; i < e; ++i)
            sum += (double)samples[(size_t)i] * samples[(size_t)i];
        // The last frame may be short and is averaged over its own length; a frame without
        // samples, possible when a step is under one sample, gives 0.
        out.push_back (e > s ? (float)std::sqrt (sum / (double)(e - s)) : 0.0f);
    }
    return out;
}

float floorLevelDb (const std::vector<float>& samples, double sampleRate)
{
    return floorLevelDb (blockMeanSquares (samples, sampleRate));
}

float floorLevelDb (const std::vector<double>& ms)
{
    if (ms.size() < 20) return -100.0f;
    // Only digital silence is left out: a quiet take's hiss under the render's floor reduction
    // sits far under -100 dB and is still its floor, not the soft end of its singing.
    std::vector<double> kept;
    for (double v : ms)
        if (v > 1e-13) kept.push_back (v);
    if (kept.size() < 20) return -100.0f;
    std::sort (kept.begin(), kept.end());
    // With 20 kept blocks the index is 3, the fourth quietest.
    return (float)(10.0 * std::log10 (kept[kept.size() * 15 / 100] + 1e-14));
}
} // namespace trobe::clean
