#include "vocal/dsp/pitch/grain_shifter.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"
#include "vocal/dsp/pitch/ring_lanes.h"
#include "vocal/dsp/pitch/shifter_clocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace trobe
{
namespace
{
// Ring slots past the mask that repeat the first ones, so the four samples of any read sit side
// by side and come in as one vector load.
constexpr int kGuard = 3;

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
    line.ring.resize (line.ring.size() + kGuard, 0.0f);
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

using ringlanes::V;
using ringlanes::VI;
using ringlanes::floorLanes;
using ringlanes::hermite;
using ringlanes::load4;
using ringlanes::tablePairs;
using ringlanes::transpose;

// The sample into the ring, and into its copy past the end while it is one of the first three.
inline void pushGuarded (DelayLine& line, float x) noexcept
{
    const int w = line.write;
    line.ring[static_cast<size_t> (w)] = x;
    if (w < kGuard)
        line.ring[static_cast<size_t> (line.mask + 1 + w)] = x;
    line.write = (w + 1) & line.mask;
}

// A ring prepared elsewhere, without the copies: each read one sample at a time.
float processUnguarded (GrainShifter& g, float x) noexcept
{
    g.line.push (x);
    const float p = nextPhase (g.phase, g.ratio, g.window);
    g.phase = p;
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        float q = p + static_cast<float> (k) / 3.0f;
        if (q >= 1.0f) q -= 1.0f;
        sum += g.line.readHermite (q * g.window + 2.0f) * GrainShifter::window01 (q);
    }
    return sum * 0.6666667f;
}
} // namespace

void GrainShifter::idle (int count) noexcept
{
    GrainShifter* const self[1] = { this };
    idleShifters (self, 1, count);
}

