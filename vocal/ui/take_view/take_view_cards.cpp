// The two cards over the take view's plot: the note card (five note settings, ORIGINAL and
// DEFAULT) and the zone card of a cleaning mark. Layout, values and presses; the painting is in
// take_view_paint.cpp. Nothing is sent to the tuner while a slider is dragged: the release sends
// one edit, which is one undo step.
#include "vocal/ui/take_view/take_view_model.h"

#include "vocal/ui/take_view/take_view_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
namespace
{
// Turns presses, drags and double-clicks on the two cards into tuner edits and computes the
// rectangles that hit tests and painting share. The note card remembers a frame instead of a note
// index, so layoutNoteCard can find its note again in a newer snapshot. A press picks a slider,
// dragNoteSlider changes the held values alone, and commitNoteCard hands them to the tuner. The
// zone card goes through settleZoneCard at layout, which matches it to its mark, and its slider
// and chip areas derive from the bounds set there. Both cards keep values next to the snapshot
// they came from and do not reread them during a drag.
std::array<float, 5> valuesOf (const NoteEdit& e)
{
    // The position in the array is the slider number k used by the columns, labels and defaults,
    // so this order must stay the same as in editOf.
    return {e.amount1, e.amount2, e.amount3, e.amount4, e.amount5};
}

NoteEdit editOf (const std::array<float, 5>& v)
{
    NoteEdit e;
    e.amount1 = v[0];
    e.amount2 = v[1];
    e.amount3 = v[2];
    e.amount4 = v[3];
    e.amount5 = v[4];
    return e;
}

// Linear search with both ends inclusive. Gives -1 for a null view, a negative frame or a frame in
// a gap between notes.
int noteHolding (const TakeTuner::View* view, int frame)
{
    if (view == nullptr || frame < 0) return -1;
    for (int i = 0; i < (int)view->notes.size(); ++i)
        if (view->notes[(size_t)i].first <= frame && frame <= view->notes[(size_t)i].last) return i;
    return -1;
}
} // namespace

// ---- Note card ------------------------------------------------------------------------------------

void TakeViewModel::setNoteSlider (std::array<float, 5>& values, int k, float p)
{
    // Any other k leaves the array untouched and keeps the indexing below in range.
    if (k < 0 || k > 4) return;
    p = std::clamp (p, 0.0f, 1.0f);
    // Snaps to the default within 2.5 % of the track, so a drag can land on it exactly. This
    // happens on the proportion, before the rounding, because the defaults are stored as
    // proportions.
    if (std::abs (p - noteSliderDefaults[(size_t)k]) < 0.025f) p = noteSliderDefaults[(size_t)k];
    float v = 0.0f;
    switch (k)
    {
    case 0:
        v = std::round (100.0f * p) / 100.0f;
        break;
    case 1:
        // Steps of 5 from 0 to 300: p = 0.5 gives 5 * 30 = 150.
        v = 5.0f * std::round (60.0f * p);
        break;
    case 2:
        // Steps of 0.05 from 0 to 2, so the middle of the track is 1.0, shown as 100 %.
        v = 0.05f * std::round (40.0f * p);
        break;
    case 3:
        // Whole cents from -50 to 50: p = 0.75 gives 25.
        v = std::round (100.0f * p - 50.0f);
        break;
    default:
        // Half dB steps from -18 to 12. Doubling before the rounding and halving after it makes
        // the step 0.5; p = 0.7 gives 3.0 and zero sits at p = 0.6.
        v = std::round (2.0f * (30.0f * p - 18.0f)) / 2.0f;
        break;
    }
    values[(size_t)k] = v;
}

