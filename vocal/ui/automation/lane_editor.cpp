/*
 * Draws and steers a timeline editor for automation curves: a toolbar, a strip showing the whole
 * song, a bar ruler and value bubbles. The store holds the recording with its undo history; the
 * model holds a copy of the lanes, synced from the store, and the view range that zooming,
 * scrolling and painting all read. The toolbar is a list of areas, states and callbacks worked out
 * from the current state, and painting one button needs just its entry. The strip's curves are
 * cached as images, and new recorded data is redrawn a few lanes per paint, so tick must keep
 * asking for paints until that is done.
 */
#include "vocal/ui/automation/lane_editor.h"

#include "ui/icons.h"
#include "ui/plates.h"
#include "vocal/ui/automation/auto_paint.h"
#include "vocal/ui/automation/here_list.h"

#include <algorithm>
#include <cmath>

namespace kavro::autodraw
{
using trobe::ui::Fonts;

namespace
{
// Indexed by the view's grid index, 0 to 4. Entry 0 is not shown as written, because the toolbar
// translates "1 bar" itself.
const char* const gridNames[] { "1 bar", "1/2", "1/4", "1/8", "1/16" };

// One row of the toolbar: buttons take what is left of the row, gaps likewise.
struct RowCursor
{
    // x is the edge where the next button starts and left is the width still free in the row; y
    // and h stay fixed.
    int x, y, h, left;
    // When set, x is the right edge of the next button, so the first button taken ends up furthest
    // to the right.
    bool leftwards;

