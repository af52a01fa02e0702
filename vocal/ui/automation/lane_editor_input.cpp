/*
 * Turns pointer, wheel and key input into changes of the view, the selection and the lanes. A
 * press chooses a drag mode from what lies under it, the drag carries that mode out, and the
 * release finishes it and sets the mode back to None, so the three handlers rely on running in
 * that order. They share their state through `view`: the press position, the mode, the selection
 * flags and snapshots of the points. Bends and point moves are worked out from the snapshot taken
 * at the press, not from the previous drag event, so rounding does not build up. Edits reach the
 * store directly or through the model.
 */
#include "vocal/ui/automation/lane_editor.h"

#include "vocal/ui/automation/auto_paint.h"
#include "vocal/ui/automation/host_texts.h"

#include <algorithm>
#include <cmath>

namespace kavro::autodraw
{
namespace
{
// The key is this upper-case letter, by code or by character, whatever the case and the layout.
bool isLetter (const juce::KeyPress& key, char c)
{
    // The two code tests cover both cases of an ASCII letter, which lie 32 apart: for 'Z' they
    // accept 90 and 122. The character test covers layouts where the key code is something else.
    const auto code = key.getKeyCode();
    const auto ch = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    return code == c || code == c + 32 || ch == (juce::juce_wchar) c;
}
} // namespace

void LaneEditor::setTip (const juce::String& tip)
{
    // mouseMove calls this on every move, so an unchanged text stops here and does not set the
    // tooltip again.
    if (tip == model.tipText)
        return;
    model.tipText = tip;
    setTooltip (tip);
}

void LaneEditor::mouseMove (const juce::MouseEvent& e)
{
    const bool fr = french();
    const auto pos = e.getPosition();
    view.mouseX = pos.x;
    view.mouseY = pos.y;
    juce::String tip;
    for (const auto& b : buttons())
        if (b.area.contains (pos))
            tip = b.tip;
    // These stay -1 unless the pointer is over a row and no button or scroll bar has claimed it.
    // The handle is looked up only when no point was hit, so at most one of p and k is set and a
    // point wins over a handle close to it.
    int r = -1, p = -1, k = -1;
    const bool inScroll = model.scrollColumn().contains (pos);
    if (tip.isEmpty() && model.maxScroll() > 0.5f && inScroll)
        tip = tr (fr, "Scroll the lines: drag the handle, click the bar or use the wheel here (or over the names).",
                  "Fais d\xc3\xa9" "filer les lignes : tire le curseur, clique sur la barre ou utilise la molette ici (ou sur les noms).");
    else if (tip.isEmpty() && (r = model.rowAt (pos.x, pos.y)) >= 0)
    {
        p = model.pointAt (r, (float) pos.x, (float) pos.y);
        if (p >= 0)
            tip = tr (fr, "Drag the point \xc2\xb7 Alt = no snap \xc2\xb7 Ctrl = fine \xc2\xb7 right-click = shape or erase",
                      "Glisse le point \xc2\xb7 Alt = sans aimant \xc2\xb7 Ctrl = r\xc3\xa9glage fin \xc2\xb7 clic droit = forme ou effacer");
        else if ((k = model.handleAt (r, (float) pos.x, (float) pos.y)) >= 0)
            tip = tr (fr, "Drag up or down to bend this passage \xc2\xb7 double-click = straight \xc2\xb7 right-click = shape (single, smooth, hold)",
                      "Tire vers le haut ou le bas pour courber ce passage \xc2\xb7 double-clic = droit \xc2\xb7 clic droit = forme (simple, lisse, palier)");
        else if (model.lanes[(size_t) r].hostActive)
        {
            if (model.hostBadgeBounds (r).contains (pos.toFloat()))
                tip = hosttext::laneBadgeTip (fr);
            else if (model.curveBounds (r).contains (pos))
                tip = hosttext::laneCurveTip (fr);
        }
    }
    else if (tip.isEmpty())
    {
        if (inOverview (pos))
            tip = tr (fr, "The whole song: drag the window to move, click = go there.", "Tout le morceau : glisse la fen\xc3\xaatre pour te d\xc3\xa9placer, clic = y aller.");
        else if (inRuler (pos))
            tip = model.onSeek ? tr (fr, "Click = playback goes there \xc2\xb7 drag = push the view", "Clic = la lecture va l\xc3\xa0 \xc2\xb7 glisser = pousser la vue")
                               : tr (fr, "Drag = push the view", "Glisser = pousser la vue");
    }
    // An empty tip is passed on too; that is what clears the previous text when the pointer
    // reaches a spot without one.
    setTip (tip);
    view.hoverRow = r;
    view.hoverPoint = p;
    view.hoverHandle = k;
    repaint();

    // The tests follow the same priority as the tips: scroll bar, point, handle, then the pencil's
    // crosshair on a free part of a curve.
    if (model.maxScroll() > 0.5f && inScroll)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (p >= 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (k >= 0)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (view.tool == 1 && r >= 0 && model.curveBounds (r).contains (pos))
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LaneEditor::mouseExit (const juce::MouseEvent&)
{
    // -1 stands for no pointer, row, point or handle. Clearing the hover fields matters beyond the
    // drawing: copyOneValue reads them and falls back to the selection once they are negative.
    view.mouseX = view.mouseY = -1;
    view.hoverRow = view.hoverPoint = view.hoverHandle = -1;
    repaint();
}

// Takes the snapshot a bend is computed from. `segment` must be a valid point index, since a
// segment is known by the point it starts at and that point holds its shape. No undo entry is made
// yet; mouseDrag makes it when the pointer first moves.
void LaneEditor::startBend (int row, int segment)
{
    view.dragMode = DragMode::Bend;
    view.bendSegment = segment;
    view.pressPoints = model.lanes[(size_t) row].points;
    view.pressShape = view.pressPoints[(size_t) segment].shape;
}

void LaneEditor::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();
    const auto pos = e.getPosition();
    // Comes before every branch below, because each of them may set a drag mode over the None
    // written here. A press that starts nothing leaves None, and mouseDrag then ignores the
    // movement.
    notePress (pos);
    if (pressToolbarButton (pos))
        return;
    if (e.mods.isMiddleButtonDown())
    {
        view.dragMode = DragMode::Pan;
        view.panStartBeat = view.viewStart;
        return;
    }
    if (inOverview (pos))
    {
        pressOverview (pos.x);
        return;
    }
    if (inRuler (pos))
    {
        // Not yet decided between a click and a pan: mouseDrag turns it into RulerPan after 4
        // pixels across, and mouseUp seeks only if the mode is still RulerPress.
        view.dragMode = DragMode::RulerPress;
        view.panStartBeat = view.viewStart;
        return;
    }
    if (model.maxScroll() > 0.5f && model.scrollColumn().contains (pos))
    {
        pressScrollBar (pos);
        return;
    }
    const auto r = model.rowAt (pos.x, pos.y);
    if (r < 0)
        return;
    if (model.headerBounds (r).contains (pos))
        pressLaneHeader (r, pos);
    else if (model.curveBounds (r).contains (pos))
        pressCurve (r, pos, e.mods);
}

void LaneEditor::notePress (juce::Point<int> pos)
{
    downPos = lastPos = pos;
    view.downX = view.lastX = pos.x;
    view.downY = view.lastY = pos.y;
    view.dragMode = DragMode::None;
    view.changed = false;
}

bool LaneEditor::pressToolbarButton (juce::Point<int> pos)
{
    for (const auto& b : buttons())
        if (b.area.contains (pos))
        {
            // A disabled button does nothing but still uses up the press, so it does not fall
            // through to what lies beneath.
            if (b.enabled && b.action)
                b.action();
            repaint();
            return true;
        }
    return false;
}

// A press outside the window moves the window there; then the window is dragged.
void LaneEditor::pressOverview (int x)
{
    // The strip starts at x = 196 and ends 20 pixels before the right edge, hence the width less
    // 216. With a width of 1216 and a song of 200 beats, a press at x = 696 gives 200 * 500 / 1000
    // = beat 100. If the view spans 16 beats and does not hold that beat, it becomes 92 to 108.
    const auto span = view.viewEnd - view.viewStart;
    const auto A = std::max (getWidth() - 216, 0);
    const auto L = model.songLength();
    const auto b = std::max (L * (x - 196) / std::max (A, 1), 0.0);
    if (b < view.viewStart || b > view.viewEnd)
    {
        view.viewStart = std::max (b - span / 2.0, 0.0);
        view.viewEnd = view.viewStart + span;
    }
    // The distance from the view's start to the pressed beat is kept so that the window does not
    // jump under the pointer. The length is kept too, so the scale stays fixed if the song length
    // changes during the drag.
    view.overviewGrab = b - view.viewStart;
    view.overviewLength = L;
    view.dragMode = DragMode::OverviewDrag;
    view.follow = false;
    repaint();
}

// A press off the thumb centres the thumb there; then the thumb is dragged.
void LaneEditor::pressScrollBar (juce::Point<int> pos)
{
    const auto t = model.scrollThumb();
    if (! t.expanded (0.0f, 2.0f).contains (pos.toFloat()))
    {
        // The thumb's top travels T less its own height while the scroll goes from 0 to its
        // maximum. With T = 400, a thumb of 100 and a maximum of 300, a press at y = 368 gives 300
        // * (368 - 168 - 50) / 300 = 150. The divisor is at least 1 for a thumb as tall as its
        // track.
        const auto T = (float) std::max (model.lanesAreaHeight() - 4, 0);
        view.scrollY = std::clamp (model.maxScroll() * ((float) pos.y - 168.0f - t.getHeight() / 2.0f) / std::max (T - t.getHeight(), 1.0f), 0.0f,
                                   model.maxScroll());
    }
    view.dragMode = DragMode::ScrollDrag;
    // Read after the jump above, so the drag goes on from the new position.
    view.pressScroll = view.scrollY;
    repaint();
}

// The row's name: its cross erases the control, its host badge hands the control back to the
// drawn curve, elsewhere it chooses the lane.
void LaneEditor::pressLaneHeader (int r, juce::Point<int> pos)
{
    // `r` is an index into model.lanes, while the store's methods take the lane's own number; the
    // two must not be mixed up. It is read first, before syncFromStore can renew the rows.
    const auto lane = model.lanes[(size_t) r].lane;
    const bool fr = french();
    if (model.eraseButtonBounds (r).contains (pos))
    {
        store.clearLane (lane);
        model.showToast (tr (fr, "Control erased \xc2\xb7 \xe2\x86\xb6 brings it back", "R\xc3\xa9glage effac\xc3\xa9 \xc2\xb7 \xe2\x86\xb6 le ram\xc3\xa8ne"));
        model.syncFromStore (true);
    }
    else if (model.lanes[(size_t) r].hostActive && model.hostBadgeBounds (r).contains (pos.toFloat()))
    {
        if (store.validLane (lane))
            store.dropHostCopy (lane);
        model.showToast (hosttext::takenBackToast (fr));
        model.syncFromStore (true);
    }
    else
        model.selectLane (lane, false);
}

void LaneEditor::pressCurve (int r, juce::Point<int> pos, const juce::ModifierKeys& mods)
{
    // The pressed lane has to be current before anything else happens: the selection flags are
    // those of the current lane, and mouseDrag finds its row again through view.currentLane.
    const auto lane = model.lanes[(size_t) r].lane;
    if (lane != view.currentLane)
        model.selectLane (lane, false);
    const auto p = model.pointAt (r, (float) pos.x, (float) pos.y);
    const auto k = p < 0 ? model.handleAt (r, (float) pos.x, (float) pos.y) : -1;
    if (mods.isRightButtonDown())
        rightPressCurve (r, p, k, pos);
    else
        leftPressCurve (r, p, k, pos, mods);
}

// On a handle: bend. On a point: move the selection. Elsewhere: the pencil draws, Alt bends the
// segment under the pointer, or a marquee starts.
void LaneEditor::leftPressCurve (int r, int p, int k, juce::Point<int> pos, const juce::ModifierKeys& mods)
{
    const auto x = pos.x, y = pos.y;
    if (k >= 0)
        startBend (r, k);
    else if (p < 0 && view.tool == 1)
    {
        // The undo entry is made at the press because the pencil changes the curve at once, even
        // without a drag. mouseDrag adds none for the pencil modes.
        store.pushUndo();
        view.dragMode = DragMode::PencilDraw;
        view.pencilLastBeat = -1.0;
        model.pencilDraw (r, (float) x, (float) y);
    }
    else if (p < 0 && mods.isAltDown())
    {
        // With no segment at this beat the result is negative, and the mode stays None.
        const auto s = model.segmentAt (r, model.xToBeat (x));
        if (s >= 0)
            startBend (r, s);
    }
    else if (p < 0)
    {
        // Shift keeps the flags already set, and mouseUp only adds to them, so a Shift marquee
        // extends the selection.
        if (! mods.isShiftDown())
            std::fill (view.selection.begin(), view.selection.end(), 0);
        view.dragMode = DragMode::Marquee;
        view.marqueeRow = r;
        repaint();
    }
    else
        startMovePoints (r, p, pos, mods.isShiftDown());
}

// A press on a point already chosen leaves the selection alone, so a group can be dragged by any
// of its points. With points 2 and 5 chosen, pressing 5 moves both, pressing 7 moves 7 alone, and
// pressing 7 with Shift moves all three.
void LaneEditor::startMovePoints (int r, int p, juce::Point<int> pos, bool addToSelection)
{
    if (! model.isSelected (p))
    {
        if (! addToSelection)
            std::fill (view.selection.begin(), view.selection.end(), 0);
        if (p < (int) view.selection.size())
            view.selection[(size_t) p] = 1;
    }
    view.dragMode = DragMode::MovePoints;
    view.anchorPoint = p;
    // Comes after the flags are settled, so the pressed point already counts as chosen when the
    // press begins.
    model.beginPress();
    // This is where the pointer is, not where the point is. mouseDrag uses only differences from
    // it, so taking a point a few pixels off its centre does not make it jump.
    view.pressBeat = model.xToBeat (pos.x);
    view.pressValue = model.yToValue (r, (float) pos.y);
    repaint();
}

// The pencil erases; on a point or a handle, the point's menu; elsewhere, the lane's menu.
void LaneEditor::rightPressCurve (int r, int p, int k, juce::Point<int> pos)
{
    if (view.tool == 1 && p < 0 && k < 0)
    {
        store.pushUndo();
        view.dragMode = DragMode::PencilErase;
        model.pencilErase (r, (float) pos.x);
    }
    else if (p >= 0 || k >= 0)
        pointMenu (r, p >= 0 ? p : k, p >= 0);
    else
    {
        view.pressBeat = model.xToBeat (pos.x);
        view.pressValue = model.yToValue (r, (float) pos.y);
        laneMenu (r, pos);
    }
}

void LaneEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const auto x = pos.x, y = pos.y;
    lastPos = pos;
    view.lastX = view.mouseX = x;
    view.lastY = view.mouseY = y;
    const auto span = view.viewEnd - view.viewStart;
    const auto A = std::max (getWidth() - 216, 0);
    auto pan = [&]
    {
        // The curves span the width less 232 pixels. With a width of 1232 and 20 beats in view,
        // dragging 250 pixels right moves the view 5 beats earlier than at the press. The start
        // stops at beat 0 and the span is kept.
        view.viewStart = std::max (view.panStartBeat - (double) (x - downPos.x) / std::max (getWidth() - 232, 1) * span, 0.0);
        view.viewEnd = view.viewStart + span;
        view.follow = false;
        repaint();
    };
    switch (view.dragMode)
    {
        case DragMode::Pan:
        case DragMode::RulerPan:
            pan();
            return;
        case DragMode::RulerPress:
            // Up to 3 pixels across still count as a click. Once the mode is RulerPan, going back
            // to the start does not make it a click again.
            if (std::abs (x - downPos.x) >= 4)
            {
                view.dragMode = DragMode::RulerPan;
                pan();
            }
            return;
        case DragMode::OverviewDrag:
        {
            const auto L = view.overviewLength;
            const auto b = std::clamp (L * (x - 196) / std::max (A, 1), 0.0, L);
            // The window stops at both ends of the song. With 200 beats, a span of 16 and a grab
            // of 8, pointing at beat 198 asks for 190 and gets 184, showing 184 to 200. A view
            // longer than the song stays at 0.
            view.viewStart = std::clamp (b - view.overviewGrab, 0.0, std::max (L - span, 0.0));
            view.viewEnd = view.viewStart + span;
            repaint();
            return;
        }
        case DragMode::Marquee:
            // The rectangle is only redrawn here; mouseUp chooses the points from downPos and
            // lastPos.
            repaint();
            return;
        case DragMode::ScrollDrag:
        {
            const auto T = (float) std::max (model.lanesAreaHeight() - 4, 0);
            // The same ratio as in pressScrollBar, applied to the distance moved: with a maximum
            // of 600 and 300 pixels of thumb travel, 30 pixels down add 60 to the scroll held at
            // the press.
            view.scrollY = model.maxScroll() * (float) (y - downPos.y) / std::max (T - model.scrollThumb().getHeight(), 1.0f) + view.pressScroll;
            model.resized();
            repaint();
            return;
        }
        case DragMode::None:
            return;
        default:
            break;
    }
    // The row is looked up on each event, since only the lane number identifies the lane for the
    // whole gesture. If the lane has no row now, the movement is ignored.
    const auto row = model.rowOfLane (view.currentLane);
    if (row < 0)
        return;
    if (view.dragMode == DragMode::PencilDraw)
        model.pencilDraw (row, (float) x, (float) y);
    else if (view.dragMode == DragMode::PencilErase)
        model.pencilErase (row, (float) x);
    else if (view.dragMode == DragMode::Bend)
    {
        // A segment needs the points at both its ends, so the last point starts none.
        if (view.bendSegment < 0 || view.bendSegment + 1 >= (int) view.pressPoints.size())
            return;
        if (! view.changed)
        {
            store.pushUndo();
            view.changed = true;
        }
        const auto vb = model.valueBounds (row);
        // Half the height of the value area is one full unit of bend, and never less than 20
        // pixels, so a low row does not become too touchy. At a height of 200, 30 pixels up give
        // 0.3.
        auto d = (float) (downPos.y - y) / std::max (vb.getHeight() / 2.0f, 20.0f);
        const auto s = view.pressShape;
        // `shape` packs the kind and the bend into one number. Below 1.5 it is the bend itself;
        // from 1.5 up to 4.5 it is an S-curve whose bend is stored with 3 added; from 4.5 on, a
        // drag starts from 0 and leaves a plain bend. So 3.4 starts at 0.4, and a further 0.3
        // stores 3.7.
        const bool sCurve = s >= 1.5f && s < 4.5f;
        const auto start = s < 1.5f ? s : sCurve ? s - 3.0f : 0.0f;
        const auto& a = view.pressPoints[(size_t) view.bendSegment];
        const auto& b = view.pressPoints[(size_t) view.bendSegment + 1];
        // On a rising or level segment an upward drag lowers the number, on a falling one it
        // raises it. S-curves keep the same sign either way.
        if (! sCurve && a.value <= b.value)
            d = -d;
        const auto c = std::clamp (start + d, -1.0f, 1.0f);
        auto copy = view.pressPoints;
        copy[(size_t) view.bendSegment].shape = sCurve ? c + 3.0f : c;
        // The model's points are set first because the next line moves `copy` away. The false goes
        // with the pushUndo above; straighten, which makes no undo entry itself, passes true.
        model.lanes[(size_t) row].points = copy;
        store.setLanePoints (view.currentLane, std::move (copy), false);
        model.seenVersion = store.version.load();
        repaint();
    }
    else if (view.dragMode == DragMode::MovePoints)
    {
        if (view.anchorPoint < 0 || view.anchorPoint >= (int) view.pressPoints.size())
            return;
        auto dBeat = model.xToBeat (x) - view.pressBeat;
        auto dValue = model.yToValue (row, (float) y) - view.pressValue;
        // Slows the movement to a fifth: 5 beats of pointer travel move the points by 1. It
        // applies before the snapping, which therefore works on the reduced distance.
        if (e.mods.isCommandDown())
        {
            dBeat *= 0.2;
            dValue *= 0.2f;
        }
        if (e.mods.isShiftDown())
        {
            // Shift keeps only the axis with the longer travel in pixels; on a tie the value moves
            // and the beat stays.
            if (std::abs (y - downPos.y) < std::abs (x - downPos.x))
                dValue = 0.0f;
            else
                dBeat = 0.0;
        }
        view.snapGuideBeat = -1.0;
        view.levelGuide = -1.0f;
        const auto& anchor = view.pressPoints[(size_t) view.anchorPoint];
        // Only the anchor is snapped, and the whole selection takes its distance. An anchor at 4.3
        // dragged by 0.5 aims at 4.8; if that snaps to 5, all the chosen points move by 0.7. The
        // test for zero keeps an off-grid point where it is when only its value changes.
        if (view.snap && ! e.mods.isAltDown() && dBeat != 0.0)
        {
            const auto s = model.snapBeat (anchor.beat + dBeat);
            if (s != anchor.beat + dBeat)
                view.snapGuideBeat = s;
            dBeat = s - anchor.beat;
        }
        if (! e.mods.isAltDown() && dValue != 0.0f)
        {
            // Values that attract the anchor: bottom, middle, top and the levels of its
            // neighbours. A chosen neighbour is left out because it moves along, so its level at
            // the press means nothing. The first candidate nearer than 5 screen pixels wins, not
            // the closest, so the fixed levels come before the neighbours.
            std::vector<float> candidates { 0.0f, 0.5f, 1.0f };
            const auto i = (size_t) view.anchorPoint;
            auto chosenAtPress = [this] (size_t j) { return j < view.pressSelection.size() && view.pressSelection[j] != 0; };
            if (i > 0 && ! chosenAtPress (i - 1))
                candidates.push_back (view.pressPoints[i - 1].value);
            if (i + 1 < view.pressPoints.size() && ! chosenAtPress (i + 1))
                candidates.push_back (view.pressPoints[i + 1].value);
            const auto target = model.valueToY (row, anchor.value + dValue);
            for (auto c : candidates)
                if (std::abs (model.valueToY (row, c) - target) < 5.0f)
                {
                    view.levelGuide = c;
                    dValue = c - anchor.value;
                    break;
                }
        }
        if (! view.changed)
        {
            // Pixels across and down are added: 1 and 1 do nothing, 2 and 1 start the move.
            // Returning before pushUndo means that a plain click on a point moves nothing and
            // leaves no undo entry. Once moved, the limit no longer applies, so the point can go
            // back to its start.
            if (std::abs (x - downPos.x) + std::abs (y - downPos.y) < 3)
                return;
            store.pushUndo();
            view.changed = true;
        }
        model.moveSelection (row, dBeat, dValue);
    }
}

void LaneEditor::mouseUp (const juce::MouseEvent& e)
{
    const auto x = e.getPosition().x;
    if (view.dragMode == DragMode::RulerPress && model.onSeek)
    {
        const auto b = model.snapBeat (model.xToBeat (x));
        model.onSeek (b);
        // The French literal is split after its last escape because a hex escape takes in all the
        // hex digits that follow, and the letter e is one.
        model.showToast (tr (french(), "Playback moved to bar ", "Lecture plac\xc3\xa9" "e mesure ") + LaneEditorModel::barBeatText (b));
    }
    if (view.dragMode == DragMode::Marquee && view.marqueeRow >= 0 && view.marqueeRow < (int) model.lanes.size())
    {
        // Taking the smaller and larger coordinates makes the rectangle valid whichever way it was
        // dragged.
        const juce::Rectangle<float> r (juce::Point<float> ((float) std::min (downPos.x, lastPos.x), (float) std::min (downPos.y, lastPos.y)),
                                        juce::Point<float> ((float) std::max (downPos.x, lastPos.x), (float) std::max (downPos.y, lastPos.y)));
        const auto& pts = model.lanes[(size_t) view.marqueeRow].points;
        for (size_t i = 0; i < pts.size() && i < view.selection.size(); ++i)
            if (r.contains (model.pointToScreen (view.marqueeRow, pts[i])))
                view.selection[i] = 1;
    }
    const auto mode = view.dragMode;
    view.dragMode = DragMode::None;
    view.marqueeRow = -1;
    view.snapGuideBeat = -1.0;
    view.levelGuide = -1.0f;
    // The pencil modes are tested by name since this class does not set `changed` for them; hence
    // the copy of the mode before it is reset.
    if (view.changed || mode == DragMode::PencilDraw || mode == DragMode::PencilErase)
        model.syncFromStore (true);
    view.changed = false;
    repaint();
}

void LaneEditor::straighten (int row, int segment)
{
    // Removes the bend but keeps the kind of an S-curve: 3.7 becomes 3, 0.4 becomes 0. A shape of
    // 4.5 or more also becomes 0.
    auto copy = model.lanes[(size_t) row].points;
    auto& s = copy[(size_t) segment].shape;
    s = (s >= 1.5f && s < 4.5f) ? 3.0f : 0.0f;
    store.setLanePoints (model.lanes[(size_t) row].lane, std::move (copy), true);
    model.syncFromStore (true);
}

void LaneEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    if (inRuler (pos))
    {
        // With a seek callback the clicks have already moved the playback, so the view is left
        // alone.
        if (! model.onSeek)
            zoomAround (model.xToBeat (pos.x), 0.5);
        return;
    }
    const auto r = model.rowAt (pos.x, pos.y);
    if (r < 0 || ! model.curveBounds (r).contains (pos) || e.mods.isRightButtonDown() || view.tool != 0)
        return;
    // On a free part of the curve a point is added; on an existing point without a handle nothing
    // happens.
    const auto k = model.handleAt (r, (float) pos.x, (float) pos.y);
    if (k >= 0)
        straighten (r, k);
    else if (model.pointAt (r, (float) pos.x, (float) pos.y) < 0)
        model.addPoint (r, model.xToBeat (pos.x), model.yToValue (r, (float) pos.y));
}

void LaneEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto pos = e.getPosition();
    const auto dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const auto dx = wheel.deltaX;
    const auto w = getWidth();
    const auto la = model.lanesAreaHeight();
    // Over the rows but beside the curves, on the names or the scroll bar, the wheel moves the
    // rows. On a stepped wheel a delta of 0.25 moves one lane height; a smooth one moves 300
    // pixels per unit.
    const bool inLanes = pos.x >= 20 && pos.x < w - 20 && pos.y >= 166 && pos.y < 166 + la;
    const bool inCurves = pos.x >= 196 && pos.x < w - 36;
    if (inLanes && ! inCurves)
    {
        const auto step = wheel.isSmooth ? 300.0f : 4.0f * model.laneHeight();
        view.scrollY = std::clamp (view.scrollY - step * dy, 0.0f, model.maxScroll());
        repaint();
        return;
    }
    const auto span = view.viewEnd - view.viewStart;
    if (e.mods.isShiftDown() || std::abs (dx) > std::abs (dy) || inOverview (pos))
    {
        // A mostly sideways gesture drops its vertical part. With 16 beats in view, a delta of
        // 0.25 scrolls 0.25 * 16 * 0.6 = 2.4 beats towards the start.
        const auto dyUsed = std::abs (dx) > std::abs (dy) ? 0.0f : dy;
        model.scrollBeats (-(double) (dx + dyUsed) * span * 0.6);
    }
    else
    {
        // A delta of 0.25 gives z = 0.35 and a factor of about 0.78; the opposite turn gives the
        // inverse, so the two cancel out. The limit keeps one event between 0.5 and 2.
        const auto z = std::clamp (1.4 * dy, -1.0, 1.0);
        zoomAround (model.xToBeat (pos.x), std::pow (0.5, z));
    }
    view.follow = false;
    repaint();
}

