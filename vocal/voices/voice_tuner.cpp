#include "vocal/voices/voice_tuner.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trobe
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Sum over k < n of (x[k] - y[k])^2, four lanes at a time: the YIN inner loop.
float squaredDistance (const float* x, const float* y, int n) noexcept
{
    FloatLanes acc0{}, acc1{};
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        FloatLanes a0, b0, a1, b1;
        std::memcpy (&a0, x + k, sizeof a0);
        std::memcpy (&b0, y + k, sizeof b0);
        std::memcpy (&a1, x + k + 4, sizeof a1);
        std::memcpy (&b1, y + k + 4, sizeof b1);
        const FloatLanes d0 = a0 - b0, d1 = a1 - b1;
        acc0 += d0 * d0;
        acc1 += d1 * d1;
    }
    acc0 += acc1;
    float sum = (acc0[0] + acc0[1]) + (acc0[2] + acc0[3]);
    for (; k < n; ++k)
    {
        const float d = x[k] - y[k];
        sum += d * d;
    }
    return sum;
}

// Four neighbouring lags at once, each summed in squaredDistance's own order (so the results are
// the same bits): x is loaded once for the four.
void squaredDistances4 (const float* x, const float* y, int n, float* out) noexcept
{
    FloatLanes acc[4][2] {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        FloatLanes a0, a1;
        std::memcpy (&a0, x + k, sizeof a0);
        std::memcpy (&a1, x + k + 4, sizeof a1);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
        {
            FloatLanes b0, b1;
            std::memcpy (&b0, y + j + k, sizeof b0);
            std::memcpy (&b1, y + j + k + 4, sizeof b1);
            const FloatLanes d0 = b0 - a0, d1 = b1 - a1; // the same squares, without copying a
            acc[j][0] += d0 * d0;
            acc[j][1] += d1 * d1;
        }
    }
    for (int j = 0; j < 4; ++j)
    {
        const FloatLanes s = acc[j][0] + acc[j][1];
        float sum = (s[0] + s[1]) + (s[2] + s[3]);
        for (int i = k; i < n; ++i)
        {
            const float d = x[i] - y[j + i];
            sum += d * d;
        }
        out[j] = sum;
    }
}

// The same four sums with each lag's two four-float accumulators as the halves of one
// eight-float register, where the processor has them: every lane does what it did, so the
// results are the same bits (the target leaves out fused multiply-adds, which round once).
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target ("avx2")]] void squaredDistances4Wide (const float* x, const float* y, int n, float* out) noexcept
{
    using Eight = float __attribute__ ((vector_size (32)));
    Eight acc0 {}, acc1 {}, acc2 {}, acc3 {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        Eight a, b0, b1, b2, b3;
        std::memcpy (&a, x + k, sizeof a);
        std::memcpy (&b0, y + k, sizeof b0);
        std::memcpy (&b1, y + k + 1, sizeof b1);
        std::memcpy (&b2, y + k + 2, sizeof b2);
        std::memcpy (&b3, y + k + 3, sizeof b3);
        const Eight d0 = b0 - a, d1 = b1 - a, d2 = b2 - a, d3 = b3 - a;
        acc0 += d0 * d0;
        acc1 += d1 * d1;
        acc2 += d2 * d2;
        acc3 += d3 * d3;
    }
    // Lag j's halves added, then its four lanes as (0 + 1) + (2 + 3): the lags side by side
    // after a transpose, then the tail one sample at a time for the four lags at once.
    const FloatLanes s0 = __builtin_shufflevector (acc0, acc0, 0, 1, 2, 3) + __builtin_shufflevector (acc0, acc0, 4, 5, 6, 7);
    const FloatLanes s1 = __builtin_shufflevector (acc1, acc1, 0, 1, 2, 3) + __builtin_shufflevector (acc1, acc1, 4, 5, 6, 7);
    const FloatLanes s2 = __builtin_shufflevector (acc2, acc2, 0, 1, 2, 3) + __builtin_shufflevector (acc2, acc2, 4, 5, 6, 7);
    const FloatLanes s3 = __builtin_shufflevector (acc3, acc3, 0, 1, 2, 3) + __builtin_shufflevector (acc3, acc3, 4, 5, 6, 7);
    const FloatLanes t0 = __builtin_shufflevector (s0, s1, 0, 4, 1, 5), t1 = __builtin_shufflevector (s0, s1, 2, 6, 3, 7);
    const FloatLanes t2 = __builtin_shufflevector (s2, s3, 0, 4, 1, 5), t3 = __builtin_shufflevector (s2, s3, 2, 6, 3, 7);
    const FloatLanes c0 = __builtin_shufflevector (t0, t2, 0, 1, 4, 5), c1 = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    const FloatLanes c2 = __builtin_shufflevector (t1, t3, 0, 1, 4, 5), c3 = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
    FloatLanes sum = (c0 + c1) + (c2 + c3);
    for (int i = k; i < n; ++i)
    {
        FloatLanes b;
        std::memcpy (&b, y + i, sizeof b); // lane j: y[i + j]
        const FloatLanes d = x[i] - b;
        sum += d * d;
    }
    std::memcpy (out, &sum, sizeof sum);
}

