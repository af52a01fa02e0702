// The pointer gestures of the take view's plot: note drag by scale steps, pitch drawing and
// erasing, pan, ruler cursor, overview, the Noises zones and stretches, and the hover. Every
// edit reaches the tuner through one of its edit operations, which pushes one undo step.
#include "vocal/ui/take_view/take_view_model.h"

#include "ui/palette.h"
#include "vocal/ui/take_view/take_view_texts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace trobe::ui
{
namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

int middleOf (const tune::Note& n) noexcept
{
    return (n.first + n.last) / 2;
}
} // namespace

bool TakeViewModel::suiteLookOn() const noexcept
{
    return suiteLook.load (std::memory_order_relaxed);
}

int TakeViewModel::noteAt (juce::Point<float> p) const
{
    if (snapshot == nullptr || !plotBounds.contains (p)) return -1;
    // The vertical reach is 1.5 semitones in pixels, kept between 16 and 60. A plot 400 px tall
    // showing 16 semitones gives 37.5 px.
    const float tol = std::clamp (1.5f * plotBounds.getHeight() / std::max (pitchHi - pitchLo, 1.0f), 16.0f, 60.0f);
    int best = -1;
    float bestScore = 0.0f;
    const auto& notes = snapshot->notes;
    for (int i = 0; i < (int)notes.size(); ++i)
    {
        const auto& n = notes[(size_t)i];
        // The right edge is taken one frame further so that the last frame's full width belongs to
        // the note.
        const float x0 = frameToX (n.first), x1 = frameToX (n.last + 1);
        const float dx = p.x < x0 ? x0 - p.x : p.x > x1 ? p.x - x1 : 0.0f;
        if (dx > 10.0f) continue;
        const float dy = std::abs (pitchToY (shownNotePitch (i)) - p.y);
        if (dy > tol) continue;
        // Horizontal distance weighs double. A note 4 px to the side and 10 px away in height
        // scores 18 and loses to one directly above the pointer at 15 px.
        const float score = 2.0f * dx + dy;
        if (best < 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

void TakeViewModel::placeCursor (float x)
{
    if (frames < 2) return;
    const auto sample = sampleAtX (x);
    tuner.listenCursor.exchange ((double)sample, std::memory_order_acq_rel);
    // A running preview jumps to the new place, with its stop flag cleared. Otherwise the seek
    // hook is asked to move to that sample.
    if (previewPlaying())
    {
        tuner.listenPosition.exchange (std::max (sample, (std::int64_t)0), std::memory_order_acq_rel);
        tuner.listenStop.exchange (false, std::memory_order_acq_rel);
    }
    else
        tuner.seekHook.request ((double)sample);
    changed();
}

// ---- Notes ----------------------------------------------------------------------------------------

void TakeViewModel::updateNoteDrag()
{
    if (dragNote < 0 || snapshot == nullptr) return;
    // The 4 px threshold applies only until the note first moves, so a shaky click stays a click
    // while a real drag can come back to its starting point.
    if (!dragMoved && std::abs (dragMouseY - pressPos.y) < 4.0f) return;
    const float yc = std::clamp (dragMouseY, plotBounds.getY() - 20.0f, plotBounds.getBottom() + 20.0f);
    // The pitch follows the pointer's travel since the press, not its position, so grabbing a note
    // off-centre does not make it jump. Starting at 60.2, pressed at 60.5 and now at 62.4, raw is
    // 62.1, which then snaps to the scale.
    const float raw = dragStartPitch + (pitchAtY (yc) - dragPressPitch);
    const auto target = (float)snapshot->scale.nearestNote (raw);
    if (std::abs (target - dragPitch) > 0.001f)
    {
        dragPitch = target;
        // Set only when the snapped pitch changes. noteRelease relies on it to tell a drag from a
        // click.
        dragMoved = true;
        changed();
    }
}

void TakeViewModel::moveNoteTo (int noteIndex, float pitch)
{
    if (snapshot == nullptr || noteIndex < 0 || noteIndex >= (int)snapshot->notes.size()) return;
    const auto& n = snapshot->notes[(size_t)noteIndex];
    const float drawn = drawnNotePitch (n);
    // The hold shows the new pitch at once, while the render is pending, and releaseHeldPitch ends
    // it after 4000 at the latest.
    heldPitch = pitch;
    heldFrame = middleOf (n);
    heldUntil = now() + 4000.0;
    // The middle frame names the note. The last argument is the shift for a drawn curve: drawn at
    // 61.3 and moved to 63, it is 1.7, and it is 0 when the note has no drawing to speak of.
    tuner.edits.setNotePitch (heldFrame, pitch, std::isnan (drawn) ? 0.0f : pitch - drawn);
    changed();
}

void TakeViewModel::moveSelectedNote (int direction, bool octave)
{
    if (!bigEditor || snapshot == nullptr || frames < 2 || tool != 0 || direction == 0) return;
    const int note = selectedNoteIndex();
    if (note < 0) return;
    const int dir = direction > 0 ? 1 : -1;
    const auto& scale = snapshot->scale;
    const float p = shownNotePitch (note);
    float target = p;
    if (octave)
        target = (float)scale.nearestNote (p + 12.0f * (float)dir);
    else
        for (int i = 1; i <= 13; ++i)
        {
            // Nearby semitones can snap back to the note already shown, so the search goes outward
            // one semitone at a time, up to 13. It takes the first scale note more than half a
            // semitone away in the asked direction.
            const auto candidate = (float)scale.nearestNote (p + (float)(i * dir));
            if ((candidate - p) * (float)dir > 0.5f)
            {
                target = candidate;
                break;
            }
        }
    // With no scale note found far enough, nothing is sent, so no undo step is made for a move
    // that changes nothing.
    if (std::abs (target - p) >= 0.5f) moveNoteTo (note, target);
}

// ---- Press ----------------------------------------------------------------------------------------

void TakeViewModel::pointerDown (const Pointer& p)
{
    // Everything a previous gesture may have left is cleared first, since later tests choose the
    // gesture from these fields.
    noiseAnchorX = noiseDragX = -1.0f;
    dragNote = -1;
    dragMoved = false;
    stroke.clear();
    eraseStroke = false;
    edgeDragging = false;
    noiseGesture = false;
    pressPos = p.pos;
    panning = bigEditorClick = panMoved = false;
    overviewGrab = -1.0;

    if (frames < 1 && hintShown && hintBounds.contains (p.pos) && !p.right)
    {
        chooseVoiceFile();
        return;
    }
    if (bigEditor && frames >= 2 && overviewBounds.contains (p.pos))
    {
        overviewDragging = true;
        overviewDrag (p.pos.x);
        return;
    }
    overviewDragging = false;
    if (bigEditor)
    {
        grabFocus();
        // The cards are asked before the ruler and the plot, so a press on a card does not also
        // act on what lies beneath.
        if (noteCardPress (p) || zoneCardPress (p)) return;
        if (frames >= 2 && rulerBounds.contains (p.pos) && !p.middle && !p.alt)
        {
            cursorDragging = true;
            placeCursor (p.pos.x);
            return;
        }
    }
    if (frames < 1 || !plotBounds.contains (p.pos)) return;
    if (suiteLookOn() && !bigEditor)
    {
        bigEditorClick = !p.right; // the release opens the big editor
        return;
    }

    // The right button does not pan. The middle button or Alt pans with any tool, and with the
    // note tool so does a press away from the notes.
    const bool pan = !p.right && (p.middle || p.alt || (tool == 0 && noteAt (p.pos) < 0));
    if (pan)
    {
        panning = true;
        // The drag is measured from this start, so rounding or clamping along the way does not add
        // up.
        panStartView = viewStart;
        return;
    }

    if (tool == 0)
    {
        const int i = noteAt (p.pos);
        if (i >= 0)
        {
            const auto& n = snapshot->notes[(size_t)i];
            selectedFrame = middleOf (n);
            if (p.right)
            {
                // Dropped first, otherwise the held pitch would hide the return to automatic
                // tuning.
                heldFrame = -1;
                tuner.edits.setNotePitch (selectedFrame, kNaN, 0.0f); // back to the automatic tuning
            }
            else
            {
                // The drag starts from the pitch on screen, which may be a held one not rendered
                // yet, together with the pitch under the pointer. updateNoteDrag needs both for
                // its relative move.
                dragStartPitch = dragPitch = shownNotePitch (i);
                dragNote = i;
                dragPressPitch = pitchAtY (p.pos.y);
                dragMouseY = p.pos.y;
            }
        }
    }
    else if (tool == 1)
    {
        eraseStroke = p.right;
        stroke.push_back ({(int)std::lround (frameAtX (p.pos.x)), pitchAtY (p.pos.y)});
    }
    else
        noisesPress (p);
    changed();
}

void TakeViewModel::noisesPress (const Pointer& p)
{
    if (fullCleaning())
    {
        // The remove box is tested before the edges and the lane, so a press on it cannot start a
        // stretch or change the selection.
        if (zoneKind >= 0 && !p.right && removeBoxBounds().contains (p.pos))
        {
            removeEdit (selectedEditIndex());
            return;
        }
        if (p.right)
        {
            showMarkMenuAt (p.pos);
            return;
        }
        int edge = 0;
        if (const int i = edgeAt (p.pos, edge); i >= 0)
        {
            // The mark is copied into the edge fields because the marks may be copied again before
            // the release, which would make the index stale.
            const auto m = edits[(size_t)i];
            edgeDragging = true;
            edgeIsEnd = edge == 1;
            edgeMarkStart = m.start;
            edgeMarkEnd = m.end;
            edgeMarkKind = m.kind;
            edgeMarkValue = m.value;
            // An automatic mark without its own value borrows one, so that the zone made from it
            // has a definite setting. For kind 1 that is the general value, replaced by 1.0 when
            // it is below 0.05.
            if (std::isnan (edgeMarkValue) && m.kind != 2)
            {
                edgeMarkValue = m.kind == 1 ? generalCleanValue (1) : defaultZoneValue (0);
                if (m.kind == 1 && edgeMarkValue < 0.05f) edgeMarkValue = 1.0f;
            }
            // Must be read before selectEdit changes the selection; stretchRelease uses it to
            // close the card only if it was already open on this mark.
            edgeMarkIsCard = zoneKind >= 0 && selectedEditIndex() == i;
            // The anchor is the edge that stays and noiseDragX the one that moves. Both start at
            // the mark's own bounds, not at the pointer, so a click without a drag changes
            // nothing.
            noiseAnchorX = xOfSample ((double)(edgeIsEnd ? m.start : m.end));
            noiseDragX = xOfSample ((double)(edgeIsEnd ? m.end : m.start));
            selectEdit (i);
            return;
        }
        if (laneBounds.contains (p.pos))
        {
            const int i = editMarkAt (p.pos, true);
            // A press on the mark already selected closes its card, except on a double click,
            // whose second press must not undo what the first one opened.
            if (i >= 0 && (zoneKind < 0 || selectedEditIndex() != i || p.doubleClick))
                selectEdit (i);
            else
                closeZoneCard();
            return;
        }
    }
    // Zones act on the separated layers, so without them no gesture starts.
    if (!tuner.takeHasLayers.load (std::memory_order_acquire)) return;
    if (module != 0)
    {
        // Other modules do not draw zones here; a right press can still remove the one under the
        // pointer.
        if (p.right) tuner.edits.removeZoneAt (sampleAtX (p.pos.x));
        return;
    }
    noiseGesture = true;
    noiseAnchorX = noiseDragX = p.pos.x;
}

bool TakeViewModel::fullCleaning() const noexcept
{
    return bigEditor && module == 0 && suiteLookOn();
}

// ---- Drag -----------------------------------------------------------------------------------------

void TakeViewModel::pointerDrag (const Pointer& p)
{
    mousePos = p.pos;
    // The first active gesture takes the event and returns, so one drag cannot drive two of them.
    if (noteCardSlider >= 0)
    {
        dragNoteSlider (p.pos.x);
        return;
    }
    if (zoneSliderDragging)
    {
        setCardValueAt (p.pos.x);
        return;
    }
    if (overviewDragging)
    {
        overviewDrag (p.pos.x);
        return;
    }
    if (bigEditorClick) return;
    if (cursorDragging)
    {
        // Within 4 px of either side, each drag event scrolls by 3% of the span, so the cursor can
        // travel beyond the visible part.
        if (p.pos.x < plotBounds.getX() + 4.0f) scrollBy (-0.03 * span());
        if (p.pos.x > plotBounds.getRight() - 4.0f) scrollBy (0.03 * span());
        placeCursor (p.pos.x);
        return;
    }
    if (panning)
    {
        const float dx = p.pos.x - pressPos.x;
        // Until the pointer has gone more than 3 px, the gesture still counts as a click, which
        // clears the selection on release.
        if (!panMoved && std::abs (dx) > 3.0f)
        {
            panMoved = true;
            stopFollow();
        }
        const double s = viewEnd - viewStart;
        // Dragging right shows earlier frames: in a plot 800 px wide showing 400 frames, 100 px
        // moves the start back by 50. The clamp stops at both ends of the take, and the span is
        // kept, so panning does not zoom.
        const double start = std::clamp (panStartView - dx / std::max (plotBounds.getWidth(), 1.0f) * s, 0.0,
                                         std::max ((double)frames - 1.0 - s, 0.0));
        viewStart = start;
        viewEnd = start + s;
        mousePos = {-1.0f, -1.0f};
        changed();
        return;
    }
    const float xc = std::clamp (p.pos.x, plotBounds.getX(), plotBounds.getRight());
    if (tool == 1 && !stroke.empty())
    {
        const int frame = (int)std::lround (
            (xc - plotBounds.getX()) / std::max (plotBounds.getWidth(), 1.0f) * std::max (span(), 1.0) + viewStart);
        // Moves within the frame last added give no new point.
        if (frame != stroke.back().frame)
            stroke.push_back ({frame, pitchAtY (std::clamp (p.pos.y, plotBounds.getY(), plotBounds.getBottom()))});
    }
    else if (tool == 0 && dragNote >= 0 && snapshot != nullptr)
    {
        dragMouseY = p.pos.y;
        updateNoteDrag();
    }
    else if (noiseAnchorX >= 0.0f)
        noiseDragX = xc;
    changed();
}

// ---- Release --------------------------------------------------------------------------------------

void TakeViewModel::pointerUp (const Pointer& p)
{
    // Tested first because a stretch also runs with tool 2 and would otherwise reach
    // noisesRelease.
    if (edgeDragging)
        stretchRelease();
    else if (zoneSliderDragging)
    {
        zoneSliderDragging = false;
        applyCardValue();
    }
    else if (noteCardSlider >= 0)
    {
        noteCardSlider = -1;
        commitNoteCard();
    }
    else if (overviewDragging || cursorDragging)
    {
        overviewDragging = cursorDragging = false;
        overviewGrab = -1.0;
    }
    else if (panning)
    {
        // A pan that did not move was a click on empty space: it clears the note selection.
        if (!panMoved && tool == 0)
        {
            selectedFrame = -1;
            closeNoteCard();
        }
        panning = false;
    }
    else if (bigEditorClick)
    {
        bigEditorClick = false;
        // The pressed frame is stored before the callback opens the big editor.
        requestedFrame = frameAtX (pressPos.x);
        if (onBigEditor) onBigEditor (true);
    }
    else if (tool == 2)
        noisesRelease (p);
    else if (tool == 0 && dragNote >= 0)
        noteRelease();
    else if (tool == 1 && !stroke.empty())
        strokeRelease();

    // Cleared only after the handlers above, which read these fields to know what to commit.
    noiseAnchorX = noiseDragX = -1.0f;
    noiseGesture = false;
    dragNote = -1;
    dragMoved = false;
    stroke.clear();
    eraseStroke = false;
    changed();
}

void TakeViewModel::noteRelease()
{
    // The snapshot may have changed during the drag: its index is checked again.
    if (snapshot == nullptr || dragNote >= (int)snapshot->notes.size()) return;
    const auto& n = snapshot->notes[(size_t)dragNote];
    if (dragMoved)
    {
        const float drawn = drawnNotePitch (n);
        // The same hold as in moveNoteTo, so the note stays where it was dropped until the render
        // shows it.
        heldFrame = middleOf (n);
        heldPitch = dragPitch;
        heldUntil = now() + 4000.0;
        tuner.edits.setNotePitch (heldFrame, dragPitch, std::isnan (drawn) ? 0.0f : dragPitch - drawn);
    }
    else if (bigEditor && suiteLookOn())
        openNoteCard (dragNote);
}

void TakeViewModel::strokeRelease()
{
    if (eraseStroke)
    {
        // Only the range of frames counts when erasing, whatever the direction: a stroke from
        // frame 80 back to 50 erases 50 to 80.
        int lo = stroke.front().frame, hi = lo;
        for (const auto& s : stroke)
        {
            lo = std::min (lo, s.frame);
            hi = std::max (hi, s.frame);
        }
        tuner.edits.erasePitchRange (lo, hi);
        return;
    }
    std::map<int, float> byFrame; // a later point of the same frame replaces the earlier one
    for (const auto& s : stroke)
        byFrame[s.frame] = s.pitch;
    // The map is ordered by frame, so a stroke drawn from right to left still gives ascending
    // points.
    std::vector<TakeEdits::DrawPoint> points;
    for (const auto& [frame, pitch] : byFrame)
        points.push_back ({frame, pitch});
    // A single dot is given a second point one frame later, so it is sent as a short flat line.
    if (points.size() == 1) points.push_back ({points[0].frame + 1, points[0].pitch});
    tuner.edits.drawPitch (points);
}

// ---- Noises ---------------------------------------------------------------------------------------

void TakeViewModel::noisesRelease (const Pointer& p)
{
    // No anchor means that the press started no gesture or already did its work, such as opening
    // the menu or selecting from the lane.
    if (noiseAnchorX < 0.0f) return;
    const bool full = fullCleaning();
    // More than 5 px makes a zone; anything less is treated as a click below.
    if (noiseGesture && std::abs (noiseDragX - noiseAnchorX) > 5.0f)
    {
        const auto q = sampleAtX (std::min (noiseAnchorX, noiseDragX));
        const auto r = sampleAtX (std::max (noiseAnchorX, noiseDragX));
        bool clickSeen = false;
        std::int64_t breathCover = 0;
        float value = kNaN;
        for (const auto& m : edits)
        {
            // Kept passages do not count, and a mark that merely touches the dragged range does
            // not overlap it.
            if (m.kept || !(m.start < r && m.end > q)) continue;
            const bool clicks = m.kind == 1 || (m.kind == 2 && m.zoneType == 1);
            if (clicks)
                clickSeen = true;
            else
            {
                breathCover += std::min (r, m.end) - std::max (q, m.start);
                // The new zone takes the value of the first overlapping breath mark that has one.
                if (std::isnan (value) && !std::isnan (m.value)) value = m.value;
            }
        }
        // The zone is a breath when breath marks cover at least 30% of it, or when it holds some
        // breath and no click. With 250 of 1000 samples covered, a click inside makes it a clicks
        // zone; without the click it is a breath. With no marks at all it becomes clicks.
        const bool breath = (double)breathCover >= 0.3 * (double)(r - q) || (breathCover > 0 && !clickSeen);
        const int type = breath ? 0 : 1;
        const float setting = breath ? (std::isnan (value) ? defaultZoneValue (0) : value) : 1.0f;
        // Taken before the edit, so the card receives the view that does not contain the new zone
        // yet.
        const auto current = tuner.view();
        // drawZone adds nothing (and pushes no undo step) under 10 ms.
        tuner.edits.drawZone (q, r, type, setting);
        if (full) pointZoneCard (q, r, type, setting, current);
        return;
    }
    if (!full) return;
    const int i = editMarkAt (pressPos, false);
    const int card = zoneKind >= 0 ? selectedEditIndex() : -1;
    // The mark under the press is selected; clicking the one whose card is open closes it, unless
    // this is a double click.
    if (i >= 0 && (card < 0 || card != i || p.doubleClick))
        selectEdit (i);
    else
        closeZoneCard();
}

void TakeViewModel::stretchRelease()
{
    edgeDragging = false;
    const auto grabbed = edgeIsEnd ? edgeMarkEnd : edgeMarkStart;
    const auto fixed = edgeIsEnd ? edgeMarkStart : edgeMarkEnd;
    // noiseDragX started on the edge itself, so a distance of 2 px or less means that the edge was
    // not really dragged.
    if (std::abs (noiseDragX - xOfSample ((double)grabbed)) <= 2.0f)
    {
        if (edgeMarkIsCard && zoneKind >= 0) closeZoneCard(); // a click on its own edge toggles the card
        return;
    }
    const auto g = sampleAtX (noiseDragX);
    // An edge may be pulled past the fixed one. With a mark from 1000 to 2000, dragging the end to
    // 600 gives 600 to 1000.
    const auto s = std::min (fixed, g), u = std::max (fixed, g);
    const auto current = tuner.view();
    if (edgeMarkKind == 2)
    {
        // Read before moveZone, because the zone is looked up by its old bounds; the card needs
        // its type and value afterwards.
        const auto info = tuner.edits.zoneInfo (edgeMarkStart, edgeMarkEnd);
        tuner.edits.moveZone (edgeMarkStart, edgeMarkEnd, s, u);
        pointZoneCard (s, u, info.kind, info.value, current);
        return;
    }
    const int type = edgeMarkKind == 1 ? 1 : 0;
    const float setting = std::isnan (edgeMarkValue) ? (type == 1 ? 1.0f : -24.0f) : edgeMarkValue;
    // An automatic mark cannot be moved like a drawn zone. The old and new bounds go together with
    // the setting, and the result is a zone of the user's own.
    tuner.edits.carveZone (type, edgeMarkStart, edgeMarkEnd, s, u, setting);
    pointZoneCard (s, u, type, setting, current);
    showToast (kindLabel (type) +
               (french ? fromUtf8 (" étiré : c'est maintenant ta zone (") : " stretched: it's now your zone (") +
               valueText (type == 1, setting) + (french ? ").  Ctrl+Z pour revenir." : ").  Ctrl+Z to undo."));
}

void TakeViewModel::pointZoneCard (std::int64_t start, std::int64_t end, int type, float value,
                                   std::shared_ptr<const TakeTuner::View> current)
{
    // The card is filled by hand, not through selectEdit, because the new zone is not among the
    // copied marks until a later snapshot brings it.
    zoneKind = 2;
    zoneStart = start;
    zoneEnd = end;
    zoneType = type;
    zoneValue = value;
    zoneSliderDragging = false;
    // Copied here and moved on the next line; in the other order this one would get an empty
    // pointer.
    zoneSnapshot = current;
    zoneCardPending = std::move (current);
    changed();
}

// ---- Double click -----------------------------------------------------------------------------------

void TakeViewModel::pointerDoubleClick (const Pointer& p)
{
    if (!bigEditor) return;
    if (noteCardDoubleClick (p) || zoneCardDoubleClick (p)) return;
    if (tool == 0)
    {
        const int i = noteAt (p.pos);
        if (i < 0) return;
        // Like a right press on a note, a double click returns it to automatic tuning, and a
        // leftover hold would hide that.
        heldFrame = -1;
        tuner.edits.setNotePitch (middleOf (snapshot->notes[(size_t)i]), kNaN, 0.0f);
        changed();
    }
    else if (tool == 2 && fullCleaning() && !p.right)
    {
        int edge = 0;
        // The presses of the double click have already acted on the remove box or the edge, so it
        // must not remove a mark as well.
        if (removeBoxBounds().contains (p.pos) || edgeAt (p.pos, edge) >= 0) return;
        // editMarkAt may find nothing; removeEdit ignores the negative index.
        removeEdit (editMarkAt (p.pos, false));
    }
}

// ---- Hover ------------------------------------------------------------------------------------------

void TakeViewModel::pointerMove (juce::Point<float> pos)
{
    // Kept for the last line, which compares them with the new hover to decide on a repaint.
    const auto previousNote = hoverNote, previousMark = hoverMark;
    hoverTip = {};
    if (bigEditor)
    {
        mousePos = pos;
        // The cards are tested first, as in pointerDown, so the cursor and the tip match what a
        // press there would do.
        if (zoneKind >= 0 && zoneCardBounds.contains (pos))
        {
            hoverMark = -1;
            hoverTip = zoneCardTip (pos);
            hoverCursor = hoverTip.isEmpty() ? Cursor::normal : Cursor::pointingHand;
            changed();
            return;
        }
        if (noteCardNote >= 0 && noteCardBounds.contains (pos))
        {
            hoverNote = -1;
            for (int j = 0; j < 2; ++j)
                if (noteCardLayout.buttons[(size_t)j].contains (pos))
                    hoverTip = (j == 0 ? takeview::originTip : takeview::defaultTip).text (french);
            hoverCursor = Cursor::pointingHand;
            changed();
            return;
        }
        if (suiteLookOn() && module == 0)
        {
            if (removeBoxBounds().contains (pos))
            {
                const int i = selectedEditIndex();
                const auto& m = edits[(size_t)i];
                hoverTip = (m.kind == 2 ? takeview::removeBoxZoneTip
                            : m.kept    ? takeview::removeBoxKeptTip
                                        : takeview::removeBoxMarkTip)
                               .text (french);
                hoverCursor = Cursor::pointingHand;
                changed();
                return;
            }
            int edge = 0;
            // Edges show the stretch cursor only with tool 2, the tool whose press can grab them.
            if (tool == 2 && edgeAt (pos, edge) >= 0)
            {
                hoverCursor = Cursor::leftRight;
                hoverMark = -1;
                changed();
                return;
            }
            hoverMark = editMarkAt (pos, false);
            if (laneBounds.contains (pos))
            {
                hoverCursor = hoverMark >= 0 ? Cursor::pointingHand : Cursor::normal;
                changed();
                return;
            }
        }
    }
    // In the small view with the suite look, a click opens the big editor, so notes do not react
    // to the hover and the whole plot shows the hand.
    const bool moduleView = suiteLookOn() && !bigEditor;
    hoverNote = tool == 0 && !moduleView ? noteAt (pos) : -1;
    if (hoverNote >= 0)
        hoverCursor = Cursor::upDown;
    else if ((frames < 1 && hintShown && hintBounds.contains (pos)) || (moduleView && plotBounds.contains (pos)) ||
             (bigEditor && rulerBounds.contains (pos)))
        hoverCursor = Cursor::pointingHand;
    else if (tool == 1)
        hoverCursor = Cursor::crosshair;
    else if (bigEditor && tool == 0 && plotBounds.contains (pos))
        hoverCursor = Cursor::draggingHand;
    else
        hoverCursor = Cursor::normal;
    // The big editor repaints on each move because it also tracks the pointer position; the small
    // view only when the hovered note or mark changes.
    if (bigEditor || hoverNote != previousNote || hoverMark != previousMark) changed();
}
} // namespace trobe::ui
