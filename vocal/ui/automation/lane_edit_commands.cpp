/*
 * Turns the lane editor's gestures and menu commands into new point lists: moving, adding,
 * drawing, erasing, reshaping, pasting and thinning. A row indexes the editor's copies in lanes,
 * while a lane is the store's own number, so each method must be given the right one. A selection
 * drag starts with beginPress, and moveSelection then works from that snapshot; pencil strokes
 * build on the list they last wrote. The selection is a list of flags parallel to the current
 * lane's points, so a command that changes the number of points has to rebuild or clear it.
 */
#include "vocal/ui/automation/lane_editor_model.h"

#include <algorithm>
#include <cmath>

// The lane editor's point edit commands. Each builds a new list from the editor's copy and
// hands it to the store (stable sort, clamping, version bump there). Discrete commands then
// retake the copy; the drag steps write their own copy too and note the store's version, so
// the timer does not retake what the editor just wrote. Invalid rows, lanes or indices and
// empty clipboards make a command do nothing, without an undo step.

namespace kavro::autodraw
{
namespace
{
using Point = AutoRec::Point;

// A plain char literal is meant for ASCII in juce::String, so texts with accents or symbols must
// be marked as UTF-8.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Points at equal beats keep their order, which is what allows two points at one beat to form a
// jump.
void stableByBeat (std::vector<Point>& pts)
{
    std::stable_sort (pts.begin(), pts.end(), [] (const Point& a, const Point& b) { return a.beat < b.beat; });
}
} // namespace

// Returns the parameter's normalised value, or -1 when the text cannot be read; pasteValueFor
// relies on that negative result to fall back on the copied number.
float readParameterText (juce::RangedAudioParameter& param, const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return -1.0f;
    // A parameter with value names (a choice, a switch) reads only its names.
    const auto names = param.getAllValueStrings();
    // Two names are the least that work here, since the division below would be by zero with one.
    // The position in the list becomes the value: the second of three names gives 1 / 2 = 0.5.
    if (names.size() >= 2)
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].equalsIgnoreCase (t))
                return (float) i / (float) (names.size() - 1);
        // There is no second try as a number, so "2" is refused by a parameter whose choices have
        // other names.
        return -1.0f;
    }
    // A number in the parameter's own display, a decimal comma or the minus sign included.
    const auto number = t.replaceCharacter (',', '.').replace (utf8 ("\xe2\x88\x92"), "-");
    // A text such as "-inf" has no digit and counts as unreadable, instead of leaving the
    // parameter's parser to make some number of it.
    if (! number.containsAnyOf ("0123456789"))
        return -1.0f;
    return param.getValueForText (number);
}

// The check comes before the store is asked, so an invalid lane gets its value back unchanged.
float LaneEditorModel::quantizeFor (int lane, float v) const
{
    return store.validLane (lane) ? store.quantize (lane, v) : v;
}

// Keeps the points and flags as they were when the button went down. Without a current lane the
// list is empty, and moveSelection then finds nothing to move.
void LaneEditorModel::beginPress()
{
    const auto* copy = laneCopy (view.currentLane);
    view.pressPoints = copy != nullptr ? copy->points : std::vector<Point> {};
    view.pressSelection = view.selection;
}

// The row must already be checked, and the points must be in beat order, because the editor's copy
// takes them as they are. The flags replace the selection and need one entry per point.
void LaneEditorModel::writeOwnCopy (int row, std::vector<Point> points, std::vector<std::uint8_t> flags)
{
    auto& copy = lanes[(size_t) row];
    copy.points = points;
    view.selection = std::move (flags);
    // The false leaves out the undo step; a drag calls this many times and would otherwise fill
    // the undo history.
    store.setLanePoints (copy.lane, std::move (points), false);
    // Read after the write, since the store raises its version there; an earlier reading would
    // make the editor's own change look like someone else's.
    seenVersion = store.version.load();
    repaint();
}

