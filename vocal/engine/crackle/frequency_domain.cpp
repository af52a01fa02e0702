// The spectral stage, and the whole repair as fixes.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trobe::clean::crackle
{
namespace
{
// Magnitudes of a chunk's frames, bin by bin, so the frames around one frame sit side by side.
struct Magnitudes
{
    int frames = 0;
    std::vector<float> byBin;
    float operator() (int i, int k) const noexcept { return byBin[(size_t)k * (size_t)frames + (size_t)i]; }
};

// Element count / 2 of M[i + q][k], q in -14..14, |q| > 2, inside [0, frames), for every frame i,
// bin by bin into refs[k * frames + i]: a sorted window slides along the frames, two values
// leaving and two entering per step, which gives the same order statistic as a selection at
// every frame for a fraction of the work.
void localReferences (const Magnitudes& M, int beta, int C, std::vector<float>& refs)
{
    const int n = M.frames;
    refs.assign ((size_t)(C + 1) * (size_t)n, 0.0f);
    std::array<float, 32> window{};
    float* const w = window.data();
    int count = 0;
    auto insert = [&] (float v)
    {
        float* p = std::upper_bound (w, w + count, v);
        std::memmove (p + 1, p, (size_t)(w + count - p) * sizeof (float));
        *p = v;
        ++count;
    };
    auto remove = [&] (float v)
    {
        float* p = std::lower_bound (w, w + count, v);
        if (p == w + count) p = w + count - 1; // only when v does not compare (not a number)
        std::memmove (p, p + 1, (size_t)(w + count - p - 1) * sizeof (float));
        --count;
    };
    for (int k = beta; k <= C; ++k)
    {
        if ((k & 15) == 0) tune::throwIfAborted(); // a sorted window slid along every frame of the bin
        const float* row = M.byBin.data() + (size_t)k * (size_t)n;
        float* out = refs.data() + (size_t)k * (size_t)n;
        count = 0;
        for (int f = 3; f <= std::min (14, n - 1); ++f)
            insert (row[f]);
        out[0] = count > 0 ? w[count / 2] : 0.0f;
        for (int i = 1; i < n; ++i)
        {
            if (i - 15 >= 0) remove (row[i - 15]);
            if (i + 2 <= n - 1) remove (row[i + 2]);
            if (i - 3 >= 0) insert (row[i - 3]);
            if (i + 14 <= n - 1) insert (row[i + 14]);
            out[i] = count > 0 ? w[count / 2] : 0.0f;
        }
    }
}
} // namespace

} // namespace trobe::clean::crackle