    // Cuts a button, then the gap after it, out of the remaining width, and never lets left drop
    // below zero. With 100 left, take (92, 14) returns 92 pixels and a gap of 8; the next call
    // returns a rectangle of width 0, which paintButton skips.
    juce::Rectangle<int> take (int width, int gap)
    {
        const auto bw = std::min (width, left);
        left -= bw;
        juce::Rectangle<int> r (leftwards ? x - bw : x, y, bw, h);
        x += leftwards ? -bw : bw;
        const auto g = std::min (gap, left);
        left -= g;
        x += leftwards ? -g : g;
        return r;
    }
};
} // namespace

LaneEditor::LaneEditor (AutoRec& s) : store (s), model (s), view (model.view)
{
    setWantsKeyboardFocus (true);
    model.onRepaint = [this] { repaint(); };
    // Kept as a callable member, so the menu code passes a menu and a handler without dealing with
    // the asynchronous display itself.
    showMenu = [this] (juce::PopupMenu menu, std::function<void (int)> done)
    {
        // The menu outlives this call, and the editor may be deleted while it is open. The
        // SafePointer then turns null and the handler is not run.
        juce::Component::SafePointer<LaneEditor> self (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition().withMaximumNumColumns (3),
                            [self, done] (int id)
                            {
                                // JUCE reports 0 when a menu is dismissed without a choice, so
                                // handlers receive positive item ids only.
                                if (self != nullptr && id > 0)
                                    done (id);
                            });
    };
}

// Stopped before the members go, so no timer callback reaches a partly destroyed editor.
LaneEditor::~LaneEditor() { stopTimer(); }

void LaneEditor::openAt (int lane, double startBeat, double endBeat)
{
    // The size goes in before the range is opened, so the model does not work from the dimensions
    // of an earlier opening.
    model.setSize (getWidth(), getHeight());
    model.openAt (lane, startBeat, endBeat);
    setVisible (true);
    toFront (false);
    // JUCE can give keyboard focus only to a component that is on screen, which a visible editor
    // inside a hidden parent is not.
    if (isShowing())
        grabKeyboardFocus();
    // 33 ms is about 30 callbacks a second.
    startTimer (33);
}

// Hides the editor without deleting it: model, view and overview cache stay as they are for the
// next openAt.
void LaneEditor::close()
{
    stopTimer();
    setVisible (false);
}

void LaneEditor::resized() { model.setSize (getWidth(), getHeight()); }

void LaneEditor::tick (bool showing)
{
    // The model's tick comes first in the condition, so it runs even while the editor is hidden.
    // The overview is asked about only when showing, because its rebuild moves forward in
    // paintOverview and would stall without another repaint.
    if (model.tick (showing) || (showing && overviewBuilding()))
        repaint();
}

void LaneEditor::undo()
{
    // The store must change first: the model's lanes are a copy and are refreshed from the result.
    // Redo follows the same order.
    store.undo();
    model.syncFromStore (true);
}

void LaneEditor::redo()
{
    store.redo();
    model.syncFromStore (true);
}

// Starts at 196 and leaves 20 pixels on the right: at a width of 1000 it spans 196 to 980.
// paintOverview repeats these numbers, so change both together.
juce::Rectangle<int> LaneEditor::overviewArea() const noexcept { return { 196, 104, std::max (getWidth() - 216, 0), 26 }; }
// Same horizontal span as the overview strip, 4 pixels below its end at 130. paintRuler repeats
// these numbers too.
juce::Rectangle<int> LaneEditor::rulerArea() const noexcept { return { 196, 134, std::max (getWidth() - 216, 0), 28 }; }

//==============================================================================
std::vector<LaneEditor::Btn> LaneEditor::buttons()
{
    const bool fr = french();
    const auto w = getWidth();
    const auto room = std::max (w - 40, 0);
    // left and right share the top row, while row2 fills the second row from the right edge
    // inwards. With the widths below, the left group takes 782 pixels and the right one 86, so
    // with both margins the top row needs 908.
    RowCursor left { 20, 16, 40, room, false }, right { w - 20, 16, 40, room, true }, row2 { w - 20, 64, 34, room, true };
    auto& v = view;
    // A negative row means the current lane is not among the model's rows, and the shape button is
    // then disabled.
    const bool hasCurrent = model.rowOfLane (v.currentLane) >= 0;
    // selection holds one flag per entry rather than a list of indices, so a non-empty vector does
    // not yet mean that something is chosen.
    const bool anyChosen = std::any_of (v.selection.begin(), v.selection.end(), [] (std::uint8_t f) { return f != 0; });
    auto t = [fr] (const char* en, const char* f) { return tr (fr, en, f); };

    std::vector<Btn> b;
    // Matches the 21 entries pushed below. The order of the pushes matters, since each take moves
    // its cursor. The on and enabled values are a snapshot, so the list has to be built again once
    // the state has changed.
    b.reserve (21);
    // Fields run icon, label, tooltip, area, on, enabled, action. The French literal is split
    // after \x89 because a hex escape swallows all hex digits that follow, and the c of "chap" is
    // one; the same split appears before CHE and "but" below.
    b.push_back ({ "chevronL", t ("Back", "Retour"), t ("Back to the plugin (Esc).", "Revenir au plugin (\xc3\x89" "chap)."),
                   left.take (92, 14), false, true, [this] { close(); } });
    b.push_back ({ "select", {}, t ("ARROW (V): select, move, bend points.", "FL\xc3\x88" "CHE (V) : choisir, d\xc3\xa9placer, courber les points."),
                   left.take (40, 8), v.tool == 0, true, [this] { view.tool = 0; repaint(); } });
    b.push_back ({ "pencil", {}, t ("PENCIL (P): draw by dragging, one point per grid step; right-click = erase.",
                                    "CRAYON (P) : dessiner en glissant, un point par pas de grille ; clic droit = gommer."),
                   left.take (40, 14), v.tool == 1, true, [this] { view.tool = 1; repaint(); } });
    b.push_back ({ "magnet", t ("Snap", "Aimant"), t ("Snap: points land on the grid. Alt while dragging = no snap.",
                                                      "Aimant : les points se posent sur la grille. Alt en glissant = sans aimant."),
                   left.take (90, 8), v.snap, true, [this] { view.snap = ! view.snap; } });
    // Clamped because it indexes the five entries of gridNames.
    const auto gi = std::clamp (v.gridIndex, 0, 4);
    b.push_back ({ {}, t ("Grid ", "Grille ") + (gi == 0 ? t ("1 bar", "1 mesure") : juce::String (gridNames[gi])),
                   t ("The grid, snap and pencil step.", "Le pas de la grille, de l'aimant et du crayon."), left.take (88, 8), false, true,
                   [this] { gridMenu(); } });
    b.push_back ({ "smooth", t ("Shape", "Forme"), t ("Shape of the chosen passages (or the whole line): single curve, smooth (S) or hold.",
                                                      "Forme des passages choisis (ou de toute la ligne) : courbe simple, lisse (S) ou palier."),
                   left.take (100, 8), false, hasCurrent, [this] { shapeMenu (view.currentLane); } });
    b.push_back ({ "feather", t ("Simplify", "Simplifier"), t ("Keeps the same curve with far fewer points: easier to edit (chosen line, or all).",
                                                               "Garde la m\xc3\xaame courbe avec beaucoup moins de points : plus facile \xc3\xa0 r\xc3\xa9gler (ligne choisie, ou toutes)."),
                   left.take (108, 8), false, ! model.lanes.empty(), [this] { model.simplifyLanes(); } });
    b.push_back ({ "sliders", t ("+ Control", "+ R\xc3\xa9glage"), t ("Add a control to draw here.", "Ajouter un r\xc3\xa9glage \xc3\xa0 dessiner ici."),
                   left.take (108, 8), false, true, [this] { addLaneMenu(); } });
    b.push_back ({ "trash", {}, t ("Erase the chosen points (Del).", "Effacer les points choisis (Suppr)."), left.take (40, 0), false, anyChosen,
                   [this] { model.deleteSelection(); } });
    // The right cursor moves leftwards, so redo, taken first, sits at the edge and undo to its
    // left.
    b.push_back ({ "redo", {}, t ("Redo (Ctrl+Y).", "Refaire (Ctrl+Y)."), right.take (40, 6), false, store.canRedo(), [this] { redo(); } });
    b.push_back ({ "undo", {}, t ("Undo (Ctrl+Z).", "Annuler (Ctrl+Z)."), right.take (40, 0), false, store.canUndo(), [this] { undo(); } });
    // The second row is listed from right to left: this is its rightmost button and "1" its
    // leftmost.
    b.push_back ({ "target", {}, t ("Follow playback (the page turns with it).", "Suivre la lecture (la page tourne avec elle)."),
                   row2.take (40, 4), v.follow, true,
                   [this]
                   {
                       view.follow = ! view.follow;
                       // Turning follow on brings the playhead into view at once; turning it off
                       // leaves the page where it is.
                       if (view.follow)
                           model.jumpToPlayhead();
                   } });
    b.push_back ({ "fit", {}, t ("See everything recorded (End).", "Voir tout ce qui est enregistr\xc3\xa9 (Fin)."), row2.take (40, 4), false, true,
                   [this] { fitAll(); } });
    b.push_back ({ "plus", {}, t ("Zoom in (wheel).", "Zoomer (molette)."), row2.take (40, 4), false, true,
                   [this] { zoomAround ((view.viewStart + view.viewEnd) / 2.0, 0.6); } });
    // 1 / 0.6 is the inverse of the zoom-in factor, so one click each way restores the span: 16
    // beats, 9.6, then 16 again, as long as neither limit in zoomAround is reached.
    b.push_back ({ "minus", {}, t ("Zoom out (wheel).", "D\xc3\xa9zoomer (molette)."), row2.take (40, 12), false, true,
                   [this] { zoomAround ((view.viewStart + view.viewEnd) / 2.0, 1.0 / 0.6); } });
    // A bar counts as 4 beats throughout, so 4 bars are 16 beats.
    b.push_back ({ {}, u8 ("\xc2\xbb"), t ("Forward one passage (4 bars) \xc2\xb7 Page Down", "Avancer d'un passage (4 mesures) \xc2\xb7 Page \xe2\x86\x93"),
                   row2.take (40, 4), false, true, [this] { model.scrollBeats (16.0); } });
    b.push_back ({ "chevronR", {}, t ("Forward one bar \xc2\xb7 \xe2\x86\x92", "Avancer d'une mesure \xc2\xb7 \xe2\x86\x92"), row2.take (34, 4), false, true,
                   [this] { model.scrollBeats (4.0); } });
    b.push_back ({ "chevronL", {}, t ("Back one bar \xc2\xb7 \xe2\x86\x90", "Reculer d'une mesure \xc2\xb7 \xe2\x86\x90"), row2.take (34, 4), false, true,
                   [this] { model.scrollBeats (-4.0); } });
    b.push_back ({ {}, u8 ("\xc2\xab"), t ("Back one passage (4 bars) \xc2\xb7 Page Up", "Reculer d'un passage (4 mesures) \xc2\xb7 Page \xe2\x86\x91"),
                   row2.take (40, 4), false, v.viewStart > 0.0, [this] { model.scrollBeats (-16.0); } });
    b.push_back ({ "play", {}, t ("Go to the playhead.", "Aller \xc3\xa0 la t\xc3\xaate de lecture."), row2.take (40, 4), false, true,
                   [this] { model.jumpToPlayhead(); } });
    b.push_back ({ "chevronL", "1", t ("Go to the start of the song (Home).", "Aller au d\xc3\xa9" "but du morceau, mesure 1 (D\xc3\xa9" "but)."),
                   row2.take (52, 0), false, v.viewStart > 0.0,
                   [this]
                   {
                       // The end is shifted before the start is cleared, which keeps the zoom: 32
                       // to 48 becomes 0 to 16. In the other order the shift would subtract 0 and
                       // the view would stretch to 0 to 48.
                       view.viewEnd -= view.viewStart;
                       view.viewStart = 0.0;
                       // Follow is switched off so that the playhead does not pull the page away
                       // from the start again.
                       view.follow = false;
                   } });
    return b;
}

void LaneEditor::paintButton (juce::Graphics& g, const Btn& b)
{
    const auto mp = juce::Point<int> (view.mouseX, view.mouseY);
    const bool hover = b.area.contains (mp) && b.enabled;
    // The half-pixel inset and the width less 1 keep a one-pixel outline inside the button's area.
    // The lower bound of 0 covers buttons that RowCursor squeezed to nothing.
    const juce::Rectangle<float> r ((float) b.area.getX() + 0.5f, (float) b.area.getY() + 0.5f, (float) std::max (b.area.getWidth() - 1, 0),
                                    (float) std::max (b.area.getHeight() - 1, 0));
    if (r.isEmpty())
        return;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), 7.0f);
    if (b.on)
    {
        const auto a = pal (14);
        // Moves a channel one eleventh of the way to white: 145 is 110 short of 255, the gap
        // shrinks to 100, and the result is 155.
        auto up = [] (juce::uint8 c) { return (juce::uint8) std::lround (255.0 - (255.0 - c) * 0.9090909); };
        trobe::ui::paintMetalPlate (g, r, 7.0f, juce::Colour (up (a.getRed()), up (a.getGreen()), up (a.getBlue())), pal (1), 0.6f);
    }
    else
        trobe::ui::paintMetalPlate (g, r, 7.0f, trobe::ui::themed (hover ? 0xff5a5b61 : 0xff45464c), trobe::ui::themed (0xff26272b), 0.8f);
    trobe::ui::drawPlateBevel (g, r, 7.0f, true);
    // Disabled is tested first, so a button that is both lit and disabled still gets the faded
    // colour.
    const auto colour = ! b.enabled ? pal (9).withAlpha ((juce::uint8) 0x73) : b.on ? pal (0) : pal (2);
    if (b.label.isEmpty())
    {
        trobe::ui::drawModuleIcon (g, b.icon, r.withSizeKeepingCentre (19.0f, 19.0f), colour);
        return;
    }
    auto x = r.getX() + 10.0f;
    if (b.icon.isNotEmpty())
    {
        trobe::ui::drawModuleIcon (g, b.icon, { x, r.getCentreY() - 8.5f, 17.0f, 17.0f }, colour);
        x += 23.0f;
    }
    g.setColour (colour);
    g.setFont (Fonts::bold (13.5f));
    // What remains after the 10 pixel inset, the icon with its gap, and 6 pixels on the right. A
    // 92 pixel button with an icon leaves 91 - 33 - 6 = 52.
    const auto tw = r.getRight() - x - 6.0f;
    if (tw > 1.0f)
        g.drawFittedText (b.label, juce::Rectangle<float> (x, r.getY(), tw, r.getHeight()).toNearestInt(),
                          b.icon.isNotEmpty() ? juce::Justification::centredLeft : juce::Justification::centred, 1, 0.8f);
}

