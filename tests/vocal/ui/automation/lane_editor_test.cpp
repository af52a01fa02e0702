/*
 * Drives the whole lane editor through its mouse, key, wheel, menu and tick entry points, then
 * checks the recorder's store, the editor's copy of it, the view state or the painted pixels. A
 * gesture is sent as down, drag and up events; the store changes while it runs, and the editor
 * retakes its copy at the release. Menus do not open on screen: the rig catches each one with its
 * callback, and a test chooses an item by calling that callback, or the editor's own handler, with
 * the item's id. Expected beats and values follow from the rig's fixed size: 40 px per beat and,
 * with one lane, 370 px from value 0 to 1.
 */
#include <gtest/gtest.h>

#include "tests/support/image_compare.h"
#include "tests/vocal/automation/lane_processor.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "ui/palette.h"
#include "vocal/ui/automation/lane_editor.h"

#include <map>

namespace lane_editor_test
{
using kavro::autodraw::DragMode;
using kavro::autodraw::LaneEditor;
using trobe::test::LaneProcessor;
using trobe::test::pointer;
using trobe::test::RecorderRig;
using Point = AutoRec::Point;

namespace
{
// An editor 872 x 608: a 640 px curve area, 40 px per beat over the default 16 beats; one
// lane fills the 400 px lanes area and its values run from y 548 (0) up to y 178 (1).
struct Rig : RecorderRig
{
    LaneEditor ed { *rec };
    bool french = false;
    // Menus the editor asked for, oldest first, each with the callback that acts on a chosen id.
    // The list only grows, so a test can use a callback more than once, and the count tells
    // whether a press opened anything.
    std::vector<std::pair<juce::PopupMenu, std::function<void (int)>>> menus;

    explicit Rig (int w = 872, int h = 608)
    {
        // These lambdas capture this, so a rig must not be copied or moved once it is built.
        ed.model.french = [this] { return french; };
        ed.showMenu = [this] (juce::PopupMenu m, std::function<void (int)> done) { menus.emplace_back (std::move (m), std::move (done)); };
        ed.setSize (w, h);
    }

    void lane (int lane, std::vector<Point> pts)
    {
        // With false the write leaves no undo step, which the first pointer test relies on:
        // canUndo has to stay false until its drag begins. The copy is retaken at once, so editor
        // and store agree before a gesture starts.
        rec->setLanePoints (lane, std::move (pts), false);
        ed.model.syncFromStore (true);
    }

    juce::Point<int> at (double beat, float value, int row = 0) const
    {
        // Mouse events carry whole pixels, so the place can be half a pixel off: 0.0125 beats
        // across and, with one lane, about 0.0014 in value. Tolerances such as 2.0e-3 below have
        // to allow for this.
        return { (int) std::lround (ed.model.beatToX (beat)), (int) std::lround (ed.model.valueToY (row, value)) };
    }

    std::vector<Point> points (int lane) const
    {
        // Reads the store, not the editor's copy, and gives an empty list for a lane the snapshot
        // does not hold. Comparing the result with ed.model.lanes shows whether the copy has
        // caught up.
        for (const auto& c : rec->snapshot())
            if (c.lane == lane)
                return c.points;
        return {};
    }

    bool key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar ch = 0) { return ed.keyPressed (juce::KeyPress (code, mods, ch)); }

    const LaneEditor::Btn& button (int i)
    {
        // Kept in a member because the function returns a reference into it. The next call
        // replaces the list and ends the old reference, so take what you need before asking for
        // another button.
        list = ed.buttons();
        return list[(size_t) i];
    }
    std::vector<LaneEditor::Btn> list;
};

struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked, header;
};

std::vector<Item> itemsOf (const juce::PopupMenu& m)
{
    // Separators are dropped, but section headers are kept with a flag, so the first entry can be
    // a header. Submenus are not entered. The texts are copied, so the result does not depend on
    // the menu afterwards.
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& i = it.getItem();
        if (i.isSeparator)
            continue;
        out.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.isSectionHeader });
    }
    return out;
}

const Item* find (const std::vector<Item>& items, int id)
{
    // Headers are passed over, so their id cannot be taken for a choice. The pointer leads into
    // the given vector and must not be used after that vector is gone or refilled.
    for (const auto& i : items)
        if (i.id == id && ! i.header)
            return &i;
    return nullptr;
}

// JUCE's command modifier is the Command key on macOS and Ctrl elsewhere, so the tests press what
// the platform's shortcuts use.
const auto ctrl = juce::ModifierKeys::commandModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto alt = juce::ModifierKeys::altModifier;
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto right = juce::ModifierKeys::rightButtonModifier;
} // namespace

TEST (LaneEditorToolbar, ButtonsSitWhereTheirRowsPutThem)
{
    Rig r;
    const auto b = r.ed.buttons();
    ASSERT_EQ (b.size(), 21u);
    // In list order, not from left to right: the second row, from index 11 on, runs from the right
    // edge inwards, where 812 + 40 = 852 leaves a margin of 20 px. The tests below find buttons by
    // these indices, so a button added in the middle shifts the ones after it.
    const int xs[] { 20, 126, 174, 228, 326, 422, 530, 646, 762, 812, 766, 812, 768, 724, 680, 628, 590, 552, 508, 464, 408 };
    const int ws[] { 92, 40, 40, 90, 88, 100, 108, 108, 40, 40, 40, 40, 40, 40, 40, 40, 34, 34, 40, 40, 52 };
    for (int i = 0; i < 21; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (b[(size_t) i].area.getX(), xs[i]);
        EXPECT_EQ (b[(size_t) i].area.getWidth(), ws[i]);
        EXPECT_EQ (b[(size_t) i].area.getY(), i < 11 ? 16 : 64);
    }

    // A narrow editor: buttons shrink to what is left of their row, the last ones vanish.
    Rig narrow (300, 608);
    const auto n = narrow.ed.buttons();
    // At a width of 300 px the row ends at 280. Button 0 still fits, button 3 starts at 228 and
    // keeps 52 of its 90 px, and button 4 would start at 326, so no width is left for it.
    EXPECT_EQ (n[0].area.getWidth(), 92);
    EXPECT_EQ (n[3].area.getWidth(), 52);
    EXPECT_EQ (n[4].area.getWidth(), 0);
    EXPECT_EQ (n[8].area.getWidth(), 0);
}