// Inverse of the ranges in setNoteSlider, without its rounding or snapping; a changed range must
// be changed in both. For k = 4 a value of 0 gives 18 / 30 = 0.6. The clamp keeps the thumb on the
// track for values outside the range.
float TakeViewModel::noteSliderProportion (int k, float v)
{
    float p = 0.0f;
    switch (k)
    {
    case 0:
        p = v;
        break;
    case 1:
        p = v / 300.0f;
        break;
    case 2:
        p = v / 2.0f;
        break;
    case 3:
        p = (v + 50.0f) / 100.0f;
        break;
    default:
        p = (v + 18.0f) / 30.0f;
        break;
    }
    return std::clamp (p, 0.0f, 1.0f);
}

juce::String TakeViewModel::noteSliderLabel (int k) const
{
    return takeview::noteSliderLabels[(size_t)std::clamp (k, 0, 4)].text (french);
}

juce::String TakeViewModel::noteValueText (int k) const
{
    const float v = noteCardValues[(size_t)std::clamp (k, 0, 4)];
    // Formats the magnitude and puts the sign in front by hand, so positive values get a plus: 3.0
    // with one decimal reads "+3.0".
    const auto signedText = [] (double x, int decimals)
    {
        const auto body =
            decimals > 0 ? juce::String (std::abs (x), decimals) : juce::String (std::lround (std::abs (x)));
        return (x > 0.0 ? "+" : x < 0.0 ? "-" : "") + body;
    };
    switch (k)
    {
    case 0:
    case 2:
        return juce::String (std::lround (100.0f * v)) + " %";
    case 1:
        return v < 0.5f ? takeview::instant.text (french) : juce::String (std::lround (v)) + " ms";
    case 3:
        return std::abs (v) < 0.5f ? juce::String ("0") : signedText (std::round (v), 0) + " ct";
    default:
        // Values that would round to 0.0 are caught first, otherwise 0.04 would read "+0.0 dB".
        return std::abs (v) < 0.05f ? juce::String ("0 dB") : signedText (v, 1) + " dB";
    }
}

