// The finished effect plan at play time (the state of the blocks at a position, audio thread) and
// at render time (the curves and the signature of what the render bakes into audio, worker).
#include "vocal/engine/fx_plan.h"

#include <algorithm>
#include <cmath>

namespace trobe::fx
{
namespace
{
// There is no lower limit, so both arguments must be at least 0. stateAt ensures this by dropping
// blocks that do not cover the position. In a block shorter than both fades the product stays
// below 1.
inline float ramp (double rise, double fall) noexcept
{
    return (float)(std::min (rise, 1.0) * std::min (fall, 1.0));
}

// Frames visited by a block: from the one holding its start to the one after its end.
struct FrameSpan
{
    // Fractional frame positions of the block's start and end; here fs is not a sample rate. The
    // default last of -1 makes a caller's loop run zero times.
    double fs = 0.0, fe = 0.0;
    int first = 0, last = -1;
};

// With 240 samples per frame, a block from 1000 to 2000 gives fs 4.17, fe 8.33 and frames 4 to 9.
// The outer two lie outside the block, and the callers' clamped fades give them weight 0. A block
// starting past the curve ends up with first above last, so nothing is written.
FrameSpan frameSpan (const Block& b, int frames, double sampleRate, double framePeriod) noexcept
{
    FrameSpan s;
    const double spf = sampleRate * framePeriod;
    if (!(spf > 0.0)) return s;
    s.fs = b.start / spf;
    s.fe = b.end / spf;
    s.first = (int)std::max (std::floor (s.fs), 0.0);
    s.last = (int)std::min (std::ceil (s.fe), (double)frames - 1.0);
    return s;
}

// Amounts the effect director keeps in 0..1; blocks read back from a saved state may hold more.
inline float amount (float v) noexcept
{
    return std::clamp (v, 0.0f, 1.0f);
}

// Overlapping blocks do not add up: the value further from zero wins with its sign, so -5 replaces
// 3. On a tie the earlier block stays.
inline void keepLarger (float& slot, float v) noexcept
{
    if (std::abs (v) > std::abs (slot)) slot = v;
}

// An FNV-style step on a whole word. XOR before the multiply makes the result depend on the order
// of the values, and so on the order of the blocks.
inline void mix (std::uint64_t& h, std::int32_t v) noexcept
{
    h = (h ^ (std::uint64_t)(std::int64_t)v) * 0x100000001b3ull;
}

// Rounding hides edits too small to matter: 1.231 and 1.234 semitones both give 123.
inline std::int32_t hundredths (float v) noexcept
{
    return (std::int32_t)std::lround ((double)v * 100.0);
}
} // namespace

// Keeps nothing between calls, so any position can be asked for in any order. Levels of
// overlapping blocks of one type combine by maximum, not by sum.
State Plan::stateAt (std::int32_t position, std::int32_t blockLength) const noexcept
{
    State st;
    const double p = (double)position + (double)(blockLength / 2);
    const double fs = sampleRate;
    const double fadeIn = 0.012 * fs, fadeOut = 0.035 * fs;
    // The latest start wins whatever the list order; on equal starts the first in the list stays.
    // Kept apart from the levels because settings outlast their block.
    std::int64_t echoChosen = -1, lushChosen = -1;
    for (const auto& b : blocks)
    {
        if (b.start > p) continue;
        if (b.type == Echo && b.start > echoChosen)
        {
            // Also once the block ended: its repeats keep its settings.
            echoChosen = b.start;
            st.echoTime = b.p1;
            st.echoSide = b.p2;
            st.echoRepeats = b.p3;
            st.echoPingPong = b.p4;
            st.echoNoDuck = b.noDuck;
        }
        if (b.type == Lush && b.start > lushChosen)
        {
            lushChosen = b.start;
            st.lushTime = b.p2;
            st.lushUpFront = b.p4;
        }
        // From here on the block covers p, so e and r are not negative.
        if (p > b.end) continue;
        const double e = p - b.start, r = b.end - p;
        const float g = ramp (e / fadeIn, r / fadeOut);
        switch (b.type)
        {
        case Echo: st.echo = std::max (st.echo, g * b.level); break;
        case Lush: st.lush = std::max (st.lush, g * amount (b.p1) * b.level); break;
        case Room: st.room = std::max (st.room, g * amount (b.p1) * b.level); break;
        case Octave:
        {
            const float v = ramp (e / (0.03 * fs), r / (0.08 * fs)) * amount (b.p1) * b.level;
            auto& slot = b.p2 > 0.5f ? st.octUp : st.octDown;
            slot = std::max (slot, v);
            break;
        }
        case Filter:
        {
            // The remaining time comes first here: 60 ms fade out, 40 ms fade in.
            const float t = ramp (r / (0.06 * fs), e / (0.04 * fs)) * std::clamp (b.level, 0.0f, 1.0f);
            // The test for a depth above 0 lets a block at the very edge of its fade still set its
            // cutoffs.
            if (st.filter >= t && st.filter > 0.0f) break; // a deeper filter already sets the cutoffs
            st.filter = t;
            // Progress through the block, 0 to 1; the lower limit of 1 avoids dividing by zero
            // when start equals end.
            const double q = e / std::max<double> ((double)b.end - b.start, 1.0);
            if (b.p1 < 0.5f)
            {
                // "Phone": a 450..3200 Hz band that opens over the last 32 % of the block.
                const double gOpen = q < 0.68 ? 0.0 : (q - 0.68) / 0.32;
                // The factors end the sweep at 17000 Hz and 60 Hz. Halfway through the opening, at
                // q = 0.84, the band is about 164 to 7376 Hz.
                st.filterHigh = (float)(3200.0 * std::pow (5.3125, gOpen));
                st.filterLow = (float)(450.0 * std::pow (0.13333334, gOpen));
            }
            else if (b.p1 < 1.5f)
            {
                // Falls evenly in pitch from 17000 to 900 Hz, passing about 3912 Hz at the middle.
                st.filterHigh = (float)(17000.0 * std::pow (0.052941177, q)); // "Close"
                st.filterLow = 20.0f;
            }
            else
            {
                // Rises from 60 to 1100 Hz.
                st.filterLow = (float)(60.0 * std::pow (18.333334, q)); // "Open"
                st.filterHigh = 20000.0f;
            }
            break;
        }
        default: break; // REVERSE, GLITCH and PITCH act elsewhere
        }
    }
    return st;
}

std::vector<float> harmonyFormantCurve (const Plan& plan, bool up, int frames, double sampleRate, double framePeriod)
{
    std::vector<float> curve;
    if (frames <= 0 || !(framePeriod > 0.0)) return curve;
    for (const auto& b : plan.blocks)
    {
        // The negated comparison also rejects a NaN formant.
        if (b.type != Octave || (b.p2 > 0.5f) != up || !(std::abs (b.formant) >= 0.01f)) continue;
        if (curve.empty()) curve.assign ((size_t)frames, 0.0f);
        const auto s = frameSpan (b, frames, sampleRate, framePeriod);
        for (int i = s.first; i <= s.last; ++i)
        {
            // The same 30 ms and 80 ms fades as the octave level in stateAt, counted in frames: 6
            // and 16 at a 5-ms period.
            const double v = b.formant * std::clamp ((i - s.fs) / (0.03 / framePeriod), 0.0, 1.0)
                             * std::clamp ((s.fe - i) / (0.08 / framePeriod), 0.0, 1.0);
            keepLarger (curve[(size_t)i], (float)v);
        }
    }
    return curve;
}

void leadCurves (const Plan& plan, int frames, double sampleRate, double framePeriod, std::vector<float>& shift,
                 std::vector<float>& formant)
{
    // Cleared before the early return, so a reused vector never carries an older curve.
    shift.clear();
    formant.clear();
    if (frames <= 0 || !(framePeriod > 0.0)) return;
    const double u = 0.025 / framePeriod; // 25-ms fades at both ends
    for (const auto& b : plan.blocks)
    {
        if (b.type != Pitch || !(std::abs (b.p1) >= 0.01f || std::abs (b.formant) >= 0.01f)) continue;
        // Both curves are allocated together, even if only one of them gets values other than 0.
        if (shift.empty())
        {
            shift.assign ((size_t)frames, 0.0f);
            formant.assign ((size_t)frames, 0.0f);
        }
        const auto s = frameSpan (b, frames, sampleRate, framePeriod);
        for (int i = s.first; i <= s.last; ++i)
        {
            // A block shorter than 50 ms never reaches its full shift: at 20 ms the weight peaks
            // at 0.4 * 0.4 = 0.16.
            const double w = std::clamp ((s.fe - i) / u, 0.0, 1.0) * std::clamp ((i - s.fs) / u, 0.0, 1.0);
            keepLarger (shift[(size_t)i], (float)(b.p1 * w));
            keepLarger (formant[(size_t)i], (float)(b.formant * w));
        }
    }
}

std::uint64_t eventsSignature (const Plan* plan) noexcept
{
    std::uint64_t h = kEmptySignature;
    if (plan == nullptr) return h;
    for (const auto& b : plan->blocks)
    {
        // The same 0.01 limits as in the curve functions, so a block that leaves the curves alone
        // leaves the hash alone too. Ids and levels are not mixed in.
        if (b.type == Pitch && (std::abs (b.p1) >= 0.01f || std::abs (b.formant) >= 0.01f))
        {
            mix (h, b.start);
            mix (h, b.end);
            mix (h, 7);
            mix (h, hundredths (b.p1));
            mix (h, hundredths (b.formant));
        }
        else if (b.type == Octave && std::abs (b.formant) >= 0.01f)
        {
            mix (h, b.start);
            mix (h, b.end);
            // Tells up from down, so moving a formant to the other layer changes the hash.
            mix (h, b.p2 > 0.5f ? 1 : 2);
            mix (h, hundredths (b.formant));
        }
    }
    return h;
}
} // namespace trobe::fx