TEST (LaneEditorToolbar, StatesTextsAndDisabledPresses)
{
    Rig r;
    // Nothing shown: Shape, Simplify, Erase, Undo, Redo, « and Go to start are disabled.
    for (int i : { 5, 6, 8, 9, 10, 18, 20 })
        EXPECT_FALSE (r.button (i).enabled) << i;
    for (int i : { 0, 1, 2, 3, 4, 7, 11, 12, 13, 14, 15, 16, 17, 19 })
        EXPECT_TRUE (r.button (i).enabled) << i;
    EXPECT_EQ (r.button (4).label, "Grid 1/4");
    r.french = true;
    EXPECT_EQ (r.button (4).label, "Grille 1/4");
    r.ed.view.gridIndex = 0;
    EXPECT_EQ (r.button (4).label, "Grille 1 mesure");
    r.ed.view.gridIndex = 9; // read clamped
    EXPECT_EQ (r.button (4).label, "Grille 1/16");
    r.french = false;

    // A press on a disabled button is consumed: no menu, no drag, no lane chosen.
    const auto shape = r.button (5).area.getCentre();
    // Shape has no lane to act on yet. If the press went on to other handling, it would show as a
    // menu or a drag mode.
    r.ed.mouseDown (pointer (r.ed, shape));
    EXPECT_TRUE (r.menus.empty());
    EXPECT_EQ (r.ed.view.dragMode, DragMode::None);

    // Enabled buttons act.
    r.ed.mouseDown (pointer (r.ed, r.button (2).area.getCentre()));
    EXPECT_EQ (r.ed.view.tool, 1);
    EXPECT_TRUE (r.button (2).on);
    r.ed.mouseDown (pointer (r.ed, r.button (16).area.getCentre())); // one bar forward
    EXPECT_EQ (r.ed.view.viewStart, 4.0);
    // The view now starts at 4, so there is a start to go back to; at beat 0 the same button was
    // disabled.
    EXPECT_TRUE (r.button (20).enabled);
    r.ed.mouseDown (pointer (r.ed, r.button (20).area.getCentre())); // go to start
    EXPECT_EQ (r.ed.view.viewStart, 0.0);
    EXPECT_EQ (r.ed.view.viewEnd, 16.0);
    r.ed.mouseDown (pointer (r.ed, r.button (4).area.getCentre()));
    ASSERT_EQ (r.menus.size(), 1u) << "Grid opens its menu";
}

TEST (LaneEditorView, ZoomAndFit)
{
    struct Case
    {
        const char* name;
        double start, end, anchor, factor, wantStart, wantEnd;
    };
    // The span is scaled and limited, and the anchor keeps its share of it. 0.8 x 0.6 = 0.48 is
    // raised to 0.5, and an anchor in the middle at 0.4 gives 0.15 to 0.65. 3000 x 2 is cut to
    // 4096. In the last case the start is 4 - 2 x 2 = 0 and the span 32.
    const Case zooms[] {
        { "halves around the anchor", 0.0, 16.0, 8.0, 0.5, 4.0, 12.0 },
        { "never below half a beat", 0.0, 0.8, 0.4, 0.6, 0.15, 0.65 },
        { "never above 4096 beats", 0.0, 3000.0, 0.0, 2.0, 0.0, 4096.0 },
        { "clamped at the song start", 2.0, 18.0, 4.0, 2.0, 0.0, 32.0 },
    };
    for (const auto& c : zooms)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.ed.view.viewStart = c.start;
        r.ed.view.viewEnd = c.end;
        r.ed.zoomAround (c.anchor, c.factor);
        EXPECT_NEAR (r.ed.view.viewStart, c.wantStart, 1.0e-9);
        EXPECT_NEAR (r.ed.view.viewEnd, c.wantEnd, 1.0e-9);
    }

    Rig r;
    r.ed.view.follow = true;
    r.ed.fitAll();
    EXPECT_EQ (r.ed.view.viewEnd, 16.0) << "nothing recorded: nothing happens";
    EXPECT_TRUE (r.ed.view.follow);
    // One point at 9 opens the view at the start of its bar, beat 8. In the second fit the last
    // change is at 30 and the view ends at 36, although a point at 40 lies beyond that.
    r.lane (LaneProcessor::mix, { { 9.0, 0.5f, 0.0f } });
    r.ed.fitAll();
    EXPECT_EQ (r.ed.view.viewStart, 8.0);
    EXPECT_EQ (r.ed.view.viewEnd, 16.0);
    EXPECT_FALSE (r.ed.view.follow);
    r.lane (LaneProcessor::mix, { { 1.0, 0.5f, 0.0f }, { 30.0, 0.7f, 0.0f }, { 40.0, 0.7f, 0.0f } });
    r.ed.fitAll();
    EXPECT_EQ (r.ed.view.viewStart, 0.0);
    EXPECT_EQ (r.ed.view.viewEnd, 36.0) << "a trailing repeat of the value does not widen the view";
}

// Rows keep their curve areas and the frame its card between paints. A kept picture that outlives
// what it shows is a stale screen: after each change, a paint through the plain renderer (which
// uses what was kept) must give the pixels of a paint through a recorder (which draws the rows
// anew), at the default zoom and at a fractional one.
TEST (LaneEditorView, KeptLayersDrawWhatAFreshPaintDraws)
{
    // Paints the whole editor into a new image, through a plain Graphics or through the recorder.
    // The scale is set on the Graphics and not applied to a finished picture, so the editor itself
    // draws at the larger size. Rounding up keeps a partly covered last column: 872 x 1.8 = 1569.6
    // gives 1570.
    auto frame = [] (LaneEditor& ed, float zoom, bool fresh)
    {
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) ed.getWidth() * zoom), (int) std::ceil ((float) ed.getHeight() * zoom), true);
        if (fresh)
        {
            trobe::test::GlyphRecorder recorder (image);
            juce::Graphics g (recorder);
            g.addTransform (juce::AffineTransform::scale (zoom));
            ed.paintEntireComponent (g, true);
        }
        else
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (zoom));
            ed.paintEntireComponent (g, true);
        }
        return image;
    };
    // Pixels that differ by more than one step in a channel: a copied layer may round the last
    // column of a shaded bar one step differently; anything stale differs by far more.
    auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        // The loops take their size from the first image, so both must be equally large. A pixel
        // counts once, however many of its channels differ.
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                n += std::abs (p.getRed() - q.getRed()) > 1 || std::abs (p.getGreen() - q.getGreen()) > 1 || std::abs (p.getBlue() - q.getBlue()) > 1
                             || std::abs (p.getAlpha() - q.getAlpha()) > 1
                         ? 1
                         : 0;
            }
        return n;
    };
    struct Step
    {
        const char* name;
        std::function<void (Rig&)> change;
    };
    // The steps build on each other in one editor, so a change meets whatever the earlier ones
    // left behind. The second step changes nothing and checks a picture that can be reused whole.
    // A new reason for the curves or the frame to look different deserves a step of its own here.
    const Step steps[] {
        { "first paint", [] (Rig&) {} },
        { "the same again", [] (Rig&) {} },
        { "a point moved in the store", [] (Rig& r) { r.lane (LaneProcessor::mix, { { 2.0, 0.2f, 0.0f }, { 6.0, 0.9f, 0.0f }, { 11.0, 0.1f, 0.0f } }); } },
        { "the pointer over the second row", [] (Rig& r) { r.ed.mouseMove (pointer (r.ed, r.at (7.0, 0.5f, 1))); } },
        { "another current lane", [] (Rig& r) { r.ed.model.selectLane (LaneProcessor::level, 0); } },
        { "scrolled a bar", [] (Rig& r) { r.ed.model.scrollBeats (4.0); } },
        { "zoomed in with a fine grid", [] (Rig& r)
          {
              r.ed.view.gridIndex = 4;
              r.ed.zoomAround (8.0, 0.5);
          } },
        { "the lanes scrolled down", [] (Rig& r) { r.ed.view.scrollY = 40.0f; } },
        { "French", [] (Rig& r) { r.french = true; } },
        { "another theme", [] (Rig&) { trobe::ui::applyTheme (1); } },
        { "the host's copy taking over", [] (Rig& r)
          {
              {
                  // Writes the host's points straight into the store, so the step holds the lock
                  // and raises the version itself. Without a new version syncFromStore (false)
                  // would keep the old copy and the step would check nothing. The inner braces end
                  // the guard before the sync reads the store.
                  LaneLock::WriteGuard g (r.rec->lock);
                  r.rec->lanes[(size_t) LaneProcessor::gain].hostPoints = { { 1.0, 0.9f, 0.0f }, { 9.0, 0.3f, 0.0f } };
                  r.rec->lanes[(size_t) LaneProcessor::gain].hostActive = true;
                  r.rec->version.fetch_add (1);
              }
              r.ed.model.syncFromStore (false);
          } },
        { "resized", [] (Rig& r) { r.ed.setSize (900, 560); } },
    };
    for (const auto zoom : { 1.0f, 1.8f })
    {
        // The theme belongs to the whole program and the step list leaves it at 1, so each zoom
        // starts by setting it back. The call after the loop does the same for the tests that
        // follow.
        trobe::ui::applyTheme (0);
        Rig r (872, 700);
        r.lane (LaneProcessor::gain, { { 0.0, 0.3f, 0.0f }, { 5.0, 0.8f, 2.0f }, { 12.0, 0.4f, 0.0f } });
        r.lane (LaneProcessor::mix, { { 2.0, 0.2f, 0.0f }, { 6.0, 0.7f, 0.0f }, { 11.0, 0.1f, 0.0f } });
        r.lane (LaneProcessor::level, { { 0.0, 0.5f, 0.0f }, { 8.0, 0.5f, 5.0f }, { 9.0, 0.9f, 0.0f } });
        r.ed.model.selectLane (LaneProcessor::gain, 0);
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (step.name) + " at zoom " + juce::String (zoom, 1));
            step.change (r);
            // The kept frame comes first. Were the fresh one painted before it, that paint might
            // renew what the editor keeps and hide a stale layer.
            const auto kept = frame (r.ed, zoom, false);
            EXPECT_EQ (differing (kept, frame (r.ed, zoom, true)), 0);
        }
    }
    trobe::ui::applyTheme (0);
}