namespace
{
// process() on a ring with its copies. Inlined into both builds below.
[[gnu::always_inline]] inline float processGuarded (GrainShifter& g, float x) noexcept
{
    pushGuarded (g.line, x);
    const float p = nextPhase (g.phase, g.ratio, g.window);
    g.phase = p;

    // The three taps sit a third of a turn apart; each read is the window's table at its phase
    // (in [0, 1), so the table index needs no clamp) times the ring at that delay. The taps run
    // side by side as vector lanes (the fourth repeats the first and is dropped), each lane with
    // the scalar read's operations in its order, so the samples are the scalar ones.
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

    // DelayLine::readHermite at q * window + 2, lane by lane; each read's four samples at once.
    V f;
    const VI i = floorLanes (static_cast<float> (g.line.write) - (q * g.window + 2.0f), f);
    const VI b = (i - 1) & g.line.mask;
    const float* ring = g.line.ring.data();
    const V r0 = load4 (ring + b[0]), r1 = load4 (ring + b[1]), r2 = load4 (ring + b[2]);
    V y0, y1, y2, y3;
    transpose (r0, r1, r2, r0, y0, y1, y2, y3);
    const V tap = hermite (y0, y1, y2, y3, f) * win;
    float sum = 0.0f;
    sum += tap[0];
    sum += tap[1];
    sum += tap[2];
    return sum * 0.6666667f;
}

// processLanes() on prepared rings. Inlined into both builds below.
[[gnu::always_inline]] inline FloatLanes processPrepared (GrainShifter* const* shifters, FloatLanes x,
                                                          int count) noexcept
{
    // Each shifter takes its sample and turns its phase as process() does; lanes past `count`
    // repeat the first shifter's reads and are dropped at the end.
    GrainShifter* const g[4] = { shifters[0], shifters[count > 1 ? 1 : 0], shifters[count > 2 ? 2 : 0],
                                 shifters[count > 3 ? 3 : 0] };
    for (int k = 0; k < count; ++k)
        pushGuarded (g[k]->line, x[k]);
    const V wv = { g[0]->window, g[1]->window, g[2]->window, g[3]->window };
    V pv = { g[0]->phase, g[1]->phase, g[2]->phase, g[3]->phase };
    {
        // nextPhase lane by lane: the one-step wraps as selects; anything further (or NaN) takes
        // the scalar step.
        const V ratio = { g[0]->ratio, g[1]->ratio, g[2]->ratio, g[3]->ratio };
        const V step = pv - (ratio - 1.0f) / wv;
        const VI below = (step < 0.0f) & (step >= -1.0f), above = (step >= 1.0f) & (step < 2.0f);
        const VI inside = (step >= 0.0f) & (step < 1.0f);
        const VI plain = below | above | inside;
        bool all = true;
        for (int k = 0; k < count; ++k)
            all = all && plain[k] != 0;
        if (all)
        {
            V next = below ? step + 1.0f : (above ? step - 1.0f : step);
            next = next >= 1.0f ? V {} : next;
            for (int k = 0; k < count; ++k)
                g[k]->phase = next[k];
            for (int k = count; k < 4; ++k)
                next[k] = next[0];
            pv = next;
        }
        else
        {
            for (int k = 0; k < count; ++k)
                g[k]->phase = nextPhase (g[k]->phase, g[k]->ratio, g[k]->window);
            pv = V { g[0]->phase, g[1]->phase, g[2]->phase, g[3]->phase };
        }
    }
    const V wr = { static_cast<float> (g[0]->line.write), static_cast<float> (g[1]->line.write),
                   static_cast<float> (g[2]->line.write), static_cast<float> (g[3]->line.write) };
    const VI m = { g[0]->line.mask, g[1]->line.mask, g[2]->line.mask, g[3]->line.mask };
    const float* const rings[4] = { g[0]->line.ring.data(), g[1]->line.ring.data(), g[2]->line.ring.data(),
                                    g[3]->line.ring.data() };

    // The three taps one after the other, lanes across the shifters; every lane runs the scalar
    // read's operations in process()'s order, so the sums are the same floats.
    const float* t = sineSquaredTable().data();
    auto tapRead = [&] (V q)
    {
        const V xq = q * 1024.0f;
        const VI j = __builtin_convertvector (xq, VI);
        V t0, t1;
        tablePairs (t, j, t0, t1);
        const V win = t0 + (xq - __builtin_convertvector (j, V)) * (t1 - t0);
        V f;
        const VI b = (floorLanes (wr - (q * wv + 2.0f), f) - 1) & m;
        V y0, y1, y2, y3;
        transpose (load4 (rings[0] + b[0]), load4 (rings[1] + b[1]), load4 (rings[2] + b[2]), load4 (rings[3] + b[3]),
                   y0, y1, y2, y3);
        return hermite (y0, y1, y2, y3, f) * win;
    };
    V q1 = pv + 1.0f / 3.0f;
    q1 = q1 >= 1.0f ? q1 - 1.0f : q1;
    V q2 = pv + 2.0f / 3.0f;
    q2 = q2 >= 1.0f ? q2 - 1.0f : q2;
    V sum {};
    sum += tapRead (pv);
    sum += tapRead (q1);
    sum += tapRead (q2);
    V out = sum * 0.6666667f;
    for (int k = count; k < 4; ++k)
        out[k] = 0.0f;
    return out;
}

// nextPhase `samples` times. Inside a binade [lo, 2 lo) of (0, 1) the floats sit u apart and a
// step takes p - d to the nearest of them: p - D, with D the multiple of u nearest d, the same
// every step. So the steps that stay a float's width inside the binade are one subtraction (in
// double, where it is exact). A d half-way between two multiples of u (the rounding to even would
// alternate), the steps at the binade's edges, the wraps and anything outside (0, 1) go one at a time.
[[gnu::always_inline]] inline float turnPhase (float phase, float ratio, float window, int samples) noexcept
{
    const float d = (ratio - 1.0f) / window;
    float p = phase;
    if (d == 0.0f && p >= 0.0f && p < 1.0f) // p - 0 is p: the phase stands
        return p;
    for (int left = samples; left > 0;)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &p, sizeof bits);
        const int biased = static_cast<int> (bits >> 23); // the sign bit makes it 256 or more
        if (biased >= 24 && biased <= 126 && std::abs (d) < 1.0f)
        {
            const std::uint64_t uBits = static_cast<std::uint64_t> (biased - 150 + 1023) << 52;
            double u;
            std::memcpy (&u, &uBits, sizeof u); // the float spacing in p's binade
            const double lo = u * 8388608.0, hi = 2.0 * lo;
            const double r = static_cast<double> (d) / u;
            const double m = std::floor (r + 0.5);
            if (r - std::floor (r) != 0.5)
            {
                const double step = m * u, x = p, lower = lo + u, upper = hi - 2.0 * u;
                double k = left;
                if (step > 0.0)
                    k = std::min ({ k, std::floor ((x - d - lower) / step) + 1.0, std::floor ((x - lower) / step) });
                else if (step < 0.0)
                    k = std::min ({ k, std::floor ((upper - (x - d)) / -step) + 1.0, std::floor ((upper - x) / -step) });
                else if (! (x >= lower && x <= upper))
                    k = 0.0;
                if (k >= 1.0)
                {
                    p = static_cast<float> (x - k * step);
                    left -= static_cast<int> (k);
                    continue;
                }
            }
        }
        p = nextPhase (p, ratio, window);
        --left;
    }
    return p;
}

