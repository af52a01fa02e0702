/*
 * Turns presses, drags and releases on the editor into edits of the block list, movements of the
 * visible range and placement of the listening cursor. mouseDown picks one drag mode from where
 * the press lands, mouseDrag applies that mode to each new position, and mouseUp closes it and
 * commits the block edits. Moves and stretches are worked out from copies taken at the press, so
 * snapping and rounding do not add up over a long drag. Times are samples counted from the start
 * of the take. While drag is not None, syncPlan in the model holds back, so a fresh plan cannot
 * replace the blocks under the mouse.
 */
#include "vocal/ui/views/director/director_model.h"

#include <algorithm>
#include <cmath>

namespace trobe::director
{
// Clamps to 0..len with len itself allowed, because a block's end is exclusive and may sit right
// after the last sample.
int DirectorModel::timeAt (const Layout& L, float x, std::int64_t len) const
{
    return (int)std::clamp (L.xToTime (x), 0.0, (double)len);
}

// The areas are tested in a fixed order: panel, overview, ruler, pan, scroll bar, lanes. The first
// match takes the press and returns, so moving a test changes which gesture wins where areas meet.
void DirectorModel::mouseDown (const Mouse& m)
{
    if (!open) return;
    // Cleared before the early returns below, so a press that starts nothing leaves mouseDrag and
    // mouseUp with nothing to continue.
    drag = DragMode::None;
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount < 1) return;
    sampleRate = v->sampleRate;
    const auto L = computeLayout (v.get());
    const juce::Point<float> p{m.x, m.y};
    const auto len = v->sampleCount;
    const double span = L.viewEnd - L.viewStart;
    if (panelArea.contains (p))
    {
        const int c = controlAt (p);
        if (c >= 0 && focusedBlock() != nullptr && !m.right)
        {
            // The undo step is taken at the press, because dragControlTo changes the block right
            // away. Block moves differ: they push theirs in mouseUp.
            pushUndo (blocks);
            drag = DragMode::Control;
            dragControl = c;
            controlCommitAt = 0;
            dragControlTo (m.x, false);
        }
        return;
    }
    if (L.overview.contains (p))
    {
        drag = DragMode::Travel;
        // The position along the strip is scaled to the whole take: 100 px into a 400 px strip
        // gives a quarter of len. The floor of 1 px avoids a division by zero in a very narrow
        // window.
        centreOn ((m.x - L.overview.getX()) / std::max (1.0f, L.overview.getWidth()) * (double)len, v.get());
        return;
    }
    const bool inLanes = L.timeRegion().contains (p);
    // Middle and alt presses are left out here so that they reach the pan test below, which covers
    // the ruler as well as the lanes.
    if (L.ruler.contains (p) && !m.middle && !m.alt)
    {
        drag = DragMode::Cursor;
        placeCursor (L.xToTime (m.x), v.get(), m.shift);
        return;
    }
    if ((L.ruler.contains (p) || inLanes) && (m.middle || m.alt))
    {
        drag = DragMode::Pan;
        // dragAnchor changes its unit with the mode: pixels for panning, a sample offset inside
        // the window for the scroll bar, and a sample time for block gestures.
        dragAnchor = m.x;
        panFrom = L.viewStart;
        return;
    }
    // The bar is thin, so 5 px above and below also count. The isEmpty test is needed because the
    // enlarged rectangle could be hit even when the bar has no size.
    if (L.scrollbar.expanded (0.0f, 5.0f).contains (p) && !L.scrollbar.isEmpty())
    {
        drag = DragMode::ScrollBar;
        const double t = (m.x - L.scrollbar.getX()) / std::max (1.0f, L.scrollbar.getWidth()) * (double)len;
        // A press outside the visible part first centres the window on that spot, and the drag
        // then goes on from there.
        if (t < L.viewStart || t > L.viewEnd) setZoomRange (t - span / 2.0, t + span / 2.0, (double)len, sampleRate);
        // The layout is computed again because the window may just have moved; L still holds the
        // old viewStart.
        dragAnchor = t - computeLayout (v.get()).viewStart;
        repaint();
        return;
    }
    if (!inLanes || v->plan == nullptr || !fxOn()) return;
    mousePos = p;
    const auto hit = hitBlock (L, p);
    if (m.right)
    {
        if (hit.id != 0)
        {
            // A right press on a selected block deletes the whole selection. On an unselected one
            // selectBlock runs first, so the deletion applies to the block under the mouse.
            if (isSelected (hit.id))
                focus = hit.id;
            else
                selectBlock (hit.id);
            deleteSelection();
        }
        else if (onEmptyMenu)
            onEmptyMenu (p);
        repaint();
        return;
    }
    // Copies the whole list as the state before the gesture. It becomes an undo step in mouseUp if
    // moved was set, so a plain click on a block leaves no step behind.
    auto startBlockGesture = [&] (DragMode mode)
    {
        dragFrom = blocks;
        if (const auto* f = focusedBlock()) dragBlock = *f;
        dragAnchor = L.xToTime (m.x);
        drag = mode;
        moved = false;
        groupDelta = 0;
    };
    if (!selectTool && !m.ctrl)
    {
        if (hit.id != 0)
        {
            // Pressing a member of a larger selection keeps that selection and changes just the
            // focus, otherwise a group could not be dragged.
            if (!isSelected (hit.id) || selection.size() < 2)
                selectBlock (hit.id);
            else
                focus = hit.id;
            startBlockGesture (hit.edge < 0 ? DragMode::StretchStart : hit.edge > 0 ? DragMode::StretchEnd : DragMode::Move);
        }
        else
            create (m, *v, L);
    }
    else if (hit.id == 0)
    {
        // bandBase is the selection the band adds to: the current one with shift, empty without.
        drag = DragMode::Band;
        bandFrom = bandTo = p;
        if (m.shift)
            bandBase = selection;
        else
        {
            bandBase.clear();
            clearSelection();
        }
    }
    else if (m.ctrl)
        toggleSelected (hit.id);
    else
    {
        // With the select tool a press on an unselected block adds it to the selection. The edges
        // do not stretch here; the gesture is a move wherever the block is grabbed.
        if (!isSelected (hit.id))
            toggleSelected (hit.id);
        else
            focus = hit.id;
        startBlockGesture (DragMode::Move);
    }
    repaint();
}