TEST (LaneEditorPointer, AMoveTakesItsUndoStepAtThreePixels)
{
    Rig r;
    r.lane (LaneProcessor::mix, { { 4.0, 0.2f, 0.0f }, { 8.0, 0.8f, 0.0f } });
    const auto p = r.at (4.0, 0.2f);
    r.ed.mouseDown (pointer (r.ed, p));
    EXPECT_EQ (r.ed.view.dragMode, DragMode::MovePoints);
    EXPECT_TRUE (r.ed.model.isSelected (0));
    // Alt holds the magnets off, so the beat follows from the pixels alone: 40 px make one beat
    // and 60 px one and a half. The way is counted from the press, passed as the last argument,
    // and not from the previous drag event.
    r.ed.mouseDrag (pointer (r.ed, p + juce::Point<int> (2, 0), left | alt, p));
    EXPECT_FALSE (r.rec->canUndo()) << "2 px: no step, nothing moved";
    EXPECT_EQ (r.points (LaneProcessor::mix)[0].beat, 4.0);
    r.ed.mouseDrag (pointer (r.ed, p + juce::Point<int> (40, 0), left | alt, p));
    EXPECT_TRUE (r.rec->canUndo());
    EXPECT_NEAR (r.points (LaneProcessor::mix)[0].beat, 5.0, 1.0e-9);
    r.ed.mouseDrag (pointer (r.ed, p + juce::Point<int> (60, 0), left | alt, p));
    r.ed.mouseUp (pointer (r.ed, p + juce::Point<int> (60, 0), left | alt, p));
    EXPECT_NEAR (r.ed.model.lanes[0].points[0].beat, 5.5, 1.0e-9) << "the release retakes the copy";
    // Two drag events changed the store, yet one undo brings back beat 4 and leaves nothing more
    // to undo. The step is taken once for the drag, not once for each event.
    r.ed.undo();
    EXPECT_EQ (r.points (LaneProcessor::mix)[0].beat, 4.0) << "the whole drag is one step";
    EXPECT_FALSE (r.rec->canUndo());
}

TEST (LaneEditorPointer, MoveMagnetsAndModifiers)
{
    struct Case
    {
        const char* name;
        juce::Point<int> delta;
        juce::ModifierKeys mods;
        double beat;
        float value;
        // The guides name the beat or level that caught the point, and -1 means that nothing did.
        // A purely vertical drag sets no beat guide, even though the point stands on beat 4.
        double guideBeat;
        float guideLevel;
    };
    // The point starts at beat 4, value 0.2 (y 474); its neighbour sits at 0.8.
    const Case cases[] {
        { "the grid catches within 8 px", { 36, 0 }, left, 5.0, 0.2f, 5.0, -1.0f },
        { "Alt frees it", { 36, 0 }, left | alt, 4.9, 0.2f, -1.0, -1.0f },
        { "Ctrl moves at a fifth", { 100, 0 }, left | ctrl | alt, 4.5, 0.2f, -1.0, -1.0f },
        { "Shift keeps the larger axis", { 80, -20 }, left | shift | alt, 6.0, 0.2f, -1.0, -1.0f },
        { "the 50 % line catches within 5 px", { 0, -108 }, left, 4.0, 0.5f, -1.0, 0.5f },
        { "the neighbour's level catches", { 0, -220 }, left, 4.0, 0.8f, -1.0, 0.8f },
    };
    // 36 px are 0.9 beats, and 4.9 lies 4 px from beat 5, within reach. With Ctrl 100 px count as
    // 20, half a beat. With Shift the 80 px across win over the 20 px up, so the value stays.
    // Going up, 474 - 108 = 366 is 3 px from the 50 % line at 363, and 474 - 220 = 254 is 2 px
    // from 0.8 at 252.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.lane (LaneProcessor::mix, { { 4.0, 0.2f, 0.0f }, { 12.0, 0.8f, 0.0f } });
        const auto p = r.at (4.0, 0.2f);
        r.ed.mouseDown (pointer (r.ed, p, c.mods));
        r.ed.mouseDrag (pointer (r.ed, p + c.delta, c.mods, p));
        const auto pts = r.points (LaneProcessor::mix);
        EXPECT_NEAR (pts[0].beat, c.beat, 1.0e-6);
        EXPECT_NEAR (pts[0].value, c.value, 2.0e-3f);
        EXPECT_NEAR (r.ed.view.snapGuideBeat, c.guideBeat, 1.0e-9);
        EXPECT_NEAR (r.ed.view.levelGuide, c.guideLevel, 1.0e-6f);
        r.ed.mouseUp (pointer (r.ed, p + c.delta, c.mods, p));
        EXPECT_EQ (r.ed.view.snapGuideBeat, -1.0);
    }
}