// idleShifters' turns, inlined into both builds below.
[[gnu::always_inline]] inline void idleLanes (GrainShifter* const* shifters, int count, int samples) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& g = *shifters[k];
        g.phase = turnPhase (g.phase, g.ratio, g.window, samples);
    }
}

void idleNarrow (GrainShifter* const* shifters, int count, int samples) noexcept
{
    idleLanes (shifters, count, samples);
}

float processNarrow (GrainShifter& g, float x) noexcept
{
    return processGuarded (g, x);
}

FloatLanes lanesNarrow (GrainShifter* const* shifters, FloatLanes x, int count) noexcept
{
    return processPrepared (shifters, x, count);
}

#if defined(__x86_64__) || defined(__i386__)
// The same four-float code in the processor's three-operand AVX2 encoding, where it has it: fewer
// register copies and broadcasts, the same operations in the same order, so the same floats (the
// target leaves out fused multiply-adds, which round once).
[[gnu::target ("avx2")]] void idleWide (GrainShifter* const* shifters, int count, int samples) noexcept
{
    idleLanes (shifters, count, samples);
}

[[gnu::target ("avx2")]] float processWide (GrainShifter& g, float x) noexcept
{
    return processGuarded (g, x);
}

[[gnu::target ("avx2")]] FloatLanes lanesWide (GrainShifter* const* shifters, FloatLanes x, int count) noexcept
{
    return processPrepared (shifters, x, count);
}
#endif
} // namespace

float GrainShifter::process (float x) noexcept
{
    if (line.size() < line.mask + 1 + kGuard) [[unlikely]] // not prepared: no room for the copies
        return processUnguarded (*this, x);
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return processWide (*this, x);
#endif
    return processNarrow (*this, x);
}

void idleShifters (GrainShifter* const* shifters, int count, int samples) noexcept
{
    if (count <= 0 || samples <= 0)
        return;
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return idleWide (shifters, count, samples);
#endif
    idleNarrow (shifters, count, samples);
}

FloatLanes GrainShifter::processLanes (GrainShifter* const* shifters, FloatLanes x, int count) noexcept
{
    count = std::clamp (count, 1, 4);
    for (int k = 0; k < count; ++k)
        if (shifters[k]->line.size() < shifters[k]->line.mask + 1 + kGuard) [[unlikely]]
        {
            V out {};
            for (int n = 0; n < count; ++n)
                out[n] = shifters[n]->process (x[n]);
            return out;
        }

#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return lanesWide (shifters, x, count);
#endif
    return lanesNarrow (shifters, x, count);
}
} // namespace trobe
