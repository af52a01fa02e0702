#include "vocal/dsp/space/fdn_reverb.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trobe
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kBaseDelayMs[FdnReverb::kLines] = {29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 59.9f, 67.7f, 73.1f};
constexpr float kDiffuserMs[FdnReverb::kDiffusers] = {4.7f, 3.6f, 12.7f, 9.3f};
constexpr float kDiffusion = 0.62f;
constexpr float kModMs = 0.6f;          // line wobble at depth 1
constexpr int kPrefetchAhead = 48;      // samples: three cache lines
constexpr int kPrefetchEvery = 4;       // samples between two rounds of prefetches
constexpr int kRenormaliseEvery = 4096; // samples between oscillator renormalisations
// Line k's wobble: its rate (Hz) and its phase at the timeline's start (turns).
constexpr double wobbleHz (int k) noexcept { return 0.11 + 0.07 * k; }
constexpr double wobbleStart (int k) noexcept { return k / 8.0; }
alignas (16) constexpr float kInputSign[FdnReverb::kLines] = {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f};
} // namespace

void FdnReverb::prepare (double sr)
{
    sampleRate = sr > 0.0 ? sr : 44100.0;
    lineSize = nextPowerOfTwo ((int)(0.2 * sampleRate) + 4);
    lineMask = lineSize - 1;
    lineStride = lineSize + kGuard + 1; // one spare slot keeps every ring 16-byte aligned
    lineStore.assign ((size_t)(kLines * lineStride), 0.0f);
    for (int k = 0; k < kLines; ++k)
        lineOffset[(size_t)k] = k * lineStride;
    lineWrite = 0;
    for (int k = 0; k < kLines; ++k)
    {
        const double omega = kTwoPi * wobbleHz (k) / sampleRate, phase = kTwoPi * wobbleStart (k);
        oscCos[(size_t)k] = (float)std::cos (phase);
        oscSin[(size_t)k] = (float)std::sin (phase);
        oscStepCos[(size_t)k] = (float)std::cos (omega);
        oscStepSin[(size_t)k] = (float)std::sin (omega);
        baseDelayMs[(size_t)k] = kBaseDelayMs[k];
        dampState[(size_t)k] = 0.0f;
        lowState[(size_t)k] = 0.0f;
    }
    oscCounter = 0;
    asleep = false;
    quietRun = 0;
    restedSamples = 0;
    timeline.reset();
    for (int i = 0; i < kDiffusers; ++i)
    {
        diffusers[(size_t)i].prepare ((int)(0.03 * sampleRate));
        diffuserMs[(size_t)i] = kDiffuserMs[i];
        diffuserSamples[(size_t)i] = std::max (1, (int)std::lround (kDiffuserMs[i] * 0.001 * sampleRate));
    }
    preDelay.prepare ((int)(0.25 * sampleRate));
    restAfter = lineSize + preDelay.size();
    for (const auto& ap : diffusers)
        restAfter += ap.size();
    highPass1.reset();
    highPass2.reset();
    lowPass.reset();
    shelf.reset();
    setParams (1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.5f);
}

void FdnReverb::clear() noexcept
{
    std::fill (lineStore.begin(), lineStore.end(), 0.0f);
    dampState.fill (0.0f);
    lowState.fill (0.0f);
    for (auto& d : diffusers)
        d.clear();
    preDelay.clear();
    for (auto* b : {&highPass1, &highPass2, &lowPass, &shelf})
        b->reset();
    // Nothing is left to ring: a resting reverb waits for input from here.
    quietRun = 0;
    if (!asleep) restedSamples = 0;
    asleep = restOnSilence;
}

void FdnReverb::syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept
{
    if (!timeline.jumped (hostPosition, blockSize, playing)) return;
    for (int k = 0; k < kLines; ++k)
    {
        const double a = kTwoPi * turnsAt (wobbleHz (k), hostPosition, sampleRate, wobbleStart (k));
        oscCos[(size_t)k] = (float)std::cos (a);
        oscSin[(size_t)k] = (float)std::sin (a);
    }
    oscCounter = 0;
    restedSamples = 0; // a resting reverb's wobble now stands at this position
}