TEST (LaneEditorPointer, ChoosingPoints)
{
    Rig r;
    r.lane (LaneProcessor::mix, { { 2.0, 0.2f, 0.0f }, { 4.0, 0.4f, 0.0f }, { 6.0, 0.6f, 0.0f } });
    auto click = [&] (juce::Point<int> p, juce::ModifierKeys m)
    {
        r.ed.mouseDown (pointer (r.ed, p, m));
        r.ed.mouseUp (pointer (r.ed, p, m));
    };
    click (r.at (2.0, 0.2f), left);
    click (r.at (4.0, 0.4f), left | shift);
    EXPECT_EQ (r.ed.view.selection, (std::vector<std::uint8_t> { 1, 1, 0 })) << "Shift adds";
    // The press leaves both flags set, because a move that starts here has to carry both points. A
    // plain press on a point that is not chosen, like the click on the third one below, drops the
    // others.
    r.ed.mouseDown (pointer (r.ed, r.at (4.0, 0.4f)));
    EXPECT_EQ (r.ed.view.selection, (std::vector<std::uint8_t> { 1, 1, 0 })) << "a chosen point keeps the choice for the move";
    r.ed.mouseUp (pointer (r.ed, r.at (4.0, 0.4f)));
    click (r.at (6.0, 0.6f), left);
    EXPECT_EQ (r.ed.view.selection, (std::vector<std::uint8_t> { 0, 0, 1 })) << "a plain click chooses alone";

    // The rubber band adds what it covers; with Shift the flags already set stay set.
    trobe::test::dragThrough (r.ed, r.at (1.0, 0.9f), { r.at (5.0, 0.1f) }, left | shift);
    EXPECT_EQ (r.ed.view.selection, (std::vector<std::uint8_t> { 1, 1, 1 }));
    // The band before this one spans beats 1 to 5 and adds points 0 and 1 to the flag of point 2.
    // This one ends at beat 3 and covers point 0 alone, so the flags of the other two must go.
    trobe::test::dragThrough (r.ed, r.at (1.0, 0.9f), { r.at (3.0, 0.1f) });
    EXPECT_EQ (r.ed.view.selection, (std::vector<std::uint8_t> { 1, 0, 0 })) << "without Shift the band starts afresh";
}

TEST (LaneEditorPointer, BendingFollowsThePointer)
{
    struct Case
    {
        const char* name;
        // Shape codes used here: 0 is straight, values from -1 to 1 bend, 3 is an S-curve and 5 a
        // hold. The sign does not stand for up or down on the screen: bent upwards, a rising
        // passage gets a negative code and a falling one a positive code.
        float from, to, shape;
        int dy; // pointer movement, negative = up
        float lo, hi;
    };
    // 60 px are about 0.16 of the value range. The bounds stop 0.01 short of 0, so a passage left
    // straight fails. The pull of 600 px checks that an S-curve stays between 2 and 4 however far
    // the pointer goes, instead of turning into another kind of shape.
    const Case cases[] {
        { "a rising segment bent upwards gets a negative code", 0.2f, 0.8f, 0.0f, -60, -1.0f, -0.01f },
        { "a falling segment bent upwards gets a positive code", 0.8f, 0.2f, 0.0f, -60, 0.01f, 1.0f },
        { "a hold becomes a bend", 0.2f, 0.8f, 5.0f, -60, -1.0f, -0.01f },
        { "an S-curve stays an S-curve", 0.2f, 0.8f, 3.0f, -600, 2.0f, 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.lane (LaneProcessor::mix, { { 4.0, c.from, c.shape }, { 12.0, c.to, 0.0f } });
        // Alt-drag bends the passage under the pointer.
        const auto p = r.at (8.0, 0.95f);
        // The press is at value 0.95, far above the curve at this beat. With Alt the passage is
        // picked by its beat and not by closeness to the line.
        r.ed.mouseDown (pointer (r.ed, p, left | alt));
        ASSERT_EQ (r.ed.view.dragMode, DragMode::Bend);
        r.ed.mouseDrag (pointer (r.ed, p + juce::Point<int> (0, c.dy), left | alt, p));
        const auto s = r.points (LaneProcessor::mix)[0].shape;
        EXPECT_GE (s, c.lo);
        EXPECT_LE (s, c.hi);
        r.ed.mouseUp (pointer (r.ed, p + juce::Point<int> (0, c.dy), left | alt, p));
        r.ed.undo();
        EXPECT_EQ (r.points (LaneProcessor::mix)[0].shape, c.shape) << "one undo step";
    }
}

TEST (LaneEditorPointer, PencilStrokesAndDoubleClicks)
{
    Rig r;
    r.lane (LaneProcessor::mix, { { 0.0, 0.5f, 0.0f }, { 16.0, 0.5f, 0.0f } });
    r.ed.view.tool = 1;
    trobe::test::dragThrough (r.ed, r.at (2.0, 0.3f), { r.at (4.0, 0.4f), r.at (6.0, 0.6f), r.at (8.0, 0.7f) });
    // How many points a stroke leaves is not fixed here, only that the lane ends up with more than
    // 4. What counts is that the copy holds as many as the store after the release, and that one
    // undo takes the whole stroke back.
    EXPECT_GT (r.points (LaneProcessor::mix).size(), 4u);
    EXPECT_EQ (r.ed.model.lanes[0].points.size(), r.points (LaneProcessor::mix).size()) << "the copy is retaken at the release";
    r.ed.undo();
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 2u) << "a stroke is one undo step";

    // With the pencil a double click adds nothing; with the arrow it adds a point.
    r.ed.mouseDoubleClick (pointer (r.ed, r.at (10.0, 0.9f)));
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 2u);
    r.ed.view.tool = 0;
    r.ed.mouseDoubleClick (pointer (r.ed, r.at (10.0, 0.9f)));
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 3u);

    // Double-clicking a handle straightens its passage as one step.
    r.lane (LaneProcessor::mix, { { 4.0, 0.2f, -0.7f }, { 12.0, 0.8f, 0.0f } });
    const auto mid = r.at (8.0, AutoRec::curveValue (r.ed.model.lanes[0].points, false, 8.0));
    // Checks the aim before the double click. The place is rounded to whole pixels, and a double
    // click beside the handle would add a point instead of straightening the passage.
    ASSERT_EQ (r.ed.model.handleAt (0, (float) mid.x, (float) mid.y), 0);
    r.ed.mouseDoubleClick (pointer (r.ed, mid));
    EXPECT_EQ (r.points (LaneProcessor::mix)[0].shape, 0.0f);
    r.ed.undo();
    EXPECT_FLOAT_EQ (r.points (LaneProcessor::mix)[0].shape, -0.7f);
}