#endif

void squaredDistancesOfFourLags (const float* x, const float* y, int n, float* out, bool wide) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return squaredDistances4Wide (x, y, n, out);
#endif
    squaredDistances4 (x, y, n, out);
}

// 0.5 - 0.5 cos (pi p) for p in [0, 1] by an odd polynomial of sin around the middle
// (error below 4e-6): the crossfade runs per sample, a library cos would cost more than the rest.
float raisedCosine (float p) noexcept
{
    const float u = static_cast<float> (pi) * (p - 0.5f);
    const float u2 = u * u;
    const float s =
        u * (1.0f + u2 * (-1.0f / 6.0f + u2 * (1.0f / 120.0f + u2 * (-1.0f / 5040.0f + u2 * (1.0f / 362880.0f)))));
    return 0.5f + 0.5f * s;
}

float finiteOrZero (float x) noexcept
{
    return std::abs (x) < 1.0e6f ? x : 0.0f; // NaN and infinities would poison the filters and the ring
}
} // namespace

void VoiceTuner::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    decimation = std::max (1, static_cast<int> (std::lround (rate / 11025.0)));
    analysisRate = rate / decimation;

    // Fourth-order Butterworth low-pass as two RBJ sections (Q 0.5412 and 1.3066).
    const double fc = std::min (0.49 * rate, 2000.0);
    const double w0 = 2.0 * pi * fc / rate;
    const double cw = std::cos (w0);
    auto design = [&] (Section& s, double twoQ)
    {
        const double alpha = std::sin (w0) / twoQ;
        const double a0 = 1.0 + alpha;
        s.b0 = static_cast<float> ((1.0 - cw) / 2.0 / a0);
        s.b1 = static_cast<float> ((1.0 - cw) / a0);
        s.b2 = s.b0;
        s.a1 = static_cast<float> (-2.0 * cw / a0);
        s.a2 = static_cast<float> ((1.0 - alpha) / a0);
    };
    design (lp1, 1.0824);
    design (lp2, 2.6132);

    // About 800 Hz down to 70 Hz, within the fixed frame and difference buffers.
    minLag = std::max (4, static_cast<int> (std::floor (analysisRate / 800.0)));
    maxLag = std::min (198, static_cast<int> (std::ceil (analysisRate / 70.0)));
    window = std::min (256, static_cast<int> (0.02 * analysisRate));
    hopMs = static_cast<float> (hop * 1000.0 * decimation / rate);

    delay.prepare (static_cast<int> (0.04 * rate));
    minDelay = static_cast<float> (std::max (64.0, 0.0013 * rate));
    maxReadDelay = static_cast<float> (delay.size() - 4);
    ratioCoeff = static_cast<float> (std::exp (-1.0 / (rate * 0.002)));
    reset();
}

