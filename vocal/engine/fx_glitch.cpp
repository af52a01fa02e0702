// The glitch source of GLITCH blocks: which lead sample plays instead of each sample inside the
// block, and with which gain. Slices lie on the host's beat grid (counted from host sample 0, not
// from the block). Audio thread, per sample: pure, no allocation, no lock.
#include "vocal/engine/fx_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace trobe::fx
{
namespace
{
struct Slicing
{
    int mode = 0;
    double duty = 0.65;
    double u = 1.0;  // slice length, samples
    double k0 = 0.0; // slice that holds the block's start
    double takeStart = 0.0;
    double fs = 48000.0;
    double w = 96.0, fadeB = 192.0;
    std::uint32_t seed = 0;
};

inline std::int32_t toIndex (double v) noexcept
{
    return (std::int32_t)std::clamp (v, (double)INT_MIN, (double)INT_MAX);
}

// Modes 0..2: source and gain of take sample a by the slice rules alone.
void sliceRule (const Slicing& s, std::int32_t a, std::int32_t& source, double& gain) noexcept
{
    const double x = (double)a + s.takeStart;
    const double k = std::floor (x / s.u);
    const double e = x - k * s.u;
    source = a;
    gain = 1.0;
    if (s.mode == 2 && k > s.k0)
    {
        // Dropouts: a hashed share of the slices after the first goes silent for a moment.
        auto m = (std::uint32_t)(std::int64_t)k * 0x9e3779b1u ^ (s.seed * 40503u + 40503u);
        m ^= m >> 15;
        m *= 739982445u;
        m ^= m >> 12;
        m *= 695872825u;
        const double r = (double)((m ^ (m >> 15)) & 0xFFFFFFu) / 16777216.0;
        if (r <= 0.6)
        {
            const double fall = 0.0015 * s.fs;
            const double gap = std::max (0.036 * (1.0 - s.duty) / 0.35, 0.012) * s.fs;
            if (e < fall)
                gain = 1.0 - e / fall;
            else if (e < fall + gap)
                gain = 0.0;
            else
                gain = std::min (1.0, (e - fall - gap) / (0.003 * s.fs));
        }
    }
    if (s.mode == 1 && std::fmod (std::abs (k - s.k0), 2.0) == 1.0)
        source = toIndex ((double)a - std::round (s.u)); // every second slice replays the one before
    if (s.mode == 1 || (s.mode == 0 && s.duty < 0.999))
    {
        const double open = s.duty * s.u;
        if (e >= open)
            gain = 0.0;
        else
            gain = (k > s.k0 ? std::min (1.0, e / s.fadeB) : 1.0) * std::min (1.0, (open - e) / s.w);
    }
}
} // namespace

bool glitchSource (const Block& block, std::int32_t a, double takeStart, double samplesPerBeat, double sampleRate,
                   std::int32_t& source, float& gain) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double h = std::max (1.0, std::trunc (0.004 * fs));
    const std::int64_t start = block.start, end = block.end;
    if (a < start || (double)a >= (double)end + h) return false;

    Slicing s;
    s.fs = fs;
    s.takeStart = takeStart;
    s.mode = std::isfinite (block.p1) ? (int)std::clamp (std::lround (block.p1), 0L, 3L) : 0;
    s.duty = block.p2 > 0.0f ? std::clamp ((double)block.p2, 0.25, 1.0) : 0.65;
    const double beats = std::isfinite (block.p3) ? std::max ((double)block.p3, 1.0 / 12.0) : 0.5;
    const double spb = std::isfinite (samplesPerBeat) ? std::max (samplesPerBeat, 0.0) : 0.0;
    s.u = std::max (beats * spb, 0.03 * fs);
    s.k0 = std::floor (((double)start + takeStart) / s.u);
    s.w = 0.002 * fs;
    s.fadeB = 0.004 * fs;
    s.seed = (std::uint32_t)block.id;

    if (a >= end)
    {
        // The hand-back to the plain lead after the block.
        bool clean = false; // the stutter always fades back in
        if (s.mode != 3)
        {
            std::int32_t last = 0;
            double g = 0.0;
            sliceRule (s, (std::int32_t)(end - 1), last, g);
            clean = last == end - 1 && g >= 0.999;
        }
        source = a;
        gain = clean ? 1.0f : (float)(((double)a - (double)end) / h);
        return true;
    }

    if (s.mode == 3)
    {
        // Accelerating stutter: pieces of u/4 (four), u/2 (two), then u, laid back from the end;
        // each replays the lead from the block's end.
        const double d = (double)(end - a);
        const double u = s.u;
        double f = 0.0, p = 0.0;
        if (d <= u)
            p = u / 4.0, f = (std::ceil (d / p) - 1.0) * p;
        else if (d <= 2.0 * u)
            p = u / 2.0, f = u + (std::ceil ((d - u) / p) - 1.0) * p;
        else
            p = u, f = 2.0 * u + (std::ceil ((d - 2.0 * u) / p) - 1.0) * p;
        const double q = p - (d - f);
        source = toIndex ((double)end + std::trunc (q));
        const double audible = std::max (s.duty * p, 0.012 * fs);
        double g = 0.0;
        if (q < audible)
            g = std::min (1.0, (audible - q) / s.w) * std::min ({1.0, ((double)a - (double)start) / s.fadeB, q / s.fadeB});
        g *= 0.45 + 0.55 * (1.0 - d / std::max ((double)(end - start), 1.0));
        g *= std::min (1.0, d / s.w);
        gain = (float)g;
        return true;
    }

    double g = 1.0;
    sliceRule (s, a, source, g);
    bool clean = (double)a < (double)end - std::trunc (s.w) - 1.0;
    if (!clean)
    {
        std::int32_t last = 0;
        double lastGain = 0.0;
        sliceRule (s, (std::int32_t)(end - 1), last, lastGain);
        clean = last == end - 1 && lastGain >= 0.999;
    }
    if (!clean) g *= std::min (1.0, ((double)end - (double)a) / s.w);
    gain = (float)g;
    return true;
}
} // namespace trobe::fx