TEST (LaneEditorPointer, RulerOverviewPanAndScroll)
{
    Rig r;
    std::vector<double> seeks;
    r.ed.model.onSeek = [&] (double b) { seeks.push_back (b); };
    // A click on the ruler (less than 4 px) seeks to the snapped beat.
    const juce::Point<int> ruler (196 + 202, 150); // beat 5.05
    r.ed.mouseDown (pointer (r.ed, ruler));
    // Beat 5.05 is 2 px from the line at 5, so the magnet takes the seek to 5.0, which the message
    // names as bar 2, beat 2. A shift of 3 px between press and release still counts as a click.
    r.ed.mouseDrag (pointer (r.ed, ruler + juce::Point<int> (3, 0), left, ruler));
    r.ed.mouseUp (pointer (r.ed, ruler + juce::Point<int> (3, 0), left, ruler));
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_EQ (seeks[0], 5.0);
    EXPECT_TRUE (r.ed.model.toastText.startsWith ("Playback moved to bar 2.2"));
    // From 4 px it pans instead; the view never starts before 0.
    r.ed.view.viewStart = 8.0;
    r.ed.view.viewEnd = 24.0;
    // Pulling the ruler to the right brings earlier music into view: 80 px are 2 beats, so the
    // start goes from 8 to 6 and no seek is added. The next pull of 800 px would ask for 20 beats
    // and stops at 0.
    trobe::test::dragThrough (r.ed, ruler, { ruler + juce::Point<int> (80, 0) });
    EXPECT_EQ (seeks.size(), 1u);
    EXPECT_EQ (r.ed.view.viewStart, 6.0);
    trobe::test::dragThrough (r.ed, ruler, { ruler + juce::Point<int> (800, 0) });
    EXPECT_EQ (r.ed.view.viewStart, 0.0);
    // Middle-drag pans over a lane too.
    r.lane (LaneProcessor::mix, { { 4.0, 0.5f, 0.0f } });
    r.ed.view.viewStart = 8.0;
    r.ed.view.viewEnd = 24.0;
    trobe::test::dragThrough (r.ed, r.at (12.0, 0.5f), { r.at (12.0, 0.5f) + juce::Point<int> (-40, 0) },
                              juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ (r.ed.view.viewStart, 9.0);

    // The overview: a press outside the window centres it there (a song of 64 beats over 656 px).
    r.lane (LaneProcessor::mix, { { 4.0, 0.5f, 0.0f }, { 60.0, 0.9f, 0.0f } });
    r.ed.view.viewStart = 0.0;
    r.ed.view.viewEnd = 16.0;
    r.ed.view.follow = true;
    const auto L = r.ed.model.songLength();
    ASSERT_EQ (L, 64.0);
    // Beat 40 lies 656 x 40 / 64 = 410 px into the strip. One pixel is about 0.1 beats, hence the
    // tolerance. The window of 16 beats is centred on the press, so its start lands near 32.
    const juce::Point<int> strip (196 + (int) std::lround (656 * 40.0 / L), 115);
    r.ed.mouseDown (pointer (r.ed, strip));
    EXPECT_NEAR (r.ed.view.viewStart + 8.0, 40.0, 0.1);
    EXPECT_FALSE (r.ed.view.follow);
    // 2000 px stand for about 195 beats, far more than the song has, so the window stops with its
    // end at beat 64.
    r.ed.mouseDrag (pointer (r.ed, strip + juce::Point<int> (2000, 0), left, strip));
    EXPECT_NEAR (r.ed.view.viewEnd, L, 1.0e-9) << "never past the song's end";
    r.ed.mouseUp (pointer (r.ed, strip, left, strip));
}

TEST (LaneEditorPointer, TheWheel)
{
    Rig r;
    for (int i = 0; i < 5; ++i)
        r.rec->setLanePoints (i, { { 4.0, 0.5f, 0.0f } }, false);
    r.ed.model.syncFromStore (true);
    ASSERT_GT (r.ed.model.maxScroll(), 0.5f);
    // Over the names: the rows scroll.
    r.ed.mouseWheelMove (pointer (r.ed, { 60, 300 }), trobe::test::wheelOf (-0.25f));
    // A full wheel unit scrolls four lanes, so a quarter gives 0.25 x 4 x 112 = 112 px, below the
    // limit of 5 x 112 - 400 = 160.
    EXPECT_FLOAT_EQ (r.ed.view.scrollY, std::min (0.25f * 4.0f * 112.0f, r.ed.model.maxScroll()));
    // Over the curves: zoom by up to x2 around the pointer.
    r.ed.mouseWheelMove (pointer (r.ed, { 356, 300 }), trobe::test::wheelOf (1.0f));
    // x 356 is beat 4. The span halves from 16 to 8 and the start goes to 4 - 4 x 0.5 = 2, which
    // keeps beat 4 at the same pixel.
    EXPECT_NEAR (r.ed.view.viewEnd - r.ed.view.viewStart, 8.0, 1.0e-9);
    EXPECT_NEAR (r.ed.view.viewStart, 2.0, 1.0e-9) << "beat 4 stays under the pointer";
    // Shift moves through time by 0.6 spans per unit.
    r.ed.mouseWheelMove (pointer (r.ed, { 356, 300 }, left | shift), trobe::test::wheelOf (-0.5f));
    // A negative wheel moves forward: 0.5 x 8 x 0.6 = 2.4 beats, from 2 to 4.4. The step grows
    // with the span, so a wide view travels further for the same turn.
    EXPECT_NEAR (r.ed.view.viewStart, 2.0 + 0.5 * 8.0 * 0.6, 1.0e-9);
}

TEST (LaneEditorKeys, TheKeyMap)
{
    Rig r;
    r.lane (LaneProcessor::mix, { { 4.0, 0.5f, 0.0f }, { 8.0, 0.5f, 0.0f } });
    // With false the lane becomes current and no point is chosen. The arrow keys then move the
    // view or do nothing; with chosen points they nudge those instead, as the second half checks.
    r.ed.model.selectLane (LaneProcessor::mix, false);
    r.ed.view.viewStart = 8.0;
    r.ed.view.viewEnd = 24.0;

    EXPECT_TRUE (r.key (juce::KeyPress::leftKey));
    EXPECT_EQ (r.ed.view.viewStart, 4.0) << "without a chosen point Left moves a bar";
    EXPECT_TRUE (r.key (juce::KeyPress::upKey));
    EXPECT_EQ (r.points (LaneProcessor::mix)[0].value, 0.5f) << "Up without a chosen point is only consumed";
    // A page is one span. From 4 it would start at -12, so it stops at 0 and keeps its 16 beats;
    // Page Down then goes to 16.
    EXPECT_TRUE (r.key (juce::KeyPress::pageUpKey));
    EXPECT_EQ (r.ed.view.viewStart, 0.0);
    EXPECT_EQ (r.ed.view.viewEnd, 16.0);
    EXPECT_TRUE (r.key (juce::KeyPress::pageDownKey));
    EXPECT_EQ (r.ed.view.viewStart, 16.0);
    EXPECT_TRUE (r.key (juce::KeyPress::homeKey));
    EXPECT_EQ (r.ed.view.viewStart, 0.0);
    EXPECT_TRUE (r.key (juce::KeyPress::endKey));
    EXPECT_EQ (r.ed.view.viewStart, 4.0);
    EXPECT_TRUE (r.key ('P', {}, 'p'));
    EXPECT_EQ (r.ed.view.tool, 1);
    EXPECT_TRUE (r.key ('V', shift, 'V'));
    EXPECT_EQ (r.ed.view.tool, 0) << "letters act with modifiers no other row takes";

    // Nudges: one undo step each.
    EXPECT_TRUE (r.key ('A', ctrl));
    EXPECT_EQ (r.ed.view.selection, (std::vector<std::uint8_t> { 1, 1 }));
    // Shift and Up add 0.1 to the value, and Right moves by one grid step, a beat at the default
    // grid. Each press is an undo step of its own, so the first Ctrl+Z takes back the beat and
    // leaves 0.6.
    EXPECT_TRUE (r.key (juce::KeyPress::upKey, shift));
    EXPECT_NEAR (r.points (LaneProcessor::mix)[0].value, 0.6f, 1.0e-4f);
    EXPECT_TRUE (r.key (juce::KeyPress::rightKey));
    EXPECT_NEAR (r.points (LaneProcessor::mix)[0].beat, 5.0, 1.0e-9);
    EXPECT_TRUE (r.key ('Z', ctrl));
    EXPECT_NEAR (r.points (LaneProcessor::mix)[0].beat, 4.0, 1.0e-9);
    EXPECT_NEAR (r.points (LaneProcessor::mix)[0].value, 0.6f, 1.0e-4f);
    EXPECT_TRUE (r.key ('Z', ctrl | shift));
    EXPECT_NEAR (r.points (LaneProcessor::mix)[0].beat, 5.0, 1.0e-9);
    // Puts the points back on beats 4 and 8, the places from which the duplicate below is counted.
    EXPECT_TRUE (r.key ('Z', ctrl));

    // Copy, duplicate one grid step after the choice, delete.
    r.ed.model.selectLane (LaneProcessor::mix, false);
    // One flag for each point of the copy, by index. Only the point at 8 is chosen, so its
    // duplicate lands one beat later, at 9.
    r.ed.view.selection = { 0, 1 };
    EXPECT_TRUE (r.key ('D', ctrl));
    ASSERT_EQ (r.points (LaneProcessor::mix).size(), 3u);
    EXPECT_NEAR (r.points (LaneProcessor::mix)[2].beat, 9.0, 1.0e-9);
    // The copy has three points now, so the flags are sized from it again before the first one is
    // set.
    r.ed.view.selection.assign (r.ed.model.lanes[0].points.size(), 0);
    r.ed.view.selection[0] = 1;
    EXPECT_TRUE (r.key (juce::KeyPress::deleteKey));
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 2u);

    EXPECT_FALSE (r.key ('Q'));
    // A JUCE component starts out invisible. It is shown here first, or the last check would hold
    // without Escape doing anything.
    r.ed.setVisible (true);
    EXPECT_FALSE (r.key (juce::KeyPress::escapeKey, shift)) << "Escape wants no modifier";
    EXPECT_TRUE (r.key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (r.ed.isVisible());
}

TEST (LaneEditorMenus, LaneMenuItemsAndActions)
{
    Rig r;
    // Both clips live outside the editor and outlast a single test, so a value copied elsewhere
    // could add or enable items here. They are emptied before the menu is built, since its items
    // are fixed at that moment.
    kavro::autodraw::valueClip() = {};
    kavro::autodraw::pointClip().clear();
    r.lane (LaneProcessor::mix, { { 4.0, 0.2f, 0.0f }, { 8.0, 0.8f, 5.0f } });
    // Beat 12 lies past the last point at 8, on empty ground, so the press brings up the lane's
    // menu and not a point's.
    r.ed.mouseDown (pointer (r.ed, r.at (12.0, 0.9f), right));
    ASSERT_EQ (r.menus.size(), 1u);
    auto items = itemsOf (r.menus[0].first);
    EXPECT_EQ (find (items, 8), nullptr) << "no copied value, no item for it";
    ASSERT_NE (find (items, 6), nullptr);
    EXPECT_FALSE (find (items, 6)->enabled) << "nothing to paste";
    EXPECT_EQ (find (items, 7)->text, "Whole line smooth (S)");

    // "Whole line smooth": every point an S-curve, one undo step.
    r.menus[0].second (7);
    for (const auto& p : r.points (LaneProcessor::mix))
        EXPECT_EQ (p.shape, 3.0f);
    r.ed.undo();
    EXPECT_EQ (r.points (LaneProcessor::mix)[1].shape, 5.0f);

    // Add a point here at the press.
    r.menus[0].second (1);
    // The callback kept from the first press is used a second time here. It still knows the beat
    // and value of that press, so the point lands at 12.
    ASSERT_EQ (r.points (LaneProcessor::mix).size(), 3u);
    EXPECT_NEAR (r.points (LaneProcessor::mix)[2].beat, 12.0, 0.03);

    // With a copied value the menu names it as this lane shows it.
    r.ed.model.copyValue (0, 0);
    r.french = true;
    // The items are built anew, because the menu caught above dates from before the value was
    // copied.
    items = itemsOf (r.ed.laneMenuItems (LaneProcessor::mix));
    ASSERT_NE (find (items, 8), nullptr);
    EXPECT_TRUE (find (items, 8)->text.startsWith (juce::String::fromUTF8 ("Ajouter un point avec la valeur copi\xc3\xa9" "e (")));
    r.french = false;

    // Erase this control: lane and host copy, one undo step, no toast.
    r.ed.model.toastText.clear();
    // Item 4 erases. The message is cleared beforehand, so a text left by an earlier action cannot
    // be mistaken for one from this.
    r.ed.laneMenuChosen (LaneProcessor::mix, 0.0, 0.0f, 4);
    EXPECT_TRUE (r.points (LaneProcessor::mix).empty());
    EXPECT_TRUE (r.ed.model.toastText.isEmpty());
    r.ed.undo();
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 3u);
    // A lane that lost its row makes the action do nothing.
    r.ed.laneMenuChosen (LaneProcessor::gain, 2.0, 0.5f, 1);
    EXPECT_TRUE (r.points (LaneProcessor::gain).empty());
}

