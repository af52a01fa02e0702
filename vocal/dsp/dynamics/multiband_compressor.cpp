#include "vocal/dsp/dynamics/multiband_compressor.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kSqrt2 = 1.41421356f;

using V = FloatLanes;
using VI = LaneInts;

struct SectionOut
{
    float high, band, low;
};

// One state-variable step; the same operations, in the same order, as a Linkwitz-Riley section.
inline SectionOut step (MultibandCompressor::Section& s, const MultibandCompressor::Crossover& c, float x) noexcept
{
    const float yH = (x - c.gr * s.s1 - s.s2) * c.h;
    const float yB = c.g * yH + s.s1;
    s.s1 = c.g * yH + yB;
    const float yL = c.g * yB + s.s2;
    s.s2 = c.g * yB + yL;
    return { yH, yB, yL };
}

// Both halves of a crossover: the first section is shared, the second is a low-pass on its low
// output and a high-pass on its high output.
inline void split (MultibandCompressor::Crossover& c, float x, float& low, float& high) noexcept
{
    const auto a = step (c.first, c, x);
    low = step (c.low, c, a.low).low;
    high = step (c.high, c, a.high).high;
}

// The sum of both halves of a crossover, which is the first section's all-pass.
inline float allPass (MultibandCompressor::Crossover& c, float x) noexcept
{
    const auto a = step (c.first, c, x);
    return a.low - kSqrt2 * a.band + a.high;
}
} // namespace

void MultibandCompressor::Crossover::design (double sampleRate, double cutoffHz) noexcept
{
    const double gd = std::tan (kPi * cutoffHz / sampleRate);
    g = (float) gd;
    gr = kSqrt2 + g;
    h = (float) (1.0 / (1.0 + kSqrt2 * g + g * g)); // products in float, as the filter it replaced
}

void MultibandCompressor::prepare (double newSampleRate, double lowHz, double midHz, double highHz)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    setCrossover (p1, midHz);
    setCrossover (p2, lowHz);
    setCrossover (p3, highHz);
    setCrossover (p4, highHz);
    setCrossover (p5, lowHz);
    reset();
    prepared = true;
}

void MultibandCompressor::reset() noexcept
{
    for (auto* c : { &p1, &p2, &p3, &p4, &p5 })
        c->reset();
    for (auto& b : bands)
    {
        b.envelope = 0.0f;
        b.reductionDb = 0.0f;
    }
}

void MultibandCompressor::setCrossover (Crossover& crossover, double cutoffHz) noexcept
{
    // The cutoff goes through float, as the filter it replaced stored it.
    const auto hz = static_cast<float> (std::clamp (cutoffHz, 10.0, 0.49 * sampleRate));
    crossover.design (sampleRate, hz);
}

void MultibandCompressor::setBand (int band, float thresholdDb, float maxReductionDb, float attackMs, float releaseMs,
                                   float makeupDb, float ratio) noexcept
{
    if (band < 0 || band > 3)
        return;
    auto& b = bands[band];
    b.thresholdDb = thresholdDb;
    b.maxReductionDb = std::abs (maxReductionDb);
    b.attackCoeff = envelopeCoeff (sampleRate, attackMs);
    b.releaseCoeff = envelopeCoeff (sampleRate, releaseMs);
    b.makeupDb = makeupDb;
    b.ratio = std::max (ratio, 1.0f);
}

namespace
{
void refreshBounds (MultibandCompressor::Band& b) noexcept
{
    b.boundsThresholdDb = b.thresholdDb;
    b.boundsMaxReductionDb = b.maxReductionDb;
    b.boundsRatio = b.ratio;
    constexpr double margin = 0.5; // dB, far wider than the detector's polynomial error
    const double thr = b.thresholdDb;
    b.freeBelow = static_cast<float> (std::pow (10.0, (thr - margin) / 20.0)) - 1e-9f;
    if (! (b.freeBelow > 0.0f)) b.freeBelow = 0.0f; // never: always the full law
    b.fullAbove = std::numeric_limits<float>::infinity();
    const float slope = 1.0f - 1.0f / b.ratio;
    if (slope >= 1.0e-3f && b.maxReductionDb >= 0.0f)
    {
        const double full = thr + b.maxReductionDb / slope + margin;
        const auto above = static_cast<float> (std::pow (10.0, full / 20.0));
        if (above < 1.0e30f) b.fullAbove = above;
    }
}
} // namespace

namespace
{
// The four bands' detectors side by side as vector lanes, with their settings and state in
// locals over a block.
struct Detector
{
    V threshold, maxReduction, attack, release, makeup, slope, envelope, peak, freeBelow, fullAbove;
    V reduction {}, freeGain, fullGain;
    float mix = 1.0f;

