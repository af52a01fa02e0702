/*
 * Turns one mono input into a stereo sum of up to four delayed, detuned and panned copies. Each
 * sample passes two shelf filters into one shared ring; every active tap reads that ring at its
 * own slowly wobbling delay, and the reads go through the taps' grain shifters and then their left
 * and right gains. The vector paths repeat the scalar operations in the same order, so the number
 * of lanes does not change the result. While no audio is processed, idleWobbles() moves the
 * wobbles on by themselves.
 */
#include "vocal/dsp/pitch/layer_doubles.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"
#include "vocal/dsp/pitch/ring_lanes.h"
#include "vocal/dsp/pitch/shifter_clocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
}

// Has to run before setTone() and setVoice(), which work out their filters and wobble steps from
// sampleRate. A rate that is zero, negative or NaN becomes 44100.
void LayerDoubles::prepare (double sr, int maxDelaySamples, float shifterWindowSamples)
{
    sampleRate = sr > 0.0 ? sr : 44100.0;
    line.prepare (std::max (1, maxDelaySamples));
    for (auto& t : taps)
        t.shifter.prepare (std::max (1.0f, shifterWindowSamples));
    lowShelf.reset();
    highShelf.reset();
}

void LayerDoubles::setTone (float lowShelfDb, float highShelfDb) noexcept
{
    // The 0.49 factor holds the corner below half the sample rate; for the 1306 Hz shelf it takes
    // effect only at rates under about 2.7 kHz.
    lowShelf.design (BiquadType::lowShelf, sampleRate, std::min (101.0, 0.49 * sampleRate), 0.7, lowShelfDb);
    highShelf.design (BiquadType::highShelf, sampleRate, std::min (1306.0, 0.49 * sampleRate), 0.7, highShelfDb);
}

void LayerDoubles::setVoice (int tap, float delayMs, float gainDb, float pan, float detuneCents) noexcept
{
    if (tap < 0 || tap >= kTaps)
        return;
    auto& t = taps[(size_t) tap];
    t.delayMs = delayMs;
    t.pan = pan;
    t.detuneCents = detuneCents;
    t.gain = dbToGain (gainDb);
    // 1200 cents double the pitch, so 100 cents give a ratio of about 1.0595.
    t.shifter.ratio = (float) std::pow (2.0, detuneCents / 1200.0);
    // Each tap has its own rate and starting angle, so the delays do not swing together: tap 0
    // turns at 0.31 Hz from angle 0, tap 3 at 0.52 Hz from 0.51 of a turn.
    t.wobble.set (2.0 * kPi * (0.31 + 0.07 * tap) / sampleRate, 2.0 * kPi * 0.17 * tap);
    // Pan -1 gives angle 0 and only the left side, 0 gives about 0.707 on both sides, and 1 gives
    // only the right.
    const double theta = (pan + 1.0) * kPi / 4.0; // constant power
    t.gainLeft = (float) std::cos (theta) * t.gain;
    t.gainRight = (float) std::sin (theta) * t.gain;
    lastAmount = -1.0f;
}

// Clears the shared ring and the shifters' rings; the shelf states, wobble angles and shifter
// phases carry on from where they are.
void LayerDoubles::clear() noexcept
{
    line.clear();
    for (auto& t : taps)
        t.shifter.line.clear();
}