//==============================================================================
void LaneEditorModel::moveSelection (int row, double dBeat, float dValue)
{
    // dBeat and dValue are whole offsets since the press, not since the last mouse move. Every
    // call starts again from pressPoints, so rounding does not add up and points covered in
    // passing come back when the group moves on.
    if (row < 0 || row >= (int) lanes.size())
        return;
    const auto lane = lanes[(size_t) row].lane;
    const auto& press = view.pressPoints;
    // The bounds check treats points without a flag as not chosen, for a selection list shorter
    // than the points.
    auto chosen = [this] (size_t i) { return i < view.pressSelection.size() && view.pressSelection[i] != 0; };

    double first = 0.0;
    int count = 0, only = -1;
    for (size_t i = 0; i < press.size(); ++i)
        if (chosen (i))
        {
            first = count == 0 ? press[i].beat : std::min (first, press[i].beat);
            // Ends as the last chosen index, so it is meaningful only when count is 1, the one
            // case that reads it.
            only = (int) i;
            ++count;
        }
    if (count == 0)
        return;
    // Limiting the shared offset, not each beat, keeps the spacing: points at 2 and 5 moved by -4
    // use -2 and land on 0 and 3.
    dBeat = std::max (dBeat, -first); // the earliest chosen point stops at beat 0

    std::vector<Point> moved;
    double lo = 0.0, hi = 0.0;
    for (size_t i = 0; i < press.size(); ++i)
        if (chosen (i))
        {
            Point p = press[i];
            p.beat = std::max (p.beat + dBeat, 0.0);
            p.value = quantizeFor (lane, p.value + dValue);
            // An empty list marks the first moved point, which seeds lo and hi; push_back
            // therefore has to come after both.
            lo = moved.empty() ? p.beat : std::min (lo, p.beat);
            hi = moved.empty() ? p.beat : std::max (hi, p.beat);
            moved.push_back (p);
        }
    if (view.anchorPoint >= 0 && view.anchorPoint < (int) press.size())
        view.anchorBeat = std::max (press[(size_t) view.anchorPoint].beat + dBeat, 0.0);

    if (count == 1)
    {
        // A lone point never passes its neighbours.
        auto b = moved[0].beat;
        const auto k = (size_t) only;
        // With neighbours at beats 4 and 8, a drag to 3 stops at 4.0001 and a drag to 9 at 7.9999,
        // so the order of the points cannot change.
        if (k > 0 && b < press[k - 1].beat + 0.0001)
            b = press[k - 1].beat + 0.0001;
        else if (k + 1 < press.size())
            b = std::min (press[k + 1].beat - 0.0001, b);
        moved[0].beat = b;
        view.anchorBeat = lo = hi = b;
    }

    // A moving group overwrites the span it covers; kept points come first at equal beats.
    std::vector<Point> result;
    std::vector<std::uint8_t> flags;
    // For a group moved to beats 4 to 6, an unchosen point at 5 is left out and one at 7 stays. A
    // lone point removes nothing, as it has just been held between its neighbours.
    for (size_t i = 0; i < press.size(); ++i)
        if (! chosen (i) && (count == 1 || press[i].beat < lo - 1.0e-6 || press[i].beat > hi + 1.0e-6))
            result.push_back (press[i]);
    // Marks the border in result: indices from here on are moved points. Sorting indices instead
    // of points preserves that origin, so the flags can be set afterwards.
    const auto kept = result.size();
    result.insert (result.end(), moved.begin(), moved.end());
    std::vector<size_t> order (result.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return result[a].beat < result[b].beat; });
    std::vector<Point> sorted;
    for (auto i : order)
    {
        sorted.push_back (result[i]);
        flags.push_back (i >= kept ? 1 : 0);
    }
    writeOwnCopy (row, std::move (sorted), std::move (flags));
}

