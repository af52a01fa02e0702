/*
 * Turns a sung lead into what each choir section sings, one value per 10-ms frame. buildPlan
 * reduces each lead note to one scale note, the host chord that dominates it and, in seven-note
 * scales, a chord degree. sectionCurves reads that plan with one voicing and fills the target,
 * follow and seconds curves; midiSectionCurves fills the same three from MIDI notes and needs no
 * plan. Notes must come in time order, because the chord scoring and the short-note rule compare a
 * note with its neighbours.
 */
#include "vocal/engine/choir_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vocal/engine/note_finding.h"

namespace trobe::choir
{
namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

int nearest (double x) noexcept
{
    return (int)std::round (x); // halves away from zero
}

int mod12 (int x) noexcept
{
    // The remainder keeps the sign of x in C++, so -1 gives -1 first and 11 after the shift.
    return ((x % 12) + 12) % 12;
}

double correctionAt (const std::vector<double>& c, size_t f) noexcept
{
    return f < c.size() && std::isfinite (c[f]) ? c[f] : 0.0;
}

bool usable (const ChoirPlan& p, int k) noexcept
{
    // Only triads with a perfect fifth qualify. In a major scale degree 6 (11) has degree 3 (5) as
    // its fifth, 6 semitones up, and drops out.
    return mod12 (p.degrees[(k + 4) % 7] - p.degrees[k]) == 7;
}

bool chordHasDegree (int k, int v) noexcept
{
    // Stacked thirds wrap around the scale: the chord on 5 holds degrees 5, 0 and 2.
    return v == k || v == (k + 2) % 7 || v == (k + 4) % 7;
}

// The count-th (1 = first) note at least 2 semitones below nb whose pitch class is in `classes`
// (12-bit), searching at most 40 semitones down; nb - 2 - 40 when none.
int chordToneBelow (int nb, int classes, int count) noexcept
{
    // With nb 60 and classes {0, 4, 7} the search starts at 58, so count 1 gives 55 and count 2
    // gives 52.
    int found = 0;
    for (int m = nb - 2; m >= nb - 40; --m)
        if (((classes >> mod12 (m)) & 1) != 0 && ++found == count) return m;
    return nb - 2;
}
} // namespace

