/*
 * Keeps the lane editor's working copy of the lanes and turns it into pixels, hit tests and texts.
 * syncFromStore refills the copy, and the layout, mapping and hit tests all read it, a row being a
 * position in that list. Horizontal mapping depends on the view's beat range and the width,
 * vertical mapping on the row layout and the scroll offset. The selection holds one flag per point
 * of the current lane, so it is resized or rebuilt whenever that lane's copy changes. A periodic
 * tick drives the sync and turns the page when the playhead leaves the view.
 */
#include "vocal/ui/automation/lane_editor_model.h"

#include "foundation/texts.h"

#include <algorithm>
#include <cmath>

namespace kavro::autodraw
{
namespace
{
// Nearest integer, halves to even, as the painter and the hit tests both round.
int roundEven (double v) noexcept { return (int) std::nearbyint (v); }

const trobe::Txt pencilHint {
    "PENCIL: drag to draw (one point per grid step) \xc2\xb7 right-drag = erase \xc2\xb7 P / V = switch tool",
    "CRAYON : glisse pour dessiner (un point par pas de grille) \xc2\xb7 clic droit en glissant = gommer \xc2\xb7 P / V = "
    "changer d'outil"
};
// Some literals are split right after a hex escape because the next letter, such as C or e, is
// also a hex digit and would be read as part of the escape.
const trobe::Txt arrowHint {
    "ARROW: drag a point (Alt = free) \xc2\xb7 handle = bend \xc2\xb7 double-click = add \xc2\xb7 right-click = copy / "
    "paste / type the value \xc2\xb7 Ctrl+Shift+C / V",
    "FL\xc3\x88" "CHE : glisse un point (Alt = libre) \xc2\xb7 poign\xc3\xa9" "e = courber \xc2\xb7 double-clic = ajouter "
    "\xc2\xb7 clic droit = copier / coller / taper la valeur \xc2\xb7 Ctrl+Maj+C / V"
};
} // namespace

ValueClip& valueClip()
{
    static ValueClip clip;
    return clip;
}

std::vector<AutoRec::Point>& pointClip()
{
    static std::vector<AutoRec::Point> clip;
    return clip;
}

// french and readText get working defaults here. onSeek and onRepaint stay empty until the owner
// sets them, which is why repaint tests its callback first.
LaneEditorModel::LaneEditorModel (AutoRec& s) : store (s)
{
    french = [] { return trobe::isFrench(); };
    readText = readParameterText;
}

void LaneEditorModel::repaint() const
{
    if (onRepaint)
        onRepaint();
}

void LaneEditorModel::setSize (int w, int h)
{
    width = std::max (w, 0);
    height = std::max (h, 0);
    resized();
}

// Brings the scroll offset back between 0 and maxScroll. It is needed after a change in the number
// of lanes as well as in size, so syncFromStore calls it too.
void LaneEditorModel::resized()
{
    view.scrollY = view.scrollY < 0.0f ? 0.0f : std::min (view.scrollY, maxScroll());
}

void LaneEditorModel::openAt (int lane, double startBeat, double endBeat)
{
    view.currentLane = lane;
    view.viewStart = std::max (startBeat, 0.0);
    // The end is measured from the clamped start: a request for -3 to 2 opens on 0 to 4.
    view.viewEnd = std::max (endBeat, view.viewStart + 4.0);
    // Cleared before the sync, which only resizes the flags and would otherwise carry the old ones
    // over to the new lane.
    view.selection.clear();
    view.scrollY = 0.0f;
    syncFromStore (true);
    const int row = lane >= 0 ? rowOfLane (lane) : -1;
    // Leaves 10 px above the row where possible; resized then caps the offset for rows near the
    // bottom.
    if (row >= 0)
        view.scrollY = std::max ((float) row * laneHeight() - 10.0f, 0.0f);
    resized();
}

//==============================================================================
int LaneEditorModel::lanesAreaHeight() const noexcept { return std::max (height - 208, 0); }

// Rows share the area when there are few and scroll when there are many. In an area of 600 px, 3
// lanes get 200 px each, while 10 lanes get 112 px each and maxScroll becomes 520. The lane count
// is taken as at least 1 to avoid dividing by zero.
float LaneEditorModel::laneHeight() const noexcept
{
    const auto la = (float) lanesAreaHeight();
    return std::max (std::min (112.0f, la), la / (float) std::max ((int) lanes.size(), 1));
}

float LaneEditorModel::maxScroll() const noexcept
{
    return std::max ((float) lanes.size() * laneHeight() - (float) lanesAreaHeight(), 0.0f);
}

int LaneEditorModel::rowTop (int row) const noexcept
{
    // Rounds the full product instead of adding up rounded heights, so the error does not grow
    // from row to row.
    return roundEven ((double) laneHeight() * row - view.scrollY) + lanesTop;
}

int LaneEditorModel::rowHeight() const noexcept { return roundEven (laneHeight()) - 6; }

juce::Rectangle<int> LaneEditorModel::rowBounds (int row) const noexcept
{
    return { frameLeft, rowTop (row), width - 56, rowHeight() };
}

juce::Rectangle<int> LaneEditorModel::headerBounds (int row) const noexcept
{
    return { frameLeft, rowTop (row), 168, rowHeight() };
}

juce::Rectangle<int> LaneEditorModel::eraseButtonBounds (int row) const noexcept
{
    return { 158, rowTop (row) + 4, 26, 26 };
}

juce::Rectangle<float> LaneEditorModel::hostBadgeBounds (int row) const noexcept
{
    return { 30.0f, (float) (rowTop (row) + rowHeight() - 24), 92.0f, 17.0f };
}

// The 232 is curveLeft plus 36 px on the right, so the curve ends where scrollColumn begins.
juce::Rectangle<int> LaneEditorModel::curveBounds (int row) const noexcept
{
    return { curveLeft, rowTop (row), std::max (width - 232, 0), rowHeight() };
}

// Insets the curve area by 12 px at top and bottom, which keeps points at 0 and 1 off the row's
// edges.
juce::Rectangle<float> LaneEditorModel::valueBounds (int row) const noexcept
{
    return { (float) curveLeft, (float) (rowTop (row) + 12), (float) std::max (width - 232, 0),
             (float) std::max (rowHeight() - 24, 0) };
}

juce::Rectangle<int> LaneEditorModel::scrollColumn() const noexcept
{
    return { width - 36, lanesTop, 16, lanesAreaHeight() };
}

juce::Rectangle<float> LaneEditorModel::scrollTrack() const noexcept
{
    return { (float) (width - 33), 168.0f, 10.0f, (float) std::max (lanesAreaHeight() - 4, 0) };
}

// The thumb's share of the track equals the visible share of the rows, but it is at least 28 px
// high. It travels over the track minus its own height: with an area of 600 px and 1120 px of
// rows, the track is 596 px, the thumb about 319 px, and half scroll moves it down about 138 px.
juce::Rectangle<float> LaneEditorModel::scrollThumb() const noexcept
{
    const auto la = (float) lanesAreaHeight();
    const auto t = std::max (la - 4.0f, 0.0f);
    const auto c = la * t / std::max ((float) lanes.size() * laneHeight(), 1.0f);
    const auto h = c < 28.0f ? 28.0f : std::min (t, c);
    const auto m = maxScroll();
    const auto f = m > 0.0f ? view.scrollY / m : 0.0f;
    return { (float) (width - 33), 168.0f + (t - h) * f, 10.0f, h };
}

juce::Rectangle<int> LaneEditorModel::hintLine() const noexcept
{
    return { frameLeft, height - 36, std::max (width - 40, 0), 20 };
}

//==============================================================================
float LaneEditorModel::beatToX (double beat) const noexcept
{
    // With a width of 1032 and beats 0 to 16 showing, 800 px cover 16 beats and beat 4 lands at
    // 396. Beats outside the view are not clamped and map outside the curve area.
    const auto span = view.viewEnd - view.viewStart;
    return (float) ((beat - view.viewStart) / std::max (span, 1.0e-6) * (width - 232) + curveLeft);
}

// The inverse of beatToX as long as the width exceeds 232; below that the divisor is held at 1.
double LaneEditorModel::xToBeat (double x) const noexcept
{
    const auto span = view.viewEnd - view.viewStart;
    return (x - curveLeft) / std::max (width - 232, 1) * span + view.viewStart;
}

// Screen y grows downwards, so value 1 is at the top. yToValue reverses this and clamps, which
// makes a position above or below the row read as 1 or 0.
float LaneEditorModel::valueToY (int row, float value) const noexcept
{
    const auto v = valueBounds (row);
    return v.getY() + v.getHeight() - value * v.getHeight();
}

float LaneEditorModel::yToValue (int row, float y) const noexcept
{
    const auto v = valueBounds (row);
    return std::clamp ((v.getY() + v.getHeight() - y) / std::max (v.getHeight(), 1.0f), 0.0f, 1.0f);
}

juce::Point<float> LaneEditorModel::pointToScreen (int row, const Point& p) const noexcept
{
    return { beatToX (p.beat), valueToY (row, p.value) };
}

// Covers the playhead, the view and the last change in both point lists of each lane, rounded up
// to a multiple of 16 beats. A last change at beat 21 asks for 25 and gives 32 if nothing reaches
// further.
double LaneEditorModel::songLength() const
{
    auto m = std::max (store.currentBeat() + 4.0, view.viewEnd);
    for (const auto& lane : lanes)
        for (const auto* list : { &lane.points, &lane.hostPoints })
        {
            if (list->empty())
                continue;
            // The last point where the value still changes; a flat tail does not lengthen it.
            auto j = list->size() - 1;
            while (j > 0 && std::abs ((*list)[j].value - (*list)[j - 1].value) < 1.0e-5f)
                --j;
            m = std::max (m, (*list)[j].beat + 4.0);
        }
    return std::ceil (m / 16.0) * 16.0;
}

// Every call walks the lanes again through songLength.
float LaneEditorModel::overviewX (double beat) const
{
    return (float) (beat / songLength() * std::max (width - 216, 0) + curveLeft);
}

double LaneEditorModel::gridStep() const noexcept
{
    // Steps are in beats, with a bar of 4 beats.
    static constexpr double steps[] { 4.0, 2.0, 1.0, 0.5, 0.25 };
    return steps[std::clamp (view.gridIndex, 0, 4)];
}

double LaneEditorModel::snapToGrid (double beat) const noexcept
{
    const auto step = gridStep();
    return std::max (std::round (beat / step) * step, 0.0);
}

double LaneEditorModel::snapBeat (double beat) const noexcept
{
    if (! view.snap)
        return std::max (beat, 0.0);
    // The magnet catches within 8 px on screen, whatever the zoom.
    const auto s = snapToGrid (beat);
    // At 50 px per beat on a one-beat grid, 3.1 is 5 px from the line and becomes 3, while 3.3 is
    // 15 px away and stays.
    return std::abs (beatToX (s) - beatToX (beat)) <= 8.0f ? s : std::max (beat, 0.0);
}

//==============================================================================
int LaneEditorModel::rowAt (int x, int y) const noexcept
{
    if (x < frameLeft || x >= width - 20 || y < lanesTop || y >= lanesTop + lanesAreaHeight() || x >= width - 36)
        return -1;
    for (int row = 0; row < (int) lanes.size(); ++row)
    {
        const auto top = rowTop (row);
        if (y >= top && y < top + rowHeight())
            return row;
    }
    return -1;
}

// Returns the nearest point less than 9 px away, the earlier one on a tie. The points must be
// sorted by beat, as the binary search relies on it. The 10 px window is a little wider than the
// radius so that no candidate is cut off before the exact distance test.
int LaneEditorModel::pointAt (int row, float x, float y) const noexcept
{
    if (row < 0 || row >= (int) lanes.size())
        return -1;
    const auto& pts = lanes[(size_t) row].points;
    const auto b0 = xToBeat (x - 10.0);
    const auto b1 = xToBeat (x + 10.0);
    auto i = (size_t) (std::lower_bound (pts.begin(), pts.end(), b0, [] (const Point& p, double b) { return p.beat < b; })
                       - pts.begin());
    int best = -1;
    float bestD2 = 81.0f; // closer than 9 px
    for (; i < pts.size() && pts[i].beat <= b1; ++i)
    {
        const auto dy = valueToY (row, pts[i].value) - y;
        const auto dx = beatToX (pts[i].beat) - x;
        const auto d2 = dy * dy + dx * dx;
        if (d2 < bestD2)
        {
            bestD2 = d2;
            best = (int) i;
        }
    }
    return best;
}

// Segment i runs from point i to point i + 1, and a beat outside the points takes the nearest
// segment. With points at 0, 4 and 8, beat 4 gives segment 1 and beat 9 also gives 1. Fewer than
// two points give -1.
int LaneEditorModel::segmentAt (int row, double beat) const noexcept
{
    if (row < 0 || row >= (int) lanes.size())
        return -1;
    const auto& pts = lanes[(size_t) row].points;
    const auto n = (int) pts.size();
    if (n < 2)
        return -1;
    if (beat < pts.front().beat)
        return 0;
    const auto after = (int) (std::upper_bound (pts.begin(), pts.end(), beat, [] (double b, const Point& p) { return b < p.beat; })
                              - pts.begin());
    return std::clamp (after - 1, 0, n - 2);
}

// A handle sits on the curve at the middle beat of its segment. The first one less than 8 px away
// is returned, searching only the segments around x. Stepped lanes have none.
int LaneEditorModel::handleAt (int row, float x, float y) const noexcept
{
    if (row < 0 || row >= (int) lanes.size())
        return -1;
    const auto& lane = lanes[(size_t) row];
    const auto& pts = lane.points;
    const auto n = (int) pts.size();
    if (n < 2 || lane.stepped)
        return -1;
    const auto first = std::max (segmentAt (row, xToBeat (x - 40.0)), 0);
    const auto last = std::min (segmentAt (row, xToBeat (x + 40.0)), n - 2);
    for (int i = first; i <= last; ++i)
    {
        const auto& a = pts[(size_t) i];
        const auto& b = pts[(size_t) i + 1];
        // Holds, nearly flat segments and segments narrower than 26 px have no handle to catch.
        if (a.shape >= 4.5f || std::abs (b.value - a.value) < 1.0e-4f || beatToX (b.beat) - beatToX (a.beat) < 26.0f)
            continue;
        const auto mid = (a.beat + b.beat) / 2.0;
        const auto dx = beatToX (mid) - x;
        const auto dy = valueToY (row, AutoRec::curveValue (pts, false, mid)) - y;
        if (std::sqrt (dx * dx + dy * dy) < 8.0f)
            return i;
    }
    return -1;
}

int LaneEditorModel::rowOfLane (int lane) const noexcept
{
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].lane == lane)
            return (int) i;
    return -1;
}

