/*
 * Holds a take's edits and changes them: zones, keeps and adjustments counted in samples, pitch
 * edits, drawn points and note effects counted in 10 ms frames, and effect blocks. The lists live
 * in l under editLock; helpers such as zoneKindAt and cutZones take no lock and need the caller to
 * hold it. A typical edit pushes an undo state, changes l under the lock, then raises
 * fullRenderRequest and may wake the worker. A zone stores only its span: its kind and value sit
 * in a separate adjustment of kind 3 or 4 that holds the zone's middle, so both lists must change
 * together.
 */
#include "vocal/take/take_edits.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>

namespace trobe
{
namespace
{
using Span = TakeEdits::Span;

std::int64_t middleOf (std::int64_t a, std::int64_t b) noexcept
{
    return (a + b) / 2;
}
// Both ends count, unlike the cutting code further down, which treats spans as half open. A point
// on the shared edge of two touching spans is therefore held by both.
bool holds (std::int64_t s, std::int64_t e, std::int64_t p) noexcept
{
    return s <= p && p <= e;
}
int clampKind (int kind) noexcept
{
    return std::clamp (kind, 0, 1);
}

struct NoteSpan
{
    int first = 0, last = 0;
};

// Searches from the back, so where notes overlap the one listed last wins. A frame outside the
// notes becomes a span of one frame, which lets the note edits work there too.
NoteSpan noteSpan (int f, const std::vector<tune::Note>& notes)
{
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->first <= f && f <= it->last) return {it->first, it->last};
    return {f, f};
}
} // namespace

// Callers run this before they take editLock and before they change a list, so the hook sees the
// state as it was and is not called under the lock.
void TakeEdits::pushUndo() const
{
    if (hooks.pushUndo) hooks.pushUndo();
}

// The flag goes up before the wake, so a worker that wakes at once already finds the request. With
// wake false the request stays pending until something else gets the worker to look.
void TakeEdits::request (bool wake)
{
    fullRenderRequest.exchange (true);
    if (wake && hooks.wake) hooks.wake();
}

std::vector<tune::Note> TakeEdits::currentNotes() const
{
    return hooks.notes ? hooks.notes() : std::vector<tune::Note>{};
}

// Finds a zone's kind from the middle of its span. The first listed match wins, so a stale
// adjustment earlier in the list would hide a newer one; writeZoneMod drops the old ones first for
// that reason. Stored kinds 3 and 4 come back as 0 and 1, and a default Kind means no match.
TakeEdits::Kind TakeEdits::zoneKindAt (std::int64_t m) const
{
    for (const auto& mod : l.mods)
        if ((mod.kind == 3 || mod.kind == 4) && holds (mod.start, mod.end, m)) return {mod.kind - 3, mod.value};
    return {};
}

// Drops by the middle of the span, not by equal ends, so an adjustment wider than the zone goes as
// well.
void TakeEdits::dropZoneMods (std::int64_t a, std::int64_t b)
{
    const auto m = middleOf (a, b);
    std::erase_if (l.mods,
                   [m] (const Mod& mod) { return (mod.kind == 3 || mod.kind == 4) && holds (mod.start, mod.end, m); });
}

void TakeEdits::writeZoneMod (std::int64_t a, std::int64_t b, int kind, float value)
{
    dropZoneMods (a, b);
    l.mods.push_back ({clampKind (kind) + 3, a, b, value});
}

void TakeEdits::sortZones()
{
    std::sort (l.zones.begin(), l.zones.end(),
               [] (const Span& x, const Span& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; });
}

// Merges the new span with zones of the same kind that lie within 20 ms, and the new value then
// covers the whole merged span. At 48 kHz the gap is 960 samples: a zone 0..1000 and a new span
// 1900..3000 join as 0..3000, because 1000 >= 1900 - 960.
void TakeEdits::addZone (std::int64_t a, std::int64_t b, int kind, float value)
{
    const auto g = (std::int64_t) (sampleRate() * 0.02);
    for (bool grown = true; grown;)
    {
        grown = false;
        for (size_t i = 0; i < l.zones.size(); ++i)
        {
            // A copy, not a reference: s and e are still needed after the zone has been erased.
            const auto [s, e] = l.zones[i];
            if (!(s <= b + g && e >= a - g) || zoneKindAt (middleOf (s, e)).kind != kind) continue;
            // The adjustment has to go along with its zone, or it would stay in the list and could
            // be found by a later lookup at that place.
            dropZoneMods (s, e);
            l.zones.erase (l.zones.begin() + (std::ptrdiff_t)i);
            a = std::min (a, s);
            b = std::max (b, e);
            grown = true; // the grown span may reach further zones
            break;
        }
    }
    l.zones.push_back ({a, b});
    sortZones();
    writeZoneMod (a, b, kind, value);
}

