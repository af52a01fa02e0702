/*
 * Shifts pitch by sweeping three read heads, a third of a window apart, through a delay line, each
 * faded to zero where it jumps between the window's ends. prepare() must size the line before
 * process() runs on each sample.
 */
#include "vocal/dsp/grain_shifter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace trobe
{
namespace
{
const std::array<float, 1026>& sineSquaredTable() noexcept
{
    static const auto table = []
    {
        std::array<float, 1026> t{};
        for (int j = 0; j < 1026; ++j)
        {
            const double s = std::sin (std::min (j, 1024) * std::numbers::pi / 1024.0);
            t[static_cast<size_t> (j)] = static_cast<float> (s * s);
        }
        return t;
    }();
    return table;
}
} // namespace

float GrainShifter::window01 (float p) noexcept
{
    const auto& t = sineSquaredTable();
    const float x = p * 1024.0f;
    const int j = std::clamp (static_cast<int> (x), 0, 1023);
    return t[static_cast<size_t> (j)] +
           (x - static_cast<float> (j)) * (t[static_cast<size_t> (j + 1)] - t[static_cast<size_t> (j)]);
}

void GrainShifter::prepare (float windowSamples)
{
    window = std::max (windowSamples, 1.0f);
    line.prepare (static_cast<int> (window) + 16); // DelayLine adds 4
    phase = 0.0f;
    (void)sineSquaredTable(); // build the table off the audio thread
}

float GrainShifter::process (float x) noexcept
{
    line.push (x);
    // A ratio of 1 leaves the heads still. A ratio of 2 with a window of 1000 lowers p by 0.001,
    // so the delay shrinks by one sample per sample and the heads read at double speed.
    float p = phase - (ratio - 1.0f) / window;
    p -= std::floor (p);
    // A tiny negative p plus 1 can round to exactly 1.0f.
    if (p >= 1.0f) p = 0.0f;
    phase = p;

    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float pi = p + static_cast<float> (i) / 3.0f;
        pi -= std::floor (pi);
        sum += line.readHermite (pi * window + 2.0f) * window01 (pi);
    }
    // Three sine-squared windows a third apart sum to 1.5.
    return sum * 0.6666667f;
}
} // namespace trobe