void FdnReverb::wake() noexcept
{
    // The rings hold zeros, but where they stand matters (a read's fraction is rounded against
    // the write slot), and the wobble turns on: both move on by the samples it rested.
    const auto rested = restedSamples;
    lineWrite = (int)((lineWrite + rested) & lineMask);
    preDelay.skip (rested);
    for (auto& ap : diffusers)
        ap.skip (rested);
    for (int k = 0; k < kLines; ++k)
    {
        const double step = std::atan2 ((double)oscStepSin[(size_t)k], (double)oscStepCos[(size_t)k]);
        const double a = std::fmod (step * (double)rested, kTwoPi);
        const double ca = std::cos (a), sa = std::sin (a);
        const double c = oscCos[(size_t)k], s = oscSin[(size_t)k];
        oscCos[(size_t)k] = (float)(c * ca - s * sa);
        oscSin[(size_t)k] = (float)(s * ca + c * sa);
    }
    oscCounter = (int)((oscCounter + rested) % kRenormaliseEvery);
    restedSamples = 0;
    quietRun = 0;
    asleep = false;
}

void FdnReverb::setParams (float decay, float sz, float hfHz, float preMs, float lowCutHz, float depth) noexcept
{
    const double fs = sampleRate;
    decaySeconds = std::max (decay, 0.1f);
    size = sz;
    preDelayMs = preMs;
    modDepth = depth;

    // Longest read the ring allows, with room for the wobble and the cubic's neighbours.
    const float modSamples = std::abs (modDepth) * kModMs * 0.001f * (float)fs;
    for (int k = 0; k < kLines; ++k)
    {
        const double s = size * baseDelayMs[(size_t)k] * 0.001;
        lineGain[(size_t)k] = (float)std::pow (10.0, -3.0 * s / decaySeconds); // -60 dB after the decay
        const float lo = 2.0f + modSamples;
        const float hi = std::max ((float)(lineSize - 4) - modSamples, lo);
        delaySamples[(size_t)k] = std::clamp ((float)(fs * s + 2.0), lo, hi);
    }

    preDelaySamples = std::clamp ((int)std::lround (preDelayMs * 0.001 * fs), 1, std::max (1, preDelay.size() - 1));
    dampCoeff = (float)std::exp (-kTwoPi * hfHz / fs);

    highPass1.design (BiquadType::highPass, fs, lowCutHz, 0.54, 0.0);
    highPass2.design (BiquadType::highPass, fs, lowCutHz, 1.31, 0.0);
    lowCutCoeff = (float)std::exp (-kTwoPi * std::clamp (1.7 * lowCutHz, 220.0, 900.0) / fs);
    lowCutAmount = soft ? 0.12f : 0.26f;
    lowPass.design (BiquadType::lowPass, fs, std::min (1.4 * hfHz, 0.45 * fs), 0.7, 0.0);
    shelf.design (BiquadType::highShelf, fs, std::min (2000.0, 0.49 * fs), 0.6, -1.5);
}

