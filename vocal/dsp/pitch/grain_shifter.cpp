#include "vocal/dsp/pitch/grain_shifter.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
    // (in [0, 1), so the table index needs no clamp) times the ring at that delay. The taps run
    // side by side as vector lanes (the fourth repeats the first and is dropped), each lane with
    // the scalar read's operations in its order, so the samples are the scalar ones.
    using V = FloatLanes;
    using VI = std::int32_t __attribute__ ((vector_size (16)));
    float q1 = p + 1.0f / 3.0f;
    if (q1 >= 1.0f) q1 -= 1.0f;
    float q2 = p + 2.0f / 3.0f;
    if (q2 >= 1.0f) q2 -= 1.0f;
    const V q = { p, q1, q2, p };

    const float* t = sineSquaredTable().data();
    const V xq = q * 1024.0f;
    const VI j = __builtin_convertvector (xq, VI); // towards zero, as (int)
    const V t0 = { t[j[0]], t[j[1]], t[j[2]], 0.0f };
    const V t1 = { t[j[0] + 1], t[j[1] + 1], t[j[2] + 1], 0.0f };
    const V win = t0 + (xq - __builtin_convertvector (j, V)) * (t1 - t0);

    // DelayLine::readHermite at q * window + 2, lane by lane.
    const V pos = static_cast<float> (line.write) - (q * window + 2.0f);
    VI i = __builtin_convertvector (pos, VI);
    i += __builtin_convertvector (i, V) > pos; // a step down below zero: -1 where true
    const V f = pos - __builtin_convertvector (i, V);
    const float* ring = line.ring.data();
    const VI m = VI { line.mask, line.mask, line.mask, line.mask };
    const VI i0 = (i - 1) & m, i1 = i & m, i2 = (i + 1) & m, i3 = (i + 2) & m;
    const V y0 = { ring[i0[0]], ring[i0[1]], ring[i0[2]], 0.0f };
    const V y1 = { ring[i1[0]], ring[i1[1]], ring[i1[2]], 0.0f };
    const V y2 = { ring[i2[0]], ring[i2[1]], ring[i2[2]], 0.0f };
    const V y3 = { ring[i3[0]], ring[i3[1]], ring[i3[2]], 0.0f };
    const V v = ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * f + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * f
                 + (y2 - y0) * 0.5f)
                    * f
                + y1;
    const V tap = v * win;
    float sum = 0.0f;
    sum += tap[0];
    sum += tap[1];
    sum += tap[2];
    return sum * 0.6666667f;
}
} // namespace trobe
