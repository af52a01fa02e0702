#pragma once

// Measurements shared by the voice generator tests.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace trobe::test
{
// Mean frequency (Hz) of a tone near `nominal` over x[from, to): the slope of its phase against
// a reference at `nominal`, taken over windows of 10 ms and unwrapped.
inline double meanFrequency (const std::vector<float>& x, double nominal, double fs, int from, int to)
{
    const int win = (int)(0.01 * fs);
    std::vector<double> t, ph;
    double last = 0.0, offset = 0.0;
    for (int s = from; s + win <= to; s += win)
    {
        std::complex<double> acc = 0.0;
        for (int i = s; i < s + win; ++i)
            acc += (double)x[(size_t)i] * std::polar (1.0, -2.0 * std::numbers::pi * nominal * i / fs);
        if (std::abs (acc) < 1e-12) continue;
        double p = std::arg (acc);
        if (!ph.empty())
        {
            while (p + offset - last > std::numbers::pi)
                offset -= 2.0 * std::numbers::pi;
            while (p + offset - last < -std::numbers::pi)
                offset += 2.0 * std::numbers::pi;
        }
        last = p + offset;
        t.push_back ((s + 0.5 * win) / fs);
        ph.push_back (last);
    }
    const double n = (double)t.size();
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        st += t[i];
        sp += ph[i];
        stt += t[i] * t[i];
        stp += t[i] * ph[i];
    }
    const double slope = (n * stp - st * sp) / (n * stt - st * st);
    return nominal + slope / (2.0 * std::numbers::pi);
}

inline double cents (double hz, double reference)
{
    return 1200.0 * std::log2 (hz / reference);
}

// Energy of x[from, to).
inline double energyOf (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double)x[(size_t)i] * x[(size_t)i];
    return e;
}
} // namespace trobe::test

namespace trobe::test
{
// Pitch (Hz) of x[from, from + length) searched within +-4 semitones of `expected`: the best
// normalised autocorrelation lag, refined by a parabola. 0 when nothing periodic is found.
inline double framePitch (const std::vector<float>& x, int from, int length, double fs, double expected)
{
    const int lo = std::max (2, (int)std::floor (fs / (expected * std::exp2 (4.0 / 12.0))));
    const int hi = (int)std::ceil (fs / (expected * std::exp2 (-4.0 / 12.0)));
    if (from < 0 || from + length + hi + 1 > (int)x.size()) return 0.0;
    auto nsdf = [&] (int lag)
    {
        double r = 0.0, m = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            const double a = x[(size_t)i], b = x[(size_t)(i + lag)];
            r += a * b;
            m += a * a + b * b;
        }
        return m > 0.0 ? 2.0 * r / m : 0.0;
    };
    std::vector<double> v ((size_t)(hi + 2), 0.0);
    int best = -1;
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
    {
        v[(size_t)lag] = nsdf (lag);
        if (lag >= lo && lag <= hi && (best < 0 || v[(size_t)lag] > v[(size_t)best])) best = lag;
    }
    if (best < 0 || v[(size_t)best] < 0.5) return 0.0;
    const double a = v[(size_t)best - 1], b = v[(size_t)best], c = v[(size_t)best + 1];
    const double den = a - 2.0 * b + c;
    const double shift = std::abs (den) > 1e-12 ? std::clamp (0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return fs / (best + shift);
}

// Spectral centroid (Hz) of x[from, from + length) by a plain DFT on a coarse grid of bins.
inline double spectralCentroid (const std::vector<float>& x, int from, int length, double fs)
{
    double num = 0.0, den = 0.0;
    for (double hz = 50.0; hz < 8000.0; hz += 25.0)
    {
        std::complex<double> acc = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / length);
            acc += w * (double)x[(size_t)(from + i)] * std::polar (1.0, -2.0 * std::numbers::pi * hz * i / fs);
        }
        const double p = std::norm (acc);
        num += hz * p;
        den += p;
    }
    return den > 0.0 ? num / den : 0.0;
}
} // namespace trobe::test
