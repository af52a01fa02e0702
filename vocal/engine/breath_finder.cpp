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

// The take on the 5-ms block grid: levels of the take (A), its breath layer (Bl) and its part
// above 4.5 kHz (Hf), whether the pitch curve is voiced, and the take's level in dB, raw and
// over five blocks.
struct Blocks
{
    int n = 0;
    std::vector<float> A, Bl, Hf;
    std::vector<std::uint8_t> voiced;
    std::vector<double> levelDb, smoothDb;
};

std::vector<float> highBandRms (const std::vector<float>& samples, int count, double sampleRate)
{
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
    return blockRms (high.data(), count, sampleRate);
}

void markVoiced (Blocks& b, const std::vector<float>& f0)
{
    b.voiced.assign ((size_t)b.n, 0);
    for (int i = 0; i < b.n; ++i)
    {
        const auto f = (size_t)std::floor (i * 0.005 / 0.01);
        b.voiced[(size_t)i] = f < f0.size() && f0[f] > 0.0f ? 1 : 0;
    }
}

void measureLevelsDb (Blocks& b)
{
    const int n = b.n;
    b.levelDb.resize ((size_t)n);
    b.smoothDb.resize ((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        b.levelDb[(size_t)i] = toDb (b.A[(size_t)i]);
        double s = 0.0;
        for (int q = i - 2; q <= i + 2; ++q)
            if (q >= 0 && q < n) s += (double)b.A[(size_t)q] * b.A[(size_t)q];
        b.smoothDb[(size_t)i] = 10.0 * std::log10 (s / 5.0 + 1e-24);
    }
}

// Levels of unvoiced blocks in long pauses: over 60 blocks from singing on both sides.
std::vector<float> pauseLevels (const Blocks& b)
{
    const int n = b.n;
    std::vector<float> pauseA;
    std::vector<int> unvoicedAhead ((size_t)n + 1, 0); // run of unvoiced blocks from i on
    for (int i = n - 1; i >= 0; --i)
        unvoicedAhead[(size_t)i] = b.voiced[(size_t)i] != 0 ? 0 : unvoicedAhead[(size_t)i + 1] + 1;
    int lastVoiced = -1;
    for (int i = 0; i < n; ++i)
    {
        if (b.voiced[(size_t)i] != 0)
        {
            lastVoiced = i;
            continue;
        }
        const bool farAfter = lastVoiced < 0 || i - lastVoiced > 60;
        if (farAfter && unvoicedAhead[(size_t)i] > 60 && b.A[(size_t)i] > 1e-5f) pauseA.push_back (b.A[(size_t)i]);
    }
    return pauseA;
}

// Reference levels (dB): voice, floor and the room in long pauses, and from them the level a
// breath stretch must pass (thr) and the least a breath may sit under the voice (qm).
struct References
{
    double Vd = 0.0, thr = 0.0, qm = 0.0;
};

References referenceLevels (const Blocks& b)
{
    const int n = b.n;
    std::vector<float> voicedA, quietA;
    for (int i = 0; i < n; ++i)
        if (b.voiced[(size_t)i] != 0)
            voicedA.push_back (b.A[(size_t)i]);
        else if (b.A[(size_t)i] > 1e-5f)
            quietA.push_back (b.A[(size_t)i]);
    References r;
    r.Vd = voicedA.size() >= 21 ? toDb (nth (voicedA, voicedA.size() / 2)) : toDb (nth (b.A, (size_t)(0.9 * n)));
    const double Fd = quietA.size() >= 21 ? toDb (nth (quietA, quietA.size() / 10)) : r.Vd - 70.0;
    const auto pauseA = pauseLevels (b);
    const double Od = pauseA.size() >= 100 ? toDb (nth (pauseA, 3 * pauseA.size() / 10)) : Fd + 3.0;
    r.thr = std::max (r.Vd - 62.0, std::max (Od + 4.0, Fd + 8.0));
    r.qm = Od - r.Vd + 9.0;
    return r;
}

int unvoicedRun (const Blocks& b, int from, int step)
{
    int c = 0;
    for (int i = from; i >= 0 && i < b.n && c < 400 && b.voiced[(size_t)i] == 0; i += step)
        ++c;
    return c;
}

// Where an unvoiced stretch m..E splits: its start, each deep dip between louder parts, its end.
std::vector<int> splitAtDips (const std::vector<double>& smoothDb, int m, int E)
{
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
    return splits;
}

// The mark of blocks J..S-1 (at least four): 1 a breath near singing, 2 one standing apart,
// 0 not a breath.
std::uint8_t breathMarkOf (const Blocks& b, const References& ref, int J, int S)
{
    double peak = -1e300, eA = 0.0, eH = 0.0, eB = 0.0;
    for (int q = J; q < S; ++q)
    {
        peak = std::max (peak, b.levelDb[(size_t)q]);
        eA += (double)b.A[(size_t)q] * b.A[(size_t)q];
        eH += (double)b.Hf[(size_t)q] * b.Hf[(size_t)q];
        eB += (double)b.Bl[(size_t)q] * b.Bl[(size_t)q];
    }
    const double Vd = ref.Vd;
    const double rel = peak - Vd;
    const double breathShare = eB / (eA + 1e-12), highShare = eH / (eA + 1e-12);
    const double dur = (S - J) * 0.005;
    const double meanDb = 10.0 * std::log10 (eA / (S - J) + 1e-24);
    const int gapBefore = unvoicedRun (b, J - 1, -1), gapAfter = unvoicedRun (b, S, 1);
    const double gapMs = 5.0 * std::min (gapBefore, gapAfter);
    const bool tooWeak = ref.qm > rel || (gapMs > 40.0 && dur < 0.08);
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
    return mark;
}

// Every unvoiced stretch above the threshold, split at its dips: each part marked in the mask or,
// when it is no breath, in `rejected`.
void markStretches (const Blocks& b, const References& ref, BreathMask& mask, std::vector<std::uint8_t>& rejected)
{
    const int n = b.n;
    for (int m = 0; m < n;)
    {
        if (!(b.voiced[(size_t)m] == 0 && b.smoothDb[(size_t)m] > ref.thr))
        {
            ++m;
            continue;
        }
        int E = m;
        while (E < n && b.voiced[(size_t)E] == 0 && b.smoothDb[(size_t)E] > ref.thr)
            ++E;
        const auto splits = splitAtDips (b.smoothDb, m, E);
        for (size_t s = 0; s + 1 < splits.size(); ++s)
        {
            const int J = splits[s], S = splits[s + 1];
            if (S - J < 4) continue;
            const auto mark = breathMarkOf (b, ref, J, S);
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
}

// Short unvoiced gaps between two breaths join them.
void joinCloseBreaths (const Blocks& b, const std::vector<std::uint8_t>& rejected, BreathMask& mask)
{
    const int n = b.n;
    for (int p = 1; p < n; ++p)
    {
        if (mask[(size_t)p] != 0 || mask[(size_t)(p - 1)] == 0) continue;
        const auto h = mask[(size_t)(p - 1)];
        int q = p;
        while (q < n && q - p < 16 && mask[(size_t)q] == 0 && b.voiced[(size_t)q] == 0 && rejected[(size_t)q] == 0)
            ++q;
        if (q < n && q - p <= 16 && mask[(size_t)q] != 0)
            std::fill (mask.begin() + p, mask.begin() + q, std::min (h, mask[(size_t)q]));
    }
}

// Widens each marked run by up to two free blocks either side.
void widenMarks (const Blocks& b, const std::vector<std::uint8_t>& rejected, BreathMask& mask)
{
    const int n = b.n;
    const BreathMask decided = mask;
    auto free = [&] (int i)
    { return i >= 0 && i < n && b.voiced[(size_t)i] == 0 && rejected[(size_t)i] == 0 && decided[(size_t)i] == 0; };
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
}
} // namespace

BreathMask findBreaths (const std::vector<float>& samples, const std::vector<float>& breathLayer, double sampleRate,
                        const std::vector<float>& f0)
{
    const int count = (int)std::min (samples.size(), breathLayer.size());
    Blocks b;
    b.A = blockRms (samples.data(), count, sampleRate);
    b.n = (int)b.A.size();
    BreathMask mask ((size_t)b.n, 0);
    if (b.n < 40) return mask;
    tune::throwIfAborted(); // passes over the whole take: the closing instance is heard between them
    b.Bl = blockRms (breathLayer.data(), count, sampleRate);
    tune::throwIfAborted();
    b.Hf = highBandRms (samples, count, sampleRate);
    markVoiced (b, f0);
    measureLevelsDb (b);
    const auto ref = referenceLevels (b);
    tune::throwIfAborted();

    std::vector<std::uint8_t> rejected ((size_t)b.n, 0);
    markStretches (b, ref, mask, rejected);
    joinCloseBreaths (b, rejected, mask);
    widenMarks (b, rejected, mask);
    return mask;
}
} // namespace trobe::clean