TEST (LaneEditorMenus, PointMenuItemsAndActions)
{
    Rig r;
    kavro::autodraw::valueClip() = {};
    r.lane (LaneProcessor::mix, { { 4.0, 0.2f, 0.0f }, { 8.0, 0.8f, 0.0f }, { 12.0, 0.4f, 3.0f } });

    struct Case
    {
        int index;
        bool onPoint;
        std::map<int, bool> enabled; // id -> enabled; ids not listed must be absent
    };
    // Item 13 takes the value of the point before, which the first point does not have; item 14 is
    // disabled the other way round, on the last point. Item 11 pastes a value and needs a copied
    // one. A handle stands for a passage and not a point, so it gets items 1 to 4 only, without
    // item 5, which deletes.
    const Case cases[] {
        { 0, true, { { 10, true }, { 11, false }, { 12, true }, { 13, false }, { 14, true }, { 1, true }, { 2, true }, { 3, true }, { 4, true }, { 5, true } } },
        { 2, true, { { 10, true }, { 11, false }, { 12, true }, { 13, true }, { 14, false }, { 1, true }, { 2, true }, { 3, true }, { 4, true }, { 5, true } } },
        { 0, false, { { 1, true }, { 2, true }, { 3, true }, { 4, true } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + (c.onPoint ? " point" : " handle"));
        const auto items = itemsOf (r.ed.pointMenuItems (0, c.index, c.onPoint));
        // Each item found has to be listed in the case, and then the counts have to match, so a
        // missing item fails just as an extra one does.
        int plain = 0;
        for (const auto& i : items)
            if (! i.header)
            {
                ++plain;
                ASSERT_TRUE (c.enabled.count (i.id)) << i.id;
                EXPECT_EQ (i.enabled, c.enabled.at (i.id)) << i.id;
            }
        EXPECT_EQ (plain, (int) c.enabled.size());
    }
    const auto items = itemsOf (r.ed.pointMenuItems (0, 2, true));
    EXPECT_EQ (items[0].text, juce::String::fromUTF8 ("Point: ") + r.rec->valueText (LaneProcessor::mix, 0.4f)
                                  + juce::String::fromUTF8 ("  \xc2\xb7  bar 4.1"));
    EXPECT_TRUE (find (items, 2)->ticked) << "an S-curve ticks Smooth";
    EXPECT_EQ (find (items, 11)->text, "Paste the value (nothing copied)");

    // The action finds its point by beat after the copy was retaken; gone after an undo.
    r.ed.pointMenuChosen (LaneProcessor::mix, 8.0, 0.2f, 0.4f, 13);
    // The call passes 0.2 and 0.4, the values of the points before and after beat 8. Item 13
    // stores the first, as the lane's quantize gives it.
    EXPECT_FLOAT_EQ (r.points (LaneProcessor::mix)[1].value, r.rec->quantize (LaneProcessor::mix, 0.2f));
    r.rec->setLanePoints (LaneProcessor::mix, { { 4.0, 0.2f, 0.0f }, { 12.0, 0.4f, 3.0f } }, true);
    // The point at 8 is gone and the one at 12 has taken its index. An action that went by index
    // would delete that neighbour; looked up by beat, it finds nothing and leaves both points
    // alone.
    r.ed.model.syncFromStore (true);
    r.ed.pointMenuChosen (LaneProcessor::mix, 8.0, 0.2f, 0.4f, 5);
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 2u) << "no point at beat 8 any more: nothing happens";
    r.ed.pointMenuChosen (LaneProcessor::mix, 12.0, 0.2f, 0.0f, 3);
    EXPECT_EQ (r.points (LaneProcessor::mix)[1].shape, 5.0f) << "Hold";
    r.ed.pointMenuChosen (LaneProcessor::mix, 12.0, 0.2f, 0.0f, 4);
    EXPECT_EQ (r.points (LaneProcessor::mix)[1].shape, 0.0f) << "Make straight";
    r.ed.pointMenuChosen (LaneProcessor::mix, 4.0, 0.0f, 0.4f, 5);
    EXPECT_EQ (r.points (LaneProcessor::mix).size(), 1u);
}

