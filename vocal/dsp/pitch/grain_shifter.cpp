#include "vocal/dsp/pitch/grain_shifter.h"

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

namespace
{
// One sample's step of the phase; process() and idle() share it so both turn alike. The phase
// moves by less than a whole turn a sample, so wrapping is one add or subtract (the same value
// p - floor (p) gives); a larger move takes the floor.
inline float nextPhase (float phase, float ratio, float window) noexcept
{
    float p = phase - (ratio - 1.0f) / window;
    if (p < 0.0f && p >= -1.0f)
        p += 1.0f;
    else if (p >= 1.0f && p < 2.0f)
        p -= 1.0f;
    else if (! (p >= 0.0f && p < 1.0f))
        p -= std::floor (p);
    if (p >= 1.0f) p = 0.0f;
    return p;
}
} // namespace

void GrainShifter::idle (int count) noexcept
{
    float p = phase;
    for (int i = 0; i < count; ++i)
        p = nextPhase (p, ratio, window);
    phase = p;
}

float GrainShifter::process (float x) noexcept
{
    line.push (x);
    const float p = nextPhase (phase, ratio, window);
    phase = p;

    // The three taps sit a third of a turn apart; each read is the window's table at its phase
    // (in [0, 1), so the table index needs no clamp) times the ring at that delay.
    const float* t = sineSquaredTable().data();
    const float w = window;
    auto tap = [this, t, w] (float q) noexcept
    {
        const float xq = q * 1024.0f;
        const int j = static_cast<int> (xq);
        const float win = t[j] + (xq - static_cast<float> (j)) * (t[j + 1] - t[j]);
        return line.readHermite (q * w + 2.0f) * win;
    };
    float q1 = p + 1.0f / 3.0f;
    if (q1 >= 1.0f) q1 -= 1.0f;
    float q2 = p + 2.0f / 3.0f;
    if (q2 >= 1.0f) q2 -= 1.0f;
    float sum = 0.0f;
    sum += tap (p);
    sum += tap (q1);
    sum += tap (q2);
    return sum * 0.6666667f;
}
} // namespace trobe
