#include "vocal/voices/layer_tracker.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

namespace trobe
{
namespace
{
constexpr int ringSize = 1024;
constexpr int hop = 16;

// Lane sums of (x[k] - y[k])^2 over k < n (n a multiple of four), for y and the three lags after
// it: x is loaded once for the four, and each sum adds in the one-lag order (the same bits).
void laneSquares4 (const float* x, const float* y, int n, FloatLanes* acc) noexcept
{
    acc[0] = acc[1] = acc[2] = acc[3] = FloatLanes{};
    for (int k = 0; k < n; k += 4)
    {
        FloatLanes a;
        std::memcpy (&a, x + k, sizeof a);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
        {
            FloatLanes b;
            std::memcpy (&b, y + j + k, sizeof b);
            const FloatLanes e = b - a; // the same square as a - b, without copying a
            acc[j] += e * e;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same four sums with two lags in each eight-float register (x in both halves), where the
// processor has them: every lane adds what its four-float lane did, in the same order, so the
// sums are the same bits (the target leaves out fused multiply-adds, which round once).
[[gnu::target ("avx2")]] void laneSquares4Wide (const float* x, const float* y, int n, FloatLanes* acc) noexcept
{
    using Eight = float __attribute__ ((vector_size (32)));
    Eight s01 {}, s23 {};
    for (int k = 0; k < n; k += 4)
    {
        FloatLanes a, b0, b1, b2, b3;
        std::memcpy (&a, x + k, sizeof a);
        std::memcpy (&b0, y + k, sizeof b0);
        std::memcpy (&b1, y + k + 1, sizeof b1);
        std::memcpy (&b2, y + k + 2, sizeof b2);
        std::memcpy (&b3, y + k + 3, sizeof b3);
        const Eight aa = __builtin_shufflevector (a, a, 0, 1, 2, 3, 0, 1, 2, 3);
        const Eight e01 = __builtin_shufflevector (b0, b1, 0, 1, 2, 3, 4, 5, 6, 7) - aa;
        const Eight e23 = __builtin_shufflevector (b2, b3, 0, 1, 2, 3, 4, 5, 6, 7) - aa;
        s01 += e01 * e01;
        s23 += e23 * e23;
    }
    acc[0] = __builtin_shufflevector (s01, s01, 0, 1, 2, 3);
    acc[1] = __builtin_shufflevector (s01, s01, 4, 5, 6, 7);
    acc[2] = __builtin_shufflevector (s23, s23, 0, 1, 2, 3);
    acc[3] = __builtin_shufflevector (s23, s23, 4, 5, 6, 7);
}
#endif

void laneSquaresOfFourLags (const float* x, const float* y, int n, FloatLanes* acc, bool wide) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return laneSquares4Wide (x, y, n, acc);
#endif
    laneSquares4 (x, y, n, acc);
}
} // namespace

void LayerTracker::prepare (double fs) noexcept
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    decimation = std::max (1, (int)std::lround (sampleRate / 11025.0));
    analysisRate = sampleRate / decimation;
    const double fc = std::min (0.49 * sampleRate, 2000.0);
    lowPass[0].design (BiquadType::lowPass, sampleRate, fc, 0.5412, 0.0);
    lowPass[1].design (BiquadType::lowPass, sampleRate, fc, 1.3066, 0.0);
    minLag = std::max (4, (int)std::floor (analysisRate / 800.0));
    maxLag = std::min (198, (int)std::ceil (analysisRate / 70.0));
    window = std::min (256, (int)(0.02 * analysisRate));
    reset();
}

void LayerTracker::reset() noexcept
{
    lowPass[0].reset();
    lowPass[1].reset();
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    writeIndex = decimationCounter = hopCounter = 0;
    pitchHz = lastRaw = 0.0f;
    locked = false;
    unvoicedFrames = 0;
    period = (float)(sampleRate / 150.0);
}

bool LayerTracker::push (float x) noexcept
{
    const float y = lowPass[1].process (lowPass[0].process (std::isfinite (x) ? x : 0.0f));
    if (++decimationCounter < decimation) return false;
    decimationCounter = 0;
    ring[writeIndex] = y;
    writeIndex = (writeIndex + 1) & (ringSize - 1);
    if (++hopCounter < hop) return false;
    hopCounter = 0;
    analyseFrame();
    return true;
}

bool LayerTracker::rest (int count) noexcept
{
    if (locked) return false;
    lowPass[0].reset();
    lowPass[1].reset();
    for (int i = 0; i < count; ++i)
    {
        if (++decimationCounter < decimation) continue;
        decimationCounter = 0;
        ring[writeIndex] = 0.0f;
        writeIndex = (writeIndex + 1) & (ringSize - 1);
        if (++hopCounter < hop) continue;
        hopCounter = 0;
        unvoicedFrames = std::min (unvoicedFrames + 1, 1 << 20);
        lastRaw = 0.0f;
    }
    return true;
}

float LayerTracker::yinPeriod (int w, int lo, int hi) noexcept
{
    const int n = w + hi + 2;
    // The newest n ring samples in order: at most two straight copies around the ring's end.
    const int start = (writeIndex - n) & (ringSize - 1);
    const int first = std::min (n, ringSize - start);
    std::memcpy (frame, ring + start, sizeof (float) * (size_t)first);
    std::memcpy (frame + first, ring, sizeof (float) * (size_t)(n - first));
    double power = 0.0;
    for (int i = 0; i < w; ++i)
        power += (double)frame[i] * frame[i];
    if (power / w < 1e-7) return 0.0f;
    // The differences are worked out only as far as the search reads them (the first dip under
    // the threshold usually sits well below the longest lag), in the same groups of four as a
    // full pass, so every value is the one a full pass gives.
    diff[0] = 1.0f;
    double sum = 0.0;
    const int whole = w & ~3;
    FloatLanes four[4]{};
    int done = 0; // lags 1..done are known
    const bool wide = wideLanes();
    auto upTo = [&] (int last) noexcept
    {
        for (int tau = done + 1; tau <= last; ++tau)
        {
            // Four lanes at a time, four lags at once: the difference sum is most of the tracker's work.
            const int slot = (tau - 1) & 3;
            if (slot == 0)
                laneSquaresOfFourLags (frame, frame + tau, whole, four, wide);
            const FloatLanes acc = four[slot];
            int k = whole;
            double d = (double)acc[0] + acc[1] + acc[2] + acc[3];
            for (; k < w; ++k)
            {
                const double e = (double)frame[k] - frame[k + tau];
                d += e * e;
            }
            sum += d;
            diff[tau] = (float)(tau * d / (sum + 1e-12));
        }
        done = std::max (done, last);
    };
    int tau = -1;
    if (lo > hi)
        tau = lo;
    else
    {
        for (int t = lo; t <= hi; ++t)
        {
            upTo (t);
            if (diff[t] < 0.15f)
            {
                tau = t;
                while (tau + 1 <= hi)
                {
                    upTo (tau + 1);
                    if (! (diff[tau] > diff[tau + 1]))
                        break;
                    ++tau;
                }
                break;
            }
        }
        if (tau < 0)
        {
            tau = lo;
            for (int t = lo + 1; t <= hi; ++t)
                if (diff[t] < diff[tau]) tau = t;
        }
    }
    upTo (std::min (std::max (tau + 1, lo), hi + 1));
    float refined = (float)tau;
    if (tau > 1 && tau < hi + 1)
    {
        const float a = diff[tau - 1], b = diff[tau], c = diff[tau + 1];
        const float den = a - 2.0f * b + c;
        if (std::abs (den) > 1e-9f) refined += std::clamp (0.5f * (a - c) / den, -0.5f, 0.5f);
    }
    if (diff[std::min (tau, hi + 1)] > 0.22f || refined < 2.0f) return 0.0f;
    return refined;
}

void LayerTracker::analyseFrame() noexcept
{
    float tau = 0.0f;
    bool found = false;
    if (locked && pitchHz > 0.0f)
    {
        const double P = analysisRate / pitchHz;
        const int lo = std::max (minLag, (int)(0.62 * P));
        const int hi = std::min (maxLag, 1 + (int)(1.6 * P));
        int w = (int)(1.5 * P);
        w = w < 64 ? 64 : std::min (w, window);
        if (hi > lo + 2)
        {
            tau = yinPeriod (w, lo, hi);
            found = tau > 0.0f;
        }
    }
    if (!found) tau = yinPeriod (window, minLag, maxLag);
    if (tau <= 0.0f)
    {
        ++unvoicedFrames;
        lastRaw = 0.0f;
        if (unvoicedFrames > 8) locked = false;
        return;
    }
    const float f = (float)(analysisRate / tau);
    const bool near = lastRaw > 0.0f && std::abs (12.0f * std::log2 (f / lastRaw)) < 0.8f;
    lastRaw = f;
    if (locked && std::abs (12.0f * std::log2 (f / pitchHz)) > 2.5f && !near) return;
    if (!locked && !near) return;
    locked = true;
    unvoicedFrames = 0;
    pitchHz = f;
    period = (float)(sampleRate / f);
}
} // namespace trobe