bool LaneEditor::keyPressed (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    const bool ctrl = m.isCommandDown(), shift = m.isShiftDown(), alt = m.isAltDown();
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey && ! shift && ! ctrl && ! alt)
    {
        close();
        return true;
    }
    // Alt is excluded because Windows reports AltGr as Ctrl with Alt, and typing a character that
    // way must not run a command.
    if (ctrl && ! alt && commandKey (key, shift))
        return true;
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        model.deleteSelection();
        return true;
    }
    return pageKey (code) || arrowKey (code, shift) || toolKey (key);
}

// Ctrl with a letter: undo, redo, select all, copy and paste of points or of one value, duplicate.
bool LaneEditor::commandKey (const juce::KeyPress& key, bool shift)
{
    if (isLetter (key, 'Z') && ! shift)
    {
        undo();
        return true;
    }
    if ((isLetter (key, 'Y') && ! shift) || (isLetter (key, 'Z') && shift))
    {
        redo();
        return true;
    }
    if (isLetter (key, 'A') && ! shift)
    {
        std::fill (view.selection.begin(), view.selection.end(), 1);
        repaint();
        return true;
    }
    // The Shift forms must be tested first: the plain tests for C and V below do not look at
    // Shift.
    if (isLetter (key, 'C') && shift)
        copyOneValue();
    else if (isLetter (key, 'V') && shift)
        pasteOneValue();
    else if (isLetter (key, 'C'))
        model.copySelection();
    else if (isLetter (key, 'V'))
        model.pasteAt (-1.0);
    else if (isLetter (key, 'D'))
        duplicateSelection();
    else
        return false;
    return true;
}