bool LaneEditorModel::isSelected (int i) const noexcept
{
    return i >= 0 && i < (int) view.selection.size() && view.selection[(size_t) i] != 0;
}

// The pointer leads into lanes, so it must not be kept across a sync, which refills that vector.
const AutoRec::LaneCopy* LaneEditorModel::laneCopy (int lane) const noexcept
{
    const auto row = rowOfLane (lane);
    return row >= 0 ? &lanes[(size_t) row] : nullptr;
}

//==============================================================================
void LaneEditorModel::selectLane (int lane, bool flag)
{
    // The lane becomes current even when it has no row; the selection is then empty.
    view.currentLane = lane;
    const auto* copy = laneCopy (lane);
    view.selection.assign (copy != nullptr ? copy->points.size() : 0, flag ? 1 : 0);
    repaint();
}

void LaneEditorModel::showToast (const juce::String& text)
{
    toastText = text;
    toastUntilMs = store.now() + toastMs;
    repaint();
}

void LaneEditorModel::scrollBeats (double delta)
{
    const auto s = std::max (view.viewStart + delta, 0.0);
    // The end is moved before the start is overwritten, since the span is taken from the old
    // start. A view of 8 to 24 scrolled by -10 stops at 0 to 16.
    view.viewEnd = view.viewEnd - view.viewStart + s;
    view.viewStart = s;
    // Otherwise tick could page the view straight back to the playhead.
    view.follow = false;
    repaint();
}

