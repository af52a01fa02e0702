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

// The spectral stage's transform and limits, fixed by the rate and the take's length.
struct SpectralSetup
{
    SpectralSetup (double sampleRate, int takeLength)
        : N (takeLength), stft (highRate (sampleRate) ? 9 : 8, highRate (sampleRate) ? 128 : 64)
    {
        beta = (int)(1800.0 / (sampleRate / size));
        beta = beta > 3 ? std::min (C - 7, beta) : 4;
        R = std::max ((int)(0.012 * sampleRate / hop), 2);
        T = (N + size) / hop + 1;
    }

    int N; // the take's samples
    Stft stft;
    int size = stft.size, hop = stft.hop, C = size / 2;
    int beta = 4; // the first bin of the crackle band (1.8 kHz)
    int R = 2;    // the longest burst in frames (12 ms)
    int T = 0;    // frames over the take
};

constexpr int kChunkFrames = 1536;

// One chunk of frames: kChunkFrames and 16 frames of context each side, from take frame h - 16.
struct Chunk
{
    int h = 0, F = 0, n = 0, t0 = 0; // first frame, frames judged, frames held, first sample
    std::vector<Stft::Frame> frames;
    Magnitudes M;
    std::vector<double> u;    // per frame: energy
    std::vector<double> high; // per frame: energy from the crackle band's first bin up
};

Chunk analyseChunk (const std::vector<float>& samples, const SpectralSetup& g, int h)
{
    Chunk c;
    c.h = h;
    c.F = std::min (h + kChunkFrames, g.T) - h;
    c.n = c.F + 32;
    c.t0 = g.hop * (h - 16) - g.size;
    const int n = c.n, C = g.C;
    c.frames = g.stft.analyse (samples, c.t0, n);
    tune::throwIfAborted();
    c.M.frames = n;
    c.M.byBin.resize ((size_t)n * (size_t)(C + 1));
    c.u.assign ((size_t)n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k <= C; ++k)
        {
            const auto z = c.frames[(size_t)i][(size_t)k];
            const float m = std::sqrt (z.real() * z.real() + z.imag() * z.imag());
            c.M.byBin[(size_t)k * (size_t)n + (size_t)i] = m;
            c.u[(size_t)i] += (double)m * m;
        }
    return c;
}

void bandEnergies (Chunk& c, const SpectralSetup& g)
{
    c.high.assign ((size_t)c.n, 0.0);
    for (int i = 0; i < c.n; ++i)
        for (int k = g.beta; k <= g.C; ++k)
            c.high[(size_t)i] += (double)c.M (i, k) * c.M (i, k);
}

// Frames whose crackle band stands out of the frames around it, the level steady either side.
std::vector<std::uint8_t> markBursts (const Chunk& c, const SpectralSetup& g, const std::vector<float>& refs)
{
    const int n = c.n;
    std::vector<std::uint8_t> marked ((size_t)n, 0);
    for (int i = 16; i < c.F + 16; ++i)
    {
        const double S = c.high[(size_t)i];
        if (S < 3e-10) continue;
        double pre = 1e-12, post = 1e-12;
        for (int q = 3; q <= 9; ++q)
        {
            pre += c.u[(size_t)(i - q)];
            post += c.u[(size_t)(i + q)];
        }
        const double ratio = pre / post;
        if (ratio > 6.31 || ratio < 0.158) continue;
        double excess = 0.0;
        for (int k = g.beta; k <= g.C; ++k)
        {
            const double m = c.M (i, k), r = refs[(size_t)k * (size_t)n + (size_t)i];
            excess += std::max (m * m - 7.84 * r * r, 0.0);
        }
        if (excess > 0.45 * S) marked[(size_t)i] = 1;
    }
    return marked;
}

// A low voice's glottal pulses fall a period or more apart and can stand out of the frames
// between them like crackle; a burst as high one period before and after (3 to 14 frames either
// side) is the voice repeating, not crackle. A note's first pulses repeat only after them, its
// last only before: there the other side is more than 6 dB quieter.
void unmarkTheVoicesPulses (std::vector<std::uint8_t>& marked, const Chunk& c)
{
    const int n = c.n;
    for (int i = 16; i < c.F + 16; ++i)
    {
        if (marked[(size_t)i] == 0) continue;
        double before = 0.0, after = 0.0, energyBefore = 0.0, energyAfter = 0.0;
        for (int q = 3; q <= 14; ++q)
        {
            if (i - q >= 0)
            {
                before = std::max (before, c.high[(size_t)(i - q)]);
                energyBefore += c.u[(size_t)(i - q)];
            }
            if (i + q < n)
            {
                after = std::max (after, c.high[(size_t)(i + q)]);
                energyAfter += c.u[(size_t)(i + q)];
            }
        }
        const double h = 0.25 * c.high[(size_t)i];
        const bool repeatsBefore = before > h, repeatsAfter = after > h;
        if ((repeatsBefore && repeatsAfter) || (repeatsAfter && energyBefore < 0.25 * energyAfter) ||
            (repeatsBefore && energyAfter < 0.25 * energyBefore))
            marked[(size_t)i] = 0;
    }
}