// The value of the point under the pointer, else of the first chosen point of the current lane.
void LaneEditor::copyOneValue()
{
    const auto row = model.rowOfLane (view.currentLane);
    if (view.hoverRow >= 0 && view.hoverPoint >= 0)
        model.copyValue (view.hoverRow, view.hoverPoint);
    else
    {
        // The selection belongs to the current lane, so it is used only when the pointer is over
        // that lane's row or over none. Over another row without a point, nothing is copied.
        const auto considered = view.hoverRow >= 0 ? view.hoverRow : row;
        if (considered >= 0 && considered == row)
            for (size_t i = 0; i < view.selection.size(); ++i)
                if (view.selection[i] != 0)
                {
                    model.copyValue (row, (int) i);
                    break;
                }
    }
}

// The copied value onto the first chosen point.
void LaneEditor::pasteOneValue()
{
    if (valueClip().has)
        for (size_t i = 0; i < view.selection.size(); ++i)
            if (view.selection[i] != 0)
            {
                model.setPointValue (view.currentLane, (int) i, model.pasteValueFor (view.currentLane));
                break;
            }
}

// The chosen points again, one grid step after the last of them.
void LaneEditor::duplicateSelection()
{
    const auto row = model.rowOfLane (view.currentLane);
    // Stays -1 when nothing is chosen, and then nothing is pasted. With points at 4 and 6 and a
    // grid step of 1, the paste goes to beat 7.
    double latest = -1.0;
    if (row >= 0)
    {
        const auto& pts = model.lanes[(size_t) row].points;
        for (size_t i = 0; i < pts.size() && i < view.selection.size(); ++i)
            if (view.selection[i] != 0)
                latest = std::max (latest, pts[i].beat);
    }
    model.copySelection();
    if (latest >= 0.0)
        model.pasteAt (latest + model.gridStep());
}