void LaneEditorModel::jumpToPlayhead()
{
    // One bar before the playhead's bar.
    const auto span = view.viewEnd - view.viewStart;
    view.viewStart = std::max (std::floor (store.currentBeat() / 4.0) * 4.0 - 4.0, 0.0);
    view.viewEnd = view.viewStart + span;
    repaint();
}

//==============================================================================
juce::String LaneEditorModel::barBeatText (double beat)
{
    // The small margins keep a beat just under a bar line through rounding from reading as the
    // previous bar. Beat 6.5 gives bar index 1 with 2.5 left over, shown as "2.3+", where the plus
    // marks a position off the beat.
    const auto bar = std::floor (beat / 4.0 + 1.0e-9);
    const auto r = beat - 4.0 * bar;
    auto text = juce::String ((juce::int64) bar + 1) + "." + juce::String ((juce::int64) std::floor (r + 1.0e-6) + 1);
    if (std::abs (r - std::round (r)) > 0.001)
        text << "+";
    return text;
}

juce::String LaneEditorModel::headerText() const
{
    const bool fr = french();
    // The end is nudged back by 1e-6 so that a view ending on a bar line does not count the next
    // bar: beats 0 to 16 read as bars 1 to 4.
    auto text = juce::String (fr ? "Mesures " : "Bars ")
                + juce::String ((juce::int64) std::floor (view.viewStart / 4.0 + 1.0e-9) + 1)
                + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
                + juce::String ((juce::int64) std::floor ((view.viewEnd - 1.0e-6) / 4.0 + 1.0e-9) + 1);
    const auto x = view.mouseX, y = view.mouseY;
    if (x >= curveLeft && x < curveLeft + std::max (width - 216, 0) && y >= lanesTop && y < lanesTop + lanesAreaHeight())
        text << juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   ")) << (fr ? "souris " : "mouse ")
             << barBeatText (xToBeat (x));
    return text;
}