void VoiceTuner::reset() noexcept
{
    lp1.s1 = lp1.s2 = lp2.s1 = lp2.s2 = 0.0f;
    ring.fill (0.0f);
    ringWrite = 0;
    decimationCount = hopCount = 0;
    lockHz = lastRawHz = 0.0f;
    locked = false;
    unvoicedFrames = 0;
    shift = 0.0f;
    smoothRatio = targetRatio = 1.0f;
    lastTarget = -1;
    historyIndex = historyCount = 0;
    delay.clear(); // keeps its write index
    fadePos = 1.0f;
    fadeStep = 0.0f;
    delayA = delayB = minDelay;
    period = static_cast<float> (rate / 150.0);
    current = 0.0f;
}

bool VoiceTuner::push (float x) noexcept
{
    const float y = lp2.run (lp1.run (finiteOrZero (x)));
    if (++decimationCount < decimation) return false;
    decimationCount = 0;
    ring[static_cast<size_t> (ringWrite)] = y;
    ringWrite = (ringWrite + 1) & (ringSize - 1);
    if (++hopCount < hop) return false;
    hopCount = 0;
    analyseFrame();
    return true;
}

float VoiceTuner::yinPeriod (int w, int lo, int hi) noexcept
{
    const int n = w + hi + 2;
    const int start = (ringWrite - n) & (ringSize - 1);
    const int first = std::min (n, ringSize - start); // copy in at most two runs, oldest first
    std::memcpy (frame.data(), ring.data() + start, sizeof (float) * static_cast<size_t> (first));
    std::memcpy (frame.data() + first, ring.data(), sizeof (float) * static_cast<size_t> (n - first));

    float power = 0.0f;
    for (int k = 0; k < w; ++k)
        power += frame[static_cast<size_t> (k)] * frame[static_cast<size_t> (k)];
    if (power / static_cast<float> (w) < 1.0e-7f) return 0.0f;

    // The differences are worked out only as far as the search reads them (the first dip under
    // the threshold usually sits well below the longest lag), in the same groups of four as a
    // full pass, so every value is the one a full pass gives.
    diff[0] = 1.0f;
    float running = 0.0f;
    float four[4] {};
    int done = 0; // lags 1..done are known
    const bool wide = wideLanes();
    auto upTo = [&] (int last) noexcept
    {
        for (int t = done + 1; t <= last; ++t)
        {
            const int slot = (t - 1) & 3;
            if (slot == 0 && t + 3 <= hi + 1) squaredDistancesOfFourLags (frame.data(), frame.data() + t, w, four, wide);
            const float d = t + 3 - slot <= hi + 1 ? four[slot] : squaredDistance (frame.data(), frame.data() + t, w);
            running += d;
            rawDiff[static_cast<size_t> (t)] = d;
            diff[static_cast<size_t> (t)] = static_cast<float> (t) * d / (running + 1.0e-12f);
        }
        done = std::max (done, last);
    };

    int tau = lo;
    if (lo <= hi)
    {
        int found = -1;
        for (int t = lo; t <= hi; ++t)
        {
            upTo (t);
            if (diff[static_cast<size_t> (t)] < 0.15f)
            {
                found = t;
                break;
            }
        }
        if (found >= 0)
        {
            tau = found;
            for (;;)
            {
                if (tau + 1 > hi) break;
                upTo (tau + 1);
                if (!(diff[static_cast<size_t> (tau)] > diff[static_cast<size_t> (tau + 1)])) break;
                ++tau;
            }
        }
        else
        {
            tau = lo;
            for (int t = lo + 1; t <= hi; ++t)
                if (diff[static_cast<size_t> (t)] < diff[static_cast<size_t> (tau)]) tau = t;
        }
    }
    upTo (std::min (tau + 1, hi + 1));

    float refined = static_cast<float> (tau);
    if (tau > 1 && tau < hi + 1)
    {
        // On the plain difference: the normalised one bends the parabola at short lags, which
        // read high voices several cents sharp.
        const float a = rawDiff[static_cast<size_t> (tau - 1)], b = rawDiff[static_cast<size_t> (tau)],
                    c = rawDiff[static_cast<size_t> (tau + 1)];
        const float den = a - 2.0f * b + c;
        if (std::abs (den) > 1.0e-9f) refined += std::clamp (0.5f * (a - c) / den, -0.5f, 0.5f);
    }
    if (diff[static_cast<size_t> (tau)] > 0.22f || refined < 2.0f) return 0.0f;
    return refined;
}