// Refreshes the held values if needed, then places the card. With the small editor, no open card
// or no note at the remembered frame, the bounds become empty and presses fall through.
// noteCardNote itself is kept, so the card returns if a later snapshot has a note there.
TakeViewModel::NoteCardLayout TakeViewModel::layoutNoteCard()
{
    NoteCardLayout out;
    const int note = bigEditor && noteCardNote >= 0 ? noteHolding (snapshot.get(), noteCardNote) : -1;
    if (note < 0)
    {
        noteCardBounds = {};
        noteCardLayout = out;
        return out;
    }
    // A new snapshot arriving during a drag must not pull the slider back, so values are reread
    // only when no slider is held and the snapshot differs from the one last read.
    if (noteCardSlider < 0 && snapshot != noteCardSnapshot)
    {
        // The effects list may be shorter than the notes; a note without an entry shows the same
        // values as the DEFAULT button.
        noteCardValues = (size_t)note < snapshot->noteEffects.size()
                             ? valuesOf (snapshot->noteEffects[(size_t)note])
                             : std::array<float, 5>{1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        noteCardSnapshot = snapshot;
    }
    const auto& pb = plotBounds;
    // Leaves 12 px at both sides up to the 820 px cap; the outer max keeps a tiny plot from giving
    // a negative width.
    const float w = std::max (std::min (pb.getWidth() - 24.0f, 820.0f), 0.0f), h = 132.0f;
    const float x = pb.getCentreX() - w / 2.0f;
    // A note in the upper half of the visible pitch range sends the card to the bottom, where 142
    // is the card height plus a 10 px margin.
    const bool upper = shownNotePitch (note) > (pitchLo + pitchHi) / 2.0f;
    const float y = upper ? pb.getBottom() - 142.0f : pb.getY() + 10.0f; // never over its note
    const float iw = std::max (w - 32.0f, 0.0f);
    out.card = {x, y, w, h};
    out.close = {x + w - 30.0f, y + 4.0f, 24.0f, 24.0f};
    out.title = {x + 28.0f, y + 12.0f, 98.0f, 34.0f};
    out.position = {x + 28.0f, y + 46.0f, 98.0f, 22.0f};
    out.length = {x + 28.0f, y + 68.0f, 98.0f, 22.0f};
    const float lc = std::min (iw, 118.0f), rest = iw - lc;
    // Takes off up to 150 px for the buttons and four gaps of 14 px, then splits the rest in five.
    // At w = 820: iw = 788, rest = 670, and (670 - 150 - 56) / 5 = 92.8 px per column.
    const float cw = std::max ((rest - std::min (rest, 150.0f) - 56.0f) / 5.0f, 0.0f);
    for (int k = 0; k < 5; ++k)
        out.columns[(size_t)k] = {x + 16.0f + lc + (float)k * (cw + 14.0f), y + 12.0f, cw, h - 24.0f};
    const float bx = x + 16.0f + iw - 136.0f;
    for (int j = 0; j < 2; ++j)
        out.buttons[(size_t)j] = {bx, y + 30.0f + 38.0f * (float)j, 136.0f, 32.0f};
    out.hint = {bx, y + 102.0f, 136.0f, 16.0f};
    noteCardBounds = out.card;
    noteCardLayout = out;
    return out;
}

void TakeViewModel::openNoteCard (int noteIndex)
{
    if (!bigEditor || !suiteLookOn() || snapshot == nullptr || noteIndex < 0 ||
        noteIndex >= (int)snapshot->notes.size())
        return;
    const auto& n = snapshot->notes[(size_t)noteIndex];
    // The middle frame still falls inside the note if its edges move a little. A note from 100 to
    // 121 is remembered as 110.
    noteCardNote = (n.first + n.last) / 2;
    noteCardValues = valuesOf (tuner.edits.noteFxAt (noteCardNote)); // under the edit lock
    // The values came straight from the edits, which can be ahead of the snapshot. Marking this
    // snapshot as read stops layoutNoteCard from replacing them with older ones.
    noteCardSnapshot = snapshot;
    noteCardSlider = -1;
    layoutNoteCard();
    changed();
}

// Maps the pointer to a proportion of the held column; setNoteSlider clamps it, so the pointer may
// leave the column. The max avoids a division by zero in a collapsed column.
void TakeViewModel::dragNoteSlider (float x)
{
    if (noteCardSlider < 0 || noteCardSlider > 4) return;
    const auto& c = noteCardLayout.columns[(size_t)noteCardSlider];
    setNoteSlider (noteCardValues, noteCardSlider, (x - c.getX()) / std::max (c.getWidth(), 1.0f));
    changed();
}

void TakeViewModel::commitNoteCard()
{
    if (noteCardNote < 0) return;
    tuner.edits.setNoteFx (noteCardNote, editOf (noteCardValues)); // one undo step; wakes the worker
    // Marks the tuner's present view as read, so the values just sent stay on show until a
    // different snapshot is laid out.
    noteCardSnapshot = tuner.view();
    changed();
}

void TakeViewModel::noteCardButton (int button)
{
    if (noteCardNote < 0) return;
    heldFrame = -1;
    if (button == 0)
    {
        tuner.edits.untuneNote (noteCardNote);
        // Shown at once without waiting for the worker. It differs from the DEFAULT set in the
        // first value alone, 0 % against 100 %.
        noteCardValues = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        showToast (takeview::noteOriginToast.text (french));
    }
    else
    {
        tuner.edits.resetNote (noteCardNote);
        noteCardValues = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        showToast (takeview::noteDefaultToast.text (french));
    }
    noteCardSnapshot = tuner.view();
    changed();
}

// Returns true for a press anywhere on the card so the plot below does not act on it too. Close
// box and buttons are tested before the wider slider areas.
bool TakeViewModel::noteCardPress (const Pointer& p)
{
    if (noteCardNote < 0 || !noteCardBounds.contains (p.pos)) return false;
    const auto& l = noteCardLayout;
    if (l.close.contains (p.pos))
    {
        closeNoteCard();
        return true;
    }
    for (int j = 0; j < 2; ++j)
        if (l.buttons[(size_t)j].contains (p.pos))
        {
            noteCardButton (j);
            return true;
        }
    for (int k = 0; k < 5; ++k)
    {
        const auto& c = l.columns[(size_t)k];
        // The label and value above the track start a drag too. Widening by 4 px per side still
        // leaves 6 px of the 14 px gap, so two columns never claim the same press.
        if (juce::Rectangle<float> (c.getX() - 4.0f, l.card.getY() + 8.0f, c.getWidth() + 8.0f,
                                    l.card.getHeight() - 16.0f)
                .contains (p.pos))
        {
            // Must be set before dragNoteSlider, which returns at once while no slider is held.
            // The value jumps to the pressed position.
            noteCardSlider = k;
            dragNoteSlider (p.pos.x);
            return true;
        }
    }
    return true; // empty card space takes the press too
}

bool TakeViewModel::noteCardDoubleClick (const Pointer& p)
{
    if (noteCardNote < 0 || !noteCardBounds.contains (p.pos)) return false;
    const auto& l = noteCardLayout;
    for (int k = 0; k < 5; ++k)
    {
        const auto& c = l.columns[(size_t)k];
        if (juce::Rectangle<float> (c.getX() - 4.0f, l.card.getY() + 8.0f, c.getWidth() + 8.0f,
                                    l.card.getHeight() - 16.0f)
                .contains (p.pos))
        {
            // Ends the drag begun by the press, so layoutNoteCard can take values from later
            // snapshots again.
            noteCardSlider = -1;
            setNoteSlider (noteCardValues, k, noteSliderDefaults[(size_t)k]);
            commitNoteCard();
        }
    }
    return true;
}

// ---- Zone card ------------------------------------------------------------------------------------

int TakeViewModel::settleZoneCard()
{
    if (zoneKind < 0) return -1;
    // The marks have to match the snapshot before the selected one is looked up among them.
    if (snapshot != marksSnapshot) copyMarks();
    const int i = selectedEditIndex();
    if (i < 0)
    {
        zoneCardBounds = {};
        // While the snapshot is still the pending one, the mark may be missing just because its
        // edit has not arrived: the card hides but stays open. Any other snapshot without the mark
        // closes it.
        if (zoneCardPending == nullptr || zoneCardPending != snapshot)
        {
            zoneKind = -1; // its mark is gone from a newer snapshot
            zoneSliderDragging = false;
            zoneCardPending.reset();
        }
        return -1;
    }
    zoneCardPending.reset();
    // Same rule as on the note card: a held slider wins over a new snapshot.
    if (!zoneSliderDragging && snapshot != zoneSnapshot)
    {
        zoneValue = edits[(size_t)i].value;
        zoneType = edits[(size_t)i].zoneType;
        zoneSnapshot = snapshot;
    }
    return i;
}

// Settles the card before placing it. Empty bounds make zoneCardPress and zoneCardDoubleClick
// refuse every position.
juce::Rectangle<float> TakeViewModel::layoutZoneCard()
{
    if (!fullCleaning() || settleZoneCard() < 0)
    {
        zoneCardBounds = {};
        return {};
    }
    const auto& pb = plotBounds;
    const float w = std::max (std::min (pb.getWidth() - 24.0f, 780.0f), 0.0f);
    zoneCardBounds = {pb.getCentreX() - w / 2.0f, pb.getBottom() - 130.0f, w, 120.0f};
    return zoneCardBounds;
}

// Runs from 48 to 112 px below the card's top, inside its 120 px height, so the value and hint
// lines react as well as the track.
juce::Rectangle<float> TakeViewModel::zoneSliderArea() const
{
    const auto ctrl = cardSliderBounds();
    return {ctrl.getX() - 4.0f, zoneCardBounds.getY() + 48.0f, ctrl.getWidth() + 8.0f, 64.0f};
}

juce::Rectangle<float> TakeViewModel::zoneChipBounds (int type) const
{
    const auto ctrl = cardSliderBounds();
    return {ctrl.getX() + 86.0f * (float)type, ctrl.getY() - 1.0f, 82.0f, 20.0f};
}

bool TakeViewModel::zoneCardPress (const Pointer& p)
{
    if (zoneKind < 0 || !zoneCardBounds.contains (p.pos)) return false;
    if (cardButtonBounds (3).contains (p.pos))
    {
        closeZoneCard();
        return true;
    }
    for (int k = 0; k < 3; ++k)
        if (cardButtonBounds (k).contains (p.pos))
        {
            if (k < 2)
                editAction (k);
            else
                removeEdit (selectedEditIndex());
            return true;
        }
    const int i = selectedEditIndex();
    // The mark is missing for now, but the press still stops here instead of reaching the plot.
    if (i < 0) return true;
    const auto& m = edits[(size_t)i];
    if (m.kind == 2)
        for (int t = 0; t < 2; ++t)
            if (zoneChipBounds (t).contains (p.pos))
            {
                // Pressing the active chip sends no edit. A change of type takes the new type's
                // starting value, because the two types measure on different scales.
                if (t != zoneType)
                {
                    zoneType = t;
                    zoneValue = defaultZoneValue (t);
                    applyCardValue();
                }
                return true;
            }
    // A kept mark leaves the sound as it was, so its slider does not react.
    if (m.kept) return true;
    if (zoneSliderArea().contains (p.pos))
    {
        // Set first, so that settleZoneCard cannot overwrite the value while the pointer is down.
        zoneSliderDragging = true;
        setCardValueAt (p.pos.x);
    }
    return true;
}

bool TakeViewModel::zoneCardDoubleClick (const Pointer& p)
{
    if (zoneKind < 0 || !zoneCardBounds.contains (p.pos)) return false;
    const int i = selectedEditIndex();
    if (i >= 0 && !edits[(size_t)i].kept && zoneSliderArea().contains (p.pos))
    {
        zoneSliderDragging = false;
        // A zone set by hand returns to its type's starting value. For other marks NaN stands for
        // "no own value", and the general CLEAN setting applies again.
        zoneValue = zoneKind == 2 ? defaultZoneValue (zoneType) : std::numeric_limits<float>::quiet_NaN();
        applyCardValue();
    }
    return true;
}

juce::String TakeViewModel::zoneCardTip (juce::Point<float> pos) const
{
    const int i = selectedEditIndex();
    if (cardButtonBounds (3).contains (pos)) return takeview::closeCardTip.text (french);
    if (cardButtonBounds (0).contains (pos)) return takeview::listenCardTip.text (french);
    if (cardButtonBounds (1).contains (pos)) return takeview::zoomCardTip.text (french);
    // The tips above do not depend on the mark; those below read it.
    if (i < 0) return {};
    const auto& m = edits[(size_t)i];
    if (cardButtonBounds (2).contains (pos))
        return (m.kind == 2 ? takeview::removeZoneTip
                : m.kept    ? takeview::restoreMarkTip
                            : takeview::keepMarkTip)
            .text (french);
    if (m.kind == 2)
        for (int t = 0; t < 2; ++t)
            if (zoneChipBounds (t).contains (pos))
                return (t == 0 ? takeview::breathChipTip : takeview::clicksChipTip).text (french);
    // This area spans the card's full height and so covers the chips too, which is why they are
    // tested first.
    const auto ctrl = cardSliderBounds();
    if (juce::Rectangle<float> (ctrl.getX(), zoneCardBounds.getY(), ctrl.getWidth(), zoneCardBounds.getHeight())
            .contains (pos))
    {
        if (m.kind == 2)
            return (zoneType == 0 ? takeview::breathZoneSliderTip : takeview::clicksZoneSliderTip).text (french);
        return (m.kind == 0 ? takeview::breathMarkSliderTip : takeview::clickMarkSliderTip).text (french);
    }
    return {};
}
} // namespace trobe::ui