// Clears a..b of zones of the other kind and leaves zones of the given kind for addZone to merge.
// Remainders shorter than 10 ms are dropped: at 48 kHz, cutting 300..5000 out of 0..10000 loses
// the 300-sample head and keeps 5000..10000.
void TakeEdits::cutZones (std::int64_t a, std::int64_t b, int kind)
{
    const auto m = (std::int64_t) (sampleRate() * 0.01);
    struct Piece
    {
        Span span;
        Kind kind;
    };
    // Pieces wait here until the scan is over. Added at once, they would be scanned again, and
    // dropZoneMods for a later zone could take their adjustments.
    std::vector<Piece> pieces;
    for (size_t i = 0; i < l.zones.size();)
    {
        const auto [s, e] = l.zones[i];
        const auto k = zoneKindAt (middleOf (s, e));
        if (k.kind == kind || e <= a || s >= b)
        {
            ++i;
            continue;
        }
        dropZoneMods (s, e);
        if (a - s >= m) pieces.push_back ({{s, a}, k});
        if (e - b >= m) pieces.push_back ({{b, e}, k});
        l.zones.erase (l.zones.begin() + (std::ptrdiff_t)i);
    }
    for (const auto& p : pieces)
    {
        l.zones.push_back (p.span);
        writeZoneMod (p.span.start, p.span.end, p.kind.kind, p.kind.value);
    }
    sortZones();
}

// Accepts the ends in either order, and a NaN value stands for the default of the kind.
void TakeEdits::drawZone (std::int64_t a, std::int64_t b, int kind, float value)
{
    const auto lo = std::min (a, b), hi = std::max (a, b);
    if (hi - lo < (std::int64_t) (sampleRate() * 0.01)) return; // too narrow to draw: nothing to undo either
    kind = clampKind (kind);
    if (std::isnan (value)) value = defaultZoneValue (kind);
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        // Cutting comes first: addZone drops the zone adjustments that hold the new middle, and a
        // zone of the other kind still lying there would lose its kind before it could be split.
        cutZones (lo, hi, kind);
        addZone (lo, hi, kind, value);
    }
    request (true);
}

// Takes the zone at the middle of a..b away and draws it again at c..d with the same kind and
// value. A target under 10 ms leaves the zone removed. If no zone holds the middle, the new one
// gets the default Kind.
void TakeEdits::moveZone (std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto m = middleOf (a, b);
        Kind k;
        for (const auto& z : l.zones)
            if (holds (z.start, z.end, m))
            {
                // The kind must be read before its adjustment is dropped, and the adjustment
                // dropped while the zone's own span is still at hand.
                k = zoneKindAt (middleOf (z.start, z.end));
                dropZoneMods (z.start, z.end);
                break;
            }
        std::erase_if (l.zones, [m] (const Span& z) { return holds (z.start, z.end, m); });
        const auto lo = std::min (c, d), hi = std::max (c, d);
        if (hi - lo >= (std::int64_t) (sampleRate() * 0.01))
        {
            cutZones (lo, hi, k.kind);
            addZone (lo, hi, k.kind, k.value);
        }
    }
    request (true);
}