ChoirPlan buildPlan (const std::vector<double>& lead, const std::vector<double>& correction,
                     const std::vector<tune::Note>& notes, const ScaleMask& scale, const std::vector<int>* chords)
{
    ChoirPlan p;
    p.offset = scale.tuningCents / 100.0;
    p.root = mod12 (scale.root);
    for (int k = 0; k < 12 && p.degreeCount < 7; ++k)
        if (((scale.mask >> mod12 (p.root + k)) & 1) != 0) p.degrees[p.degreeCount++] = k;
    // The loop also stops at seven degrees for larger scales, so the bit count tells them apart: a
    // full mask fills seven degrees but has 12 bits.
    p.sevenNotes = p.degreeCount == 7 && __builtin_popcount ((unsigned)scale.mask & 0xFFFu) == 7;

    const int frames = (int)lead.size();
    std::vector<double> values;
    for (const auto& n : notes)
    {
        values.clear();
        // A note wholly outside the take gets last below first, collects no values and is left out
        // of the plan, as is a note with no voiced frame.
        const int first = std::max (n.first, 0), last = std::min (n.last, frames - 1);
        for (int f = first; f <= last; ++f)
            if (std::isfinite (lead[(size_t)f]))
                values.push_back (lead[(size_t)f] + correctionAt (correction, (size_t)f));
        if (values.empty()) continue;
        // The median of the corrected pitch keeps slides and stray frames from pulling the note;
        // with an even count it is the upper of the two middle values.
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) (values.size() / 2), values.end());
        PlanNote pn;
        pn.first = first;
        pn.last = last;
        pn.note = scale.nearestNote (values[values.size() / 2]);
        if (chords != nullptr)
        {
            int counts[24]{};
            for (int f = first; f <= last && f < (int)chords->size(); ++f)
                if (const int c = (*chords)[(size_t)f]; c >= 0) ++counts[c % 24];
            int best = 0;
            for (int c = 1; c < 24; ++c)
                if (counts[c] > counts[best]) best = c;
            // The chord must cover at least half of the note, frames past the chord timeline's end
            // included: 5 of 10 frames are enough, 4 are not. On equal counts the lower code wins.
            if (counts[best] > 0 && 2 * counts[best] >= last - first + 1) pn.chord = best;
        }
        p.notes.push_back (pn);
    }
    // The triad helpers index seven degrees, so other scales leave degree at -1 and sectionCurves
    // falls back to scale steps.
    if (!p.sevenNotes) return p;

    // Scale degree of every note: the degree nearest by plain difference, the lower on a tie.
    std::vector<int> v (p.notes.size());
    for (size_t i = 0; i < p.notes.size(); ++i)
    {
        const int pc = mod12 (nearest (p.notes[i].note - p.offset) - p.root);
        int best = 0;
        for (int k = 1; k < 7; ++k)
            if (std::abs (p.degrees[k] - pc) < std::abs (p.degrees[best] - pc)) best = k;
        v[i] = best;
    }

    int prev = -1;
    for (size_t i = 0; i < p.notes.size(); ++i)
    {
        auto& pn = p.notes[i];
        int chosen = -1;
        if (pn.chord >= 0)
        {
            // The host chord is taken only if the scale holds the same triad. In C major, code 14
            // (D minor) matches degree 1, whose third is 5 - 2 = 3 semitones; code 2 (D major)
            // needs 4 and goes on to the scoring.
            const int r = mod12 (pn.chord % 12 - p.root), third = pn.chord < 12 ? 4 : 3;
            for (int k = 0; k < 7 && chosen < 0; ++k)
                if (usable (p, k) && p.degrees[k] == r && mod12 (p.degrees[(k + 2) % 7] - p.degrees[k]) == third)
                    chosen = k;
        }
        if (chosen < 0)
        {
            double bestScore = -std::numeric_limits<double>::infinity();
            for (int k = 0; k < 7; ++k)
            {
                if (!usable (p, k) || !chordHasDegree (k, v[i])) continue;
                // Staying on the previous chord earns 14 and having the note as chord root 5, so
                // harmony changes only when the surrounding notes outweigh that.
                double score = (k == prev ? 14.0 : 0.0) + (k == v[i] ? 5.0 : 0.0);
                for (size_t j = 0; j < p.notes.size(); ++j)
                {
                    const auto& o = p.notes[j];
                    int gap = 0;
                    if (o.first > pn.last)
                        gap = o.first - pn.last;
                    else if (o.last < pn.first)
                        gap = pn.first - o.last;
                    // Later notes start even further away, so the scan can end here; this relies
                    // on notes sorted by first. Notes too far before are merely skipped.
                    if (o.first - pn.last >= 151) break;
                    if (gap >= 151) continue;
                    // Long, near notes count most: 30 frames at a gap of 60 weigh 30 / 2 = 15, or
                    // -5.25 when the chord lacks that degree.
                    double w = std::min (o.last - o.first + 1, 60) / (gap / 60.0 + 1.0);
                    if (!chordHasDegree (k, v[j])) w *= -0.35;
                    score += w;
                }
                if (score > bestScore)
                {
                    bestScore = score;
                    chosen = k;
                }
            }
        }
        // No usable triad holds the note, so the perfect fifth is given up but the note stays a
        // chord tone: 6 lies in chord 2, degrees 0, 2, 4 in chord 0, and 1, 3, 5 in chord 1.
        if (chosen < 0) chosen = v[i] == 6 ? 2 : (v[i] % 2 == 0 ? 0 : 1);
        pn.degree = chosen;
        prev = chosen;
    }
    return p;
}

