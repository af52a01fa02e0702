// Clicks at the voice's own level, on the two-sided prediction residual; breath told from clicks.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
{
namespace
{
// The smaller of the forward and backward residuals, sample by sample, into `both`.
BlockPredictors twoSidedResidual (const std::vector<float>& x, int hop, std::vector<float>& both)
{
    const int N = (int)x.size();
    BlockPredictors p;
    p.hop = hop;
    p.a.assign ((size_t)(N / hop + 1), {});
    // A take's length, as the scan's own residual (freed by now): first touched in checked slices,
    // which on a long take take longer than a close may wait.
    both = tune::filledChecked ((size_t)N, 0.0f);
    std::array<double, 33> a{};
    for (int b0 = 0, count = 0; b0 < N; b0 += hop, ++count)
    {
        if ((count & 63) == 0) tune::throwIfAborted();
        const int w0 = std::max (b0 - hop / 2, 0), w1 = std::min (b0 + hop + hop / 2, N);
        if (w1 - w0 < 128) continue;
        lpcCoefficients (x.data() + w0, w1 - w0, a);
        auto& af = p.a[(size_t)count];
        for (int k = 0; k <= 32; ++k)
            af[(size_t)k] = (float)a[(size_t)k];
        const int b1 = std::min (b0 + hop, N);
        for (int m = b0; m < b1; ++m)
        {
            if (m < 32 || m + 32 >= N)
            {
                both[(size_t)m] = std::min (p.residual (x, m, 1), p.residual (x, m, -1));
                continue;
            }
            float f = 0.0f, g = 0.0f;
            const float* q = x.data() + m;
            for (int k = 0; k <= 32; ++k)
            {
                f += af[(size_t)k] * q[-k];
                g += af[(size_t)k] * q[k];
            }
            both[(size_t)m] = std::min (std::abs (f), std::abs (g));
        }
    }
    return p;
}

// How far a quiet find at m stands out once the note's periods either side, taken from the
// waveform, are removed: what the periods foretell (a glottal pulse) goes with them, a click
// stays. The find's peak over the local median of the two-sided residual of what is left; -1 where
// the waveform does not repeat.
float standOutOfThePeriods (const std::vector<float>& take, int m)
{
    PeriodsRemoved p;
    if (!removeThePeriods (take, m, -2, 5, p)) return -1.0f;
    const auto& local = p.local;
    const auto& a = p.a;
    const int at = p.at, c0 = p.c0, c1 = p.c1;
    std::vector<float> level;
    float peak = 0.0f;
    for (int q = c0 + 32; q < c1 - 32; ++q)
    {
        const float v = twoSidedAt (a, local.data(), q);
        if (q >= at - 2 && q < at + 3) peak = std::max (peak, v);
        if (q < at - 40 || q > at + 40) level.push_back (v);
    }
    return peak / (medianDb (std::move (level)) + 1e-30f);
}

// Whether the find ev (peak v at m in the two-sided residual s) is one of a train of pulses: the
// residual stands at least 0.6 of v where its shape repeats a lag away and 0.4 of v two lags on.
// Where pitch and formants glide between legato notes the periods taken from the waveform do not
// match and leave the voice's pulses standing out; a pulse train goes on, while a click that
// matches a neighbouring click of its cluster has nothing two lags on.
bool pulseTrain (const std::vector<float>& x, const std::vector<float>& s, double sampleRate, const ImpulseEvent& ev,
                 int m, float v)
{
    const int N = (int)x.size();
    int lag = 0;
    if (!pulseOfTheVoice (x.data(), N, sampleRate, ev, &lag) || lag == 0) return false;
    const int reach = std::max (3, std::abs (lag) / 24);
    auto peakNear = [&] (int o)
    {
        float most = 0.0f;
        for (int q = std::max (o - reach, 0); q <= std::min (o + reach, N - 1); ++q)
            most = std::max (most, s[(size_t)q]);
        return most;
    };
    return peakNear (m + lag) >= 0.6f * v && peakNear (m + 2 * lag) >= 0.4f * v;
}
} // namespace

// Whether the take's level moves by more than `db` across m: the W samples before (ending 4
// before m) against the W after (from 8 after m). The voice's onsets and level changes start
// with pulses nothing before them foretells.
bool levelMoves (const std::vector<float>& x, int m, int W, double db)
{
    double before = 1e-20, after = 1e-20;
    for (int q = m - W - 4; q < m - 4; ++q)
        before += (double)x[(size_t)q] * x[(size_t)q];
    for (int q = m + 8; q < m + 8 + W; ++q)
        after += (double)x[(size_t)q] * x[(size_t)q];
    return std::abs (10.0 * std::log10 (after / before)) > db;
}

// Breath noise is broadband and lasting, and a breathy voice's aspiration or a breath before a
// note passes the first scan's gates in bursts: a click stands out of the two-sided prediction
// residual around it (its local median, 40 samples each side left out) at least 10 times, and the
// samples just beside it stay near that median; a burst of breath reaches 3.7 to 15 times, or
// lifts its neighbours too. The test voices' clicks stand 9 to 95 times out (the quiet search
// finds the few under 10 again) with neighbours at most 1.6 times the median.
bool standsOverTheBreath (const std::vector<float>& x, const ImpulseEvent& ev)
{
    constexpr float standOut = 10.0f, beside = 1.8f;
    const int n = (int)x.size();
    const int w0 = std::max (ev.start - 1024, 0), w1 = std::min (ev.end + 1024, n);
    if (w1 - w0 < 512) return true;
    std::array<double, 33> a{};
    lpcCoefficients (x.data() + w0, w1 - w0, a);
    std::vector<float> around, close;
    float peak = 0.0f;
    for (int q = w0 + 32; q < w1 - 32; ++q)
    {
        const float v = twoSidedAt (a, x.data(), q);
        if (q >= ev.start - 2 && q < ev.end + 2)
            peak = std::max (peak, v);
        else if (q < ev.start - 40 || q >= ev.end + 40)
            around.push_back (v);
        else if (q < ev.start - 4 || q >= ev.end + 4)
            close.push_back (v);
    }
    if (around.empty() || close.empty()) return true;
    const float level = medianDb (std::move (around));
    return peak > standOut * level && !(medianDb (std::move (close)) > beside * level);
}

bool removeThePeriods (const std::vector<float>& take, int m, int gapFrom, int gapTo, PeriodsRemoved& p)
{
    const int n = (int)take.size();
    // periodTemplate reads up to 1344 samples (a period) and a few more beyond its context.
    const int w0 = std::max (m - 2000, 0), w1 = std::min (m + 2000, n);
    p.local.assign (take.begin() + w0, take.begin() + w1);
    const int at = m - w0, size = w1 - w0;
    const int c = std::max (at - 128, 0), d = std::min (at + 128, size);
    const int c0 = std::max (c - 512, 0), c1 = std::min (d + 512, size);
    if (at - c0 < 256 || c1 - at < 256) return false;
    std::vector<std::uint8_t> isGap ((size_t)(d - c), 0);
    for (int q = at + gapFrom; q < at + gapTo; ++q)
        isGap[(size_t)(q - c)] = 1;
    std::vector<float> shape ((size_t)(c1 - c0), 0.0f);
    if (!periodTemplate (p.local, c0, c1, c, d, isGap, shape)) return false;
    for (int q = c0; q < c1; ++q)
        p.local[(size_t)q] -= shape[(size_t)(q - c0)];
    lpcCoefficients (p.local.data() + c0, c1 - c0, p.a);
    p.at = at;
    p.c0 = c0;
    p.c1 = c1;
    return true;
}

std::vector<float> slotMedians (const std::vector<float>& r, int B)
{
    const int N = (int)r.size();
    const int slots = N / B + 1;
    std::vector<float> med ((size_t)slots, 0.0f), part;
    for (int b = 0; b < slots; ++b)
    {
        if ((b & 1023) == 0) tune::throwIfAborted();
        const int m0 = b * B, m1 = std::min (m0 + B, N);
        if (m1 - m0 < 1) continue;
        part.assign (r.begin() + m0, r.begin() + m1);
        std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t)part.size() / 2, part.end());
        med[(size_t)b] = part[part.size() / 2];
    }
    return med;
}