// Builds a zero-length block at the press, limited to the free gap around it, and starts a Create
// drag. The later drag sets its length; if there is hardly any drag, finishCreated chooses one.
void DirectorModel::create (const Mouse& m, const View& v, const Layout& L)
{
    // With lanesTop 100 and laneHeight 20, y = 145 gives floor (2.25), lane 2. The clamp keeps a
    // press on the bottom edge in the last lane.
    const int lane = std::clamp ((int)std::floor ((m.y - L.lanesTop) / std::max (L.laneHeight, 1e-3f)), 0, kLanes - 1);
    const bool upper = m.y - (L.lanesTop + lane * L.laneHeight) < L.laneHeight / 2.0f;
    const double tp = tempo();
    Block b;
    b.type = lane;
    const auto& d = kNewBlock[(size_t)lane];
    b.p1 = d[0];
    b.p2 = d[1];
    b.p3 = d[2];
    b.p4 = d[3];
    b.level = d[4];
    b.beats = d[5];
    b.noDuck = 0.0f;
    b.formant = 0.0f;
    if (lane == fx::Echo)
    {
        // Three quarters of a beat in seconds: 45 / 120 = 0.375 at tempo 120, where a beat lasts
        // 0.5 s. The floor of 40 limits the result to 1.125.
        b.p1 = (float)(45.0 / std::max (tp, 40.0));
        b.p2 = upper ? -0.8f : 0.8f;
    }
    if (lane == fx::Octave) b.p2 = upper ? 1.0f : 0.0f;
    b.manual = 1;
    templateLen = 0;
    // The focused block serves as a template if it lies in the same lane. shareLane reads type and
    // p2, so both must be set before this test. The length is at least 1, since 0 means no
    // template.
    if (const auto* f = focusedBlock(); f != nullptr && shareLane (*f, b))
    {
        b = *f;
        templateLen = std::max (f->end - f->start, 1);
    }
    const auto len = v.sampleCount;
    const int pos = (int)std::clamp (snapTime (timeAt (L, m.x, len), &v, m.shift), 0.0, (double)len);
    b.start = b.end = pos;
    // The snapped position can fall inside an existing block even though the press hit none. That
    // block is selected instead, as blocks in one lane must not overlap. A position equal to o.end
    // is free.
    for (const auto& o : blocks)
        if (shareLane (o, b) && o.start <= pos && pos < o.end)
        {
            selectBlock (o.id);
            return;
        }
    // Narrows the gap to the nearest neighbours: with blocks at 1000-2000 and 5000-6000 and pos
    // 3000, the new block may use 2000 to 5000.
    gapMin = 0;
    gapMax = (int)len;
    for (const auto& o : blocks)
        if (shareLane (o, b))
        {
            if (pos < o.start)
                gapMax = std::min (gapMax, o.start);
            else
                gapMin = std::max (gapMin, o.end);
        }
    gapMax = std::max (gapMax, gapMin);
    // A gap shorter than 30 ms (1440 samples at 48000 Hz) is refused, before any undo step is
    // pushed.
    if (gapMax - gapMin < (int)std::floor (v.sampleRate * 0.03)) return;
    pushUndo (blocks);
    // One above the highest id in use. This also replaces the id copied from a template, which
    // would otherwise exist twice.
    int id = 0;
    for (const auto& o : blocks)
        id = std::max (id, o.id);
    b.id = id + 1;
    b.manual = 1;
    blocks.push_back (b);
    selectBlock (b.id);
    dragAnchor = pos;
    drag = DragMode::Create;
}