// Adds a point, or revalues the one already at that beat, and leaves it selected. The beat is
// snapped before the search so that a click near an existing grid point finds it.
void LaneEditorModel::addPoint (int row, double beat, float value)
{
    if (row < 0 || row >= (int) lanes.size())
        return;
    const auto lane = lanes[(size_t) row].lane;
    beat = snapBeat (beat);
    value = quantizeFor (lane, value);
    auto pts = lanes[(size_t) row].points;
    const auto at = (size_t) (std::lower_bound (pts.begin(), pts.end(), beat, [] (const Point& p, double b) { return p.beat < b; })
                              - pts.begin());
    if (at < pts.size() && std::abs (pts[at].beat - beat) <= 1.0e-6)
        pts[at].value = value; // the point at that beat changes its value, keeps its shape
    else
    {
        // A smooth or hold passage continues through the new point.
        const auto before = at > 0 ? pts[at - 1].shape : 0.0f;
        // Of the codes setShape writes, 3 and 5 are passed on and 0 stays 0. A new first point has
        // nothing before it and gets 0.
        pts.insert (pts.begin() + (std::ptrdiff_t) at, Point { beat, value, before >= 1.5f ? before : 0.0f });
    }
    store.setLanePoints (lane, std::move (pts), true);
    syncFromStore (true);
    selectLane (lane, false);
    // Set last, because retaking the copy and selecting the lane can both replace the flags; the
    // size check guards against a shorter list.
    if (at < view.selection.size())
        view.selection[at] = 1;
}

// Clears just under half a step on each side before inserting. With a step of 0.25 and b at 2, a
// point at 1.9 goes but one at 1.875 stays, so drawing one grid point never removes the next.
void LaneEditorModel::putPencilPoint (std::vector<Point>& pts, double b, float v, double step) const
{
    const auto reach = step / 2.0 - 1.0e-9;
    pts.erase (std::remove_if (pts.begin(), pts.end(), [&] (const Point& p) { return std::abs (p.beat - b) <= reach; }),
               pts.end());
    const auto at = std::lower_bound (pts.begin(), pts.end(), b, [] (const Point& p, double x) { return p.beat < x; });
    pts.insert (at, Point { b, v, 0.0f });
}

void LaneEditorModel::pencilDraw (int row, float x, float y)
{
    if (row < 0 || row >= (int) lanes.size())
        return;
    const auto lane = lanes[(size_t) row].lane;
    // With snap off the pencil still uses a fine grid of a sixteenth of a beat: beat 2.04 rounds
    // to 33 steps, 2.0625.
    const auto step = view.snap ? gridStep() : 0.0625;
    const auto beat = std::max (std::round (xToBeat (x) / step) * step, 0.0);
    const auto vb = valueBounds (row);
    // Screen y grows downwards, so the distance from the bottom edge gives the value: 0 at the
    // bottom, 1 at the top. The height is at least 1 to avoid dividing by zero in a collapsed row.
    const auto value = quantizeFor (
        lane, std::clamp ((vb.getY() + vb.getHeight() - y) / std::max (vb.getHeight(), 1.0f), 0.0f, 1.0f));

    auto pts = lanes[(size_t) row].points;
    const auto last = view.pencilLastBeat;
    // A negative last beat means that the stroke has no earlier point to join. Neighbouring grid
    // points need no filling, hence the 1.5 steps.
    if (last >= 0.0 && std::abs (beat - last) > 1.5 * step)
    {
        // A fast stroke leaves one point per grid step on the line between its two ends.
        const auto n = (int) std::round (std::abs (beat - last) / step);
        const auto dir = beat > last ? 1.0 : -1.0;
        // From beat 1 to 2 with a step of 0.25, n is 4 and the loop fills 1.25, 1.5 and 1.75; the
        // end point is placed after it. dir lets the same loop serve strokes to the left.
        for (int i = 1; i < n; ++i)
            putPencilPoint (pts, last + dir * step * i,
                            view.pencilLastValue + (value - view.pencilLastValue) * (float) i / (float) n, step);
    }
    putPencilPoint (pts, beat, value, step);
    view.pencilLastBeat = beat;
    view.pencilLastValue = value;
    // Drawing clears the selection, since inserted and removed points shift the indices.
    std::vector<std::uint8_t> flags (pts.size(), 0);
    writeOwnCopy (row, std::move (pts), std::move (flags));
}