// Turns the parts of the region outside a..b into keeps and the part inside into a zone. At 48 kHz
// a keep needs 240 samples: with region 0..48000 and a..b = 100..10000 the left rest is too short,
// so only 10000..48000 is kept.
void TakeEdits::carveZone (int kind, std::int64_t regionStart, std::int64_t regionEnd, std::int64_t a, std::int64_t b,
                           float value)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto lo = std::min (a, b), hi = std::max (a, b);
        const auto g = (std::int64_t) (sampleRate() * 0.005);
        // The min and max hold the keeps inside the region when a..b lies partly or wholly beyond
        // it.
        if (lo - regionStart >= g) l.keeps.push_back ({regionStart, std::min (regionEnd, lo)});
        if (regionEnd - hi >= g) l.keeps.push_back ({std::max (hi, regionStart), regionEnd});
        if (hi - lo >= (std::int64_t) (sampleRate() * 0.01))
        {
            kind = clampKind (kind);
            if (std::isnan (value)) value = defaultZoneValue (kind);
            cutZones (lo, hi, kind);
            addZone (lo, hi, kind, value);
        }
    }
    request (true);
}

void TakeEdits::removeZoneAt (std::int64_t p)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        // Adjustments go first, since the zone spans are needed to find them.
        for (const auto& z : l.zones)
            if (holds (z.start, z.end, p)) dropZoneMods (z.start, z.end);
        std::erase_if (l.zones, [p] (const Span& z) { return holds (z.start, z.end, p); });
    }
    request (false);
}

// Changes only the first zone that holds p, and its span stays as it is. Where no zone holds p the
// lists do not change, though the undo state and the render request are still made.
void TakeEdits::setZoneMod (std::int64_t p, int kind, float value)
{
    kind = clampKind (kind);
    if (std::isnan (value)) value = defaultZoneValue (kind);
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        for (const auto& z : l.zones)
            if (holds (z.start, z.end, p))
            {
                writeZoneMod (z.start, z.end, kind, value);
                break;
            }
    }
    request (true);
}

// Looks up only the adjustment at the middle of a..b; the span is handed back as given, whether or
// not such a zone exists.
TakeEdits::ZoneInfo TakeEdits::zoneInfo (std::int64_t a, std::int64_t b) const
{
    const juce::ScopedLock sl (editLock);
    const auto k = zoneKindAt (middleOf (a, b));
    return {a, b, k.kind, k.value};
}

std::vector<TakeEdits::ZoneInfo> TakeEdits::zoneInfos() const
{
    std::vector<Span> zones;
    std::vector<Mod> mods;
    {
        // Copies only: the lookups run outside the lock, so a save never waits on them.
        const juce::ScopedLock sl (editLock);
        zones = l.zones;
        mods = l.mods;
    }
    std::vector<std::int64_t> middles;
    middles.reserve (zones.size());
    for (const auto& z : zones)
        middles.push_back (middleOf (z.start, z.end));
    // Gives the same answer as zoneKindAt for each middle, but in one sorted pass instead of a
    // walk through the adjustments for each zone.
    const auto first = firstHolding (mods, (1u << 3) | (1u << 4), middles);
    std::vector<ZoneInfo> out;
    out.reserve (zones.size());
    for (size_t i = 0; i < zones.size(); ++i)
    {
        const Kind k = first[i] < 0 ? Kind{} : Kind{mods[(size_t)first[i]].kind - 3, mods[(size_t)first[i]].value};
        out.push_back ({zones[i].start, zones[i].end, k.kind, k.value});
    }
    return out;
}

// For each point, the lowest index in mods of a span that holds it and whose kind has its bit set
// in kinds, or -1. With spans 0..10 and 5..20 listed in that order, point 7 gives 0 and point 15
// gives 1. The results follow the order of points, not the sorted order.
std::vector<int> TakeEdits::firstHolding (const std::vector<Mod>& mods, unsigned kinds,
                                          const std::vector<std::int64_t>& points)
{
    std::vector<int> result (points.size(), -1);
    std::vector<int> candidates;
    // The range test on kind comes before the shift, because shifting by a negative count or by 32
    // and more is undefined.
    for (size_t i = 0; i < mods.size(); ++i)
        if (mods[i].kind >= 0 && mods[i].kind < 32 && (kinds & (1u << mods[i].kind)) != 0 && mods[i].start <= mods[i].end)
            candidates.push_back ((int)i);
    if (candidates.empty() || points.empty()) return result;
    std::sort (candidates.begin(), candidates.end(),
               [&] (int a, int b) { return mods[(size_t)a].start < mods[(size_t)b].start; });
    std::vector<int> order (points.size());
    std::iota (order.begin(), order.end(), 0);
    std::sort (order.begin(), order.end(), [&] (int a, int b) { return points[(size_t)a] < points[(size_t)b]; });
    // Points in rising order: a span that ended before one point ends before every later one,
    // so it can leave the heap for good. The heap's top is the earliest listed open span.
    std::priority_queue<int, std::vector<int>, std::greater<int>> open;
    size_t next = 0;
    for (const int q : order)
    {
        const auto p = points[(size_t)q];
        while (next < candidates.size() && mods[(size_t)candidates[next]].start <= p)
            open.push (candidates[next++]);
        // Only the top is checked. An ended span deeper in the heap does no harm, as it is tested
        // once it reaches the top.
        while (!open.empty() && mods[(size_t)open.top()].end < p)
            open.pop();
        if (!open.empty()) result[(size_t)q] = open.top();
    }
    return result;
}