namespace trobe::clean
{
using namespace crackle;

std::vector<Fix> spectralCracklePass (const std::vector<float>& samples, double sampleRate)
{
    std::vector<Fix> fixes;
    const int N = (int)samples.size();
    if (N < (int)(0.3 * sampleRate)) return fixes;
    const bool hi = highRate (sampleRate);
    const Stft stft (hi ? 9 : 8, hi ? 128 : 64);
    const int size = stft.size, hop = stft.hop, C = size / 2;
    int beta = (int)(1800.0 / (sampleRate / size));
    beta = beta > 3 ? std::min (C - 7, beta) : 4;
    const int R = std::max ((int)(0.012 * sampleRate / hop), 2);
    const int T = (N + size) / hop + 1;
    std::int64_t previousEnd = -1;

    std::vector<float> refs;
    for (int h = 0; h < T; h += 1536)
    {
        tune::throwIfAborted();
        const int F = std::min (h + 1536, T) - h;
        const int n = F + 32;
        const int t0 = hop * (h - 16) - size;
        auto frames = stft.analyse (samples, t0, n);
        tune::throwIfAborted();
        Magnitudes M;
        M.frames = n;
        M.byBin.resize ((size_t)n * (size_t)(C + 1));
        std::vector<double> u ((size_t)n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k <= C; ++k)
            {
                const auto z = frames[(size_t)i][(size_t)k];
                const float m = std::sqrt (z.real() * z.real() + z.imag() * z.imag());
                M.byBin[(size_t)k * (size_t)n + (size_t)i] = m;
                u[(size_t)i] += (double)m * m;
            }

        tune::throwIfAborted(); // checks between the chunk's parts: each is tens of ms on a busy machine
        localReferences (M, beta, C, refs);
        tune::throwIfAborted();
        std::vector<std::uint8_t> marked ((size_t)n, 0);
        std::vector<double> high ((size_t)n, 0.0); // energy from the first bin up
        for (int i = 0; i < n; ++i)
            for (int k = beta; k <= C; ++k)
                high[(size_t)i] += (double)M (i, k) * M (i, k);
        for (int i = 16; i < F + 16; ++i)
        {
            const double S = high[(size_t)i];
            if (S < 3e-10) continue;
            double pre = 1e-12, post = 1e-12;
            for (int q = 3; q <= 9; ++q)
            {
                pre += u[(size_t)(i - q)];
                post += u[(size_t)(i + q)];
            }
            const double ratio = pre / post;
            if (ratio > 6.31 || ratio < 0.158) continue;
            double excess = 0.0;
            for (int k = beta; k <= C; ++k)
            {
                const double m = M (i, k), r = refs[(size_t)k * (size_t)n + (size_t)i];
                excess += std::max (m * m - 7.84 * r * r, 0.0);
            }
            if (excess > 0.45 * S) marked[(size_t)i] = 1;
        }
        // A low voice's glottal pulses fall a period or more apart and can stand out of the
        // frames between them like crackle; a burst as high one period before and after
        // (3 to 14 frames either side) is the voice repeating, not crackle. A note's first
        // pulses repeat only after them, its last only before: there the other side is more
        // than 6 dB quieter.
        for (int i = 16; i < F + 16; ++i)
        {
            if (marked[(size_t)i] == 0) continue;
            double before = 0.0, after = 0.0, energyBefore = 0.0, energyAfter = 0.0;
            for (int q = 3; q <= 14; ++q)
            {
                if (i - q >= 0)
                {
                    before = std::max (before, high[(size_t)(i - q)]);
                    energyBefore += u[(size_t)(i - q)];
                }
                if (i + q < n)
                {
                    after = std::max (after, high[(size_t)(i + q)]);
                    energyAfter += u[(size_t)(i + q)];
                }
            }
            const double h = 0.25 * high[(size_t)i];
            const bool repeatsBefore = before > h, repeatsAfter = after > h;
            if ((repeatsBefore && repeatsAfter) || (repeatsAfter && energyBefore < 0.25 * energyAfter) ||
                (repeatsBefore && energyAfter < 0.25 * energyBefore))
                marked[(size_t)i] = 0;
        }
        // Longer bursts are sound, not crackle.
        for (int i = 0; i < n;)
        {
            if (marked[(size_t)i] == 0)
            {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && marked[(size_t)j] != 0)
                ++j;
            if (j - i > R) std::fill (marked.begin() + i, marked.begin() + j, 0);
            i = j;
        }
        std::vector<std::uint8_t> wide ((size_t)n, 0);
        bool any = false;
        for (int i = 0; i < n; ++i)
            if (marked[(size_t)i] != 0)
            {
                any = true;
                for (int q = std::max (i - 1, 0); q <= std::min (i + 1, n - 1); ++q)
                    wide[(size_t)q] = 1;
            }
        if (!any) continue;

        for (int l = 1; l < F + 31; ++l)
        {
            if (wide[(size_t)l] == 0) continue;
            auto& fr = frames[(size_t)l];
            float gBeta = 1.0f;
            for (int k = beta; k <= C; ++k)
            {
                const float r = refs[(size_t)k * (size_t)n + (size_t)l];
                const float g = std::min ((1.2f * r + 1e-12f) / (M (l, k) + 1e-12f), 1.0f);
                fr[(size_t)k] *= g;
                if (k == beta) gBeta = g;
            }
            for (int q = 1; q <= 8 && beta - q > 0; ++q)
                fr[(size_t)(beta - q)] *= 1.0f - (1.0f - (float)q / 9.0f) * (1.0f - gBeta);
        }
        tune::throwIfAborted();
        const auto y = stft.synthesise (frames, hop * n + size);

        for (int l = 0; l < n;)
        {
            if (wide[(size_t)l] == 0)
            {
                ++l;
                continue;
            }
            int m = l;
            while (m + 1 < n && wide[(size_t)(m + 1)] != 0)
                ++m;
            std::int64_t s = std::max<std::int64_t> ((std::int64_t)t0 + (std::int64_t)l * hop, 0);
            const std::int64_t e = std::min<std::int64_t> ((std::int64_t)hop * (m + h - 16), N);
            if (s < previousEnd) s = previousEnd;
            if (e > s)
            {
                Fix f;
                f.start = (std::int32_t)s;
                f.delta.resize ((size_t)(e - s));
                for (std::int64_t i = s; i < e; ++i)
                    f.delta[(size_t)(i - s)] = samples[(size_t)i] - y[(size_t)(i - t0)];
                previousEnd = e;
                fixes.push_back (std::move (f));
            }
            l = m + 1;
        }
    }
    return fixes;
}

std::vector<Fix> findCrackle (const std::vector<float>& take, double sampleRate)
{
    auto work = tune::copyChecked (take);
    const tune::CancelCheck cancel = [] { tune::throwIfAborted(); };
    removeImpulses (work, sampleRate, cancel);
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& f : spectralCracklePass (work, sampleRate))
            for (size_t i = 0; i < f.delta.size() && (size_t)f.start + i < work.size(); ++i)
                work[(size_t)f.start + i] -= f.delta[i];
    tune::throwIfAborted();

    std::vector<Fix> fixes;
    const int N = (int)take.size();
    const int gap = (int)(0.006 * sampleRate), pad = (int)(0.001 * sampleRate);
    auto changed = [&] (int i) { return std::abs (take[(size_t)i] - work[(size_t)i]) >= 1e-7f; };
    int previousEnd = 0;
    for (int j = 0; j < N;)
    {
        if (!changed (j))
        {
            if ((++j & 0xfffff) == 0) tune::throwIfAborted();
            continue;
        }
        int last = j;
        for (int k = j + 1; k < N && k - last <= gap; ++k)
            if (changed (k)) last = k;
        Fix f;
        f.start = std::max (j - pad, previousEnd); // the pad never reaches into the previous fix
        const int end = std::min (last + 1 + pad, N);
        f.delta.resize ((size_t)(end - f.start));
        for (int i = f.start; i < end; ++i)
            f.delta[(size_t)(i - f.start)] = take[(size_t)i] - work[(size_t)i];
        fixes.push_back (std::move (f));
        previousEnd = end;
        j = end;
    }
    return fixes;
}
} // namespace trobe::clean
