/*
 * Turns a pitch curve in 10-ms frames into semitone corrections, along two routes. One finds
 * steady notes, gives each a constant shift toward its target with ramps around it, and can then
 * reshape that shift per note. The other follows the curve frame by frame and glides toward the
 * nearest scale note without a note list. Both return offsets to add to the sung pitch, not
 * pitches. In MIDI curves NaN marks an unvoiced frame, while the Hz curve uses 0 or less.
 */
#include "vocal/engine/note_finding.h"

#include <algorithm>
#include <cmath>

namespace trobe::tune
{
namespace
{
bool voiced (double v) noexcept
{
    return !std::isnan (v);
}

long nearest (double x) noexcept
{
    return std::lround (x);
} // halves away from zero

int pitchClass (int n) noexcept
{
    // The second modulo brings negative numbers into 0..11: -1 gives 11.
    return ((n % 12) + 12) % 12;
}

// Middle value of a sorted list: the mean of the two middle ones for an even count.
double middle (std::vector<double>& v)
{
    // Sorts the caller's list in place. The list must not be empty, or the even branch would index
    // before its start; both callers see to that.
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return (n & 1) != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace

float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db * 0.05f);
}

// Semitones from `note` to the scale note `steps` degrees away. A note outside the scale is first
// moved to its nearest scale note, the lower one on a tie. In C major, note 61 with 2 steps goes
// to 60, then 62 and 64, and returns 3; with 0 steps it returns -1.
int degreeOffset (const ScaleMask& scale, int note, int steps) noexcept
{
    const auto in = [&] (int n) { return ((scale.mask >> pitchClass (n)) & 1) != 0; };
    int p = note;
    if (!in (note))
        for (int d = 1; d <= 5; ++d)
        {
            if (in (note - d))
            {
                p = note - d;
                break;
            }
            if (in (note + d))
            {
                p = note + d;
                break;
            }
        }
    const int dir = steps < 0 ? -1 : 1;
    for (int k = 0; k < std::abs (steps); ++k)
        for (int moves = 0; moves < 12; ++moves)
        {
            // Twelve moves pass every pitch class, so the limit matters only for an empty mask,
            // where each step becomes an octave instead of an endless search.
            p += dir;
            if (in (p)) break;
        }
    return p - note;
}

// Repairs short jumps, such as octave errors, in place. A jump of about 4.5 semitones or more
// counts as a glitch if the pitch is back within about 2 semitones of the frame before it after at
// most three frames; otherwise it is a real leap and stays.
void bridgePitchGlitches (std::vector<float>& f0)
{
    const size_t n = f0.size();
    for (size_t i = 1; i < n; ++i)
    {
        const float a = f0[i - 1], b = f0[i];
        if (!(a > 0.0f && b > 0.0f) || !(b / a >= 1.297f || a / b >= 1.297f)) continue;
        for (size_t j = i + 1; j <= i + 3 && j < n; ++j)
        {
            const float c = f0[j];
            // An unvoiced frame ends the search, so a jump that runs into a pause is left alone.
            if (c <= 0.0f) break;
            if (c / a < 1.122f && a / c < 1.122f)
            {
                // A straight line between the good frames: 200, 400, 404, 206 becomes 200, 202,
                // 204, 206.
                const float span = (float)(j - i + 1);
                for (size_t k = i; k < j; ++k)
                    f0[k] = a + (float)(k - i + 1) * (c - a) / span;
                break;
            }
        }
    }
}

// Smooths the curve, then grows each note from its first frame while the pitch stays within
// `tolerance` semitones of one whole MIDI number. The notes come out in time order and never
// overlap.
std::vector<Note> findNotes (const std::vector<double>& midi, double minSeconds, double tolerance)
{
    const auto n = (long)midi.size();
    std::vector<double> med (midi.size(), std::nan (""));
    std::vector<double> win;
    for (long i = 0; i < n; ++i)
    {
        if (!voiced (midi[(size_t)i])) continue;
        win.clear();
        // A median of up to five voiced frames removes spikes of one or two frames inside steady
        // singing. Unvoiced frames stay NaN, so pauses still split notes.
        for (long k = std::max (0L, i - 2); k <= std::min (n - 1, i + 2); ++k)
            if (voiced (midi[(size_t)k])) win.push_back (midi[(size_t)k]);
        med[(size_t)i] = middle (win);
    }

    // Rounded, because a quotient such as 0.29 / 0.01 can land just under the whole number.
    const long minLen = nearest (minSeconds / 0.01);
    std::vector<Note> notes;
    long i = 0;
    while (i < n)
    {
        if (!voiced (med[(size_t)i]))
        {
            ++i;
            continue;
        }
        // Fixed for the whole note, so slow drift cannot carry it along: starting at 60.3 with
        // tolerance 0.6, it ends before the first frame at 60.6 or above.
        const double r = (double)nearest (med[(size_t)i]);
        long j = i;
        while (j + 1 < n && voiced (med[(size_t)j + 1]) && std::abs (med[(size_t)j + 1] - r) < tolerance)
            ++j;
        if (j - i + 1 >= minLen)
        {
            Note note;
            note.first = (std::int32_t)i;
            note.last = (std::int32_t)j;
            notes.push_back (note);
        }
        // Too short a run is skipped whole; the next one starts afresh with its own reference
        // pitch.
        i = j + 1;
    }
    return notes;
}

// Fills in each note and returns one correction per frame. Every frame of a held note gets the
// same shift, so vibrato and slides inside it survive; only the frames around notes are ramped.
std::vector<double> noteCorrections (const std::vector<double>& midi, std::vector<Note>& notes, const ScaleMask& scale,
                                     const CorrectionSettings& cs, const std::vector<PitchEdit>& edits)
{
    const auto n = (long)midi.size();
    std::vector<double> set (midi.size(), 0.0);
    // Kept apart from the values because a held note can have a correction of 0. Its frames still
    // count as set, so a neighbour's ramp does not leak into it.
    std::vector<char> isSet (midi.size(), 0);
    std::vector<double> vals;
    for (auto& note : notes)
    {
        const long first = std::max<long> (note.first, 0), last = std::min<long> (note.last, n - 1);
        // Cleared first, so notes from an earlier run carry nothing over.
        note.centre = note.target = note.correction = 0.0;
        note.held = note.edited = false;
        if (first > last) continue;
        const long len = note.last - note.first + 1;
        // The middle 60 % alone decides the centre, leaving out the slides at either end: a
        // 20-frame note uses its frames 4 to 15. Very short notes still get one frame.
        const long a = (long)(0.2 * (double)len);
        const long b = std::max ((long)(0.8 * (double)len), a + 1);
        vals.clear();
        for (long k = note.first + a; k <= note.first + b - 1; ++k)
            if (k >= 0 && k < n && voiced (midi[(size_t)k])) vals.push_back (midi[(size_t)k]);
        if (!vals.empty()) note.centre = middle (vals);
        note.target = scale.nearestNote (note.centre);
        const double d = note.target - note.centre;
        // With the default threshold of 8 cents, a note 5 cents off is left alone. One 30 cents
        // sharp at strength 0.5 gets -0.15.
        note.correction = std::abs (d) * 100.0 > cs.thresholdCents ? d * cs.strength : 0.0;
        note.held = (double)len * 10.0 >= cs.heldMs;
        // An edit overrides the threshold, the strength and the minimum length. If several edits
        // fall in the same note, the last in the list wins.
        for (const auto& e : edits)
            if (e.frame >= note.first && e.frame <= note.last && std::isfinite (e.target))
            {
                note.target = e.target;
                note.correction = e.target - note.centre;
                note.held = note.edited = true;
            }
        if (!note.held)
        {
            note.correction = 0.0;
            continue;
        }
        for (long k = first; k <= last; ++k)
        {
            set[(size_t)k] = note.correction;
            isSet[(size_t)k] = 1;
        }
    }

    // At least one frame. 40 ms gives R = 4 and weights of 0.8, 0.6, 0.4 and 0.2 moving away from
    // the note.
    const long R = std::max (1L, (long)(cs.rampMs / 1000.0 / 0.01));
    std::vector<double> out (midi.size(), 0.0);
    for (long i = 0; i < n; ++i)
    {
        if (isSet[(size_t)i] != 0)
        {
            out[(size_t)i] = set[(size_t)i];
            continue;
        }
        for (long h = 1; h <= R; ++h)
        {
            // Looks outward for the nearest corrected frame. At equal distance the earlier note
            // wins; the two ramps are never summed.
            const long lo = i - h, hi = i + h;
            long found = -1;
            if (lo >= 0 && isSet[(size_t)lo] != 0)
                found = lo;
            else if (hi < n && isSet[(size_t)hi] != 0)
                found = hi;
            if (found >= 0)
            {
                out[(size_t)i] = (1.0 - (double)h / (double)(R + 1)) * set[(size_t)found];
                break;
            }
        }
    }
    return out;
}

// Reshapes `correction` in place for the note holding each effect's frame. The steps build on each
// other: the shift is scaled and eased in, the pitch movement is measured on that result, and a
// constant offset is added last.
void applyNoteFx (const std::vector<double>& midi, std::vector<double>& correction, const std::vector<Note>& notes,
                  const std::vector<NoteFx>& effects)
{
    const long N = (long)std::min (correction.size(), midi.size());
    for (const auto& fx : effects)
    {
        const auto& e = fx.edit;
        if (e.isNeutral()) continue;
        const Note* note = nullptr;
        for (const auto& nt : notes)
            if (nt.first <= fx.frame && fx.frame <= nt.last)
            {
                note = &nt;
                break;
            }
        if (note == nullptr) continue;
        const long m = std::max<long> (note->first, 0), end = std::min<long> (note->last, N - 1);
        if (end - m < 2) continue;
        // Milliseconds to frames, capped so that the ease-in is complete by the note's last frame.
        const long o = std::min<long> (nearest (e.amount2 / 1000.0 / 0.01), end - m);
        const auto ramp = [&] (long i)
        {
            if (o > 0 && i - m < o)
            {
                // Smooth curve from 0 to 1 with flat ends; halfway through it gives 0.5.
                const double t = (double)(i - m) / (double)o;
                return 3 * t * t - 2 * t * t * t;
            }
            return 1.0;
        };
        // 0.25, 0.5, 0.75, 1 over the first four frames and mirrored at the end, so an effect does
        // not step at the note's edges.
        const auto taper = [&] (long i) {
            return std::min ({1.0, 0.25 * (double)(i - m + 1), 0.25 * (double)(end - i + 1)});
        };

        // Where the taper is 1, amount1 is a plain factor on the correction: 0 removes it, 1
        // leaves it as it was.
        for (long i = m; i <= end; ++i)
            correction[(size_t)i] = (1.0 + taper (i) * (e.amount1 - 1.0)) * ramp (i) * correction[(size_t)i];

        if (std::abs (e.amount3 - 1.0f) > 0.001f)
        {
            // A fifth of the note is left out at each end, so slides do not pull the centre.
            const long t5 = (end - m + 1) / 5;
            std::vector<double> vals;
            for (long k = m + t5; k <= end - t5; ++k)
                if (voiced (midi[(size_t)k])) vals.push_back (midi[(size_t)k] + correction[(size_t)k]);
            if (!vals.empty())
            {
                std::sort (vals.begin(), vals.end());
                const double c = vals[vals.size() / 2];
                // Moves each frame away from or toward the centre c: a corrected pitch p becomes c
                // + amount3 x (p - c) where taper and ramp are 1, so 0 flattens the movement and 2
                // doubles it.
                for (long i = m; i <= end; ++i)
                    if (voiced (midi[(size_t)i]))
                        correction[(size_t)i] +=
                            (e.amount3 - 1.0) * (midi[(size_t)i] + correction[(size_t)i] - c) * taper (i) * ramp (i);
            }
        }
        if (std::abs (e.amount4) >= 0.05f)
            for (long i = m; i <= end; ++i)
                correction[(size_t)i] += taper (i) * e.amount4 * 0.01;
    }
}

// Per-frame offsets that pull the curve to the scale. h is the scale note now held, g glides
// toward it and s is a slow copy of the sung pitch. All three restart after each unvoiced gap.
std::vector<double> retune (const std::vector<double>& x, const ScaleMask& scale, double tune, double speedMs,
                            double keep, double hysteresis, double smoothMs)
{
    const long n = (long)x.size();
    std::vector<double> out (x.size(), 0.0);
    if (!(tune > 0.0)) return out;
    // Share of the remaining distance kept per 10-ms frame: 20 ms gives exp (-0.5), about 0.607. A
    // time of 0 gives 0, an immediate jump.
    const double kT = speedMs > 0.0 ? std::exp (-0.01 / (speedMs / 1000.0)) : 0.0;
    const double kP = smoothMs > 0.0 ? std::exp (-0.01 / (smoothMs / 1000.0)) : 0.0;

    std::vector<double> q (x.size(), std::nan (""));
    std::vector<double> win;
    for (long i = 0; i < n; ++i)
    {
        if (!voiced (x[(size_t)i])) continue;
        win.clear();
        for (long k = std::max (0L, i - 1); k <= std::min (n - 1, i + 1); ++k)
            if (voiced (x[(size_t)k])) win.push_back (x[(size_t)k]);
        std::sort (win.begin(), win.end());
        // This median of up to three frames serves only to choose notes; the output is computed
        // from the unsmoothed pitch.
        q[(size_t)i] = win[win.size() / 2];
    }

    double h = 0, g = 0, s = 0;
    bool inRun = false;
    for (long i = 0; i < n; ++i)
    {
        const double xi = x[(size_t)i];
        if (!voiced (xi))
        {
            inRun = false;
            continue;
        }
        if (!inRun)
        {
            win.clear();
            // The first note comes from the median of up to six frames, so a single stray frame at
            // the onset does not choose it. g starts on that note, without a glide.
            for (long k = i; k < n && k < i + 6 && voiced (q[(size_t)k]); ++k)
                win.push_back (q[(size_t)k]);
            std::sort (win.begin(), win.end());
            h = g = scale.nearestNote (win[win.size() / 2]);
            s = xi;
            out[(size_t)i] = (g - xi) * tune;
            inRun = true;
            continue;
        }
        const double v = scale.nearestNote (q[(size_t)i]);
        const double dist = std::abs (q[(size_t)i] - h);
        // The held note changes only once the pitch is further than `hysteresis` from it, which
        // stops flicker between two neighbours.
        if (v != h && dist > hysteresis)
        {
            if (dist > 1.3)
                h = v;
            else
            {
                // For a move of 1.3 semitones or less, the next two frames must lean to the same
                // note. If the run ends sooner, the frames that exist decide.
                bool agree = true;
                for (long k = i + 1; k <= i + 2 && agree; ++k)
                {
                    if (k >= n || !voiced (q[(size_t)k])) break;
                    agree = scale.nearestNote (q[(size_t)k]) == v;
                }
                if (agree) h = v;
            }
        }
        // When h goes from 60 to 62 with kT 0.607, g reads 60.79 after one frame.
        g = (g - h) * kT + h;
        s = (s - xi) * kP + xi;
        // xi - s is the fast movement, such as vibrato, and `keep` says how much of it is put
        // back. With tune 1 and keep 0 the corrected pitch is exactly g.
        out[(size_t)i] = (g + keep * (xi - s) - xi) * tune;
    }
    return out;
}

std::vector<double> harmonyCurve (const std::vector<double>& midi, const std::vector<double>& correction, int semitones)
{
    std::vector<double> out (midi.size());
    // Only the length of `midi` is used; frames beyond the end of `correction` get the bare
    // interval.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (i < correction.size() ? correction[i] : 0.0) + semitones;
    return out;
}
} // namespace trobe::tune