// Home, End, Page Up and Page Down move the view over the song.
bool LaneEditor::pageKey (int code)
{
    if (code == juce::KeyPress::homeKey)
    {
        // The end becomes the span before the start is cleared; the other order would lose it. A
        // view of 12 to 28 becomes 0 to 16.
        view.viewEnd -= view.viewStart;
        view.viewStart = 0.0;
        view.follow = false;
        repaint();
        return true;
    }
    if (code == juce::KeyPress::endKey)
    {
        fitAll();
        return true;
    }
    if (code == juce::KeyPress::pageUpKey)
    {
        const auto span = view.viewEnd - view.viewStart;
        view.viewStart = std::max (view.viewStart - 16.0, 0.0);
        view.viewEnd = view.viewStart + span;
        view.follow = false;
        repaint();
        return true;
    }
    if (code == juce::KeyPress::pageDownKey)
    {
        model.scrollBeats (16.0);
        return true;
    }
    return false;
}

// The arrows nudge the chosen points (a grid step, a hundredth of the range, a tenth with Shift);
// with nothing chosen, left and right scroll.
bool LaneEditor::arrowKey (int code, bool shift)
{
    const auto row = model.rowOfLane (view.currentLane);
    const bool hasChosen = row >= 0 && std::any_of (view.selection.begin(), view.selection.end(), [] (std::uint8_t f) { return f != 0; });
    // Each key press is a gesture of its own, with its own undo entry and a fresh start from the
    // points as they are now. There is no pointer, so no anchor: -1 replaces the one left by an
    // earlier drag.
    auto nudge = [&] (double dBeat, float dValue)
    {
        store.pushUndo();
        model.beginPress();
        view.anchorPoint = -1;
        model.moveSelection (row, dBeat, dValue);
        model.syncFromStore (true);
    };
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const auto sign = code == juce::KeyPress::leftKey ? -1.0 : 1.0;
        if (hasChosen)
            nudge (sign * model.gridStep(), 0.0f);
        else
            model.scrollBeats (sign * 4.0);
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (hasChosen)
            nudge (0.0, (code == juce::KeyPress::upKey ? 1.0f : -1.0f) * (shift ? 0.1f : 0.01f));
        // Used even with nothing chosen, so the key does not go on to a parent component.
        return true;
    }
    return false;
}

// P the pencil, S or V the selection tool.
bool LaneEditor::toolKey (const juce::KeyPress& key)
{
    // commandKey has already had its turn, so Ctrl+V pastes while V alone picks the tool. The
    // press handlers draw or erase only with tool 1, and a double-click edits only with tool 0.
    if (isLetter (key, 'P'))
    {
        view.tool = 1;
        repaint();
        return true;
    }
    if (isLetter (key, 'S') || isLetter (key, 'V'))
    {
        view.tool = 0;
        repaint();
        return true;
    }
    return false;
}
} // namespace kavro::autodraw