void LaneEditor::paintOverview (juce::Graphics& g)
{
    const auto A = (float) std::max (getWidth() - 216, 0);
    const auto L = model.songLength();
    const juce::Rectangle<float> strip (196.0f, 104.0f, A, 26.0f);
    g.setColour (pal (12));
    g.fillRoundedRectangle (strip, 5.0f);
    juce::Graphics::ScopedSaveState save (g);
    // Clips to the strip, so a playhead or view frame lying beyond the song's end does not paint
    // over its neighbours.
    g.reduceClipRegion (strip.toNearestInt());
    // Counted, not stepped: the song's length comes from the lanes a state restored.
    const int marks = std::isfinite (L) && L > 0.0 ? (int) std::min (std::ceil (L / 16.0), 4096.0) : 0;
    for (int m = 0; m < marks; ++m)
    {
        const double k = 16.0 * m;
        // One mark per 4 bars, with each 16th bar brighter.
        g.setColour (juce::Colours::white.withAlpha (std::fmod (k, 64.0) == 0.0 ? 0.12f : 0.05f));
        g.fillRect ((float) (196.0 + k / L * A), 104.0f, 1.0f, 26.0f);
    }
    // Lanes are grouped in blocks of B, each block an image, and c.image is the blocks laid over
    // one another. A change of current lane redraws at most two blocks, a change of size, length,
    // scale or theme redraws all at once, and new lane data goes through the gradual rebuild.
    auto& c = overviewCache;
    // Images are made in physical pixels so that curves stay sharp on scaled displays. The scale
    // is also compared with the cached one, as moving to another display can change it.
    const auto scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.1f);
    const auto B = (size_t) std::max (overviewBlock, 1);
    auto blank = [&] { return juce::Image (juce::Image::ARGB, (int) std::ceil (A * scale), (int) std::ceil (18.0f * scale), true); };
    // Lanes [from, to) of the copy stroked into their blocks; a block with no curve stays empty.
    auto strokeLanes = [&] (std::vector<juce::Image>& blocks, size_t from, size_t to)
    {
        // Rounds up, so 10 lanes in blocks of 4 give 3 blocks. Resizing keeps the blocks already
        // drawn, which the gradual rebuild relies on from one paint to the next.
        blocks.resize ((model.lanes.size() + B - 1) / B);
        for (auto i = from; i < to && i < model.lanes.size(); ++i)
        {
            const auto& lane = model.lanes[i];
            // An active host curve replaces the lane's own points here, but only if it has points.
            const bool host = lane.hostActive && ! lane.hostPoints.empty();
            const auto& list = host ? lane.hostPoints : lane.points;
            if (list.empty())
                continue;
            auto& block = blocks[i / B];
            if (! block.isValid())
                block = blank();
            juce::Graphics ig (block);
            ig.addTransform (juce::AffineTransform::scale (scale));
            // The current lane's stronger opacity is baked into the image, which is why choosing
            // another lane makes blocks stale.
            ig.setColour ((host ? pal (8) : pal (14)).withAlpha (lane.lane == view.currentLane ? 0.9f : 0.45f));
            ig.strokePath (HereList::curvePath (list, lane.stepped, 0.0, L, { 0.0f, 0.0f, A, 18.0f }), juce::PathStrokeType (1.0f));
        }
    };
    auto compose = [&]
    {
        c.image = blank();
        juce::Graphics ig (c.image);
        // Blocks go down in lane order, so later lanes cover earlier ones just as if stroked in
        // one pass.
        for (const auto& block : c.blocks)
            if (block.isValid())
                ig.drawImageAt (block, 0, 0);
    };
    auto blockOf = [&] (int lane)
    {
        for (size_t i = 0; i < model.lanes.size(); ++i)
            if (model.lanes[i].lane == lane)
                return (int) (i / B);
        return -1;
    };
    // The short path applies only if the current lane is the sole difference: same geometry,
    // theme, data version and block count, and no rebuild under way. Otherwise the untouched
    // blocks could hold outdated curves.
    if (c.width == (int) A && c.current != view.currentLane && c.length == L && c.scale == scale && c.theme == trobe::ui::themeGeneration
        && c.next < 0 && c.version == model.seenVersion && A >= 1.0f && c.blocks.size() == (model.lanes.size() + B - 1) / B)
    {
        // Only the current lane moved: the blocks of the old and the new one are drawn again.
        for (const auto b : { blockOf (c.current), blockOf (view.currentLane) })
            if (b >= 0)
            {
                // Emptied first, since stroking translucent curves over the old ones would darken
                // them and keep the former highlight. The whole block is redrawn: with B = 8, lane
                // index 10 is in block 1, so lanes 8 to 15 are stroked again.
                c.blocks[(size_t) b] = {};
                strokeLanes (c.blocks, (size_t) b * B, (size_t) (b + 1) * B);
            }
        c.current = view.currentLane;
        compose();
    }
    else if (c.width != (int) A || c.current != view.currentLane || c.length != L || c.scale != scale || c.theme != trobe::ui::themeGeneration)
    {
        // What the user changed shows at once.
        c = { {}, {}, {}, model.seenVersion, (int) A, view.currentLane, trobe::ui::themeGeneration, -1, -1, L, scale };
        // Below one pixel of width no image is made; c.image stays invalid and the drawing step
        // further down is skipped.
        if (A >= 1.0f)
        {
            strokeLanes (c.blocks, 0, model.lanes.size());
            compose();
        }
    }
    else if (c.next < 0 && c.version != model.seenVersion && A >= 1.0f)
    {
        // Only starts the rebuild. The old image stays on show, and the first batch of lanes is
        // drawn in this same paint by the next step.
        c.next = 0;
        c.nextVersion = model.seenVersion;
        c.coming.clear();
    }
    if (c.next >= 0)
    {
        // A newer copy: a few lanes a paint, shown once all are drawn.
        const auto to = (size_t) c.next + (size_t) std::max (overviewLanesPerPaint, 1);
        strokeLanes (c.coming, (size_t) c.next, to);
        c.next = (int) to;
        if (to >= model.lanes.size())
        {
            c.blocks = std::move (c.coming);
            c.coming = {};
            compose();
            // Takes the version noted when the rebuild began, not the latest. If the lanes changed
            // meanwhile, the two differ and a later paint starts another rebuild.
            c.version = c.nextVersion;
            c.next = -1;
        }
    }
    if (c.image.isValid())
    {
        // An image takes the current colour's opacity: the bar marks' faint white would hide the curves.
        g.setOpacity (1.0f);
        g.drawImage (c.image, { 196.0f, 108.0f, A, 18.0f });
    }
    const auto x0 = model.overviewX (view.viewStart);
    // At least 6 pixels wide, so a short view in a long song can still be seen.
    const auto ww = std::max (model.overviewX (view.viewEnd) - x0, 6.0f);
    g.setColour (pal (14).withAlpha ((juce::uint8) 0x24));
    g.fillRoundedRectangle (x0, 105.0f, ww, 24.0f, 4.0f);
    g.setColour (pal (14));
    g.drawRoundedRectangle (x0, 105.0f, ww, 24.0f, 4.0f, 1.5f);
    g.setColour (pal (18));
    g.fillRect (model.overviewX (store.currentBeat()) - 0.75f, 104.0f, 1.5f, 26.0f);
}