namespace
{
constexpr int kLines = FdnReverb::kLines;

// The eight lines' reads of one sample: where every cubic starts and its fraction, then its four
// points turned into one row per point.
struct LineReads
{
    alignas (16) float frac[kLines];
    alignas (16) int first[kLines]; // slot of the cubic's first point
    alignas (32) float y0[kLines], y1[kLines], y2[kLines], y3[kLines];
};

// 1, 2. Input filters, then the pre-delay (1 sample = none).
[[gnu::always_inline]] inline float filterAndPreDelay (FdnReverb& fdn, float x) noexcept
{
    float y = fdn.highPass1.process (x);
    y = fdn.soft ? fdn.shelf.process (fdn.lowPass.process (y)) : fdn.lowPass.process (fdn.highPass2.process (y));
    fdn.preDelay.push (y);
    return fdn.preDelay.read (fdn.preDelaySamples);
}

// 3. Diffusion: the four Schroeder all-passes in a row.
[[gnu::always_inline]] inline float diffuse (FdnReverb& fdn, float d) noexcept
{
    for (int i = 0; i < FdnReverb::kDiffusers; ++i)
    {
        auto& ap = fdn.diffusers[(size_t)i];
        const float v = ap.read (fdn.diffuserSamples[(size_t)i]);
        const float u = d + kDiffusion * v;
        ap.push (u);
        d = v - kDiffusion * u;
    }
    return d;
}

// 4. Advance the wobble's rotating vectors, renormalised now and then.
[[gnu::always_inline]] inline void turnWobble (FdnReverb& fdn) noexcept
{
    auto& oscCos = fdn.oscCos;
    auto& oscSin = fdn.oscSin;
    for (int k = 0; k < kLines; ++k)
    {
        const float c = oscCos[(size_t)k], s = oscSin[(size_t)k];
        oscCos[(size_t)k] = c * fdn.oscStepCos[(size_t)k] - s * fdn.oscStepSin[(size_t)k];
        oscSin[(size_t)k] = s * fdn.oscStepCos[(size_t)k] + c * fdn.oscStepSin[(size_t)k];
    }
    if (++fdn.oscCounter >= kRenormaliseEvery)
    {
        fdn.oscCounter = 0;
        for (int k = 0; k < kLines; ++k)
            Rotor::normalise (oscCos[(size_t)k], oscSin[(size_t)k]);
    }
}

// Every line's read: whole slot (floor by truncation and a step down below zero) and fraction,
// in samples.
[[gnu::always_inline]] inline void findReads (const FdnReverb& fdn, LineReads& r) noexcept
{
    const float modScale = fdn.modDepth * kModMs * 0.001f * (float)fdn.sampleRate;
    const float writePos = (float)fdn.lineWrite;
    for (int k = 0; k < kLines; ++k)
    {
        const float pos = writePos - (fdn.delaySamples[(size_t)k] + modScale * fdn.oscSin[(size_t)k]);
        int whole = (int)pos;
        whole -= (float)whole > pos ? 1 : 0;
        r.frac[k] = pos - (float)whole;
        r.first[k] = ((whole - 1) & fdn.lineMask) + fdn.lineOffset[(size_t)k];
    }
}

// The rings are far bigger than the caches and every other stage runs between two visits: fetch
// the lines the reads and writes reach next while this sample is worked out. Reads and writes
// move on by about a slot a sample, so every fourth sample is enough for lines of 16.
[[gnu::always_inline]] inline void prefetchRings (const FdnReverb& fdn, const LineReads& r) noexcept
{
#if defined(__SSE2__)
    if ((fdn.lineWrite & (kPrefetchEvery - 1)) != 0) return;
    const float* store = fdn.lineStore.data();
    const int writeSoon = (fdn.lineWrite + kPrefetchAhead) & fdn.lineMask;
    for (int k = 0; k < kLines; ++k)
    {
        const int offset = fdn.lineOffset[(size_t)k];
        const int soon = ((r.first[k] - offset + 1 + kPrefetchAhead) & fdn.lineMask) + offset;
        _mm_prefetch ((const char*)(store + soon), _MM_HINT_T0);
        _mm_prefetch ((const char*)(store + writeSoon + offset), _MM_HINT_T0);
    }
#else
    (void)fdn;
    (void)r;
#endif
}

// 5. The four points of every line, one line per row, turned into one point per row.
template <bool wide> [[gnu::always_inline]] inline void gatherPoints (const FdnReverb& fdn, LineReads& r) noexcept
{
    const float* store = fdn.lineStore.data();
#if defined(__SSE2__)
    if constexpr (wide)
    {
        // One eight-float row per point, written whole: rows written in halves and read whole
        // would stall the loads that follow.
        using Four = float __attribute__ ((vector_size (16)));
        using Eight = float __attribute__ ((vector_size (32)));
        auto line = [store, &r] (int k)
        {
            Four v;
            std::memcpy (&v, store + r.first[k], sizeof (v));
            return v;
        };
        // a_j: line j's four points, then line j + 4's.
        const Eight a0 = __builtin_shufflevector (line (0), line (4), 0, 1, 2, 3, 4, 5, 6, 7);
        const Eight a1 = __builtin_shufflevector (line (1), line (5), 0, 1, 2, 3, 4, 5, 6, 7);
        const Eight a2 = __builtin_shufflevector (line (2), line (6), 0, 1, 2, 3, 4, 5, 6, 7);
        const Eight a3 = __builtin_shufflevector (line (3), line (7), 0, 1, 2, 3, 4, 5, 6, 7);
        const Eight t0 = __builtin_shufflevector (a0, a1, 0, 8, 1, 9, 4, 12, 5, 13);
        const Eight t1 = __builtin_shufflevector (a0, a1, 2, 10, 3, 11, 6, 14, 7, 15);
        const Eight t2 = __builtin_shufflevector (a2, a3, 0, 8, 1, 9, 4, 12, 5, 13);
        const Eight t3 = __builtin_shufflevector (a2, a3, 2, 10, 3, 11, 6, 14, 7, 15);
        const Eight p0 = __builtin_shufflevector (t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        const Eight p1 = __builtin_shufflevector (t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        const Eight p2 = __builtin_shufflevector (t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        const Eight p3 = __builtin_shufflevector (t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
        std::memcpy (r.y0, &p0, sizeof (p0));
        std::memcpy (r.y1, &p1, sizeof (p1));
        std::memcpy (r.y2, &p2, sizeof (p2));
        std::memcpy (r.y3, &p3, sizeof (p3));
    }
    else
    {
        for (int h = 0; h < kLines; h += 4)
        {
            __m128 r0 = _mm_loadu_ps (store + r.first[h]);
            __m128 r1 = _mm_loadu_ps (store + r.first[h + 1]);
            __m128 r2 = _mm_loadu_ps (store + r.first[h + 2]);
            __m128 r3 = _mm_loadu_ps (store + r.first[h + 3]);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_store_ps (r.y0 + h, r0);
            _mm_store_ps (r.y1 + h, r1);
            _mm_store_ps (r.y2 + h, r2);
            _mm_store_ps (r.y3 + h, r3);
        }
    }
#else
    for (int k = 0; k < kLines; ++k)
    {
        const float* p = store + r.first[k];
        r.y0[k] = p[0];
        r.y1[k] = p[1];
        r.y2[k] = p[2];
        r.y3[k] = p[3];
    }
#endif
}

// 6. Catmull-Rom, damping and the in-loop low cut, lane by lane: the lines' outputs o.
[[gnu::always_inline]] inline void readLines (FdnReverb& fdn, const LineReads& r, float* o) noexcept
{
    for (int k = 0; k < kLines; ++k)
    {
        const float t = r.frac[k];
        const float y0 = r.y0[k], y1 = r.y1[k], y2 = r.y2[k], y3 = r.y3[k];
        const float v = ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * t + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * t +
                         (y2 - y0) * 0.5f) *
                            t +
                        y1;
        const float damp = (fdn.dampState[(size_t)k] - v) * fdn.dampCoeff + v;
        const float low = (fdn.lowState[(size_t)k] - damp) * fdn.lowCutCoeff + damp;
        fdn.dampState[(size_t)k] = damp;
        fdn.lowState[(size_t)k] = low;
        o[k] = damp - low * fdn.lowCutAmount;
    }
}

// 7. Householder feedback (lossless), scaled per line for the decay time, plus the diffused
// input d; a write into the first kGuard slots goes to the guard too.
[[gnu::always_inline]] inline void feedLines (FdnReverb& fdn, const float* o, float d) noexcept
{
    float sum = 0.0f; // in line order: the same rounding as one line after another
    for (int k = 0; k < kLines; ++k)
        sum += o[k];
    const float quarter = sum * 0.25f;
    alignas (16) float in[kLines];
    for (int k = 0; k < kLines; ++k)
        in[k] = (o[k] - quarter) * fdn.lineGain[(size_t)k] + d * kInputSign[k];
    float* rings = fdn.lineStore.data();
    const int w = fdn.lineWrite, lineSize = fdn.lineSize;
    for (int k = 0; k < kLines; ++k)
        rings[fdn.lineOffset[(size_t)k] + w] = in[k];
    if (w < FdnReverb::kGuard)
        for (int k = 0; k < kLines; ++k)
            for (int g = w; g < FdnReverb::kGuard; g += lineSize)
                rings[fdn.lineOffset[(size_t)k] + lineSize + g] = in[k];
    fdn.lineWrite = (w + 1) & fdn.lineMask;
}

// 8. Outputs: two mixes of the lines, crossed a little in the soft build.
[[gnu::always_inline]] inline void mixOutputs (bool soft, const float* o, float& left, float& right) noexcept
{
    float l = (o[0] - o[2] + o[4] + 0.7f * o[6] - 0.5f * o[7]) * 0.45f;
    float r = (o[1] + o[3] - o[5] + 0.7f * o[7] - 0.5f * o[6]) * 0.45f;
    if (soft)
    {
        const float sl = (l - 0.3f * r) * 0.9578f;
        r = (r - 0.3f * l) * 0.9578f;
        l = sl;
    }
    left = l;
    right = r;
}

// 9. The rest test's figure, only while it can count: the loudest of the diffused input and the
// lines' outputs.
[[gnu::always_inline]] inline float restPeak (const FdnReverb& fdn, float x, float d, const float* o) noexcept
{
    if (!fdn.restOnSilence || std::abs (x) > FdnReverb::kQuiet) return 0.0f;
    float peak = std::abs (d);
    for (int k = 0; k < kLines; ++k)
        peak = std::max (peak, std::abs (o[k]));
    return peak;
}

// One sample, steps 1 to 9; gives the rest test's figure when the reverb may rest and the input
// is quiet (else 0). Every step is forced inline, so each of the two builds below is one body:
// a call a step would cost more than most steps do.
template <bool wide>
[[gnu::always_inline]] inline float runSample (FdnReverb& fdn, float x, float& left, float& right) noexcept
{
    const float d = diffuse (fdn, filterAndPreDelay (fdn, x));
    turnWobble (fdn);
    LineReads reads;
    findReads (fdn, reads);
    prefetchRings (fdn, reads);
    gatherPoints<wide> (fdn, reads);
    alignas (16) float o[kLines];
    readLines (fdn, reads, o);
    feedLines (fdn, o, d);
    mixOutputs (fdn.soft, o, left, right);
    return restPeak (fdn, x, d, o);
}

// Where the processor has eight-float registers the eight lanes run in one of them. The same
// floats as the four-float build: the target leaves out fused multiply-adds, which round once.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target ("avx2")]]
#endif
float runSampleWide (FdnReverb& r, float x, float& left, float& right) noexcept
{
    return runSample<true> (r, x, left, right);
}

float runSampleNarrow (FdnReverb& r, float x, float& left, float& right) noexcept
{
    return runSample<false> (r, x, left, right);
}
} // namespace

void FdnReverb::processAwake (float x, float& left, float& right) noexcept
{
    const float peak = wideLanes() ? runSampleWide (*this, x, left, right) : runSampleNarrow (*this, x, left, right);

    // Rest once everything inside has stayed under -100 dB for longer than the rings reach.
    // While the input is above that, the one comparison is all this costs.
    if (restOnSilence)
    {
        if (std::abs (x) > kQuiet)
        {
            quietRun = 0;
            return;
        }
        quietRun = peak <= kQuiet ? quietRun + 1 : 0;
        if (quietRun > restAfter)
        {
            clear();
            asleep = true;
        }
    }
}
} // namespace trobe