// Overlapping adjustments of the same kind are removed whole, not trimmed. Ends that merely touch
// do not overlap, so 0..100 survives a new 100..200. A value that is not finite only removes.
void TakeEdits::setMod (int kind, std::int64_t a, std::int64_t b, float value)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto lo = std::min (a, b), hi = std::max (a, b);
        std::erase_if (l.mods, [&] (const Mod& m) { return m.kind == kind && m.start < hi && lo < m.end; });
        if (std::isfinite (value)) l.mods.push_back ({kind, lo, hi, value});
    }
    request (true);
}

void TakeEdits::addKeep (std::int64_t a, std::int64_t b)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        l.keeps.push_back ({std::min (a, b), std::max (a, b)});
    }
    request (false);
}

void TakeEdits::removeKeepAt (std::int64_t p)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        std::erase_if (l.keeps, [p] (const Span& k) { return holds (k.start, k.end, p); });
    }
    request (false);
}

void TakeEdits::clearRegionEdits()
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        l.zones.clear();
        l.keeps.clear();
        l.mods.clear();
    }
    request (true);
}

// Erases the drawn points of note s..e together with the rest of the stroke beyond its ends,
// stopping at a neighbouring note. Without a drawn point inside the note nothing is erased. The
// caller must hold editLock.
void TakeEdits::eraseDrawn (int s, int e, const std::vector<tune::Note>& notes)
{
    auto& drawn = l.drawn;
    const auto inside = drawn.lower_bound (s);
    if (inside == drawn.end() || inside->first > e) return;
    auto inOtherNote = [&] (int f)
    {
        // The note being erased is left out by its exact ends, so another note that overlaps it
        // still stops the stroke.
        return std::any_of (notes.begin(), notes.end(),
                            [&] (const tune::Note& n)
                            { return n.first <= f && f <= n.last && !(n.first == s && n.last == e); });
    };
    auto has = [&] (int f) { return drawn.count (f) != 0; };
    // The stroke runs on past the note's ends across gaps of one or two empty frames.
    int lo = s;
    for (int f = s - 1;; --f)
    {
        if (inOtherNote (f)) break;
        if (has (f))
            lo = f;
        else if (!has (f - 1) && !has (f - 2))
            break;
    }
    int hi = e;
    // Three empty frames in a row end the stroke. With e = 20 and points at 23 and 27, frames 21
    // and 22 are bridged and hi becomes 23; at 24 neither 25 nor 26 is drawn, so 27 survives.
    for (int f = e + 1;; ++f)
    {
        if (inOtherNote (f)) break;
        if (has (f))
            hi = f;
        else if (!has (f + 1) && !has (f + 2))
            break;
    }
    drawn.erase (drawn.lower_bound (lo), drawn.upper_bound (hi));
}

