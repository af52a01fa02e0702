/*
 * Builds the lane editor's popup menus and carries out the item that was picked. A builder returns
 * the menu, and its partner taking an id runs the pick, so the two must agree on the id numbers.
 * The opening methods hand both to showMenu, with the lane, beat or values captured when the menu
 * opens. Since the lanes can change before the answer comes, the lane and point handlers look up
 * their target again. Edits go through the model, or straight to the store followed by a forced
 * sync of the model's copy.
 */
#include "vocal/ui/automation/lane_editor.h"

#include "ui/number_entry.h"
#include "vocal/ui/automation/auto_paint.h"
#include "vocal/ui/automation/lane_names.h"

#include <algorithm>
#include <cmath>

namespace kavro::autodraw
{
// The ids are not in display order, and laneMenuChosen switches on them, so a new item needs an
// unused id rather than the next position. Paste stays listed but greyed when no points are
// copied, while the copied-value item is left out entirely.
juce::PopupMenu LaneEditor::laneMenuItems (int lane)
{
    const bool fr = french();
    juce::PopupMenu m;
    m.addItem (1, tr (fr, "Add a point here", "Ajouter un point ici"));
    // The label asks pasteValueFor for this lane, the same call laneMenuChosen makes for id 8, so
    // the text shows the value for this lane rather than the one copied elsewhere.
    if (valueClip().has)
        m.addItem (8, tr (fr, "Add a point with the copied value (", "Ajouter un point avec la valeur copi\xc3\xa9" "e (")
                          + store.valueText (lane, model.pasteValueFor (lane)) + ")");
    m.addItem (2, tr (fr, "Select all on this line (Ctrl+A)", "Tout choisir sur cette ligne (Ctrl+A)"));
    m.addItem (6, tr (fr, "Paste here (Ctrl+V)", "Coller ici (Ctrl+V)"), ! pointClip().empty());
    m.addItem (3, tr (fr, "Simplify this line", "Simplifier cette ligne"));
    m.addItem (7, tr (fr, "Whole line smooth (S)", "Toute la ligne en lisse (S)"));
    m.addSeparator();
    m.addItem (4, tr (fr, "Erase this control", "Effacer ce r\xc3\xa9glage"));
    return m;
}

// Takes a lane index rather than a row, because rows can shift while the menu is open. A lane that
// has lost its row, or id 0 from a dismissed menu, changes nothing.
void LaneEditor::laneMenuChosen (int lane, double beat, float value, int id)
{
    const auto row = model.rowOfLane (lane);
    if (row < 0 || id <= 0)
        return;
    switch (id)
    {
        case 1: model.addPoint (row, beat, value); break;
        case 8: model.addPoint (row, beat, model.pasteValueFor (lane)); break;
        case 2: model.selectLane (lane, true); break;
        case 3:
            // simplifyLanes takes no lane argument, so this lane is first made the current one
            // with no point selected.
            model.selectLane (lane, false);
            model.simplifyLanes();
            break;
        case 4:
            // The store is written directly here, which leaves the model's copy out of date. The
            // forced sync retakes it at once instead of waiting for the next tick.
            store.clearLane (lane);
            model.syncFromStore (true);
            break;
        case 6:
            model.selectLane (lane, false);
            model.pasteAt (beat);
            break;
        case 7:
        {
            model.selectLane (lane, false);
            // Works on a copy because setLanePoints replaces the lane's whole list. Shape 3.0 lies
            // in the 1.5 to 4.5 range that pointMenuItems ticks as smooth.
            auto copy = model.lanes[(size_t) row].points;
            for (auto& p : copy)
                p.shape = 3.0f;
            store.setLanePoints (lane, std::move (copy), true);
            model.syncFromStore (true);
            break;
        }
        default: break;
    }
}

// With onPoint false only the passage items are offered, for the stretch that starts at the
// indexed point. A row or index out of range gives an empty menu.
juce::PopupMenu LaneEditor::pointMenuItems (int row, int index, bool onPoint)
{
    const bool fr = french();
    juce::PopupMenu m;
    if (row < 0 || row >= (int) model.lanes.size())
        return m;
    const auto& L = model.lanes[(size_t) row];
    if (index < 0 || index >= (int) L.points.size())
        return m;
    const auto& pt = L.points[(size_t) index];
    if (onPoint)
    {
        m.addSectionHeader (tr (fr, "Point: ", "Point : ") + store.valueText (L.lane, pt.value) + u8 ("  \xc2\xb7  ") + tr (fr, "bar ", "mesure ")
                            + LaneEditorModel::barBeatText (pt.beat));
        m.addItem (10, tr (fr, "Copy the value (", "Copier la valeur (") + store.valueText (L.lane, pt.value) + ")");
        if (valueClip().has)
        {
            auto text = tr (fr, "Paste the value (", "Coller la valeur (") + store.valueText (L.lane, model.pasteValueFor (L.lane)) + ")";
            // The selection flags describe the current lane only, so on another lane they must not
            // be counted. The suffix appears when the clicked point is itself selected along with
            // at least one other.
            const auto chosenCount = L.lane == view.currentLane ? std::count_if (view.selection.begin(), view.selection.end(), [] (std::uint8_t f) { return f != 0; }) : 0;
            if (L.lane == view.currentLane && model.isSelected (index) && chosenCount > 1)
                text << tr (fr, " on the chosen points", " sur les points choisis");
            m.addItem (11, text);
        }
        else
            m.addItem (11, tr (fr, "Paste the value (nothing copied)", "Coller la valeur (rien de copi\xc3\xa9)"), false);
        m.addItem (12, tr (fr, "Type the value\xe2\x80\xa6", "Taper la valeur\xe2\x80\xa6"));
        // Greyed on the first point, which has no neighbour before it. pointMenu then passes 0 as
        // a filler, and this keeps that filler from being applied; the next item does the same for
        // the last point.
        m.addItem (13, tr (fr, "Same value as the previous point", "M\xc3\xaame valeur que le point d'avant"), index > 0);
        m.addItem (14, tr (fr, "Same value as the next point", "M\xc3\xaame valeur que le point d'apr\xc3\xa8s"), index + 1 < (int) L.points.size());
    }
    // The shape is a float read by ranges: below 1.5 is a single curve, from 1.5 up to 4.5 is
    // smooth, and 4.5 or more is a hold. A stored 3.0 therefore ticks Smooth.
    const auto s = pt.shape;
    m.addSectionHeader (tr (fr, "Passage starting at this point", "Passage qui part de ce point"));
    m.addItem (1, tr (fr, "Single curve", "Courbe simple"), true, s < 1.5f);
    m.addItem (2, tr (fr, "Smooth (S)", "Lisse (S)"), true, s >= 1.5f && s < 4.5f);
    m.addItem (3, tr (fr, "Hold", "Palier"), true, s >= 4.5f);
    m.addItem (4, tr (fr, "Make straight", "Remettre droit"));
    if (onPoint)
    {
        m.addSeparator();
        m.addItem (5, tr (fr, "Erase this point", "Effacer ce point"));
    }
    return m;
}

// Finds the point again by its beat, since its index may have changed while the menu was open. If
// no point lies within 1e-9 of that beat any more, the pick is dropped. The neighbours' values are
// those read when the menu opened.
void LaneEditor::pointMenuChosen (int lane, double beat, float before, float after, int id)
{
    const auto row = model.rowOfLane (lane);
    if (row < 0 || id <= 0)
        return;
    const auto& pts = model.lanes[(size_t) row].points;
    int i = -1;
    for (size_t j = 0; j < pts.size(); ++j)
        if (std::abs (pts[j].beat - beat) <= 1.0e-9)
        {
            i = (int) j;
            break;
        }
    if (i < 0)
        return;
    switch (id)
    {
        case 5: model.deletePoints (lane, { i }); break;
        case 10: model.copyValue (row, i); break;
        case 11: model.setPointValue (lane, i, model.pasteValueFor (lane)); break;
        case 12: typeValue (lane, i); break;
        case 13: model.setPointValue (lane, i, before); break;
        case 14: model.setPointValue (lane, i, after); break;
        // The kinds passed to setShape are one less than the menu ids: 2 becomes 1 and 3 becomes
        // 2. Ids 1 and 4 both reach the default and pass kind 0.
        case 2: model.setShape (lane, i, 1); break;
        case 3: model.setShape (lane, i, 2); break;
        default: model.setShape (lane, i, 0); break;
    }
}

// Ids are the grid index plus one, because JUCE returns 0 for a dismissed menu. For example 1/8
// has index 3 and id 4, and gridStep turns index 3 into half a beat.
juce::PopupMenu LaneEditor::gridMenuItems()
{
    const bool fr = french();
    juce::PopupMenu m;
    const char* const names[] { "1/2", "1/4", "1/8", "1/16" };
    const auto gi = std::clamp (view.gridIndex, 0, 4);
    m.addItem (1, tr (fr, "1 bar", "1 mesure"), true, gi == 0);
    for (int i = 1; i < 5; ++i)
        m.addItem (i + 1, names[i - 1], true, gi == i);
    return m;
}

void LaneEditor::gridMenuChosen (int id)
{
    if (id <= 0)
        return;
    view.gridIndex = id - 1;
    // Picking a grid size also turns snapping on, since snapBeat ignores the grid while it is off.
    view.snap = true;
    repaint();
}

juce::PopupMenu LaneEditor::shapeMenuItems()
{
    const bool fr = french();
    juce::PopupMenu m;
    m.addSectionHeader (tr (fr, "Passage shape", "Forme du passage"));
    m.addItem (1, tr (fr, "Single curve (the handle bends it)", "Courbe simple (la poign\xc3\xa9" "e la creuse ou la bombe)"));
    m.addItem (2, tr (fr, "Smooth (S-shaped, soft start and end)", "Lisse (en S, d\xc3\xa9marre et arrive en douceur)"));
    m.addItem (3, tr (fr, "Hold (keeps the value, then jumps)", "Palier (tient la valeur, puis saute)"));
    return m;
}

// Maps ids 1, 2 and 3 to kinds 0, 1 and 2, with -1 in place of a point index.
void LaneEditor::shapeMenuChosen (int lane, int id)
{
    if (id <= 0)
        return;
    model.setShape (lane, -1, id == 1 ? 0 : id == 2 ? 1 : 2);
}

// Offers only recordable lanes that have no row yet. The id is the lane index plus one, so that
// lane 0 is not mistaken for a dismissed menu.
juce::PopupMenu LaneEditor::addLaneMenuItems()
{
    juce::PopupMenu m;
    for (const auto& l : store.recordableLanes())
        if (model.rowOfLane (l.lane) < 0)
            m.addItem (l.lane + 1, laneTitle (store, l.lane, l.name, french()));
    return m;
}

void LaneEditor::addLaneMenuChosen (int id)
{
    if (id <= 0)
        return;
    const auto lane = id - 1;
    // The new line starts flat at the parameter's present value, or at 0 when the lane has no
    // parameter. Its two points sit a quarter and three quarters across the view: with beats 0 to
    // 16 showing and a one-beat grid, at 4 and 12.
    const auto v = store.validLane (lane) && store.lanes[(size_t) lane].param != nullptr ? store.lanes[(size_t) lane].param->getValue() : 0.0f;
    const auto span = view.viewEnd - view.viewStart;
    store.setLanePoints (lane, { { model.snapToGrid (view.viewStart + span / 4.0), v, 0.0f }, { model.snapToGrid (view.viewStart + 3.0 * span / 4.0), v, 0.0f } },
                         true);
    // The sync has to come before selectLane, which sizes the selection flags from the model's
    // copy of the lane.
    model.syncFromStore (true);
    model.selectLane (lane, false);
    model.showToast (tr (french(), "Control added: drag its points, or take the pencil to draw it.",
                         "R\xc3\xa9glage ajout\xc3\xa9 : glisse ses points, ou prends le crayon pour le dessiner."));
}

void LaneEditor::laneMenu (int row, juce::Point<int> position)
{
    if (row < 0 || row >= (int) model.lanes.size())
        return;
    const auto lane = model.lanes[(size_t) row].lane;
    // The click is turned into a beat and a value now, so a view that pages along with the
    // playhead while the menu is open does not move the target.
    const auto beat = model.xToBeat (position.x);
    const auto value = model.yToValue (row, (float) position.y);
    ++menusShown;
    showMenu (laneMenuItems (lane), [this, lane, beat, value] (int id) { laneMenuChosen (lane, beat, value, id); });
}

// Captures plain values rather than the index or a reference into the points, as a sync can refill
// that list before the answer arrives.
void LaneEditor::pointMenu (int row, int index, bool onPoint)
{
    if (row < 0 || row >= (int) model.lanes.size())
        return;
    const auto& pts = model.lanes[(size_t) row].points;
    if (index < 0 || index >= (int) pts.size())
        return;
    const auto lane = model.lanes[(size_t) row].lane;
    const auto beat = pts[(size_t) index].beat;
    const auto before = index > 0 ? pts[(size_t) index - 1].value : 0.0f;
    const auto after = index + 1 < (int) pts.size() ? pts[(size_t) index + 1].value : 0.0f;
    ++menusShown;
    showMenu (pointMenuItems (row, index, onPoint), [this, lane, beat, before, after] (int id) { pointMenuChosen (lane, beat, before, after, id); });
}

void LaneEditor::gridMenu()
{
    ++menusShown;
    showMenu (gridMenuItems(), [this] (int id) { gridMenuChosen (id); });
}

void LaneEditor::shapeMenu (int lane)
{
    if (model.rowOfLane (lane) < 0)
        return;
    ++menusShown;
    showMenu (shapeMenuItems(), [this, lane] (int id) { shapeMenuChosen (lane, id); });
}

void LaneEditor::addLaneMenu()
{
    ++menusShown;
    auto m = addLaneMenuItems();
    showMenu (m, [this] (int id) { addLaneMenuChosen (id); });
}

// Shows the parameter's own text for 0 and 1 as the two ends of the range.
juce::String LaneEditor::typeValueMessage (int lane) const
{
    return tr (french(), "Type the value (", "Tape la valeur (") + store.valueText (lane, 0.0f) + u8 (" \xe2\x80\xa6 ") + store.valueText (lane, 1.0f) + ")";
}

// A negative parse result means the text was not accepted, and the point keeps its value. Results
// above 1 are capped at 1. The lane is checked first because the parameter is dereferenced.
void LaneEditor::typedValueChosen (int lane, int index, const juce::String& text)
{
    if (! store.validLane (lane) || store.lanes[(size_t) lane].param == nullptr)
        return;
    const auto v = trobe::ui::parseParamText (*store.lanes[(size_t) lane].param, text);
    if (v >= 0.0f)
        model.setPointValue (lane, index, std::min (v, 1.0f));
}

// Returns as soon as the window is shown; the value is applied later, from the modal callback.
void LaneEditor::typeValue (int lane, int index)
{
    const auto row = model.rowOfLane (lane);
    if (row < 0 || index < 0 || index >= (int) model.lanes[(size_t) row].points.size())
        return;
    const bool fr = french();
    auto* w = new juce::AlertWindow (tr (fr, "Point value", "Valeur du point"), typeValueMessage (lane), juce::MessageBoxIconType::NoIcon, this);
    w->setLookAndFeel (&getLookAndFeel());
    w->addTextEditor ("v", store.valueText (lane, model.lanes[(size_t) row].points[(size_t) index].value));
    trobe::ui::AzertyNumberFilter::attachTo (w->getTextEditor ("v"));
    w->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton (tr (fr, "Cancel", "Annuler"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The editor may be destroyed while the window is open, in which case this pointer turns null
    // and the answer is ignored. The window itself belongs to JUCE: the final true makes it delete
    // the window after the callback has run, so w is still valid inside.
    juce::Component::SafePointer<LaneEditor> self (this);
    w->enterModalState (true, juce::ModalCallbackFunction::create (
                                  [self, w, lane, index] (int result)
                                  {
                                      if (result == 1 && self != nullptr)
                                      {
                                          auto* field = w->getTextEditor ("v");
                                          self->typedValueChosen (lane, index, field != nullptr ? field->getText() : juce::String());
                                      }
                                  }),
                        true);
}
} // namespace kavro::autodraw