void VoiceTuner::analyseFrame() noexcept
{
    float tau = 0.0f;
    bool searched = false;
    if (locked && lockHz > 0.0f)
    {
        // Around the locked pitch: a short window of 1.5 periods answers sooner.
        const double p = analysisRate / lockHz;
        const int lo = std::max (minLag, static_cast<int> (0.62 * p));
        const int hi = std::min (maxLag, 1 + static_cast<int> (1.6 * p));
        int w = static_cast<int> (1.5 * p);
        w = w < 64 ? 64 : std::min (w, window);
        if (hi > lo + 2)
        {
            tau = yinPeriod (w, lo, hi);
            lagSum = static_cast<float> (w) + tau;
            searched = tau > 0.0f;
        }
    }
    if (!searched)
    {
        tau = yinPeriod (window, minLag, maxLag);
        lagSum = static_cast<float> (window) + tau;
    }

    if (tau <= 0.0f)
    {
        ++unvoicedFrames;
        lastRawHz = 0.0f;
        if (unvoicedFrames > 8) locked = false;
        return;
    }

    const float f = static_cast<float> (analysisRate / tau);
    const bool near = lastRawHz > 0.0f && std::abs (12.0f * std::log2 (f / lastRawHz)) < 0.8f;
    lastRawHz = f;
    if (!near && (!locked || std::abs (12.0f * std::log2 (f / lockHz)) > 2.5f))
        return; // an outlier, or a lock that needs a second frame to agree
    locked = true;
    unvoicedFrames = 0;
    lockHz = f;
    period = static_cast<float> (rate / f);
}

void VoiceTuner::updateTarget (int newMask, float newStrength, float newSpeed, float newCents) noexcept
{
    if (!std::isfinite (newSpeed)) newSpeed = 0.0f;
    mask = newMask;
    strength = newStrength;
    speed = newSpeed;
    cents = newCents;

    const int scale = newMask & 0xFFF;
    if (!locked || scale == 0 || !(newStrength > 0.0005f))
    {
        historyCount = 0;
        shift *= std::exp (-hopMs / 25.0f); // glide back to no correction
        targetRatio = std::exp2 (shift / 12.0f);
        return;
    }

    float note = 12.0f * std::log2 (lockHz / 440.0f) + 69.0f - 0.01f * (std::isfinite (newCents) ? newCents : 0.0f);
    if (historyCount > 0)
    {
        const float newest = history[static_cast<size_t> ((historyIndex + historySize - 1) % historySize)];
        if (std::abs (note - newest) > 0.8f) historyCount = 0; // a jump: the old slope means nothing now
    }
    history[static_cast<size_t> (historyIndex)] = note;
    historyIndex = (historyIndex + 1) % historySize;
    historyCount = std::min (historySize, historyCount + 1);

    const float c = newSpeed > 0.5f ? std::exp (-hopMs / newSpeed) : 0.0f;
    if (historyCount >= 5)
    {
        // Least-squares slope of the history (oldest first) in notes per frame. The note is moved
        // ahead by it over the time the correction lags the sample being played: half the analysed
        // span, half a hop, 4 ms (the 2 ms ratio smoothing, and 2 ms more that a slope fitted over
        // past frames needs on a sung vibrato), and the speed smoothing's own lag on a ramp
        // (c / (1 - c) hops, capped), less the read delay. Slow speeds are there to keep the
        // vibrato, and a prediction would follow it, so it fades out from 10 to 40 ms.
        const int n = historyCount;
        float sx = 0.0f, sy = 0.0f, sxy = 0.0f, sxx = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float y = history[static_cast<size_t> ((historyIndex - n + i + historySize) % historySize)];
            const auto x = static_cast<float> (i);
            sx += x;
            sy += y;
            sxy += x * y;
            sxx += x * x;
        }
        const float den = static_cast<float> (n) * sxx - sx * sx;
        const float slope = den > 0.0f ? (static_cast<float> (n) * sxy - sx * sy) / den : 0.0f;
        const float speedLag = std::min (3.0f, hopMs * c / (1.0f - c));
        const float weight = std::clamp ((40.0f - newSpeed) / 30.0f, 0.0f, 1.0f);
        const float lead = std::max (0.0f, lagSum * 500.0f / static_cast<float> (analysisRate) + 0.5f * hopMs + 4.0f +
                                               speedLag - delayA * 1000.0f / static_cast<float> (rate));
        note += std::clamp (weight * lead * slope / hopMs, -0.6f, 0.6f);
    }

    if (!std::isfinite (note)) return; // no candidate: the shift keeps its value
    const int base = static_cast<int> (std::floor (note));
    int best = 0;
    bool found = false;
    float bestDistance = 1.0e30f;
    for (int k = base - 2; k <= base + 3; ++k)
    {
        if (((scale >> (((k % 12) + 12) % 12)) & 1) == 0) continue;
        float distance = std::abs (static_cast<float> (k) - note);
        if (k == lastTarget) distance -= 0.12f; // hold the previous note against small wobbles
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = k;
            found = true;
        }
    }
    if (found)
    {
        lastTarget = best;
        const float desired = std::clamp ((static_cast<float> (best) - note) * newStrength, -2.0f, 2.0f);
        shift = desired + (shift - desired) * c;
    }
    targetRatio = std::exp2 (shift / 12.0f);
}