TEST (LaneEditorMenus, GridShapeAndAddAControl)
{
    Rig r;
    auto items = itemsOf (r.ed.gridMenuItems());
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[2].ticked);
    EXPECT_EQ (items[0].text, "1 bar");
    r.ed.view.snap = false;
    // Item ids count from 1 and grid indices from 0, so 5 chooses index 4.
    r.ed.gridMenuChosen (5);
    EXPECT_EQ (r.ed.view.gridIndex, 4);
    EXPECT_TRUE (r.ed.view.snap) << "choosing a grid turns the magnet on";

    // Shape opens only for a shown current lane.
    r.ed.shapeMenu (LaneProcessor::mix);
    EXPECT_TRUE (r.menus.empty());

    // Add a control at its parameter's present value, on the grid, a quarter and three quarters in.
    r.proc.param (LaneProcessor::mix).setValueNotifyingHost (0.7f);
    // The span is 16 beats, so a quarter in is 1 + 4 = 5 and three quarters in is 1 + 12 = 13,
    // both already on the one-beat grid.
    r.ed.view.viewStart = 1.0;
    r.ed.view.viewEnd = 17.0;
    r.ed.view.gridIndex = 2;
    items = itemsOf (r.ed.addLaneMenuItems());
    // An item's id is the lane number plus 1. JUCE reports a dismissed menu as 0, so lane 0 could
    // not be told apart from it without the shift.
    EXPECT_EQ (find (items, LaneProcessor::bypass + 1), nullptr) << "only recordable lanes";
    ASSERT_NE (find (items, LaneProcessor::mix + 1), nullptr);
    r.ed.addLaneMenuChosen (LaneProcessor::mix + 1);
    const auto pts = r.points (LaneProcessor::mix);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_EQ (pts[0].beat, 5.0);
    EXPECT_EQ (pts[1].beat, 13.0);
    EXPECT_FLOAT_EQ (pts[0].value, 0.7f);
    EXPECT_EQ (r.ed.view.currentLane, LaneProcessor::mix);
    EXPECT_EQ (r.ed.model.rowOfLane (LaneProcessor::mix), 0);
    EXPECT_EQ (find (itemsOf (r.ed.addLaneMenuItems()), LaneProcessor::mix + 1), nullptr) << "a shown lane is not offered again";

    // Shape on the whole lane when nothing is chosen.
    r.ed.shapeMenu (LaneProcessor::mix);
    // The earlier call, made before the lane had a row, opened nothing, and the handlers in
    // between were called directly, so this is the first menu in the list.
    ASSERT_EQ (r.menus.size(), 1u);
    r.menus[0].second (3);
    for (const auto& p : r.points (LaneProcessor::mix))
        EXPECT_EQ (p.shape, 5.0f);
}

TEST (LaneEditorMenus, TypedValues)
{
    Rig r;
    r.lane (LaneProcessor::level, { { 4.0, 0.2f, 0.0f } });
    EXPECT_TRUE (r.ed.typeValueMessage (LaneProcessor::level).startsWith ("Type the value ("));
    // The text is read in the lane's own units: -30 lands on 0.5, the middle of the stored range
    // from 0 to 1, and 12 lies above it and is held at 1. A text without a number leaves the point
    // at 0.2 and does not count as 0.
    r.ed.typedValueChosen (LaneProcessor::level, 0, "loud");
    EXPECT_FLOAT_EQ (r.points (LaneProcessor::level)[0].value, 0.2f) << "an unreadable text changes nothing";
    r.ed.typedValueChosen (LaneProcessor::level, 0, "-30");
    EXPECT_NEAR (r.points (LaneProcessor::level)[0].value, 0.5f, 1.0e-3f);
    r.ed.typedValueChosen (LaneProcessor::level, 0, "12");
    EXPECT_FLOAT_EQ (r.points (LaneProcessor::level)[0].value, 1.0f) << "above the range is stored as 1";
}