juce::String LaneEditorModel::toolHint() const { return (view.tool == 1 ? pencilHint : arrowHint).text (french()); }

//==============================================================================
void LaneEditorModel::syncFromStore (bool force)
{
    const auto mode = view.dragMode;
    if (! force
        && (mode == DragMode::MovePoints || mode == DragMode::Bend || mode == DragMode::PencilDraw
            || mode == DragMode::PencilErase))
        return; // the drag's own copy holds until the release
    // Read before the snapshot, so a write that lands between the two still leaves a newer version
    // for the next sync to pick up. A sync skipped during a drag does not record the version, so
    // the change is noticed after the release.
    const auto v = store.version.load();
    if (! force && v == seenVersion)
        return;
    seenVersion = v;
    store.snapshotInto (lanes);
    // Resizing keeps the existing flags by index and leaves added points unselected.
    if (const auto* copy = laneCopy (view.currentLane))
        view.selection.resize (copy->points.size(), 0);
    else
        view.selection.clear();
    resized();
    repaint();
}

// Does nothing while hidden. The return value covers playhead movement and the fading message; new
// lane data asks for its own repaint inside syncFromStore.
bool LaneEditorModel::tick (bool showing)
{
    if (! showing)
        return false;
    syncFromStore (false);
    const auto p = store.currentBeat();
    // Compared with the previous tick's position before that is overwritten, so a seek while
    // stopped can also turn the page.
    const bool moved = std::abs (p - view.lastPlayhead) > 1.0e-6;
    view.lastPlayhead = p;
    const bool playing = store.playing.load();

    if (view.follow && view.dragMode == DragMode::None && (playing || moved)
        && (p > view.viewEnd || p < view.viewStart - 0.5))
    {
        // Page by page: the view turns to the bar that holds the playhead.
        const auto span = view.viewEnd - view.viewStart;
        // With 0 to 16 showing, a playhead at 16.2 turns the view to 16 to 32. Paging waits while
        // a drag is under way, as the beats under the pointer would jump.
        view.viewStart = std::max (std::floor (p / 4.0 + 1.0e-9) * 4.0, 0.0);
        view.viewEnd = view.viewStart + span;
    }
    if (! moved && ! playing)
        return store.now() < toastUntilMs + 100.0; // only while the hint-line message fades
    return true;
}
} // namespace kavro::autodraw