// A NaN target removes the note's pitch edit and its drawn stroke. Otherwise one edit at the
// note's middle frame replaces the old ones, and drawn points inside the note move by shift so the
// curve follows. Does not wake the worker; the result tells whether a full render was already
// requested.
bool TakeEdits::setNotePitch (int f, float target, float shift)
{
    // The notes are fetched before the lock is taken, so the hook does not run under editLock.
    const auto notes = currentNotes();
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto [s, e] = noteSpan (f, notes);
        std::erase_if (l.pitchEdits, [s, e] (const tune::PitchEdit& p) { return s <= p.frame && p.frame <= e; });
        if (!std::isnan (target))
        {
            l.pitchEdits.push_back ({(s + e) / 2, (double)target});
            if (std::abs (shift) > 0.0001f)
                for (auto it = l.drawn.lower_bound (s); it != l.drawn.end() && it->first <= e; ++it)
                    it->second += shift;
        }
        else
            eraseDrawn (s, e, notes);
    }
    return fullRenderRequest.exchange (true);
}

void TakeEdits::resetNote (int f)
{
    const auto notes = currentNotes();
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto [s, e] = noteSpan (f, notes);
        std::erase_if (l.pitchEdits, [s, e] (const tune::PitchEdit& p) { return s <= p.frame && p.frame <= e; });
        std::erase_if (l.noteFx, [s, e] (const NoteFx& n) { return s <= n.frame && n.frame <= e; });
        eraseDrawn (s, e, notes);
    }
    request (true);
}

// Clears the note as resetNote does, then leaves one note effect at its middle frame. For a note
// 10..21 that is frame 15, which noteFxAt finds from any frame of the note.
void TakeEdits::untuneNote (int f)
{
    const auto notes = currentNotes();
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto [s, e] = noteSpan (f, notes);
        std::erase_if (l.pitchEdits, [s, e] (const tune::PitchEdit& p) { return s <= p.frame && p.frame <= e; });
        std::erase_if (l.noteFx, [s, e] (const NoteFx& n) { return s <= n.frame && n.frame <= e; });
        eraseDrawn (s, e, notes);
        NoteEdit untuned;
        untuned.amount1 = 0.0f; // no correction: the note keeps its sung pitch
        l.noteFx.push_back ({(s + e) / 2, untuned});
    }
    request (true);
}

// A neutral edit is not stored: the old entry is simply removed, and noteFxAt then returns the
// default.
void TakeEdits::setNoteFx (int f, const NoteEdit& edit)
{
    const auto notes = currentNotes();
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const auto [s, e] = noteSpan (f, notes);
        std::erase_if (l.noteFx, [s, e] (const NoteFx& n) { return s <= n.frame && n.frame <= e; });
        if (!edit.isNeutralWithGain()) l.noteFx.push_back ({(s + e) / 2, edit});
    }
    request (true);
}

NoteEdit TakeEdits::noteFxAt (int f) const
{
    const auto notes = currentNotes();
    const juce::ScopedLock sl (editLock);
    const auto [s, e] = noteSpan (f, notes);
    for (const auto& n : l.noteFx)
        if (s <= n.frame && n.frame <= e) return n.edit;
    return {};
}

// Fills the frames between neighbouring points in a straight line, in either direction. From frame
// 10 at 60 to frame 14 at 62, frame 12 gets 60 + 2 * 2 / 4 = 61. Frames below zero are skipped.
void TakeEdits::drawPitch (const std::vector<DrawPoint>& points)
{
    if (points.empty()) return;
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto& p = points[i];
            // The last point is paired with itself, which writes its own frame. Of two points in a
            // row on one frame the later wins, since its pass comes second.
            const auto& q = points[std::min (i + 1, points.size() - 1)];
            for (int j = std::max (std::min (p.frame, q.frame), 0); j <= std::max (p.frame, q.frame); ++j)
                l.drawn[j] = p.frame == q.frame
                                 ? p.pitch
                                 : p.pitch + (q.pitch - p.pitch) * (float)(j - p.frame) / (float)(q.frame - p.frame);
        }
    }
    request (false);
}

// Both ends are included, and note effects in the range stay.
void TakeEdits::erasePitchRange (int a, int b)
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        const int lo = std::min (a, b), hi = std::max (a, b);
        l.drawn.erase (l.drawn.lower_bound (lo), l.drawn.upper_bound (hi));
        std::erase_if (l.pitchEdits, [lo, hi] (const tune::PitchEdit& p) { return lo <= p.frame && p.frame <= hi; });
    }
    request (false);
}

