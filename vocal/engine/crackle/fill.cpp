// The fills: least-squares autoregressive interpolation, helped by the waveform a period away.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
{
namespace
{
// x at a fractional position p, by an 8-tap Lanczos kernel; the caller keeps p 4 samples inside.
// sin (pi t) and sin (pi t / 4) at t = j - f come from the sines of f alone by angle sums: three
// calls to the library per sample instead of sixteen (the template is thousands of samples).
double sampleAt (const std::vector<float>& x, double p) noexcept
{
    const int i = (int)std::floor (p);
    const double f = p - (double)i;
    if (f < 1e-9) return x[(size_t)i];
    constexpr double pi = juce::MathConstants<double>::pi;
    // sin and cos of pi j / 4 for j = -3 .. 4.
    static constexpr double r = 0.70710678118654752440;
    static constexpr double sinQ[] = {-r, -1.0, -r, 0.0, r, 1.0, r, 0.0};
    static constexpr double cosQ[] = {-r, 0.0, r, 1.0, r, 0.0, -r, -1.0};
    const double sf = std::sin (pi * f), s4 = std::sin (0.25 * pi * f), c4 = std::cos (0.25 * pi * f);
    double sum = 0.0, weights = 0.0;
    for (int j = -3; j <= 4; ++j)
    {
        const double t = (double)j - f;
        const double pt = pi * t;
        const double sinPt = (j & 1) != 0 ? sf : -sf; // sin (pi j - pi f)
        const double sinQt = sinQ[j + 3] * c4 - cosQ[j + 3] * s4;
        const double w = sinPt / pt * sinQt / (0.25 * pt);
        sum += w * x[(size_t)(i + j)];
        weights += w;
    }
    return sum / weights;
}
} // namespace

// The waveform a period before and after the segment [c, d), weighted to fit its known samples,
// into shape[c0, d0); false (shape untouched) where the segment does not repeat closely enough.
// The periods are found to a fraction of a sample: a whole-sample lag leaves a voice's upper
// harmonics misaligned by up to half a sample, an error larger than a quiet click.
bool periodTemplate (const std::vector<float>& x, int c0, int d0, int c, int d, const std::vector<std::uint8_t>& isGap,
                     std::vector<float>& shape)
{
    const int N = (int)x.size();
    // Lags of 96 to 1344 samples: sung periods (70 to 500 Hz) at 48 and at 96 kHz.
    const int lagLo = 96, lagHi = 1344;
    std::vector<int> known;
    for (int q = c; q < d; ++q)
        if (isGap[(size_t)(q - c)] == 0) known.push_back (q);
    double energy = 0.0;
    for (int q : known)
        energy += (double)x[(size_t)q] * x[(size_t)q];
    if (known.size() < 64 || energy <= 1e-12) return false;
    auto gapAt = [&] (int q) { return q >= c && q < d && isGap[(size_t)(q - c)] != 0; };
    auto correlation = [&] (int sign, int T)
    {
        double xy = 0.0, yy = 0.0;
        for (int q : known)
        {
            const double v = x[(size_t)(q + sign * T)];
            xy += x[(size_t)q] * v;
            yy += v * v;
        }
        return xy / std::sqrt (energy * yy + 1e-30);
    };
    auto bestLag = [&] (int sign)
    {
        double best = 0.0;
        int lag = 0;
        for (int T = lagLo; T <= lagHi; ++T)
        {
            if (sign < 0 ? c0 - T - 5 < 0 : d0 + T + 5 > N) continue;
            if (const double r = correlation (sign, T); r > best)
            {
                best = r;
                lag = T;
            }
        }
        return std::pair{lag, best};
    };
    const auto [T1, r1] = bestLag (-1);
    const auto [T2, r2] = bestLag (1);
    if (T1 == 0 || T2 == 0 || r1 < 0.9 || r2 < 0.9) return false;
    for (int q = c; q < d; ++q)
        for (int j = -5; j <= 5 && isGap[(size_t)(q - c)] != 0; ++j)
            if (gapAt (q - T1 + j) || gapAt (q + T2 + j)) return false;

    // Each side's fractional lag: the one whose period, scaled by least squares, leaves the least
    // of the known samples unexplained (a golden-section search within a sample of the whole lag).
    std::vector<double> before (known.size()), after (known.size());
    auto leftOver = [&] (double lag, int sign, std::vector<double>& v)
    {
        double xy = 0.0, yy = 0.0;
        for (size_t i = 0; i < known.size(); ++i)
        {
            v[i] = sampleAt (x, (double)known[i] + sign * lag);
            xy += x[(size_t)known[i]] * v[i];
            yy += v[i] * v[i];
        }
        return energy - xy * xy / (yy + 1e-30);
    };
    auto refine = [&] (int T, int sign, std::vector<double>& v)
    {
        double lo = T - 1.0, hi = T + 1.0;
        const double g = 0.5 * (std::sqrt (5.0) - 1.0);
        double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        double fa = leftOver (a, sign, v), fb = leftOver (b, sign, v);
        for (int it = 0; it < 14; ++it)
        {
            if (fa < fb)
            {
                hi = b;
                b = a;
                fb = fa;
                a = hi - g * (hi - lo);
                fa = leftOver (a, sign, v);
            }
            else
            {
                lo = a;
                a = b;
                fa = fb;
                b = lo + g * (hi - lo);
                fb = leftOver (b, sign, v);
            }
        }
        const double lag = 0.5 * (lo + hi);
        leftOver (lag, sign, v);
        return lag;
    };
    const double L1 = refine (T1, -1, before), L2 = refine (T2, 1, after);

    // Weights of the two periods by least squares over the known samples.
    double a11 = 0.0, a12 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0;
    for (size_t i = 0; i < known.size(); ++i)
    {
        const double u = before[i], v = after[i], t = x[(size_t)known[i]];
        a11 += u * u;
        a12 += u * v;
        a22 += v * v;
        b1 += u * t;
        b2 += v * t;
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(det > 1e-9 * a11 * a22)) return false;
    const double g1 = (b1 * a22 - b2 * a12) / det, g2 = (a11 * b2 - a12 * b1) / det;
    double left = 0.0;
    for (size_t i = 0; i < known.size(); ++i)
    {
        const double r = x[(size_t)known[i]] - g1 * before[i] - g2 * after[i];
        left += r * r;
    }
    if (left > 0.02 * energy) return false; // less than 17 dB of the segment explained
    for (int q = c0; q < d0; ++q)
        shape[(size_t)(q - c0)] = (float)(g1 * sampleAt (x, q - L1) + g2 * sampleAt (x, q + L2));
    return true;
}

namespace
{
// Least-squares AR fill of the gap samples of sig (the samples [c0, c0 + sig.size()) of the take,
// the segment [c, c + segLen) inside), in gap order; empty when the system is singular.
std::vector<double> solveGap (const std::vector<float>& sig, int c0, int c, int segLen,
                              const std::vector<std::uint8_t>& isGap)
{
    std::vector<int> gaps;
    for (int i = 0; i < segLen; ++i)
        if (isGap[(size_t)i] != 0) gaps.push_back (i);
    // Provisional straight-line fill, for the model only.
    std::vector<float> context (sig);
    const int k = (int)gaps.size();
    for (int i = 0; i < segLen;)
    {
        if (isGap[(size_t)i] == 0)
        {
            ++i;
            continue;
        }
        int j = i;
        while (j < segLen && isGap[(size_t)j] != 0)
            ++j;
        const int runLen = j - i;
        const bool hasBefore = i > 0, hasAfter = j < segLen;
        float beforeV = 0.0f, afterV = 0.0f;
        if (hasBefore && hasAfter)
        {
            beforeV = sig[(size_t)(c + i - 1 - c0)];
            afterV = sig[(size_t)(c + j - c0)];
        }
        else if (hasAfter)
            beforeV = afterV = sig[(size_t)(c + j - c0)];
        else if (hasBefore)
            beforeV = afterV = sig[(size_t)(c + i - 1 - c0)];
        for (int q = 0; q < runLen; ++q)
            context[(size_t)(c + i + q - c0)] = beforeV + (float)(q + 1) * (afterV - beforeV) / (float)(runLen + 1);
        i = j;
    }
    std::array<double, 33> a{};
    lpcCoefficients (context.data(), (int)context.size(), a);
    std::array<double, 33> ra{};
    for (int m = 0; m <= 32; ++m)
    {
        double s = 0.0;
        for (int t = 0; t <= 32 - m; ++t)
            s += a[(size_t)(m + t)] * a[(size_t)t];
        ra[(size_t)m] = s;
    }

    // Normal equations over the gap samples, solved by Cholesky.
    std::vector<double> Q ((size_t)k * (size_t)k, 0.0), b ((size_t)k, 0.0);
    for (int i = 0; i < k; ++i)
    {
        for (int j = 0; j < k; ++j)
        {
            const int dist = std::abs (gaps[(size_t)i] - gaps[(size_t)j]);
            Q[(size_t)i * (size_t)k + (size_t)j] = dist <= 32 ? ra[(size_t)dist] : 0.0;
        }
        Q[(size_t)i * (size_t)k + (size_t)i] *= 1.000000001;
        const int p = gaps[(size_t)i];
        double s = 0.0;
        for (int q = std::max (p - 32, 0); q <= std::min (p + 32, segLen - 1); ++q)
            if (isGap[(size_t)q] == 0) s += ra[(size_t)std::abs (p - q)] * sig[(size_t)(c + q - c0)];
        b[(size_t)i] = -s;
    }
    for (int i = 0; i < k; ++i)
    {
        double* ri = &Q[(size_t)i * (size_t)k];
        for (int j = 0; j <= i; ++j)
        {
            const double* rj = &Q[(size_t)j * (size_t)k];
            double s = ri[j];
            for (int q = 0; q < j; ++q)
                s -= ri[q] * rj[q];
            if (i == j)
            {
                if (s <= 1e-14) return {};
                ri[i] = std::sqrt (s);
            }
            else
                ri[j] = s / rj[j];
        }
    }
    std::vector<double> y ((size_t)k);
    for (int i = 0; i < k; ++i)
    {
        double s = b[(size_t)i];
        for (int q = 0; q < i; ++q)
            s -= Q[(size_t)i * (size_t)k + (size_t)q] * y[(size_t)q];
        y[(size_t)i] = s / Q[(size_t)i * (size_t)k + (size_t)i];
    }
    for (int i = k - 1; i >= 0; --i)
    {
        double s = y[(size_t)i];
        for (int q = i + 1; q < k; ++q)
            s -= Q[(size_t)q * (size_t)k + (size_t)i] * y[(size_t)q];
        y[(size_t)i] = s / Q[(size_t)i * (size_t)k + (size_t)i];
    }
    return y;
}

// Least-squares AR interpolation of one group; false when it is left alone.
bool interpolateGroup (std::vector<float>& x, const std::vector<ImpulseEvent>& events, size_t first, size_t last,
                       int groupStart, int groupEnd)
{
    const int N = (int)x.size();
    if (groupStart < 34 || groupEnd > N - 34) return false;
    const int c = std::max (groupStart - 128, 0), d = std::min (groupEnd + 128, N);
    const int segLen = d - c;

    std::vector<std::uint8_t> isGap ((size_t)segLen, 0);
    for (size_t q = first; q < last; ++q)
        for (int i = std::max ((int)events[q].start, c); i < std::min ((int)events[q].end, d); ++i)
            isGap[(size_t)(i - c)] = 1;
    std::vector<int> gaps;
    for (int i = 0; i < segLen; ++i)
        if (isGap[(size_t)i] != 0) gaps.push_back (i);
    const int k = (int)gaps.size();
    if (!(k > 0 && k <= 0.6 * segLen && k <= 600)) return false;

    const int c0 = std::max (c - 512, 0), d0 = std::min (d + 512, N);
    const std::vector<float> sig (x.begin() + c0, x.begin() + d0);
    auto y = solveGap (sig, c0, c, segLen, isGap);
    if (y.empty()) return false;

    // In a sung note the glottal pulses repeat, and no short prediction foresees them from the
    // samples around: where the note's periods either side match the segment, the gap is filled
    // with them plus the prediction of what differs from them. A click 20 dB under the voice is
    // then repaired down to the voice's own breath noise in the gap, which no fill can guess.
    std::vector<float> shape ((size_t)(d0 - c0), 0.0f);
    if (periodTemplate (x, c0, d0, c, d, isGap, shape))
    {
        auto residual = sig;
        for (size_t i = 0; i < residual.size(); ++i)
            residual[i] -= shape[i];
        if (auto z = solveGap (residual, c0, c, segLen, isGap); !z.empty())
            for (int i = 0; i < k; ++i)
                y[(size_t)i] = z[(size_t)i] + shape[(size_t)(c + gaps[(size_t)i] - c0)];
    }
    for (double v : y)
        if (!std::isfinite (v) || std::abs (v) > 4.0) return false;
    for (int i = 0; i < k; ++i)
        x[(size_t)(c + gaps[(size_t)i])] = (float)y[(size_t)i];
    return true;
}
} // namespace
} // namespace trobe::clean::crackle

namespace trobe::clean
{
using namespace crackle;

void interpolateImpulses (std::vector<float>& samples, const std::vector<ImpulseEvent>& events)
{
    for (size_t i = 0; i < events.size();)
    {
        size_t j = i + 1;
        int groupEnd = events[i].end;
        while (j < events.size() && events[j].start < events[j - 1].end + 96)
        {
            groupEnd = std::max (groupEnd, (int)events[j].end);
            ++j;
        }
        interpolateGroup (samples, events, i, j, events[i].start, groupEnd);
        i = j;
    }
}
} // namespace trobe::clean