// The first switch handles modes that change the view, a control or the selection, and returns
// from each. The second handles modes that edit the focused block and shares the repaint at the
// end.
void DirectorModel::mouseDrag (const Mouse& m)
{
    if (!open || drag == DragMode::None) return;
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount < 1) return;
    auto L = computeLayout (v.get());
    const auto len = v->sampleCount;
    const double span = L.viewEnd - L.viewStart;
    const double sr = v->sampleRate;
    switch (drag)
    {
        case DragMode::Travel:
            centreOn ((m.x - L.overview.getX()) / std::max (1.0f, L.overview.getWidth()) * (double)len, v.get());
            return;
        case DragMode::Cursor:
        {
            // Within 4 px of either side the window slides by 3% of its span for each drag event.
            // The layout is then recomputed so that the cursor is placed in the new window.
            if (m.x < L.timeX + 4.0f)
                setZoomRange (L.viewStart - 0.03 * span, L.viewEnd - 0.03 * span, (double)len, sr);
            else if (m.x > L.timeX + L.timeWidth - 4.0f)
                setZoomRange (L.viewStart + 0.03 * span, L.viewEnd + 0.03 * span, (double)len, sr);
            L = computeLayout (v.get());
            placeCursor (L.xToTime (std::clamp (m.x, L.timeX, L.timeX + L.timeWidth)), v.get(), m.shift);
            return;
        }
        case DragMode::Pan:
        {
            // Measured from the window at the press: with 500 px showing 10 s, dragging 100 px to
            // the right moves the start 2 s earlier.
            const double s = panFrom + (dragAnchor - m.x) / std::max (L.timeWidth, 1.0f) * span;
            setZoomRange (s, s + span, (double)len, sr);
            repaint();
            return;
        }
        case DragMode::ScrollBar:
        {
            const double s = (m.x - L.scrollbar.getX()) / std::max (1.0f, L.scrollbar.getWidth()) * (double)len - dragAnchor;
            setZoomRange (s, s + span, (double)len, sr);
            repaint();
            return;
        }
        case DragMode::Control: dragControlTo (m.x, true); return;
        case DragMode::Band:
        {
            bandTo = {m.x, m.y};
            // The selection is rebuilt from bandBase on every event, so blocks that the band no
            // longer touches drop out again.
            selection = bandBase;
            const auto band = juce::Rectangle<float> (bandFrom, bandTo);
            for (const auto& b : blocks)
            {
                const auto r = blockBounds (L, b);
                if (band.getWidth() > 0 && band.getHeight() > 0 && r.getWidth() > 0 && r.getHeight() > 0 && band.intersects (r)
                    && !isSelected (b.id))
                    selection.push_back (b.id);
            }
            // Focus stays put while its block remains selected. Otherwise it goes to the last one
            // in the list, or to 0 when nothing is selected.
            if (selection.empty())
                focus = 0;
            else if (focus == 0 || !isSelected (focus))
                focus = selection.back();
            repaint();
            return;
        }
        default: break;
    }
    auto* f = focusedBlockMutable();
    if (f == nullptr) return;
    const double t = std::clamp (L.xToTime (m.x), 0.0, (double)len);
    const int minLen = (int)std::floor (sr * 0.03);
    switch (drag)
    {
        case DragMode::Create:
        {
            // The drag may go either way from the anchor. With anchor 3000 and gapMin 2000,
            // dragging to 1500 gives a block from 2000 to 3000.
            const double h = snapTime (t, v.get(), m.shift);
            f->start = (int)std::clamp (std::min (h, dragAnchor), (double)gapMin, (double)gapMax);
            f->end = (int)std::clamp (std::max (h, dragAnchor), (double)gapMin, (double)gapMax);
            break;
        }
        case DragMode::Move:
            if (selection.size() > 1 && isSelected (focus))
            {
                // The focused block's new start is snapped and turned into one shift for the
                // group, so that block meets the grid and the others keep their distance to it.
                const int wanted = (int)(snapTime (dragBlock.start + (t - dragAnchor), v.get(), m.shift) - dragBlock.start);
                const int d = groupShift (dragFrom, wanted, (int)len, groupDelta);
                if (d != groupDelta)
                {
                    groupDelta = d;
                    moved = true;
                    // The total shift is added to the positions from the press; adding it to the
                    // current ones would count earlier shifts again.
                    for (const auto& from : dragFrom)
                        if (isSelected (from.id))
                            for (auto& b : blocks)
                                if (b.id == from.id)
                                {
                                    b.start = from.start + d;
                                    b.end = from.end + d;
                                }
                }
            }
            else
            {
                const int n = dragBlock.end - dragBlock.start;
                const int wanted = (int)std::clamp (snapTime (dragBlock.start + (t - dragAnchor), v.get(), m.shift), 0.0,
                                                    (double)std::max<std::int64_t> (len - n, 0));
                // The length stays fixed while the block jumps to the free place nearest the
                // mouse, which lets it pass over neighbours. If nothing fits, it keeps its present
                // start.
                const int s = nearestFreeStart (*f, wanted, n, (int)len);
                if (s != f->start) moved = true;
                f->start = s;
                f->end = s + n;
            }
            break;
        case DragMode::StretchStart:
        {
            int left = 0;
            // The start may go back as far as the latest end among the lane's blocks that begin at
            // or before the dragged one.
            for (const auto& o : blocks)
                if (o.id != f->id && shareLane (o, *f) && o.start <= dragBlock.start) left = std::max (left, o.end);
            const int vv = (int)std::min (snapTime (t, v.get(), m.shift), (double)(dragBlock.end - minLen));
            if (vv != f->start) moved = true;
            f->start = std::max (left, vv);
            break;
        }
        case DragMode::StretchEnd:
        {
            int right = (int)len, leftEnd = 0;
            for (const auto& o : blocks)
                if (o.id != f->id && shareLane (o, *f))
                {
                    if (o.start > dragBlock.start)
                        right = std::min (right, o.start);
                    else
                        leftEnd = std::max (leftEnd, o.end);
                }
            // Keeps the block at least 30 ms long; the neighbour limit is applied afterwards.
            const int vv = (int)std::max (snapTime (t, v.get(), m.shift), (double)(dragBlock.start + minLen));
            if (vv != f->end) moved = true;
            f->end = std::min (vv, std::max (right, leftEnd));
            break;
        }
        default: break;
    }
    repaint();
}