namespace
{
// process(), inlined into both builds below.
[[gnu::always_inline]] inline void processDoubles (LayerDoubles& d, float x, float& left, float& right) noexcept
{
    // The filters and the ring take the sample even with no active tap, so a tap switched on later
    // finds recent input to read.
    const float z = d.highShelf.process (d.lowShelf.process (x));
    d.line.push (z);
    const int n = std::clamp (d.activeTaps, 0, LayerDoubles::kTaps);
    if (n == 0)
    {
        left = right = 0.0f;
        return;
    }

    // +-4 % delay wobble, kept inside the ring.
    using V = ringlanes::V;
    using VI = ringlanes::VI;
    V delay {};
    const float sr = (float) d.sampleRate;
    // A read takes four samples, from one before its floored position to two after it. Delays from
    // 2 to size - 3 keep these inside the ring's history: a delay of 2.5 reads write - 4 to write
    // - 1, the newest. The outer max keeps the upper limit from falling below the lower one on a
    // tiny ring.
    const float longest = std::max (2.0f, (float) (d.line.size() - 3));
    if (n == LayerDoubles::kTaps)
    {
        // The four wobbles turn side by side, each lane with Rotor::advance's operations; the
        // delays follow lane by lane as below.
        Rotor& r0 = d.taps[0].wobble;
        Rotor& r1 = d.taps[1].wobble;
        Rotor& r2 = d.taps[2].wobble;
        Rotor& r3 = d.taps[3].wobble;
        const V c = { r0.c, r1.c, r2.c, r3.c }, s = { r0.s, r1.s, r2.s, r3.s };
        const V cw = { r0.cw, r1.cw, r2.cw, r3.cw }, sw = { r0.sw, r1.sw, r2.sw, r3.sw };
        const V nc = c * cw - s * sw;
        V ns = s * cw + c * sw;
        for (int k = 0; k < LayerDoubles::kTaps; ++k)
        {
            Rotor& r = d.taps[(size_t) k].wobble;
            r.c = nc[k];
            r.s = ns[k];
            // Rounding slowly moves c and s off the unit circle, so they are pulled back every
            // 4096 steps. The corrected sine also goes back into ns, because this sample's delay
            // is computed from it.
            if (++r.counter >= 4096)
            {
                r.counter = 0;
                Rotor::normalise (r.c, r.s);
                ns[k] = r.s;
            }
        }
        const V ms = { d.taps[0].delayMs, d.taps[1].delayMs, d.taps[2].delayMs, d.taps[3].delayMs };
        // The factors are in the order of the scalar line below, since regrouping float products
        // could change the rounding. At 48 kHz, 20 ms is 960 samples and swings by up to 38.4
        // either way.
        delay = (1.0f + 0.04f * ns) * ms * 0.001f * sr;
        delay = delay < 2.0f ? V { 2.0f, 2.0f, 2.0f, 2.0f } : delay; // std::clamp's order
        delay = longest < delay ? V { longest, longest, longest, longest } : delay;
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            auto& t = d.taps[(size_t) k];
            const float wobble = t.wobble.advance();
            delay[k] = std::clamp ((1.0f + 0.04f * wobble) * t.delayMs * 0.001f * sr, 2.0f, longest);
        }
        // Unused lanes still index the ring, so they borrow tap 0's valid delay; processLanes()
        // drops them by its count.
        for (int k = n; k < LayerDoubles::kTaps; ++k)
            delay[k] = delay[0];
    }

    // The taps' reads of the shared ring side by side: DelayLine::readHermite lane by lane.
    V f;
    // The position may be negative, and the mask wraps it: with mask 1023, write 5 and delay
    // 10.25, the floor is -6, the fraction 0.75 and the first index 1017.
    const VI i = ringlanes::floorLanes ((float) d.line.write - delay, f);
    const float* ring = d.line.ring.data();
    const VI m = VI { d.line.mask, d.line.mask, d.line.mask, d.line.mask };
    const VI i0 = (i - 1) & m;
    V y0, y1, y2, y3;
    if (ringlanes::noWrap (i0, d.line.mask)) // each read's four samples in one load, most of the time
        ringlanes::transpose (ringlanes::load4 (ring + i0[0]), ringlanes::load4 (ring + i0[1]),
                              ringlanes::load4 (ring + i0[2]), ringlanes::load4 (ring + i0[3]), y0, y1, y2, y3);
    else
    {
        // Unlike the shifters' rings, this one has no copies past its end, so each index is
        // wrapped separately: with mask 1023, a read starting at 1022 takes 1022, 1023, 0 and 1.
        const VI i1 = i & m, i2 = (i + 1) & m, i3 = (i + 2) & m;
        y0 = V { ring[i0[0]], ring[i0[1]], ring[i0[2]], ring[i0[3]] };
        y1 = V { ring[i1[0]], ring[i1[1]], ring[i1[2]], ring[i1[3]] };
        y2 = V { ring[i2[0]], ring[i2[1]], ring[i2[2]], ring[i2[3]] };
        y3 = V { ring[i3[0]], ring[i3[1]], ring[i3[2]], ring[i3[3]] };
    }
    const V read = ringlanes::hermite (y0, y1, y2, y3, f);

    GrainShifter* const shifters[LayerDoubles::kTaps] = { &d.taps[0].shifter, &d.taps[1].shifter, &d.taps[2].shifter,
                                                         &d.taps[3].shifter };
    const V w = GrainShifter::processLanes (shifters, read, n);
    float l = 0.0f, r = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        l += w[k] * d.taps[(size_t) k].gainLeft;
        r += w[k] * d.taps[(size_t) k].gainRight;
    }
    left = l;
    right = r;
}

// idleWobbles' rotors (four of one doubles, or eight of two), inlined into both builds below: side
// by side with Rotor::advance's operations, in runs that end where a lane renormalises, so each
// lane ends on its floats.
template <int N>
struct RotorLanes;
template <>
struct RotorLanes<4>
{
    using V = float __attribute__ ((vector_size (16)));
};
template <>
struct RotorLanes<8>
{
    using V = float __attribute__ ((vector_size (32)));
};