void TakeEdits::clearNoteEdits()
{
    pushUndo();
    {
        const juce::ScopedLock sl (editLock);
        l.pitchEdits.clear();
        l.drawn.clear();
        l.noteFx.clear();
    }
    request (false);
}

// Stores the user's blocks and returns their new version. The key is read before the lock so that
// the hook does not run under it.
int TakeEdits::setFxEvents (const std::vector<fx::Block>& blocks)
{
    const int key = hooks.fxKey ? hooks.fxKey() : 0;
    int version = 0;
    {
        const juce::ScopedLock sl (editLock);
        l.fxEvents = blocks;
        l.fxHandEdited = true;
        l.fxSignature = key;
        version = ++l.fxVersion;
    }
    liveFxRequest.exchange (true); // the worker re-applies the blocks without a full render
    if (hooks.wake) hooks.wake();
    return version;
}

TakeEdits::FxBlocks TakeEdits::fxBlocks() const
{
    const juce::ScopedLock sl (editLock);
    return {l.fxEvents, l.fxHandEdited, l.fxSignature, l.fxVersion};
}

// Stores blocks merged from an earlier fxBlocks copy only if the version is still the same.
// setFxEvents, clearFxEdits and a rebase that moves blocks raise it, so a merge that started
// before them returns false and changes nothing.
bool TakeEdits::storeMergedFx (const std::vector<fx::Block>& blocks, int signature, int version)
{
    const juce::ScopedLock sl (editLock);
    if (l.fxVersion != version) return false;
    l.fxEvents = blocks;
    l.fxSignature = signature;
    return true;
}

void TakeEdits::clearFxEdits()
{
    {
        const juce::ScopedLock sl (editLock);
        l.fxEvents.clear();
        ++l.fxVersion;
        l.fxHandEdited = false;
    }
    request (true);
}

void TakeEdits::resetEdits()
{
    pushUndo();
    const juce::ScopedLock sl (editLock);
    l.clearEdits();
}

// Keeps the edits on the same audio when the start they are counted from changes. At 48 kHz, going
// from base 48000 to 0 shifts by 48000 samples, or 100 frames. A negative editsBase means no base
// is set yet, so the new one is only recorded.
void TakeEdits::rebaseEdits (std::int64_t newBase, bool moveBlocks)
{
    const juce::ScopedLock sl (editLock);
    if (l.editsBase >= 0 && l.editsBase != newBase)
    {
        const auto shift = l.editsBase - newBase;
        const int d = (int)std::lround ((double)shift / (sampleRate() * 0.01));
        if (moveBlocks)
        {
            // The sum is made in 64 bits and clamped, because block positions are 32-bit and a
            // large shift would wrap.
            auto moved = [shift] (std::int32_t v)
            { return (std::int32_t)std::clamp<std::int64_t> (v + shift, INT32_MIN, INT32_MAX); };
            for (auto& b : l.fxEvents)
            {
                b.start = moved (b.start);
                b.end = moved (b.end);
            }
            ++l.fxVersion;
        }
        if (d != 0)
        {
            for (auto& p : l.pitchEdits)
                p.frame += d;
            for (auto& n : l.noteFx)
                n.frame += d;
            // Map keys cannot be changed in place, so the points are put into a new map.
            std::map<int, float> drawn;
            for (const auto& [frame, pitch] : l.drawn)
                drawn[frame + d] = pitch;
            l.drawn = std::move (drawn);
        }
    }
    l.editsBase = newBase;
}

std::vector<Span> TakeEdits::subtractRanges (const std::vector<Span>& cuts, const std::vector<Span>& list)
{
    std::vector<Span> out;
    for (const auto& span : list)
    {
        std::vector<Span> pieces{span};
        for (const auto& cut : cuts)
        {
            std::vector<Span> next;
            for (const auto& p : pieces)
            {
                if (!(cut.start < p.end && p.start < cut.end))
                {
                    next.push_back (p);
                    continue;
                }
                if (p.start < cut.start) next.push_back ({p.start, cut.start});
                if (cut.end < p.end) next.push_back ({cut.end, p.end});
            }
            pieces = std::move (next);
        }
        for (const auto& p : pieces)
            if (p.start < p.end) out.push_back (p);
    }
    return out;
}