void LaneEditorModel::pencilErase (int row, float x)
{
    if (row < 0 || row >= (int) lanes.size())
        return;
    // The reach is 8 pixels on each side, so it covers fewer beats the further the view is zoomed
    // in.
    const auto b0 = xToBeat (x - 8.0), b1 = xToBeat (x + 8.0);
    auto pts = lanes[(size_t) row].points;
    const auto before = pts.size();
    pts.erase (std::remove_if (pts.begin(), pts.end(), [&] (const Point& p) { return p.beat >= b0 && p.beat <= b1; }),
               pts.end());
    // Passing over an empty stretch writes nothing and so keeps the selection.
    if (pts.size() == before)
        return;
    std::vector<std::uint8_t> flags (pts.size(), 0);
    writeOwnCopy (row, std::move (pts), std::move (flags));
}

void LaneEditorModel::deletePoints (int lane, std::vector<int> indices)
{
    const auto* copy = laneCopy (lane);
    if (copy == nullptr)
        return;
    auto pts = copy->points;
    // Sorted, without duplicates and erased from the back, each index still names its own point.
    // For {5, 2, 2}, erasing 2 first would move point 5 to index 4, and the second 2 would remove
    // a neighbour.
    std::sort (indices.begin(), indices.end());
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    bool removed = false;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (*it >= 0 && *it < (int) pts.size())
        {
            pts.erase (pts.begin() + *it);
            removed = true;
        }
    if (! removed)
        return;
    store.setLanePoints (lane, std::move (pts), true);
    syncFromStore (true);
    selectLane (lane, false);
}

void LaneEditorModel::deleteSelection()
{
    std::vector<int> indices;
    for (size_t i = 0; i < view.selection.size(); ++i)
        if (view.selection[i] != 0)
            indices.push_back ((int) i);
    if (! indices.empty())
        deletePoints (view.currentLane, std::move (indices));
}

// A negative index means the selected points, or the whole lane if none is selected. Otherwise the
// point at index changes, together with the selection if it belongs to it: with 1, 2 and 3
// selected, index 2 changes all three and index 5 only itself.
void LaneEditorModel::setShape (int lane, int index, int kind)
{
    const auto* copy = laneCopy (lane);
    if (copy == nullptr)
        return;
    const auto code = kind == 2 ? 5.0f : kind == 1 ? 3.0f : 0.0f;
    auto pts = copy->points;
    const bool current = lane == view.currentLane;
    // The flags describe the current lane only, so for another lane no point counts as selected.
    auto flagged = [&] (size_t i) { return current && isSelected ((int) i); };
    bool any = false;
    for (size_t i = 0; i < pts.size(); ++i)
        any = any || flagged (i);

    if (index >= (int) pts.size())
        return;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const bool change = index < 0 ? (! any || flagged (i))
                                      : ((int) i == index || (flagged ((size_t) index) && flagged (i)));
        if (change)
            pts[i].shape = code;
    }
    store.setLanePoints (lane, std::move (pts), true);
    syncFromStore (true);
}

void LaneEditorModel::copyValue (int row, int index)
{
    if (row < 0 || row >= (int) lanes.size() || index < 0 || index >= (int) lanes[(size_t) row].points.size())
        return;
    auto& clip = valueClip();
    clip.has = true;
    clip.lane = lanes[(size_t) row].lane;
    clip.value = lanes[(size_t) row].points[(size_t) index].value;
    // The displayed text is kept beside the number, because another control may show the same
    // setting at a different normalised value.
    clip.text = store.valueText (clip.lane, clip.value);
    showToast (french() ? utf8 ("Valeur copi\xc3\xa9" "e : ") + clip.text
                              + utf8 ("  \xc2\xb7  clic droit sur un point \xe2\x80\xba Coller la valeur")
                        : "Value copied: " + clip.text + utf8 ("  \xc2\xb7  right-click a point \xe2\x80\xba Paste the value"));
}

float LaneEditorModel::pasteValueFor (int lane) const
{
    const auto& clip = valueClip();
    // The same lane takes the exact number, avoiding a round trip through rounded text. The lane
    // checks also protect the access to store.lanes below.
    if (lane == clip.lane || lane < 0 || ! store.validLane (lane) || ! readText)
        return clip.value;
    // Another control keeps the copied meaning (the same level, the same choice) when it can
    // read the copied text.
    const auto r = readText (*store.lanes[(size_t) lane].param, clip.text);
    return r >= 0.0f ? std::min (r, 1.0f) : clip.value;
}