// Works on local copies of the N rotors and writes c and s back at the end, so the pointers must
// name N different rotors.
template <int N>
[[gnu::always_inline]] inline void turnRotors (Rotor* const* r, int samples) noexcept
{
    using V = typename RotorLanes<N>::V;
    V c, s, cw, sw;
    for (int k = 0; k < N; ++k)
    {
        c[k] = r[k]->c;
        s[k] = r[k]->s;
        cw[k] = r[k]->cw;
        sw[k] = r[k]->sw;
    }
    for (int done = 0; done < samples;)
    {
        // The run stops at the first lane due to renormalise: with counters 4000 and 100 and 1000
        // samples to go, it is 96 steps, then 904. The max with 1 keeps the loop moving if a
        // counter is already at 4096 or more.
        int run = samples - done;
        for (int k = 0; k < N; ++k)
            run = std::min (run, std::max (1, 4096 - r[k]->counter));
#pragma GCC unroll 4
        for (int i = 0; i < run; ++i)
        {
            const V nc = c * cw - s * sw;
            const V ns = s * cw + c * sw;
            c = nc;
            s = ns;
        }
        for (int k = 0; k < N; ++k)
        {
            r[k]->counter += run;
            if (r[k]->counter >= 4096)
            {
                r[k]->counter = 0;
                float ck = c[k], sk = s[k];
                Rotor::normalise (ck, sk);
                c[k] = ck;
                s[k] = sk;
            }
        }
        done += run;
    }
    for (int k = 0; k < N; ++k)
    {
        r[k]->c = c[k];
        r[k]->s = s[k];
    }
}

void wobblesNarrow (Rotor* const* r, int count, int samples) noexcept
{
    if (count == 8)
        turnRotors<8> (r, samples);
    else
        turnRotors<4> (r, samples);
}

void processNarrow (LayerDoubles& d, float x, float& left, float& right) noexcept
{
    processDoubles (d, x, left, right);
}

#if defined(__x86_64__) || defined(__i386__)
// The same four-float code in the processor's three-operand AVX2 encoding, where it has it: the
// same operations in the same order, so the same floats (no fused multiply-adds).
[[gnu::target ("avx2")]] void wobblesWide (Rotor* const* r, int count, int samples) noexcept
{
    if (count == 8)
        turnRotors<8> (r, samples);
    else
        turnRotors<4> (r, samples);
}

[[gnu::target ("avx2")]] void processWide (LayerDoubles& d, float x, float& left, float& right) noexcept
{
    processDoubles (d, x, left, right);
}
#endif
} // namespace

// Count must be 4 or 8; any value other than 8 is handled as four rotors.
void turnWobbles (Rotor* const* r, int count, int samples) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return wobblesWide (r, count, samples);
#endif
    wobblesNarrow (r, count, samples);
}

namespace
{
bool allTaps (const LayerDoubles& d) noexcept
{
    // Uses >= because process() clamps activeTaps, so a larger value also means all taps.
    return d.activeTaps >= LayerDoubles::kTaps;
}
} // namespace

// Moves only the wobbles, leaving the rings, filters and shifter phases alone; idleShifters() does
// the same job for the phases.
void idleWobbles (LayerDoubles& d, int samples) noexcept
{
    if (! allTaps (d))
    {
        // Only active taps advance, as in process(), so an idle stretch leaves every wobble where
        // processing would have.
        for (int k = 0; k < std::clamp (d.activeTaps, 0, LayerDoubles::kTaps); ++k)
            for (int i = 0; i < samples; ++i)
                d.taps[(size_t) k].wobble.advance();
        return;
    }
    Rotor* const r[4] = { &d.taps[0].wobble, &d.taps[1].wobble, &d.taps[2].wobble, &d.taps[3].wobble };
    turnWobbles (r, 4, samples);
}

// Two fully active doubles share one eight-lane pass; otherwise each goes through the single
// version, which handles partial tap counts.
void idleWobbles (LayerDoubles& a, LayerDoubles& b, int samples) noexcept
{
    if (! (allTaps (a) && allTaps (b)))
    {
        idleWobbles (a, samples);
        idleWobbles (b, samples);
        return;
    }
    Rotor* const r[8] = { &a.taps[0].wobble, &a.taps[1].wobble, &a.taps[2].wobble, &a.taps[3].wobble,
                          &b.taps[0].wobble, &b.taps[1].wobble, &b.taps[2].wobble, &b.taps[3].wobble };
    turnWobbles (r, 8, samples);
}

// Overwrites left and right instead of adding to them.
void LayerDoubles::process (float x, float& left, float& right) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return processWide (*this, x, left, right);
#endif
    processNarrow (*this, x, left, right);
}
} // namespace trobe
