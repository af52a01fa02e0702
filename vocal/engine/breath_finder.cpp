#include "vocal/engine/breath_finder.h"

#include "vocal/dsp/filters/biquad.h"
#include "vocal/engine/clean_toolkit.h"
#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean
{
namespace
{
float nth (std::vector<float> v, size_t idx)
{
    idx = std::min (idx, v.size() - 1);
    std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t)idx, v.end());
    return v[idx];
}

double toDb (double a)
{
    return 20.0 * std::log10 (a + 1e-12);
}
} // namespace

BreathMask findBreaths (const std::vector<float>& samples, const std::vector<float>& breathLayer, double sampleRate,
                        const std::vector<float>& f0)
{
    const int count = (int)std::min (samples.size(), breathLayer.size());
    const auto A = blockRms (samples.data(), count, sampleRate);
    const int n = (int)A.size();
    BreathMask mask ((size_t)n, 0);
    if (n < 40) return mask;
    tune::throwIfAborted(); // passes over the whole take: the closing instance is heard between them
    const auto Bl = blockRms (breathLayer.data(), count, sampleRate);
    tune::throwIfAborted();
    auto high = tune::copyChecked (samples);
    high.resize ((size_t)count);
    Biquad hp;
    hp.design (BiquadType::highPass, sampleRate, 4500.0, 0.7071, 0.0);
    constexpr int slice = 1 << 18;
    for (int i = 0; i < count; i += slice)
    {
        tune::throwIfAborted();
        hp.processBlock (high.data() + i, std::min (slice, count - i));
    }
    tune::throwIfAborted();
    const auto Hf = blockRms (high.data(), count, sampleRate);

    std::vector<std::uint8_t> voiced ((size_t)n, 0);
    for (int i = 0; i < n; ++i)
    {
        const auto f = (size_t)std::floor (i * 0.005 / 0.01);
        voiced[(size_t)i] = f < f0.size() && f0[f] > 0.0f ? 1 : 0;
    }
    std::vector<double> levelDb ((size_t)n), smoothDb ((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        levelDb[(size_t)i] = toDb (A[(size_t)i]);
        double s = 0.0;
        for (int q = i - 2; q <= i + 2; ++q)
            if (q >= 0 && q < n) s += (double)A[(size_t)q] * A[(size_t)q];
        smoothDb[(size_t)i] = 10.0 * std::log10 (s / 5.0 + 1e-24);
    }

    // Reference levels: voice, floor and the room in long pauses.
    std::vector<float> voicedA, quietA, pauseA;
    for (int i = 0; i < n; ++i)
        if (voiced[(size_t)i] != 0)
            voicedA.push_back (A[(size_t)i]);
        else if (A[(size_t)i] > 1e-5f)
            quietA.push_back (A[(size_t)i]);
    const double Vd =
        voicedA.size() >= 21 ? toDb (nth (voicedA, voicedA.size() / 2)) : toDb (nth (A, (size_t)(0.9 * n)));
    const double Fd = quietA.size() >= 21 ? toDb (nth (quietA, quietA.size() / 10)) : Vd - 70.0;
    {
        std::vector<int> unvoicedAhead ((size_t)n + 1, 0); // run of unvoiced blocks from i on
        for (int i = n - 1; i >= 0; --i)
            unvoicedAhead[(size_t)i] = voiced[(size_t)i] != 0 ? 0 : unvoicedAhead[(size_t)i + 1] + 1;
        int lastVoiced = -1;
        for (int i = 0; i < n; ++i)
        {
            if (voiced[(size_t)i] != 0)
            {
                lastVoiced = i;
                continue;
            }
            const bool farAfter = lastVoiced < 0 || i - lastVoiced > 60;
            if (farAfter && unvoicedAhead[(size_t)i] > 60 && A[(size_t)i] > 1e-5f) pauseA.push_back (A[(size_t)i]);
        }
    }
    const double Od = pauseA.size() >= 100 ? toDb (nth (pauseA, 3 * pauseA.size() / 10)) : Fd + 3.0;
    const double thr = std::max (Vd - 62.0, std::max (Od + 4.0, Fd + 8.0));
    const double qm = Od - Vd + 9.0;
    tune::throwIfAborted();

    std::vector<std::uint8_t> rejected ((size_t)n, 0);
    auto unvoicedRun = [&] (int from, int step)
    {
        int c = 0;
        for (int i = from; i >= 0 && i < n && c < 400 && voiced[(size_t)i] == 0; i += step)
            ++c;
        return c;
    };
    for (int m = 0; m < n;)
    {
        if (!(voiced[(size_t)m] == 0 && smoothDb[(size_t)m] > thr))
        {
            ++m;
            continue;
        }
        int E = m;
        while (E < n && voiced[(size_t)E] == 0 && smoothDb[(size_t)E] > thr)
            ++E;
        // Split at deep dips between louder parts.
        std::vector<int> splits{m};
        for (int G = m + 3; G < E - 3;)
        {
            double left = -1e300, right = -1e300, low = 1e300;
            for (int q = std::max (m, G - 30); q < G; ++q)
                left = std::max (left, smoothDb[(size_t)q]);
            for (int q = G; q < std::min (G + 30, E); ++q)
                right = std::max (right, smoothDb[(size_t)q]);
            for (int q = std::max (m, G - 4); q < std::min (G + 5, E); ++q)
                low = std::min (low, smoothDb[(size_t)q]);
            if (smoothDb[(size_t)G] < std::min (left, right) - 8.0 && smoothDb[(size_t)G] <= low)
            {
                splits.push_back (G);
                G += 6;
            }
            else
                ++G;
        }
        splits.push_back (E);

        for (size_t s = 0; s + 1 < splits.size(); ++s)
        {
            const int J = splits[s], S = splits[s + 1];
            if (S - J < 4) continue;
            double peak = -1e300, eA = 0.0, eH = 0.0, eB = 0.0;
            for (int q = J; q < S; ++q)
            {
                peak = std::max (peak, levelDb[(size_t)q]);
                eA += (double)A[(size_t)q] * A[(size_t)q];
                eH += (double)Hf[(size_t)q] * Hf[(size_t)q];
                eB += (double)Bl[(size_t)q] * Bl[(size_t)q];
            }
            const double rel = peak - Vd;
            const double breathShare = eB / (eA + 1e-12), highShare = eH / (eA + 1e-12);
            const double dur = (S - J) * 0.005;
            const double meanDb = 10.0 * std::log10 (eA / (S - J) + 1e-24);
            const int gapBefore = unvoicedRun (J - 1, -1), gapAfter = unvoicedRun (S, 1);
            const double gapMs = 5.0 * std::min (gapBefore, gapAfter);
            const bool tooWeak = qm > rel || (gapMs > 40.0 && dur < 0.08);
            std::uint8_t mark = 0;
            if (breathShare > 0.5 && highShare < 0.45 && !tooWeak)
            {
                if (gapMs <= 40.0)
                {
                    const double md = meanDb - Vd;
                    if ((dur >= 0.2 && md < -22.0 && rel < -14.0 && highShare < 0.3) ||
                        (dur >= 0.1 && md < -28.0 && rel < -22.0 && highShare < 0.3) || rel < -28.0)
                        mark = 1;
                }
                else if (rel < -12.0 && !(gapMs <= 150.0 && dur < 0.1 && rel > -30.0))
                    mark = 2;
            }
            for (int q = J; q < S; ++q)
            {
                if (mark != 0)
                    mask[(size_t)q] = mark;
                else
                    rejected[(size_t)q] = 1;
            }
        }
        m = E;
    }

    // Short unvoiced gaps between two breaths join them.
    for (int p = 1; p < n; ++p)
    {
        if (mask[(size_t)p] != 0 || mask[(size_t)(p - 1)] == 0) continue;
        const auto h = mask[(size_t)(p - 1)];
        int q = p;
        while (q < n && q - p < 16 && mask[(size_t)q] == 0 && voiced[(size_t)q] == 0 && rejected[(size_t)q] == 0)
            ++q;
        if (q < n && q - p <= 16 && mask[(size_t)q] != 0)
            std::fill (mask.begin() + p, mask.begin() + q, std::min (h, mask[(size_t)q]));
    }

    // Widen each marked run by up to two free blocks either side.
    const BreathMask decided = mask;
    auto free = [&] (int i)
    { return i >= 0 && i < n && voiced[(size_t)i] == 0 && rejected[(size_t)i] == 0 && decided[(size_t)i] == 0; };
    for (int i = 0; i < n; ++i)
    {
        const auto h = decided[(size_t)i];
        if (h == 0) continue;
        if (i == 0 || decided[(size_t)(i - 1)] != h)
            for (int q = i - 1; q >= i - 2 && free (q); --q)
                mask[(size_t)q] = h;
        if (i == n - 1 || decided[(size_t)(i + 1)] != h)
            for (int q = i + 1; q <= i + 2 && free (q); ++q)
                mask[(size_t)q] = h;
    }
    return mask;
}
} // namespace trobe::clean