void VoiceTuner::feed (float x) noexcept
{
    current = x;
    delay.push (finiteOrZero (x));
}

float VoiceTuner::render() noexcept
{
    smoothRatio = targetRatio + (smoothRatio - targetRatio) * ratioCoeff;
    const float step = 1.0f - smoothRatio;
    delayA = std::clamp (delayA + step, 2.0f, maxReadDelay);

    if (fadePos < 1.0f)
    {
        fadePos += fadeStep;
        delayB = std::clamp (delayB + step, 2.0f, maxReadDelay);
        const float g = fadePos >= 1.0f ? 1.0f : raisedCosine (fadePos);
        return delay.readHermite (delayB) * (1.0f - g) + delay.readHermite (delayA) * g;
    }

    const float p = std::clamp (period, static_cast<float> (rate / 900.0), static_cast<float> (rate / 60.0));
    if (delayA < minDelay)
        splice (delayA + p, p);
    else if (delayA > minDelay + 1.25f * p)
        splice (delayA - p, p);
    return delay.readHermite (fadePos < 1.0f ? delayB : delayA);
}

void VoiceTuner::splice (float newDelay, float p) noexcept
{
    const bool up = newDelay > delayA; // back to a longer delay
    const auto fs = static_cast<float> (rate);
    const int n = static_cast<int> (std::clamp (p, 0.002f * fs, 0.005f * fs));
    const int lo = std::max (8, static_cast<int> (0.82f * p));
    const int hi = 1 + static_cast<int> (1.18f * p);
    int best = static_cast<int> (p + 0.5f);

    // Compare the samples about to be played with those one period away, every second sample,
    // and take the best match, slightly favouring one period.
    const int length = delay.size();
    const int m = delay.mask;
    const int a = static_cast<int> (delayA);
    const int pos = delay.write - 1 - a;
    const float* ring = delay.ring.data();
    float bestScore = 1.0e30f;
    for (int k = lo; k <= hi; ++k)
    {
        if (up ? k > length - 1 - a - n - 8 : k > a - 2) break;
        const int candidate = up ? pos - k : pos + k;
        float sum = 0.0f;
        for (int j = 0; j < n; j += 2)
            sum += std::abs (ring[(pos - j) & m] - ring[(candidate - j) & m]);
        const float score = (1.0f + 0.15f * std::abs (static_cast<float> (k) - p) / p) * sum;
        if (score < bestScore)
        {
            bestScore = score;
            best = k;
        }
    }

    delayB = delayA;
    delayA =
        std::clamp (up ? delayA + static_cast<float> (best) : delayA - static_cast<float> (best), 2.0f, maxReadDelay);
    fadePos = 0.0f;
    fadeStep = 1.0f / std::clamp (1.2f * p, 0.002f * fs, 0.008f * fs);
}
} // namespace trobe