void DirectorModel::mouseUp (const Mouse& m, bool movedSincePress)
{
    if (!open)
    {
        const auto v = snapshot();
        if (m.left && !m.right && !movedSincePress && area.contains (m.x, m.y) && v != nullptr && v->sampleCount > 0)
        {
            const auto L = computeLayout (v.get());
            // The clicked time is left in openAt, where setOpen reads it to choose the first
            // window of the full editor.
            openAt = std::clamp (L.xToTime (m.x), 0.0, (double)v->sampleCount);
            hover = false;
            // the owner opens the full editor (onOpen)
        }
        return;
    }
    // The mode is copied and drag cleared before any work, because syncPlan refuses new plans as
    // long as a drag is on.
    const auto mode = drag;
    drag = DragMode::None;
    switch (mode)
    {
        case DragMode::Band:
            // A band under 3 px counts as a click on empty space. With a shift selection as its
            // base, that selection is kept.
            if (bandFrom.getDistanceFrom (bandTo) < 3.0f && bandBase.empty()) clearSelection();
            if (selectedIds().size() > 1) showToast (selectionStatus (french));
            repaint();
            break;
        case DragMode::Control: commitAndRepaint(); repaint(); break;
        case DragMode::Move:
        case DragMode::StretchStart:
        case DragMode::StretchEnd:
            if (moved)
            {
                // Pushes the copy from the press, since blocks already holds the moved positions.
                pushUndo (dragFrom);
                if (auto* f = focusedBlockMutable()) f->manual = 1;
                if (mode == DragMode::Move)
                    for (auto& b : blocks)
                        if (isSelected (b.id)) b.manual = 1;
                commitEdits();
            }
            repaint();
            break;
        case DragMode::Create:
            if (const auto v = snapshot()) finishCreated (*v);
            break;
        default: break;
    }
}