namespace
{
// Replaced spans as [start, end), sorted, overlapping or touching ones merged, empty ones gone.
std::vector<Span> mergedCuts (std::vector<Span> cuts)
{
    std::erase_if (cuts, [] (const Span& c) { return c.end <= c.start; });
    std::sort (cuts.begin(), cuts.end(), [] (const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> out;
    for (const auto& c : cuts)
        if (!out.empty() && c.start <= out.back().end)
            out.back().end = std::max (out.back().end, c.end);
        else
            out.push_back (c);
    return out;
}

// The first merged cut that ends after p.
std::vector<Span>::const_iterator firstCutEndingAfter (const std::vector<Span>& cuts, std::int64_t p)
{
    // The binary search needs rising ends, which holds only for the output of mergedCuts.
    return std::upper_bound (cuts.begin(), cuts.end(), p, [] (std::int64_t x, const Span& c) { return x < c.end; });
}

// What is left of [s, e] outside the merged cuts, as subtractRanges gives it; false when no cut
// touches it (out untouched).
bool cutOut (const std::vector<Span>& cuts, std::int64_t s, std::int64_t e, std::vector<Span>& out)
{
    // With cuts 10..20 and 30..40, the span 5..35 leaves 5..10 and 20..30. A span wholly covered
    // returns true with no pieces, so callers must not take an empty result for an untouched span.
    auto it = firstCutEndingAfter (cuts, s);
    if (it == cuts.end() || !(it->start < e)) return false;
    auto cur = s;
    for (; it != cuts.end() && it->start < e && cur < e; ++it)
    {
        if (cur < it->start) out.push_back ({cur, it->start});
        cur = it->end;
    }
    if (cur < e) out.push_back ({cur, e});
    return true;
}

// Drops the level and repair zone adjustments that hold any of the points.
void dropZoneModsHolding (std::vector<TakeEdits::Mod>& mods, std::vector<std::int64_t> points)
{
    if (points.empty()) return;
    std::sort (points.begin(), points.end());
    std::erase_if (mods,
                   [&] (const TakeEdits::Mod& m)
                   {
                       if (m.kind != 3 && m.kind != 4) return false;
                       // The first sorted point at or after the start decides: if it lies beyond
                       // the end, so do the later ones.
                       const auto p = std::lower_bound (points.begin(), points.end(), m.start);
                       return p != points.end() && *p <= m.end;
                   });
}
} // namespace

// Removes edits on replaced audio and keeps what lies outside it. Zones are cut first, while their
// adjustments are still whole and can be looked up by the old middles; the remaining adjustments
// are cut afterwards.
void TakeEdits::dropEditsIn (const std::vector<Span>& replaced)
{
    // Sorted passes: a punch-in over a state holding the most zones and adjustments it accepts
    // keeps the edit lock for (items) log (items), not zones x adjustments.
    const auto cuts = mergedCuts (replaced);
    if (cuts.empty()) return;
    const juce::ScopedLock sl (editLock);
    const auto base = std::max<std::int64_t> (l.editsBase, 0);
    const double hop = sampleRate() * 0.01;
    auto replacedAt = [&] (int frame)
    {
        // Frames count from editsBase, so they are turned into samples before the test. At 48 kHz
        // with base 48000, frame 10 is sample 48000 + 10 * 480 = 52800.
        const auto p = base + (std::int64_t)std::lround (frame * hop);
        const auto it = firstCutEndingAfter (cuts, p);
        return it != cuts.end() && it->start <= p;
    };
    std::erase_if (l.pitchEdits, [&] (const tune::PitchEdit& p) { return replacedAt (p.frame); });
    std::erase_if (l.noteFx, [&] (const NoteFx& n) { return replacedAt (n.frame); });
    std::erase_if (l.drawn, [&] (const auto& point) { return replacedAt (point.first); });

    // A piece of a zone keeps the kind and value the user gave the whole zone.
    std::vector<std::int64_t> middles;
    middles.reserve (l.zones.size());
    for (const auto& z : l.zones)
        middles.push_back (middleOf (z.start, z.end));
    const auto kindOf = firstHolding (l.mods, (1u << 3) | (1u << 4), middles);
    std::vector<Span> zones;
    std::vector<Mod> zoneMods;
    std::vector<std::int64_t> cutMiddles;
    for (size_t i = 0; i < l.zones.size(); ++i)
    {
        const auto& z = l.zones[i];
        std::vector<Span> pieces;
        // An empty zone skips cutOut and has no pieces, so it disappears here together with its
        // adjustment.
        if (z.start < z.end && !cutOut (cuts, z.start, z.end, pieces))
        {
            zones.push_back (z);
            continue;
        }
        const auto k = kindOf[i] >= 0 ? Kind{l.mods[(size_t)kindOf[i]].kind - 3, l.mods[(size_t)kindOf[i]].value} : Kind{};
        cutMiddles.push_back (middles[i]);
        for (const auto& p : pieces)
        {
            zones.push_back (p);
            zoneMods.push_back ({clampKind (k.kind) + 3, p.start, p.end, k.value});
        }
    }
    // The old adjustments of cut zones go now, since zoneMods already holds one for each piece.
    // Left in, they would be cut below and added a second time.
    dropZoneModsHolding (l.mods, std::move (cutMiddles));
    l.zones = std::move (zones);
    std::vector<Span> keeps;
    // cutOut appends the remaining pieces itself, so only untouched keeps are copied here, and
    // empty ones are dropped.
    for (const auto& k : l.keeps)
        if (!cutOut (cuts, k.start, k.end, keeps) && k.start < k.end) keeps.push_back (k);
    l.keeps = std::move (keeps);

    // Other adjustments likewise keep their value outside the replaced audio.
    std::vector<Mod> mods;
    std::vector<Span> pieces;
    for (const auto& m : l.mods)
    {
        pieces.clear();
        if (!cutOut (cuts, m.start, m.end, pieces))
        {
            if (m.start < m.end) mods.push_back (m);
            continue;
        }
        for (const auto& p : pieces)
            mods.push_back ({m.kind, p.start, p.end, m.value});
    }
    // Zone adjustments that still hold a new piece's middle are dropped before the pieces' own are
    // appended. Lookups take the first match, so an older one would otherwise decide the kind.
    std::vector<std::int64_t> pieceMiddles;
    for (const auto& m : zoneMods)
        pieceMiddles.push_back (middleOf (m.start, m.end));
    dropZoneModsHolding (mods, std::move (pieceMiddles));
    mods.insert (mods.end(), zoneMods.begin(), zoneMods.end());
    l.mods = std::move (mods);
    sortZones();
}

// A full copy made in one locked step, so the lists fit together. Code that already holds editLock
// may call this and restore, because a JUCE CriticalSection can be entered again by the same
// thread.
TakeEdits::Lists TakeEdits::snapshot() const
{
    const juce::ScopedLock sl (editLock);
    return l;
}

// Replaces everything, fxVersion included. A caller that brings in other effect blocks has to
// raise the version in lists itself, or storeMergedFx could accept a merge made from the old ones.
void TakeEdits::restore (const Lists& lists)
{
    const juce::ScopedLock sl (editLock);
    l = lists;
}

// The copy includes the kind 3 and 4 entries that carry the zones' kinds and values.
std::vector<TakeEdits::Mod> TakeEdits::mods() const
{
    const juce::ScopedLock sl (editLock);
    return l.mods;
}

std::vector<TakeEdits::Span> TakeEdits::keeps() const
{
    const juce::ScopedLock sl (editLock);
    return l.keeps;
}
std::vector<TakeEdits::Span> TakeEdits::zones() const
{
    const juce::ScopedLock sl (editLock);
    return l.zones;
}

bool TakeEdits::hasRegionEdits() const
{
    const juce::ScopedLock sl (editLock);
    return !l.zones.empty() || !l.keeps.empty() || !l.mods.empty();
}

// Effect blocks count neither here nor in hasRegionEdits; fxManual reports whether they were set
// by hand.
bool TakeEdits::hasNoteEdits() const
{
    const juce::ScopedLock sl (editLock);
    return !l.pitchEdits.empty() || !l.drawn.empty() || !l.noteFx.empty();
}

bool TakeEdits::fxManual() const
{
    const juce::ScopedLock sl (editLock);
    return l.fxHandEdited;
}
} // namespace trobe