    explicit Detector (MultibandCompressor& c) noexcept
    {
        for (auto& b : c.bands)
            if (b.thresholdDb != b.boundsThresholdDb || b.maxReductionDb != b.boundsMaxReductionDb
                || b.ratio != b.boundsRatio)
                refreshBounds (b);
        for (int k = 0; k < 4; ++k)
        {
            const auto& b = c.bands[k];
            threshold[k] = b.thresholdDb;
            maxReduction[k] = b.maxReductionDb;
            attack[k] = b.attackCoeff;
            release[k] = b.releaseCoeff;
            makeup[k] = b.makeupDb;
            slope[k] = 1.0f - 1.0f / b.ratio;
            envelope[k] = b.envelope;
            peak[k] = b.peakReductionDb;
            freeBelow[k] = b.freeBelow;
            fullAbove[k] = b.fullAbove;
        }
        // A band under its threshold or at its full reduction has a fixed gain: the law's own values.
        freeGain = fastExp2Lanes ((makeup - V {}) * 0.1660964f);
        fullGain = fastExp2Lanes ((makeup - maxReduction) * 0.1660964f);
        mix = c.mix;
    }

    // xs[i] becomes the mix of itself and the sum of its four compressed bands split4[i].
    void run (float* xs, const V* split4, int len) noexcept
    {
        const float m = mix;
        for (int i = 0; i < len; ++i)
        {
            const V s = split4[i];
            VI magnitude;
            std::memcpy (&magnitude, &s, sizeof magnitude);
            magnitude &= 0x7fffffff;
            V a;
            std::memcpy (&a, &magnitude, sizeof a);
            envelope = (envelope - a) * (a > envelope ? attack : release) + a;
            const VI full = envelope > fullAbove;
            const VI settled = full | (envelope < freeBelow);
            V gain;
            if ((settled[0] & settled[1] & settled[2] & settled[3]) != 0)
            {
                // no log or exp while every band is clearly under or clearly at its maximum
                reduction = full ? maxReduction : V {};
                gain = full ? fullGain : freeGain;
            }
            else
            {
                const V over = 6.0206f * fastLog2Lanes (envelope + 1e-9f) - threshold;
                const V limited = slope * over;
                reduction = over > 0.0f ? (limited < maxReduction ? limited : maxReduction) : V {};
                gain = fastExp2Lanes ((makeup - reduction) * 0.1660964f);
            }
            const V decayed = peak * 0.9999f;
            peak = reduction > decayed ? reduction : decayed;
            const V w = gain * s;
            const float sum = ((0.0f + w[0]) + w[1]) + w[2] + w[3];
            xs[i] = xs[i] + (sum - xs[i]) * m;
        }
    }

    void store (MultibandCompressor& c, int n) const noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            auto& b = c.bands[k];
            b.envelope = envelope[k];
            b.peakReductionDb = peak[k];
            if (n > 0)
                b.reductionDb = reduction[k];
        }
    }
};

// Two crossovers side by side: lane 0 one channel's, lane 1 the other's; each lane runs the
// operations of step, split and allPass above.
struct PairSection
{
    V s1 {}, s2 {};
};
struct PairCrossover
{
    V g, gr, h;
    PairSection first, low, high;

    PairCrossover (const MultibandCompressor::Crossover& a, const MultibandCompressor::Crossover& b) noexcept
        : g { a.g, b.g, 0.0f, 0.0f }, gr { a.gr, b.gr, 0.0f, 0.0f }, h { a.h, b.h, 0.0f, 0.0f }
    {
        auto take = [] (PairSection& to, const MultibandCompressor::Section& x, const MultibandCompressor::Section& y)
        {
            to.s1 = V { x.s1, y.s1, 0.0f, 0.0f };
            to.s2 = V { x.s2, y.s2, 0.0f, 0.0f };
        };
        take (first, a.first, b.first);
        take (low, a.low, b.low);
        take (high, a.high, b.high);
    }

    // Four crossovers, one a lane (two channels' pair each).
    PairCrossover (const MultibandCompressor::Crossover& a, const MultibandCompressor::Crossover& b,
                   const MultibandCompressor::Crossover& c, const MultibandCompressor::Crossover& d) noexcept
        : g { a.g, b.g, c.g, d.g }, gr { a.gr, b.gr, c.gr, d.gr }, h { a.h, b.h, c.h, d.h }
    {
        auto take = [&] (PairSection& to, MultibandCompressor::Section MultibandCompressor::Crossover::* at)
        {
            to.s1 = V { (a.*at).s1, (b.*at).s1, (c.*at).s1, (d.*at).s1 };
            to.s2 = V { (a.*at).s2, (b.*at).s2, (c.*at).s2, (d.*at).s2 };
        };
        take (first, &MultibandCompressor::Crossover::first);
        take (low, &MultibandCompressor::Crossover::low);
        take (high, &MultibandCompressor::Crossover::high);
    }

    void giveBack (MultibandCompressor::Crossover& a, MultibandCompressor::Crossover& b) const noexcept
    {
        auto back = [] (const PairSection& from, MultibandCompressor::Section& x, MultibandCompressor::Section& y)
        {
            x = { from.s1[0], from.s2[0] };
            y = { from.s1[1], from.s2[1] };
        };
        back (first, a.first, b.first);
        back (low, a.low, b.low);
        back (high, a.high, b.high);
    }