void LaneEditorModel::setPointValue (int lane, int index, float value)
{
    const auto* copy = laneCopy (lane);
    if (copy == nullptr || index < 0 || index >= (int) copy->points.size())
        return;
    value = quantizeFor (lane, value);
    const bool current = lane == view.currentLane;
    // If the point is part of the selection, all the selected points take the value; otherwise
    // only this one does.
    const bool all = current && isSelected (index);
    auto pts = copy->points;
    for (size_t i = 0; i < pts.size(); ++i)
        if ((int) i == index || (all && isSelected ((int) i)))
            pts[i].value = value;
    // The selection is saved before the copy is retaken and put back only if the number of points
    // is unchanged, since the flags go by index.
    const auto saved = view.selection;
    store.setLanePoints (lane, std::move (pts), true);
    syncFromStore (true);
    if (current && view.selection.size() == saved.size())
        view.selection = saved;
    const auto text = store.valueText (lane, value);
    showToast (french() ? utf8 ("Valeur pos\xc3\xa9" "e : ") + text : "Value set: " + text);
}

void LaneEditorModel::copySelection()
{
    const auto* copy = laneCopy (view.currentLane);
    if (copy == nullptr)
        return;
    auto& clip = pointClip();
    // Cleared before the search, so copying with nothing selected empties the clipboard and shows
    // no message. The points keep their original beats; pasteAt works out the shift.
    clip.clear();
    for (size_t i = 0; i < copy->points.size(); ++i)
        if (isSelected ((int) i))
            clip.push_back (copy->points[i]);
    if (! clip.empty())
        showToast ((french() ? utf8 ("Copi\xc3\xa9 : ") : juce::String ("Copied: ")) + juce::String ((int) clip.size())
                   + " points");
}

void LaneEditorModel::pasteAt (double beat)
{
    const auto lane = view.currentLane;
    const auto* copy = laneCopy (lane);
    const auto& clip = pointClip();
    if (copy == nullptr || clip.empty())
        return;
    // A negative beat asks for a default place: under the mouse when it is over the lanes' curves,
    // else the store's current beat.
    if (beat < 0.0)
    {
        const auto x = view.mouseX, y = view.mouseY;
        const bool inLanes = x >= curveLeft && x < width - 20 && y >= lanesTop && y < lanesTop + lanesAreaHeight();
        beat = inLanes ? xToBeat (x) : store.currentBeat();
    }
    const auto c = snapBeat (beat);
    // Points copied from beats 4 and 6 and pasted at 10 shift by 6, so the run covers 10 to 12 and
    // replaces what lay there.
    const auto shift = c - clip.front().beat;
    const auto end = shift + clip.back().beat;
    auto inRun = [&] (double b) { return b >= c - 1.0e-6 && b <= end + 1.0e-6; };

    auto pts = copy->points;
    pts.erase (std::remove_if (pts.begin(), pts.end(), [&] (const Point& p) { return inRun (p.beat); }), pts.end());
    for (auto p : clip)
    {
        p.beat += shift;
        // The clipboard may come from another lane, so each value is fitted to the steps of this
        // one.
        p.value = quantizeFor (lane, std::clamp (p.value, 0.0f, 1.0f));
        pts.push_back (p);
    }
    stableByBeat (pts);
    std::vector<std::uint8_t> flags (pts.size());
    // The run was emptied before the paste, so whatever lies inside it now is a pasted point and
    // becomes the selection.
    for (size_t i = 0; i < pts.size(); ++i)
        flags[i] = inRun (pts[i].beat) ? 1 : 0;
    store.setLanePoints (lane, std::move (pts), true);
    syncFromStore (true);
    if (view.selection.size() == flags.size())
        view.selection = std::move (flags);
    showToast ((french() ? utf8 ("Coll\xc3\xa9 mesure ") : juce::String ("Pasted at bar ")) + barBeatText (c));
}