void LaneEditor::paintRuler (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto A = std::max (w - 216, 0);
    // Pixels per beat. The visible beats fill width - 232, 16 pixels less than the ruler itself,
    // and the lower bound keeps an empty view range from dividing by zero.
    const auto p = (double) (w - 232) / std::max (view.viewEnd - view.viewStart, 1.0e-6);
    const auto mp = juce::Point<int> (view.mouseX, view.mouseY);
    const bool over = inRuler (mp);
    g.setColour (juce::Colours::white.withAlpha (over ? 0.08f : 0.04f));
    g.fillRoundedRectangle (196.0f, 134.0f, (float) A, 28.0f, 5.0f);
    int n = 1;
    // Doubles the step between bar numbers until they are at least 44 pixels apart, up to 256
    // bars. At 3 pixels per beat a bar is 12 wide, so n goes 1, 2, 4 and stops at 48: bars 1, 5, 9
    // are numbered.
    while (4.0 * p * n < 44.0 && n < 256)
        n *= 2;
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (rulerArea());
    // b is the zero-based bar and starts at the one containing viewStart, so the later beats of a
    // bar cut by the left edge still get their ticks.
    for (auto b = (juce::int64) std::max (std::floor (view.viewStart / 4.0), 0.0); 4.0 * (double) b <= view.viewEnd; ++b)
    {
        const auto x = model.beatToX (4.0 * (double) b);
        if (x >= 195.0f && b % n == 0)
        {
            g.setColour (pal (2));
            g.fillRect (x, 138.0f, 1.0f, 24.0f);
            g.setFont (Fonts::bold (13.0f));
            // A number the ruler's end would cut is left out.
            const auto label = juce::String (b + 1);
            if (x + 4.0f + g.getCurrentFont().getStringWidthFloat (label) <= 196.0f + (float) A)
                g.drawText (label, juce::Rectangle<float> (x + 4.0f, 134.0f, 60.0f, 20.0f), juce::Justification::centredLeft, false);
        }
        // Beats 2 to 4 get ticks from 30 pixels per beat and numbers from 60. The fourth bar's
        // second beat, b = 3 and i = 1, reads 4.2.
        if (p >= 30.0)
            for (int i = 1; i < 4; ++i)
            {
                const auto xi = model.beatToX (4.0 * (double) b + i);
                if (xi < 196.0f || xi > 196.0f + (float) A)
                    continue;
                g.setColour (pal (9));
                g.fillRect (xi, 155.0f, 1.0f, 7.0f);
                if (p >= 60.0 && xi + 3.0f + 22.0f <= 196.0f + (float) A)
                {
                    g.setFont (Fonts::regular (11.0f));
                    g.drawText (juce::String (b + 1) + "." + juce::String (i + 1), juce::Rectangle<float> (xi + 3.0f, 136.0f, 40.0f, 18.0f),
                                juce::Justification::centredLeft, false);
                }
            }
    }
    const auto now = store.currentBeat();
    if (now >= view.viewStart && now <= view.viewEnd)
    {
        const auto x = model.beatToX (now);
        juce::Path tri;
        tri.addTriangle (x - 7.0f, 138.0f, x + 7.0f, 138.0f, x, 162.0f);
        g.setColour (pal (18));
        g.fillPath (tri);
    }
    // The hover line appears only when a seek handler is set. The mouse position goes to a beat,
    // is snapped, and comes back to pixels, so the line marks the snapped beat rather than the
    // pointer.
    if (over && model.onSeek)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillRect (model.beatToX (model.snapBeat (model.xToBeat (mp.x))) - 0.75f, 134.0f, 1.5f, 28.0f);
    }
}