SectionCurves sectionCurves (const std::vector<double>& lead, const std::vector<double>& correction,
                             const ChoirPlan& plan, const ScaleMask& scale, Voicing voicing)
{
    const int frames = (int)lead.size();
    SectionCurves c;
    c.target.assign ((size_t)frames, nan);
    c.follow.assign ((size_t)frames, nan);
    c.seconds.assign ((size_t)frames, -1.0f);
    std::vector<double> interval ((size_t)frames, nan);

    const int mode = voicing.mode;
    const int chordModes = mode >= 2 && mode <= 5;
    double lastLongTarget = nan, lastLongInterval = nan;
    // Half the minimum leaves room for the subtraction pn.first - prevLast, which would overflow
    // from the minimum itself.
    int prevLast = std::numeric_limits<int>::min() / 2;
    for (const auto& pn : plan.notes)
    {
        const double fp = pn.note;
        // Chord search works on whole semitones without the tuning offset, which is added back to
        // its result.
        const int nb = nearest (fp - plan.offset);
        const bool hasChord = plan.sevenNotes && pn.degree >= 0 && pn.degree < 7;
        int tones = 0, rootClass = 0;
        if (hasChord)
        {
            rootClass = mod12 (plan.root + plan.degrees[pn.degree]);
            tones = (1 << rootClass) | (1 << mod12 (plan.root + plan.degrees[(pn.degree + 2) % 7])) |
                    (1 << mod12 (plan.root + plan.degrees[(pn.degree + 4) % 7]));
        }

        double f = fp;
        switch (mode)
        {
        case 1:
            f = fp;
            break;
        case 2:
            f = hasChord ? chordToneBelow (nb, tones, 1) + plan.offset : fp + tune::degreeOffset (scale, nb, -2);
            break;
        case 3:
        case 4:
            f = hasChord ? chordToneBelow (nb, tones, 2) + plan.offset : fp + tune::degreeOffset (scale, nb, -4);
            break;
        case 5:
            if (hasChord)
            {
                // The bass takes the nearest root at least 5 semitones under the second chord
                // tone. For nb 60 on C major that tone is 52, the search starts at 47 and ends on
                // 36.
                const int k = chordToneBelow (nb, tones, 2);
                int m = k - 5;
                for (int s = 0; s < 24 && mod12 (m) != rootClass; ++s)
                    --m;
                f = m + plan.offset;
            }
            else
                f = fp - 24.0;
            // Whole octaves come off until the bass is at most 55 above the offset: 68 loses two
            // and becomes 44, 67 loses one and becomes 55.
            if (f > plan.offset + 55.0) f -= 12.0 * std::ceil ((f - plan.offset - 55.0) / 12.0);
            break;
        case 6:
            f = fp - 12.0;
            break;
        default:
            if (voicing.steps == 0)
                f = fp + 12.0 * voicing.octave;
            else
            {
                f = fp + tune::degreeOffset (scale, nb, voicing.steps) + 12.0 * voicing.octave;
                if (pn.chord >= 0)
                {
                    const int r = pn.chord % 12;
                    const int triad = (1 << r) | (1 << mod12 (r + 7)) | (1 << mod12 (r + (pn.chord < 12 ? 4 : 3)));
                    const auto inTriad = [&] (double x)
                    { return ((triad >> mod12 (nearest (x - plan.offset))) & 1) != 0; };
                    // A stepped harmony that clashes with the host chord moves to a triad tone,
                    // never more than 2 semitones away, trying the harmony's own direction first.
                    // On C major, 62 becomes 64 with positive steps and 60 with negative ones.
                    if (!inTriad (f))
                    {
                        static constexpr int up[4] = {1, -1, 2, -2}, down[4] = {-1, 1, -2, 2};
                        for (const int o : voicing.steps > 0 ? up : down)
                            if (inTriad (f + o))
                            {
                                f += o;
                                break;
                            }
                    }
                }
            }
            break;
        }

        // A short note close after the previous one keeps the harmony of the last long note.
        const int length = pn.last - pn.first + 1;
        if (length < 15 && pn.first - prevLast < 40)
        {
            // Chord voicings hold the absolute pitch, while stepped ones hold the interval and so
            // still move in parallel with the lead.
            if (chordModes && std::isfinite (lastLongTarget))
                f = lastLongTarget;
            else if (mode == 0 && voicing.steps != 0 && std::isfinite (lastLongInterval))
                f = fp + lastLongInterval;
        }
        // Short notes leave this memory alone, so a whole run of them keeps the harmony of the
        // long note before it.
        if (length >= 15)
        {
            lastLongTarget = f;
            lastLongInterval = f - fp;
        }
        prevLast = pn.last;

        for (int fr = std::max (pn.first, 0); fr <= pn.last && fr < frames; ++fr)
        {
            c.target[(size_t)fr] = f;
            c.seconds[(size_t)fr] = (float)((fr - pn.first) * 0.01);
            interval[(size_t)fr] = f - fp;
        }
    }

    // Voiced frames outside the notes need an interval too: gaps take the one before them, and the
    // lead-in takes the first one.
    double last = nan;
    for (auto& x : interval)
        if (std::isfinite (x))
            last = x;
        else
            x = last;
    // This value survives only if the plan set no interval at all; the section then follows the
    // lead at the voicing's octave.
    double next = 12.0 * voicing.octave;
    for (auto i = interval.size(); i-- > 0;)
        if (std::isfinite (interval[i]))
            next = interval[i];
        else
            interval[i] = next;
    for (size_t fr = 0; fr < (size_t)frames; ++fr)
        if (std::isfinite (lead[fr])) c.follow[fr] = lead[fr] + correctionAt (correction, fr) + interval[fr];
    return c;
}