//==============================================================================
std::vector<AutoRec::Point> LaneEditorModel::simplify (const std::vector<Point>& points, bool stepped)
{
    // The first and last points are always kept, so with fewer than three there is nothing to
    // thin.
    if (points.size() < 3)
        return points;
    std::vector<Point> out;
    if (stepped)
    {
        // Only the points where the value changes (a NaN counts as a change).
        out.push_back (points.front());
        // Each point is compared with the one before it in the full list: values 0, 0, 1, 1, 0
        // keep the first, third and fifth.
        for (size_t i = 1; i + 1 < points.size(); ++i)
            if (! (points[i].value == points[i - 1].value))
                out.push_back (points[i]);
        out.push_back (points.back());
        return out;
    }
    std::vector<std::uint8_t> keep (points.size(), 0);
    // simplifySpan marks only points between the ends, so the ends are set here. Its tolerance of
    // 0.006 is in normalised value, 0.6 % of the full range.
    keep.front() = keep.back() = 1;
    simplifySpan (points, 0, (int) points.size() - 1, 0.006f, keep);
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i] != 0)
            out.push_back (points[i]);
    return out;
}

void LaneEditorModel::simplifySpan (const std::vector<Point>& pts, int a0, int b0, float tol, std::vector<std::uint8_t>& keep)
{
    // Ramer-Douglas-Peucker with the vertical distance to the chord. The spans wait on a stack
    // instead of the call stack: a long recorded lane would otherwise recurse once per point.
    // Each span splits independently, so the kept points are the same in any order.
    std::vector<std::pair<int, int>> spans { { a0, b0 } };
    while (! spans.empty())
    {
        // The pair is copied out, so it stays valid after pop_back.
        auto [a, b] = spans.back();
        spans.pop_back();
        while (a + 1 < b)
        {
            const auto ta = pts[(size_t) a].beat;
            // Two points at the same beat would give a zero span; the small minimum keeps the
            // division defined.
            const auto span = std::max (pts[(size_t) b].beat - ta, 1.0e-9);
            const auto va = pts[(size_t) a].value;
            const auto dv = pts[(size_t) b].value - va;
            int m = -1;
            float largest = 0.0f;
            for (int i = a + 1; i < b; ++i)
            {
                const auto f = (float) ((pts[(size_t) i].beat - ta) / span);
                // On a chord from 0.2 at beat 0 to 0.6 at beat 4, a point at beat 1 is compared
                // with 0.3; at 0.5 it is 0.2 away and far outside the tolerance.
                const auto d = std::abs (pts[(size_t) i].value - (va + f * dv));
                if (d > largest)
                {
                    largest = d;
                    m = i;
                }
            }
            // m stays -1 when every point lies on the chord or its distance is NaN, as a NaN never
            // compares as larger.
            if (m < 0 || largest <= tol)
                break;
            keep[(size_t) m] = 1;
            // The left part waits on the stack while the loop goes on with the right part, from m
            // to b.
            spans.push_back ({ a, m });
            a = m;
        }
    }
}

void LaneEditorModel::simplifyLanes()
{
    store.pushUndo(); // the whole command is one undo step
    int before = 0, after = 0;
    for (const auto& copy : lanes)
    {
        // With a current lane only that one is thinned; without one, all of them are.
        if (view.currentLane >= 0 && copy.lane != view.currentLane)
            continue;
        auto thin = simplify (copy.points, copy.stepped);
        before += (int) copy.points.size();
        after += (int) thin.size();
        // Changes only the store, so the loop over the editor's copies stays valid; they are
        // retaken once, after the last lane.
        store.setLanePoints (copy.lane, std::move (thin), false);
    }
    syncFromStore (true);
    selectLane (view.currentLane, false);
    const auto counts = juce::String (before) + utf8 (" \xe2\x86\x92 ") + juce::String (after);
    showToast (french() ? utf8 ("Simplifi\xc3\xa9 : ") + counts + utf8 (" points \xc2\xb7 \xe2\x86\xb6 pour revenir")
                        : "Simplified: " + counts + utf8 (" points \xc2\xb7 \xe2\x86\xb6 to go back"));
}
} // namespace kavro::autodraw
