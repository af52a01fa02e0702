// Clicks of the learned shape too quiet for the peak searches.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
{
namespace
{
// The matched score of a find at m once the note's periods either side are removed (as
// standOutOfThePeriods): the correlation of the forward residual of what is left with the shape
// passed through its predictor, over the correlation's local median; -1 where the waveform does
// not repeat.
float shapeOutOfThePeriods (const std::vector<float>& take, int m, const ClickShape& click, int first, int last)
{
    const int span = (int)click.v.size(), lead = click.lead, taps = span + 32;
    PeriodsRemoved p;
    if (!removeThePeriods (take, m, -lead + first - 1, -lead + last + 2, p)) return -1.0f;
    const auto& local = p.local;
    const auto& a = p.a;
    const int at = p.at, c0 = p.c0, c1 = p.c1;
    std::vector<double> g ((size_t)taps, 0.0);
    const double energy = shapeThroughPredictor (click, a, g.data());
    std::vector<double> f ((size_t)(c1 - c0), 0.0);
    for (int q = c0 + 32; q < c1; ++q)
        f[(size_t)(q - c0)] = forwardAt (a, local.data(), q);
    std::vector<float> level;
    float peak = 0.0f;
    for (int q = c0 + 32 + lead; q + taps - lead <= c1; ++q)
    {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += g[(size_t)j] * f[(size_t)(q - lead + j - c0)];
        const float v = (float)(std::abs (sum) / std::sqrt (energy + 1e-30));
        if (q >= at - 1 && q <= at + 1) peak = std::max (peak, v);
        if (q < at - 40 || q > at + 40) level.push_back (v);
    }
    if (level.size() < 64) return -1.0f;
    return peak / (medianDb (std::move (level)) + 1e-30f);
}
} // namespace

// Clicks of the learned shape too quiet for the peak searches. The forward prediction residual
// whitens the voice, and a click leaves there the shape passed through the predictor: the
// residual's correlation with that gathers all the click's samples where the peak searches see
// its largest one only. A find stands far over the correlation's local median, and the voice's
// pulses are told apart as in the quiet search.
std::vector<ImpulseEvent> findShapedClicks (const std::vector<float>& x, double sampleRate,
                                            const std::vector<ImpulseEvent>& known, const ClickShape& click,
                                            const BlockPredictors& predictors)
{
    const int N = (int)x.size();
    const int hop = predictors.hop;
    const int span = (int)click.v.size(), lead = click.lead, taps = span + 32;
    int first = span, last = -1;
    for (int o = 0; o < span; ++o)
        if (click.v[(size_t)o] != 0.0)
        {
            first = std::min (first, o);
            last = o;
        }
    const int blocks = N / hop + 1;
    if (last < 0 || N < 4 * hop || (int)predictors.a.size() != blocks) return {};
    // The quiet search's predictors, fitted before its few fills: a block's model barely moves.
    auto f = tune::filledChecked ((size_t)N, 0.0f);
    std::vector<float> g ((size_t)blocks * (size_t)taps, 0.0f);
    std::vector<double> through ((size_t)taps);
    for (int b = 0; b < blocks; ++b)
    {
        if ((b & 63) == 0) tune::throwIfAborted();
        const auto& a = predictors.a[(size_t)b];
        const int b0 = b * hop, b1 = std::min (b0 + hop, N);
        for (int m = b0; m < b1; ++m)
        {
            if (m < 32)
            {
                float r = 0.0f;
                for (int k = 0; k <= m; ++k)
                    r += a[(size_t)k] * x[(size_t)(m - k)];
                f[(size_t)m] = r;
                continue;
            }
            const float* q = x.data() + m;
            float r = 0.0f;
            for (int k = 0; k <= 32; ++k)
                r += a[(size_t)k] * q[-k];
            f[(size_t)m] = r;
        }
        float* gb = g.data() + (size_t)b * (size_t)taps;
        const double energy = shapeThroughPredictor (click, a, through.data());
        const float norm = energy > 0.0 ? (float)(1.0 / std::sqrt (energy)) : 0.0f;
        for (int j = 0; j < taps; ++j)
            gb[j] = (float)through[(size_t)j] * norm;
    }
    // |correlation| with the click's place at m.
    auto t = tune::filledChecked ((size_t)N, 0.0f);
    for (int m = lead; m + taps - lead <= N; ++m)
    {
        if ((m & 0xffff) == 0) tune::throwIfAborted();
        const float* gb = g.data() + (size_t)(m / hop) * (size_t)taps;
        const float* fm = f.data() + (m - lead);
        // Eight partial sums let the compiler keep the products in vector lanes.
        float part[8] = {};
        int j = 0;
        for (; j + 8 <= taps; j += 8)
            for (int l = 0; l < 8; ++l)
                part[l] += gb[j + l] * fm[j + l];
        float sum = 0.0f;
        for (; j < taps; ++j)
            sum += gb[j] * fm[j];
        for (float v : part)
            sum += v;
        t[(size_t)m] = std::abs (sum);
    }
    const int B = std::max ((int)(0.005 * sampleRate), 16);
    const auto level = localLevel (t, B);
    // A find stands 8.5 times over the local median, and still 7 times once the note's periods
    // are removed (9 where the pulse check takes it for the voice). On the click-free stretches
    // of the test voices these reach 7.5, 5.8 and 9.7. A find standing only 7 to 8.5 times out
    // needs 9.4 once the periods are removed either way: click-free ones there reach 8.5 over 102
    // test takes, quiet clicks 9.5 to 13.2. The level may move 2 dB across a find; a
    // pulse of the voice has neighbours at 0.8 of its height. The gap takes a sample more each
    // side than the shape, so the subtraction may move it by one.
    constexpr float standOut = 8.5f, periodsOut = 9.0f, periodsOutPlain = 7.0f, pulseShare = 0.8f;
    constexpr float standOutLow = 7.0f, periodsOutLow = 9.4f;
    constexpr double steadyDb = 2.0;
    constexpr int widen = 1;
    const int W = (int)(0.01 * sampleRate);
    const int lo = (int)(0.002 * sampleRate), hi = (int)(0.014 * sampleRate);
    const int edge = std::max ({256, W + 8, hi + 1}) + taps;
    std::vector<ImpulseEvent> found;
    for (int m = edge; m < N - edge; ++m)
    {
        if ((m & 0xffff) == 0) tune::throwIfAborted();
        const float lv = level[(size_t)(m / B)];
        const float v = t[(size_t)m];
        if (!(lv > 0.0f && v > standOutLow * lv)) continue;
        bool peak = true;
        for (int d = -span; d <= span && peak; ++d)
            peak = d == 0 || t[(size_t)(m + d)] < v || (d > 0 && t[(size_t)(m + d)] == v);
        if (!peak) continue;
        ImpulseEvent ev;
        ev.start = m - lead + first - widen;
        ev.end = m - lead + last + 1 + widen;
        ev.score = v / lv;
        // Repaired already, or close enough to a repair to join its fill.
        bool near = false;
        for (auto k = std::lower_bound (known.begin(), known.end(), ev.end + 96,
                                        [] (const ImpulseEvent&event, int at) { return event.start < at; });
             k != known.begin() && !near;)
        {
            --k;
            if (k->start < ev.start - 256) break;
            near = k->end + 96 > ev.start;
        }
        if (near) continue;
        if (levelMoves (x, m, W, steadyDb)) continue;
        float most[2] = {0.0f, 0.0f};
        for (int d = lo; d <= hi; ++d)
        {
            most[0] = std::max (most[0], t[(size_t)(m - d)]);
            most[1] = std::max (most[1], t[(size_t)(m + d)]);
        }
        if (std::min (most[0], most[1]) > pulseShare * v) continue;
        // A find still stands out once the note's periods are removed (more so where the pulse
        // check takes it for the voice), or it is the voice, or a breath the periods cannot check.
        // A -20 dB click's window holds mostly the voice, which repeats: the pulse check takes
        // half of them for the voice (103 of 215 over 18 test takes), most standing 7 to 11.5
        // times out once the periods are removed. The voice's finds it flags reach 9.7 there:
        // the shape explains one at 7.8, none of the four over 9 (the subtraction leaves them).
        const bool voice = pulseOfTheVoice (x.data(), N, sampleRate, ev);
        const float needed = v > standOut * lv ? (voice ? periodsOut : periodsOutPlain) : periodsOutLow;
        if (!(shapeOutOfThePeriods (x, m, click, first, last) > needed)) continue;
        found.push_back (ev);
        m += span;
    }
    return found;
}
} // namespace trobe::clean::crackle