// Longer bursts are sound, not crackle.
void unmarkLongBursts (std::vector<std::uint8_t>& marked, int R)
{
    const int n = (int)marked.size();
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
}

// The marked frames and one frame either side; empty when none is marked.
std::vector<std::uint8_t> widened (const std::vector<std::uint8_t>& marked)
{
    const int n = (int)marked.size();
    std::vector<std::uint8_t> wide ((size_t)n, 0);
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (marked[(size_t)i] != 0)
        {
            any = true;
            for (int q = std::max (i - 1, 0); q <= std::min (i + 1, n - 1); ++q)
                wide[(size_t)q] = 1;
        }
    if (!any) wide.clear();
    return wide;
}

// The crackle band of the widened frames brought down to 1.2 times its local reference, the
// eight bins under it eased towards the first bin's gain.
void attenuate (Chunk& c, const SpectralSetup& g, const std::vector<float>& refs, const std::vector<std::uint8_t>& wide)
{
    const int n = c.n, beta = g.beta;
    for (int l = 1; l < c.F + 31; ++l)
    {
        if (wide[(size_t)l] == 0) continue;
        auto& fr = c.frames[(size_t)l];
        float gBeta = 1.0f;
        for (int k = beta; k <= g.C; ++k)
        {
            const float r = refs[(size_t)k * (size_t)n + (size_t)l];
            const float gain = std::min ((1.2f * r + 1e-12f) / (c.M (l, k) + 1e-12f), 1.0f);
            fr[(size_t)k] *= gain;
            if (k == beta) gBeta = gain;
        }
        for (int q = 1; q <= 8 && beta - q > 0; ++q)
            fr[(size_t)(beta - q)] *= 1.0f - (1.0f - (float)q / 9.0f) * (1.0f - gBeta);
    }
}

// A fix per run of widened frames: the take less the resynthesised chunk y, never reaching back
// into the previous fix.
void appendFixes (const std::vector<float>& samples, const std::vector<float>& y, const Chunk& c,
                  const SpectralSetup& g, const std::vector<std::uint8_t>& wide, std::int64_t& previousEnd,
                  std::vector<Fix>& fixes)
{
    const int n = c.n;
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
        std::int64_t s = std::max<std::int64_t> ((std::int64_t)c.t0 + (std::int64_t)l * g.hop, 0);
        const std::int64_t e = std::min<std::int64_t> ((std::int64_t)g.hop * (m + c.h - 16), g.N);
        if (s < previousEnd) s = previousEnd;
        if (e > s)
        {
            Fix f;
            f.start = (std::int32_t)s;
            f.delta.resize ((size_t)(e - s));
            for (std::int64_t i = s; i < e; ++i)
                f.delta[(size_t)(i - s)] = samples[(size_t)i] - y[(size_t)(i - c.t0)];
            previousEnd = e;
            fixes.push_back (std::move (f));
        }
        l = m + 1;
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
    const SpectralSetup g (sampleRate, N);
    std::int64_t previousEnd = -1;
    std::vector<float> refs;
    for (int h = 0; h < g.T; h += kChunkFrames)
    {
        tune::throwIfAborted();
        auto c = analyseChunk (samples, g, h);
        tune::throwIfAborted(); // checks between the chunk's parts: each is tens of ms on a busy machine
        localReferences (c.M, g.beta, g.C, refs);
        tune::throwIfAborted();
        bandEnergies (c, g);
        auto marked = markBursts (c, g, refs);
        unmarkTheVoicesPulses (marked, c);
        unmarkLongBursts (marked, g.R);
        const auto wide = widened (marked);
        if (wide.empty()) continue;
        attenuate (c, g, refs, wide);
        tune::throwIfAborted();
        const auto y = g.stft.synthesise (c.frames, g.hop * c.n + g.size);
        appendFixes (samples, y, c, g, wide, previousEnd, fixes);
    }
    return fixes;
}

std::vector<Fix> findCrackle (const std::vector<float>& take, double sampleRate)
{
    auto work = tune::copyChecked (take);
    const tune::ReleaseOnUnwind keep (work);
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
            if ((++j & 0x3ffff) == 0) tune::throwIfAborted();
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