SectionCurves midiSectionCurves (const std::vector<MidiNote>& notes, int frameCount, int section, double offset)
{
    frameCount = std::max (frameCount, 0);
    SectionCurves c;
    c.target.assign ((size_t)frameCount, nan);
    c.follow.assign ((size_t)frameCount, nan);
    c.seconds.assign ((size_t)frameCount, -1.0f);

    struct Span
    {
        int first, end, note;
    };
    std::vector<Span> spans;
    spans.reserve (notes.size());
    for (const auto& n : notes)
    {
        if (!std::isfinite (n.start) || !std::isfinite (n.end)) continue;
        // Partly covered frames count as sounding: 2.3 to 4.1 becomes first 2, end 5. Clamping
        // trims a negative start to 0, and notes outside the take end up empty.
        const double a = std::clamp (std::floor (n.start), 0.0, (double)frameCount);
        const double b = std::clamp (std::ceil (n.end), 0.0, (double)frameCount);
        if (b > a) spans.push_back ({(int)a, (int)b, n.note});
    }
    std::sort (spans.begin(), spans.end(), [] (const Span& x, const Span& y) { return x.first < y.first; });

    std::vector<int> sounding;
    size_t nextSpan = 0;
    std::vector<Span> open;
    for (int f = 0; f < frameCount; ++f)
    {
        // Ended spans leave before new ones enter, and sorting by first lets nextSpan only move
        // forward.
        open.erase (std::remove_if (open.begin(), open.end(), [f] (const Span& s) { return s.end <= f; }), open.end());
        while (nextSpan < spans.size() && spans[nextSpan].first <= f)
            open.push_back (spans[nextSpan++]);
        sounding.clear();
        // A pitch held by two notes counts once, so doubling a note does not shift how the
        // sections are shared out.
        for (const auto& s : open)
            if (std::find (sounding.begin(), sounding.end(), s.note) == sounding.end()) sounding.push_back (s.note);
        if (sounding.empty()) continue;
        std::sort (sounding.begin(), sounding.end(), std::greater<>());
        const int m = (int)sounding.size();
        // Sections spread evenly from highest to lowest: three notes give indices 0, 1, 1, 2 and
        // two notes give 0, 0, 1, 1.
        const int pick = m == 1 ? 0 : std::min (nearest ((m - 1) * section / 3.0), m - 1);
        const double v = sounding[(size_t)std::max (pick, 0)] + offset;
        c.target[(size_t)f] = c.follow[(size_t)f] = v;
        // The clock restarts after silence or on a change of pitch; the same pitch struck again
        // without a gap runs on.
        const bool restart =
            f == 0 || !std::isfinite (c.target[(size_t)f - 1]) || std::abs (c.target[(size_t)f - 1] - v) > 0.01;
        c.seconds[(size_t)f] = restart ? 0.0f : c.seconds[(size_t)f - 1] + 0.01f;
    }
    return c;
}
} // namespace trobe::choir