void LaneEditor::paintBubble (juce::Graphics& g, int row, float x, float y, const juce::String& text)
{
    const auto font = Fonts::bold (12.5f);
    const auto bw = font.getStringWidthFloat (text) + 18.0f;
    const auto v = model.valueBounds (row);
    // A point in the upper half of the row gets its bubble below, otherwise above, always 11
    // pixels clear of it. For y = 100 the bubble covers 111 to 133 or 67 to 89.
    const auto top = y <= v.getY() + v.getHeight() / 2.0f ? y + 22.0f - 11.0f : y - 22.0f - 11.0f;
    auto left = x - bw / 2.0f;
    // Centred on x, then pushed back inside the area where beats are drawn. At a width of 1000
    // that area ends at 964, so a 60 pixel bubble for x = 960 moves from 930 to 904.
    left = left < 196.0f ? 196.0f : std::min (left, 196.0f + (float) std::max (getWidth() - 232, 0) - bw);
    const juce::Rectangle<float> r (left, top, bw, 22.0f);
    g.setColour (trobe::ui::themed (0xff17181b).withAlpha ((juce::uint8) 0xf2));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (pal (14));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, bw - 1.0f, 21.0f, 6.0f, 1.0f);
    g.setFont (font);
    g.drawText (text, r, juce::Justification::centred, false);
}