TEST (LaneEditorSync, TheTickRepaintsOnlyWhileSomethingMoves)
{
    Rig r;
    r.ed.setVisible (true);
    r.lane (LaneProcessor::mix, { { 4.0, 0.2f, 0.0f } });
    // A store change shows within one tick.
    r.rec->setLanePoints (LaneProcessor::gain, { { 4.0, 0.2f, 0.0f } }, false);
    r.ed.tick (true);
    EXPECT_EQ (r.ed.model.lanes.size(), 2u);
    // Follow turns the page when the playhead leaves the view.
    r.ed.view.follow = true;
    r.block (37.0, true, 1.0e6 + 1000.0);
    // Beat 37 is outside the view of 0 to 16, and the new page starts at the bar that holds it,
    // 36.
    r.ed.tick (true);
    EXPECT_EQ (r.ed.view.viewStart, 36.0);
    // Escape stops the timer; the Back button does the same.
    r.ed.startTimer (33);
    // The timer is running and the editor is visible up to here, so the two false results below
    // are the button's doing.
    r.ed.buttons()[0].action();
    EXPECT_FALSE (r.ed.isTimerRunning());
    EXPECT_FALSE (r.ed.isVisible());
}
// While recording, the copy of the lanes is retaken on every tick: a newer copy is drawn into the
// overview a few lanes a paint while the last complete picture stays; anything else that moves
// the curves shows at once.
// The overview's curve strip as a frame paints it.
juce::Image overviewStrip (LaneEditor& ed)
{
    // Taking the strip is a real paint of the editor and can carry its overview drawing one round
    // further. When and how often this helper is called is therefore part of the tests below.
    juce::Image image (juce::Image::ARGB, ed.getWidth(), ed.getHeight(), true);
    juce::Graphics g (image);
    ed.paintEntireComponent (g, true);
    // At the default width this is 656 x 18 px. A clipped JUCE image shares its pixels with the
    // whole picture, so a copy is made to keep just this part.
    return image.getClippedImage ({ 196, 108, ed.getWidth() - 216, 18 }).createCopy();
}

using trobe::test::samePixels;

TEST (LaneEditorSync, TheOverviewDrawsANewerCopyAFewLanesAPaint)
{
    Rig r;
    r.ed.setVisible (true);
    // With three lanes to draw and two for each paint, a newer copy needs two paints before it can
    // be shown.
    r.ed.overviewLanesPerPaint = 2;
    const int lanes[] { LaneProcessor::gain, LaneProcessor::mix, LaneProcessor::level };
    for (const auto lane : lanes)
        r.lane (lane, { { 0.0, 0.2f, 0.0f }, { 8.0, 0.9f, 0.0f } });
    r.ed.view.viewEnd = 4.0;
    auto strip = overviewStrip;
    auto same = samePixels;
    auto fresh = [&]
    {
        // A second editor on the same store has nothing kept from earlier paints, so its strip
        // serves as the reference. It needs the same size and the same view, which also holds the
        // current lane.
        LaneEditor other (*r.rec);
        other.setSize (r.ed.getWidth(), r.ed.getHeight());
        other.model.syncFromStore (true);
        other.view = r.ed.view;
        return strip (other);
    };
    const auto before = strip (r.ed);
    // Right of the view's window (beats 0 to 4 of 16) only the curves are drawn.
    int brightest = 0;
    // The window's 4 beats of 16 end 164 px into the strip. The search starts 4 px further right
    // to stay clear of the window's edge.
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = (int) r.ed.model.overviewX (r.ed.view.viewEnd) - 196 + 4; x < before.getWidth(); ++x)
            brightest = std::max (brightest, (int) before.getPixelAt (x, y).getRed());
    EXPECT_GT (brightest, 100) << "the curves show at their own alpha (0.45 of the accent), not at the bar marks' faint one";

    for (const auto lane : lanes)
        r.rec->setLanePoints (lane, { { 0.0, 0.9f, 0.0f }, { 8.0, 0.1f, 0.0f } }, false);
    // The tick only retakes the copy. The next paint draws two lanes of it and still shows the old
    // picture; the one after draws the third lane and shows the new picture.
    r.ed.tick (true);
    EXPECT_TRUE (same (strip (r.ed), before)) << "two of three lanes drawn: the last complete picture stays";
    EXPECT_TRUE (r.ed.overviewBuilding()) << "the tick repaints meanwhile";
    const auto after = strip (r.ed);
    EXPECT_FALSE (r.ed.overviewBuilding());
    EXPECT_FALSE (same (after, before));
    EXPECT_TRUE (same (after, fresh())) << "then the newer copy shows whole";

    r.rec->setLanePoints (LaneProcessor::mix, { { 0.0, 0.5f, 0.0f } }, false);
    r.ed.tick (true);
    // The tick has just brought in a newer copy that would normally be drawn bit by bit. The old
    // picture cannot stay meanwhile, because it shows another lane as the current one.
    r.ed.model.selectLane (LaneProcessor::mix, false);
    EXPECT_TRUE (same (strip (r.ed), fresh())) << "a new current lane redraws at once, with the newest copy";
    EXPECT_FALSE (r.ed.overviewBuilding());
}

// Another current lane draws only the blocks of lanes that hold the old and the new one again:
// the strip stays what a fresh editor draws, for lanes in one block and in two.
TEST (LaneEditorSync, TheOverviewFollowsTheCurrentLane)
{
    Rig r;
    r.ed.setVisible (true);
    // Blocks of two let a few lanes fill several. The count is limited to the lanes the recorder
    // has, and the assert makes sure that more than one block is in use.
    r.ed.overviewBlock = 2;
    const int count = std::min (r.rec->laneCount(), 3 * r.ed.overviewBlock);
    ASSERT_GT (count, r.ed.overviewBlock);
    // Each lane gets its own start and end value, so no two curves coincide and a change of the
    // brighter one must show in the pixels.
    for (int lane = 0; lane < count; ++lane)
        r.lane (lane, { { 0.0, 0.1f + 0.8f * (float) lane / (float) count, 0.0f }, { 8.0, 0.9f - 0.03f * (float) lane, 0.0f } });
    r.ed.view.viewEnd = 4.0;
    auto fresh = [&]
    {
        LaneEditor other (*r.rec);
        // The reference uses the same block size, so the two pictures can differ only through what
        // the first editor kept.
        other.overviewBlock = r.ed.overviewBlock;
        other.setSize (r.ed.getWidth(), r.ed.getHeight());
        other.model.syncFromStore (true);
        other.view = r.ed.view;
        return overviewStrip (other);
    };
    auto previous = overviewStrip (r.ed);
    // With two lanes to a block, going from row 1 to 0 stays inside one and going from 0 to 2
    // crosses into the next; the last row reaches the final block. selectLane takes a lane number,
    // so the row is looked up in the copy first.
    for (const auto row : { 1, 0, 2, count - 1 })
    {
        SCOPED_TRACE (row);
        r.ed.model.selectLane (r.ed.model.lanes[(size_t) row].lane, false);
        const auto now = overviewStrip (r.ed);
        EXPECT_FALSE (samePixels (now, previous)) << "the new current lane shows brighter";
        EXPECT_TRUE (samePixels (now, fresh()));
        EXPECT_FALSE (r.ed.overviewBuilding());
        // The next turn compares with this picture, so each single change of lane has to be
        // visible and not just the first.
        previous = now;
    }
}
} // namespace lane_editor_test