    void giveBack (MultibandCompressor::Crossover& a, MultibandCompressor::Crossover& b,
                   MultibandCompressor::Crossover& c, MultibandCompressor::Crossover& d) const noexcept
    {
        auto back = [&] (const PairSection& from, MultibandCompressor::Section MultibandCompressor::Crossover::* at)
        {
            a.*at = { from.s1[0], from.s2[0] };
            b.*at = { from.s1[1], from.s2[1] };
            c.*at = { from.s1[2], from.s2[2] };
            d.*at = { from.s1[3], from.s2[3] };
        };
        back (first, &MultibandCompressor::Crossover::first);
        back (low, &MultibandCompressor::Crossover::low);
        back (high, &MultibandCompressor::Crossover::high);
    }
};

struct PairOut
{
    V high, band, low;
};

inline PairOut step (PairSection& s, const PairCrossover& c, V x) noexcept
{
    const V yH = (x - c.gr * s.s1 - s.s2) * c.h;
    const V yB = c.g * yH + s.s1;
    s.s1 = c.g * yH + yB;
    const V yL = c.g * yB + s.s2;
    s.s2 = c.g * yB + yL;
    return { yH, yB, yL };
}

inline void split (PairCrossover& c, V x, V& low, V& high) noexcept
{
    const auto a = step (c.first, c, x);
    low = step (c.low, c, a.low).low;
    high = step (c.high, c, a.high).high;
}

inline V allPass (PairCrossover& c, V x) noexcept
{
    const auto a = step (c.first, c, x);
    return a.low - kSqrt2 * a.band + a.high;
}

constexpr int kRun = 64; // samples filtered before their detectors run
} // namespace

void MultibandCompressor::process (float* x, int n) noexcept
{
    if (! prepared)
        return;
    Detector detector (*this);

    // Level by level over short runs: each loop carries only its own sections' states, so the
    // samples of a run overlap instead of waiting on the whole tree. The low and high halves
    // share a vector in the second and third levels (lane 0 low, lane 1 high).
    V halves[kRun];
    V split4[kRun];
    Crossover c1 = p1; // states in locals: x may alias nothing here
    PairCrossover c23 (p2, p3), c45 (p4, p5);
    for (int start = 0; start < n; start += kRun)
    {
        const int len = std::min (kRun, n - start);
        float* xs = x + start;
        // The three filter levels in one loop, each a sample behind the one before: the mid
        // split of sample i, each half through the other crossover's all-pass for i - 1, the low
        // and high splits for i - 2. Every level carries only its own states, so their
        // recurrences run side by side instead of one level after another.
        for (int i = 0; i < len + 2; ++i)
        {
            if (i >= 2)
            {
                const int j = i - 2;
                V low, high;
                split (c23, halves[j], low, high);
                split4[j] = __builtin_shufflevector (low, high, 0, 4, 1, 5);
            }
            if (i >= 1 && i <= len)
            {
                const int j = i - 1;
                halves[j] = allPass (c45, halves[j]);
            }
            if (i < len)
            {
                float lo, hi;
                split (c1, xs[i], lo, hi);
                halves[i] = V { lo, hi, 0.0f, 0.0f };
            }
        }
        detector.run (xs, split4, len);
    }

    p1 = c1;
    c23.giveBack (p2, p3);
    c45.giveBack (p4, p5);
    detector.store (*this, n);
}

void MultibandCompressor::processPair (MultibandCompressor& a, MultibandCompressor& b, float* l, float* r,
                                       int n) noexcept
{
    if (! a.prepared || ! b.prepared)
    {
        a.process (l, n);
        b.process (r, n);
        return;
    }
    Detector da (a), db (b);
    // Lanes: left and right of the low half, then of the high half. The second and third levels
    // run their two crossovers in one vector (each lane does what its own crossover would).
    V halves[kRun];
    V splitA[kRun], splitB[kRun];
    PairCrossover c1 (a.p1, b.p1), c23 (a.p2, b.p2, a.p3, b.p3), c45 (a.p4, b.p4, a.p5, b.p5);
    for (int start = 0; start < n; start += kRun)
    {
        const int len = std::min (kRun, n - start);
        float* ls = l + start;
        float* rs = r + start;
        for (int i = 0; i < len + 2; ++i)
        {
            if (i >= 2)
            {
                const int j = i - 2;
                V low, high;
                split (c23, halves[j], low, high);
                splitA[j] = __builtin_shufflevector (low, high, 0, 4, 2, 6);
                splitB[j] = __builtin_shufflevector (low, high, 1, 5, 3, 7);
            }
            if (i >= 1 && i <= len)
            {
                const int j = i - 1;
                halves[j] = allPass (c45, halves[j]);
            }
            if (i < len)
            {
                V lo, hi;
                split (c1, V { ls[i], rs[i], 0.0f, 0.0f }, lo, hi);
                halves[i] = __builtin_shufflevector (lo, hi, 0, 1, 4, 5);
            }
        }
        da.run (ls, splitA, len);
        db.run (rs, splitB, len);
    }
    c1.giveBack (a.p1, b.p1);
    c23.giveBack (a.p2, b.p2, a.p3, b.p3);
    c45.giveBack (a.p4, b.p4, a.p5, b.p5);
    da.store (a, n);
    db.store (b, n);
}
} // namespace trobe