// Keeps the anchor beat at the same relative place in the view. For 0 to 16 with anchor 8 and
// factor 0.6, the span becomes 9.6 and the view 3.2 to 12.8.
void LaneEditor::zoomAround (double anchor, double factor)
{
    const auto old = view.viewEnd - view.viewStart;
    // The span stays between half a beat and 4096 beats, whatever the factor.
    const auto s = std::clamp (old * factor, 0.5, 4096.0);
    // The start cannot go below beat 0. When that limit applies the span is kept and the anchor
    // shifts instead: 0 to 16 doubled around 12 would start at -12, and becomes 0 to 32.
    view.viewStart = std::max (anchor - (anchor - view.viewStart) / std::max (old, 1.0e-6) * s, 0.0);
    view.viewEnd = view.viewStart + s;
    repaint();
}

void LaneEditor::fitAll()
{
    // Extreme starting values, so the first point found replaces both.
    double first = 1.0e300, last = -1.0e300;
    bool any = false;
    for (const auto& lane : model.lanes)
        for (const auto* list : { &lane.points, &lane.hostPoints })
        {
            if (list->empty())
                continue;
            any = true;
            // Takes the front point as the earliest, so the lists must be sorted by beat.
            first = std::min (first, list->front().beat);
            auto j = list->size() - 1;
            // Drops a flat tail, so a value held to the end does not stretch the view. Values 0.2,
            // 0.8, 0.8, 0.8 at beats 0, 4, 8, 40 give 4 as the last beat; an entirely flat list
            // falls back to its first point.
            while (j > 0 && std::abs ((*list)[j].value - (*list)[j - 1].value) < 1.0e-5f)
                --j;
            last = std::max (last, (*list)[j].beat);
        }
    // With no points at all the view is left alone, as first and last still hold their extreme
    // values.
    if (! any)
        return;
    view.viewStart = std::max (std::floor (first / 4.0) * 4.0, 0.0);
    // Rounds out to whole bars, adds one spare bar and shows at least two. Points from beat 5 to
    // 21 give a view of 4 to 28.
    view.viewEnd = std::max (std::ceil (last / 4.0) * 4.0 + 4.0, view.viewStart + 8.0);
    view.follow = false;
    repaint();
}
} // namespace kavro::autodraw
