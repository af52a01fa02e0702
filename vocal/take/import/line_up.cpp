/*
 * Slides a reference window over a take to find the lag where the two match best, then measures
 * how well they match there. The coarse pass can err by a few samples because it sees only means
 * of 8, so the fine pass rechecks its neighbourhood on the original samples. The closing sums
 * cover the whole window, and callers judge the match and its level by them.
 */
#include "vocal/take/import/line_up.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace trobe::lineup
{
namespace
{
// Mean of each group of 8 samples.
std::vector<float> decimate8 (const float* x, std::int64_t groups)
{
    std::vector<float> y ((size_t)groups);
    for (std::int64_t k = 0; k < groups; ++k)
    {
        const float* g = x + 8 * k;
        y[(size_t)k] = (g[0] + g[1] + g[2] + g[3] + g[4] + g[5] + g[6] + g[7]) * 0.125f;
    }
    return y;
}
} // namespace

std::int64_t windowLength (double sampleRate) noexcept
{
    return (std::int64_t) (1.5 * sampleRate);
}

Result find (const float* T, std::int64_t L, const float* C, std::int64_t captureLength, std::int64_t p, double fs)
{
    Result res;
    const auto W = windowLength (fs);
    // W >= 8 gives h at least 1, and L >= W gives m >= h, so the coarse loop tests at least lag 0.
    if (T == nullptr || C == nullptr || W < 8 || p < 0 || L < W || p > captureLength - W) return res;
    const float* R = C + p;

    // Coarse search on signals decimated by 8.
    const auto m = L / 8, h = W / 8;
    const auto t = decimate8 (T, m);
    const auto r = decimate8 (R, h);
    std::vector<double> prefix ((size_t)m + 1, 0.0);
    for (std::int64_t k = 0; k < m; ++k)
        prefix[(size_t)k + 1] = prefix[(size_t)k] + (double)t[(size_t)k] * t[(size_t)k];

    // N must reach m + h so the circular correlation cannot wrap into the lags read below: m =
    // 60000 and h = 9000 need 69000, hence order 17 (131072).
    int order = 1;
    while ((std::int64_t)1 << order < m + h)
        ++order;
    const auto N = (size_t)1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> ft (2 * N, 0.0f), fr (2 * N, 0.0f);
    std::copy (t.begin(), t.end(), ft.begin());
    std::copy (r.begin(), r.end(), fr.begin());
    fft.performRealOnlyForwardTransform (ft.data());
    fft.performRealOnlyForwardTransform (fr.data());
    // conj(R) x T: its inverse is x[u] = sum r[k] t[u + k]. The scale of the inverse does not
    // matter: only the position of the best score is used.
    for (size_t b = 0; b < N; ++b)
    {
        const float tr = ft[2 * b], ti = ft[2 * b + 1], rr = fr[2 * b], ri = fr[2 * b + 1];
        ft[2 * b] = rr * tr + ri * ti;
        ft[2 * b + 1] = rr * ti - ri * tr;
    }
    fft.performRealOnlyInverseTransform (ft.data());

    // A ten-thousandth of the average window energy, so near-silent stretches of the take cannot
    // win through a tiny divisor.
    const double q = 1e-4 * (double)h * prefix[(size_t)m] / (double)std::max<std::int64_t> (m, 1);
    std::int64_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t u = 0; u <= m - h; ++u)
    {
        const double e = prefix[(size_t)(u + h)] - prefix[(size_t)u];
        const double score = (double)ft[(size_t)u] / std::sqrt (std::max (e, 0.0) + q + 1e-20);
        if (score > bestScore)
        {
            bestScore = score;
            best = u;
        }
    }

    // Fine search at the full rate around the coarse lag.
    const auto span = std::min ((std::int64_t) (0.5 * fs), W);
    auto v = 8 * best;
    double bestDot = -1e30;
    for (auto lag = 8 * best - 8; lag <= 8 * best + 8; ++lag)
    {
        // Tests all of W, though only span samples are read here, because the closing sums read W
        // from the chosen lag.
        if (lag < 0 || lag + W > L) continue;
        double dot = 0.0;
        for (std::int64_t i = 0; i < span; ++i)
            dot += (double)T[lag + i] * R[i];
        if (dot > bestDot)
        {
            bestDot = dot;
            v = lag;
        }
    }
    // The starting value 8 * best can overrun the take: with W = 66150 and L = 66152, best = 1
    // would end at 66158.
    if (v + W > L) return res;

    double tr = 0.0, tt = 0.0, rr = 0.0;
    for (std::int64_t i = 0; i < W; ++i)
    {
        const double a = T[v + i], b = R[i];
        tr += a * b;
        tt += a * a;
        rr += b * b;
    }
    // Set even for a poor match; silence gives confidence 0, so callers apply their own threshold.
    res.ok = true;
    res.lag = v;
    res.confidence = tr / (std::sqrt (tt * rr) + 1e-12);
    res.cross = tr;
    res.takeEnergy = tt;
    return res;
}
} // namespace trobe::lineup