// Gives a clicked block its length and commits it. A dragged block keeps its size, while a clicked
// Reverse block is placed so that it ends where the voice sets in.
void DirectorModel::finishCreated (const View& v)
{
    auto* f = focusedBlockMutable();
    if (f == nullptr) return;
    const double sr = v.sampleRate;
    const auto len = v.sampleCount;
    const double tp = tempo();
    // Anything under 40 ms, or 1920 samples at 48000 Hz, is treated as a click.
    const bool clicked = f->end - f->start < (int)std::floor (sr * 0.04);
    if (clicked && f->type == fx::Reverse)
    {
        const int frames = (int)v.pitch.size();
        // Pitch frames are 10 ms apart: sample 96000 at 48000 Hz falls in frame 200.
        const int i = (int)std::floor (f->start / (sr * 0.01));
        auto voiced = [&] (int k) { return k >= 0 && k < frames && !std::isnan (v.pitch[(size_t)k]); };
        int best = -1;
        // Looks up to 30 frames (300 ms) either way for the nearest voiced frame with 15 unvoiced
        // ones before it. NaN means unvoiced, and so do frames before the first, so an onset near
        // the start can qualify. On a tie the earlier frame stays.
        for (int k = std::max (i - 30, 1); k <= std::min (i + 30, frames - 1); ++k)
        {
            if (!voiced (k)) continue;
            bool quiet = true;
            for (int j = k - 15; j < k && quiet; ++j)
                quiet = !voiced (j);
            if (quiet && (best < 0 || std::abs (k - i) < std::abs (best - i))) best = k;
        }
        const int o = best >= 0 ? (int)std::floor (best * sr * 0.01) : f->start;
        // Without a template the length is two beats: 120 / 120 = 1 s at tempo 120.
        const int n = templateLen > 0 ? templateLen : (int)std::floor (120.0 / std::max (tp, 40.0) * sr);
        // One sample before the onset, so that a neighbour starting exactly there counts as lying
        // to the right and the new block can end against it.
        const int a = std::max (o - 1, 0);
        int right = (int)len, left = 0;
        for (const auto& b : blocks)
            if (b.id != f->id && shareLane (b, *f))
            {
                if (a < b.start)
                    right = std::min (right, b.start);
                else
                    left = std::max (left, b.end);
            }
        const int end = std::clamp (o, left + 1, std::max (left + 1, std::max (left, right)));
        f->end = end;
        f->start = std::max (left, end - n);
        // If less than 150 ms fits before the onset, the block is dropped together with the undo
        // step create pushed for it. The id is copied first because erasing shifts the elements f
        // points into.
        if (f->end - f->start < (int)std::floor (sr * 0.15))
        {
            const int id = f->id;
            blocks.erase (std::remove_if (blocks.begin(), blocks.end(), [id] (const Block& b) { return b.id == id; }),
                          blocks.end());
            clearSelection();
            if (!undoStack.empty()) undoStack.pop_back();
            repaint();
            return;
        }
    }
    else if (clicked)
    {
        if (templateLen <= 0)
        {
            // The lane's click length is cut at the next block. If under 200 ms remains, the start
            // moves back: at 48000 Hz, start 40000 and gapMax 45000 leave 5000 samples, so the
            // start becomes 35400 if gapMin allows.
            f->end = std::min (f->start + (int)std::floor (sr * kLaneInfo[(size_t)clampType (f->type)].clickSeconds), gapMax);
            if (f->end - f->start < (int)std::floor (sr * 0.2)) f->start = std::max (gapMin, f->end - (int)std::floor (sr * 0.2));
        }
        else
        {
            f->end = std::min (f->start + templateLen, gapMax);
            if (f->end - f->start < templateLen) f->start = std::max (gapMin, f->end - templateLen);
        }
    }
    commitEdits();
    if (templateLen > 0) showToast (text::templateUsed.text (french));
    repaint();
}