// A detector's local level: the median of each B-sample slot, then the median of the five slots
// around it (clicks and pulses are too few to move either).
std::vector<float> localLevel (const std::vector<float>& r, int B)
{
    const auto med = slotMedians (r, B);
    const int slots = (int)med.size();
    std::vector<float> level ((size_t)slots, 0.0f), part;
    for (int b = 0; b < slots; ++b)
    {
        part.assign (med.begin() + std::max (b - 2, 0), med.begin() + std::min (b + 3, slots));
        std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t)part.size() / 2, part.end());
        level[(size_t)b] = part[part.size() / 2];
    }
    return level;
}

// Quiet clicks: a click at the voice's own level raises the forward and the backward prediction
// residual at its first samples, a glottal pulse mostly the forward one (backward, the formants
// smear it). A find stands far out of the two-sided residual's local median, where the voice
// holds its level, and does not repeat a period away.
std::vector<ImpulseEvent> findQuietClicks (const std::vector<float>& x, double sampleRate,
                                           const std::vector<ImpulseEvent>& known, BlockPredictors& predictors)
{
    const int N = (int)x.size();
    const int hop = highRate (sampleRate) ? 1024 : 512;
    std::vector<float> s;
    const tune::ReleaseOnUnwind keep (s); // a close's abort: the take-long residual goes to the releaser
    predictors = twoSidedResidual (x, hop, s);
    const int B = std::max ((int)(0.005 * sampleRate), 16);
    const auto level = localLevel (s, B);
    // A find stands 12 times over the local median; the level may move 2 dB across it; a pulse of
    // the voice has neighbours at 0.8 of its height. A find the pulse check takes for the voice is
    // kept when it stands 20 times over the median and still 20 times once the note's periods are
    // removed. Gap edges: 2 times each residual's own local median.
    // A find under 16 times the median must still stand 6.6 times out once the note's periods
    // are removed: on breathier voices the breath's finds stand 12 to 15.7 times over the median
    // and reach 6.4 once the periods are removed (a few 8.6 to 12.5), the test voices' quiet
    // clicks from 6.9.
    constexpr float standOut = 12.0f, pulseShare = 0.8f, rescued = 20.0f, edgeFactor = 2.0f;
    constexpr float periodsOut = 6.6f;
    constexpr double steadyDb = 2.0;
    std::vector<float> forwardAround, backwardAround;
    std::vector<ImpulseEvent> found;
    const int W = (int)(0.01 * sampleRate);
    const int edge = std::max (256, W + 8);
    for (int m = edge; m < N - edge; ++m)
    {
        const float lv = level[(size_t)(m / B)];
        const float v = s[(size_t)m];
        if ((m & 0x1fff) == 0) tune::throwIfAborted(); // a closer look at a find is a fraction of a ms
        if (!(lv > 0.0f && v > standOut * lv)) continue;
        bool peak = true;
        for (int d = -4; d <= 4 && peak; ++d)
            peak = d == 0 || s[(size_t)(m + d)] < v || (d > 0 && s[(size_t)(m + d)] == v);
        if (!peak) continue;
        // Repaired already (known is sorted by start; no event is longer than 56 samples).
        bool repaired = false;
        for (auto k = std::lower_bound (known.begin(), known.end(), m + 17,
                                        [] (const ImpulseEvent&event, int at) { return event.start < at; });
             k != known.begin() && !repaired;)
        {
            --k;
            if (k->start < m - 128) break;
            repaired = m < k->end + 16;
        }
        if (repaired) continue;
        if (levelMoves (x, m, W, steadyDb)) continue;
        {
            // Most of the voice's pulses that pass: as high a period before and after (2-14 ms),
            // told apart cheaply before the closer look below.
            const int lo = (int)(0.002 * sampleRate), hi = (int)(0.014 * sampleRate);
            float most[2] = {0.0f, 0.0f};
            for (int d = lo; d <= hi; ++d)
            {
                if (m - d >= 0) most[0] = std::max (most[0], s[(size_t)(m - d)]);
                if (m + d < N) most[1] = std::max (most[1], s[(size_t)(m + d)]);
            }
            if (std::min (most[0], most[1]) > pulseShare * v) continue;
        }
        tune::throwIfAborted(); // the closer look below costs up to milliseconds a find
        ImpulseEvent ev;
        ev.start = m;
        ev.end = m + 1;
        // Wider, a gap guesses clean samples; narrower, it keeps the click's tail. Only a click's
        // samples raise the backward residual after its peak and the forward one before it: the
        // gap runs while they stand out of their own level (the two-sided residual's median is
        // well under either one's, and noise samples passed for the click's tail against it).
        forwardAround.clear();
        backwardAround.clear();
        for (int q = std::max (m - 256, 0); q < std::min (m + 256, N); ++q)
            if (q < m - 40 || q > m + 40)
            {
                forwardAround.push_back (predictors.residual (x, q, 1));
                backwardAround.push_back (predictors.residual (x, q, -1));
            }
        auto median = [] (std::vector<float>& v)
        {
            std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t)v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        const float forwardLevel = median (forwardAround), backwardLevel = median (backwardAround);
        for (int q = m + 1; q <= m + 4 && predictors.residual (x, q, -1) > edgeFactor * backwardLevel; ++q)
            ev.end = q + 1;
        // The peak may sit on the click's second or third sample, and the forward residual of the
        // one between may fall back (the predictor half foresees it): the gap starts at the earliest
        // of the two before the peak that stands out.
        for (int q = m - 2; q < m; ++q)
            if (predictors.residual (x, q, 1) > edgeFactor * forwardLevel)
            {
                ev.start = q;
                break;
            }
        ev.score = v / lv;
        // The pulse check's correlation over a fraction of a millisecond also matches a quiet click
        // whose window holds mostly the voice, which repeats; the periods removed tell them apart.
        if (pulseOfTheVoice (x.data(), N, sampleRate, ev) &&
            !(v > rescued * lv && standOutOfThePeriods (x, m) > rescued && !pulseTrain (x, s, sampleRate, ev, m, v)))
            continue;
        // Breath noise stands out of the voice's residual like a quiet click but is no part of
        // the periods; where the waveform does not repeat there is nothing to check.
        if (v < kPlainlyClick * lv)
            if (const float out = standOutOfThePeriods (x, m); out >= 0.0f && out < periodsOut) continue;
        found.push_back (ev);
        m += 8;
    }
    return found;
}
} // namespace trobe::clean::crackle