// Returns the control under the mouse to its default position for the focused block.
void DirectorModel::mouseDoubleClick (const Mouse& m)
{
    if (!open) return;
    const int c = controlAt ({m.x, m.y});
    auto* b = focusedBlockMutable();
    if (c < 0 || b == nullptr) return;
    pushUndo (blocks);
    const Block before = *b;
    setControlValue (*b, c, defaultPosition (*b, c), tempo(), sampleRate);
    // Octave is the control index here, not the fx::Octave type. Changing it can put the block in
    // the other half of its lane, so the old values come back if it would overlap there.
    if (c == Octave && overlapsLane (*b))
        *b = before;
    else if (c == Length)
        fitLength (*b);
    b->manual = 1;
    mirrorControl (*b, c);
    commitAndRepaint();
    repaint();
}

Pointer DirectorModel::mouseMove (const Mouse& m)
{
    const auto v = snapshot();
    const juce::Point<float> p{m.x, m.y};
    if (!open)
    {
        const bool h = v != nullptr && v->sampleCount > 0 && area.contains (p);
        if (h != hover)
        {
            hover = h;
            repaint();
        }
        return h ? Pointer::Hand : Pointer::Normal;
    }
    mousePos = p;
    if (v == nullptr || v->sampleCount < 1) return Pointer::Normal;
    const auto L = computeLayout (v.get());
    if (controlAt (p) >= 0 || L.overview.contains (p) || L.ruler.contains (p) || L.scrollbar.expanded (0.0f, 4.0f).contains (p))
        return Pointer::Hand;
    if (L.timeRegion().contains (p) && v->plan != nullptr)
    {
        const auto hit = hitBlock (L, p);
        if (hit.id == 0) return Pointer::Crosshair;
        // Matches mouseDown: with the select tool the edges do not stretch, so they show the same
        // pointer as the body.
        if (selectTool || hit.edge == 0) return Pointer::Dragging;
        return Pointer::LeftRight;
    }
    return Pointer::Normal;
}

void DirectorModel::mouseExit()
{
    mousePos = {-1.0f, -1.0f};
    if (hover)
    {
        hover = false;
        repaint();
    }
}
} // namespace trobe::director
