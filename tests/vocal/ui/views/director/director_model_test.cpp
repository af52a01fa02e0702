#include "tests/vocal/ui/views/director/director_fixture.h"

#include <algorithm>

namespace director_model_test
{
namespace
{
namespace dr = trobe::director;
namespace fx = trobe::fx;
using Fixture = trobe::test::DirectorFixture;
using dr::DragMode;

class DirectorModelTest : public Fixture
{
};

// The layout of the full editor: lanes under the overview and the ruler, a window of the
// whole take until zoomed, and the control panel at the bottom.
TEST_F (DirectorModelTest, LayoutAndWindow)
{
    publish ({});
    const auto L = layout();
    EXPECT_FLOAT_EQ (L.timeX, 112.0f);
    EXPECT_FLOAT_EQ (L.timeWidth, 876.0f);
    EXPECT_FLOAT_EQ (L.overview.getY(), 84.0f);
    EXPECT_FLOAT_EQ (L.ruler.getY(), 115.0f);
    EXPECT_FLOAT_EQ (L.top, 143.0f);
    EXPECT_FLOAT_EQ (L.laneHeight * 8.0f, L.height);
    EXPECT_EQ (model->panelArea, juce::Rectangle<float> (0, 500, 1000, 100));
    EXPECT_EQ (model->buttonBounds[dr::Delete], juce::Rectangle<int> (944, 530, 44, 40));
    EXPECT_DOUBLE_EQ (L.viewEnd, 20.0 * kRate);

    // Zooming in stops at one second; zooming out to the take shows the whole take again.
    for (int i = 0; i < 20; ++i)
        model->zoomBy (0.6);
    EXPECT_DOUBLE_EQ (model->zoomEnd - model->zoomStart, kRate);
    for (int i = 0; i < 20; ++i)
        model->zoomBy (1.0 / 0.6);
    EXPECT_EQ (model->zoomStart, 0.0);
    EXPECT_EQ (model->zoomEnd, 0.0);

    // The strip always shows the whole take.
    model->zoomStart = 1000;
    model->zoomEnd = 60000;
    model->open = false;
    EXPECT_DOUBLE_EQ (layout().viewStart, 0.0);
}

// Shift snaps to sixteenths of the host timeline; the magnet pulls within 6 px of a grid line.
TEST_F (DirectorModelTest, SnappingFollowsTheHostGrid)
{
    publish ({}, 20.0, 0, 97000); // the take starts 1000 samples after a bar line
    auto v = model->snapshot();
    EXPECT_DOUBLE_EQ (model->snapTime (50000.0, v.get(), true), 53000.0) << "host 147000 is 24.5 sixteenths: away from zero";
    const auto L = layout();
    const double perPx = (L.viewEnd - L.viewStart) / L.timeWidth;
    // Grid lines every beat here (5.5 px per sixteenth); the beat at host 240000 is take 143000.
    EXPECT_DOUBLE_EQ (model->snapTime (143000.0 + 5.9 * perPx, v.get(), false), 143000.0);
    EXPECT_DOUBLE_EQ (model->snapTime (143000.0 + 7.0 * perPx, v.get(), false), 143000.0 + 7.0 * perPx);
    model->open = false;
    EXPECT_DOUBLE_EQ (model->snapTime (143000.0 + 1.0 * perPx, v.get(), false), 143000.0 + perPx) << "no magnet in the strip";
}

// Hit tests: the focused block first, edges on wide blocks only, 4 px at least.
TEST_F (DirectorModelTest, HitTestsAndLaneRules)
{
    publish ({block (1, fx::Echo, 96000, 192000), block (2, fx::Echo, 144000, 240000), block (3, fx::Lush, 300000, 300010),
              block (4, fx::Octave, 0, 48000, 1.0f), block (5, fx::Octave, 24000, 72000, 0.0f)});
    const auto L = layout();
    EXPECT_FLOAT_EQ (model->blockBounds (L, *find (3)).getWidth(), 4.0f);
    const float y = laneY (fx::Echo, false);
    const float xBoth = xOf (168000);
    EXPECT_EQ (model->hitBlock (L, {xBoth, y}).id, 2) << "the later block is on top";
    model->selectBlock (1);
    EXPECT_EQ (model->hitBlock (L, {xBoth, y}).id, 1) << "the focused block first";
    EXPECT_EQ (model->hitBlock (L, {xOf (96000) + 2.0f, y}).edge, -1);
    EXPECT_EQ (model->hitBlock (L, {xOf (192000) - 2.0f, y}).edge, 1);
    const auto narrow = model->blockBounds (L, *find (3));
    EXPECT_EQ (model->hitBlock (L, {narrow.getX() + 1.0f, narrow.getCentreY()}).edge, 0) << "no start edge under 14 px";

    // An up and a down OCTAVE block may overlap; two blocks of one lane may not.
    EXPECT_FALSE (model->overlapsLane (*find (4)));
    EXPECT_TRUE (model->overlapsLane (*find (1)));

    // Nearest free start: the nearest gap, the earlier of two equally near ones, the own start
    // when no gap is wide enough.
    model->blocks = {block (1, fx::Room, 100, 200), block (2, fx::Room, 300, 400), block (3, fx::Room, 500, 600)};
    auto probe = block (9, fx::Room, 250, 260);
    EXPECT_EQ (model->nearestFreeStart (probe, 250, 100, 600), 200);
    model->blocks = {block (1, fx::Room, 200, 400)};
    EXPECT_EQ (model->nearestFreeStart (probe, 250, 100, 1000), 100);
    EXPECT_EQ (model->nearestFreeStart (probe, 250, 300, 450), 250);
}

// Clicks in a lane create blocks under the creation rules.
TEST_F (DirectorModelTest, ClicksCreateBlocksByTheRules)
{
    struct Case
    {
        const char* name;
        std::vector<fx::Block> existing;
        int type;
        bool upper;
        double at; // take samples
        bool creates;
        int start, end;
        float p2;
        bool close = false; // neighbours within a few pixels: zoomed in, no Shift
    };
    const int ms = 48;
    const Case cases[]{
        {"20 ms gap: nothing", {block (1, fx::Room, 0, 480000), block (2, fx::Room, 480000 + 20 * ms, 900000)}, fx::Room, true,
         480000 + 10 * ms, false, 0, 0, 0, true},
        {"30 ms gap: fits inside",
         {block (1, fx::Room, 0, 480000), block (2, fx::Room, 480000 + 30 * ms, 900000)},
         fx::Room, true, 480000 + 15 * ms, true, 480000, 480000 + 30 * ms, 0, true},
        {"echo default 0.4 s, upper half left", {}, fx::Echo, true, 480000, true, 480000, 480000 + 400 * ms, -0.8f},
        {"echo lower half right", {}, fx::Echo, false, 480000, true, 480000, 480000 + 400 * ms, 0.8f},
        {"octave upper half goes up", {}, fx::Octave, true, 480000, true, 480000, 480000 + 800 * ms, 1.0f},
        {"octave lower half goes down", {}, fx::Octave, false, 480000, true, 480000, 480000 + 800 * ms, 0.0f},
        {"pitch covers the 200 ms before", {}, fx::Pitch, true, 480000, true, 480000 - 200 * ms, 480000, 0},
        {"pitch cut by a neighbour", {block (1, fx::Pitch, 0, 480000 - 100 * ms)}, fx::Pitch, true, 480000, true,
         480000 - 100 * ms, 480000, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        publish (c.existing);
        model->clearSelection();
        model->undoStack.clear();
        // Shift snaps the click to a sixteenth, where the far cases sit; close ones are
        // clicked zoomed in, away from any grid line.
        if (c.close)
        {
            model->zoomStart = 470000;
            model->zoomEnd = 490000;
        }
        auto m = at (xOf (c.at), laneY (c.type, c.upper));
        m.shift = !c.close;
        model->mouseDown (m);
        model->mouseUp (m, false);
        model->zoomStart = model->zoomEnd = 0.0;
        EXPECT_EQ (model->blocks.size(), c.existing.size() + (c.creates ? 1 : 0));
        EXPECT_EQ (model->undoStack.size(), c.creates ? 1u : 0u);
        if (!c.creates) continue;
        const auto& b = model->blocks.back();
        EXPECT_EQ (b.type, c.type);
        EXPECT_EQ (b.start, c.start);
        EXPECT_EQ (b.end, c.end);
        EXPECT_FLOAT_EQ (b.p2, c.p2);
        EXPECT_EQ (b.manual, 1);
        EXPECT_EQ (model->focus, b.id);
    }
}

// A focused block of the lane is the template: same settings, same length, no overlap.
TEST_F (DirectorModelTest, TheFocusedBlockIsTheTemplate)
{
    auto echo = block (1, fx::Echo, 48000, 48000 + 62400, 0.5f);
    echo.p3 = 1.2f;
    publish ({echo});
    model->selectBlock (1);
    auto m = at (xOf (480000), laneY (fx::Echo));
    m.shift = true;
    model->mouseDown (m);
    model->mouseUp (m, false);
    ASSERT_EQ (model->blocks.size(), 2u);
    const auto& b = model->blocks.back();
    EXPECT_EQ (b.end - b.start, 62400);
    EXPECT_FLOAT_EQ (b.p3, 1.2f);
    EXPECT_FLOAT_EQ (b.p2, 0.5f);
    EXPECT_NE (b.id, 1);
    EXPECT_TRUE (model->toastText.contains ("same length"));
    EXPECT_FALSE (model->overlapsLane (b));
}

// A REVERSE click ends at the nearest onset, two beats long, and is withdrawn when the left
// neighbour leaves less than 150 ms.
TEST_F (DirectorModelTest, AReverseClickEndsAtTheOnset)
{
    publish ({});
    auto v = std::make_shared<trobe::TakeTuner::View> (*model->snapshot());
    for (size_t f = 300; f < 400; ++f)
        v->pitch[f] = 60.0f; // voice from 3.00 s
    tuner->publishRender (nullptr, v);
    model->syncPlan (true);
    const int onset = 3 * 48000;
    click (xOf (onset - 120 * 48), laneY (fx::Reverse));
    ASSERT_EQ (model->blocks.size(), 1u);
    EXPECT_EQ (model->blocks[0].end, onset);
    EXPECT_EQ (model->blocks[0].start, onset - 2 * kBeat);

    model->blocks = {block (1, fx::Reverse, 0, onset - 100 * 48)};
    model->clearSelection();
    model->undoStack.clear();
    click (xOf (onset - 60 * 48), laneY (fx::Reverse));
    EXPECT_EQ (model->blocks.size(), 1u) << "less than 150 ms before the onset";
    EXPECT_TRUE (model->undoStack.empty());
}

// Moving and stretching keep the lane rules; only a change leaves an undo step and a commit.
TEST_F (DirectorModelTest, MovesAndStretchesKeepTheLane)
{
    publish ({block (1, fx::Filter, 48000, 96000), block (2, fx::Filter, 192000, 240000)});
    const float y = laneY (fx::Filter);
    // Dragging block 1 onto block 2 puts it in the nearest free place.
    dragFromTo (xOf (72000), y, xOf (72000 + 130000), y);
    const auto* b1 = find (1);
    EXPECT_FALSE (model->overlapsLane (*b1));
    EXPECT_EQ (b1->end - b1->start, 48000);
    EXPECT_EQ (model->undoStack.size(), 1u);
    EXPECT_EQ (b1->manual, 1);
    EXPECT_EQ (tuner->edits.fxBlocks().blocks.size(), 2u) << "committed to the tuner";

    // A start edge dragged past the end stops 30 ms before it.
    publish ({block (1, fx::Filter, 48000, 144000)});
    model->undoStack.clear();
    dragFromTo (xOf (48000) + 2.0f, y, xOf (300000), y);
    EXPECT_EQ (find (1)->start, 144000 - 1440);

    // A click without movement changes nothing and leaves no undo step.
    publish ({block (1, fx::Filter, 48000, 144000)});
    model->undoStack.clear();
    click (xOf (96000), y);
    EXPECT_TRUE (model->undoStack.empty());
}

// A selected group moves as one and stops exactly against a fixed block of one of its lanes.
TEST_F (DirectorModelTest, GroupShiftStopsTouching)
{
    publish ({block (1, fx::Echo, 48000, 96000), block (2, fx::Lush, 60000, 120000), block (3, fx::Glitch, 50000, 70000),
              block (4, fx::Lush, 200000, 300000)});
    model->selection = {1, 2, 3};
    model->focus = 1;
    EXPECT_EQ (model->groupShift (model->blocks, 50000, 960000, 0), 50000) << "free";
    EXPECT_EQ (model->groupShift (model->blocks, 100000, 960000, 0), 80000) << "LUSH touches the fixed LUSH";
    EXPECT_EQ (model->groupShift (model->blocks, -100000, 960000, 0), -48000) << "the take's start";
    EXPECT_EQ (model->groupShift (model->blocks, 150000, 960000, 80000), 80000) << "pushing further keeps the last free shift";
    model->selection.clear();
    EXPECT_EQ (model->groupShift (model->blocks, 5000, 960000, 7), 7) << "nothing moving";

    // Dragged by the mouse: every selected block shifts by the same amount.
    model->selection = {1, 2, 3};
    model->focus = 1;
    const float y = laneY (fx::Echo);
    dragFromTo (xOf (72000), y, xOf (72000 + 150000), y);
    EXPECT_EQ (find (2)->start, 60000 + 80000);
    EXPECT_EQ (find (1)->start, 48000 + 80000);
    EXPECT_EQ (find (3)->start, 50000 + 80000);
    EXPECT_EQ (find (4)->start, 200000);
}

// Selection by click, Ctrl-click, band and select all; deleting by right click and keys.
TEST_F (DirectorModelTest, SelectionAndDeleting)
{
    publish ({block (1, fx::Echo, 48000, 96000), block (2, fx::Lush, 48000, 96000), block (3, fx::Room, 300000, 400000)});
    auto ctrlClick = [&] (int type, double t)
    {
        auto m = at (xOf (t), laneY (type));
        m.ctrl = true;
        model->mouseDown (m);
        model->mouseUp (m, false);
    };
    ctrlClick (fx::Echo, 70000);
    ctrlClick (fx::Lush, 70000);
    EXPECT_EQ (model->selection, (std::vector<int>{1, 2}));
    EXPECT_EQ (model->focus, 2);
    EXPECT_TRUE (model->selectionStatus (false).startsWith ("2 effects selected"));

    // Right click on an unselected block deletes that block only.
    click (xOf (350000), laneY (fx::Room), true);
    EXPECT_EQ (model->blocks.size(), 2u);
    EXPECT_EQ (find (3), nullptr);

    // A band over both lanes selects both; a click on empty space with the tool deselects.
    model->selectTool = true;
    model->clearSelection();
    dragFromTo (xOf (20000), laneY (fx::Echo) - 5, xOf (120000), laneY (fx::Lush) + 5);
    EXPECT_EQ (model->selectedIds().size(), 2u);
    click (xOf (600000), laneY (fx::Filter));
    EXPECT_TRUE (model->selection.empty());
    EXPECT_EQ (model->focus, 0);
    model->selectTool = false;

    // Escape, then Delete: nothing goes and no undo step is left.
    model->selectAll();
    const auto undoDepth = model->undoStack.size();
    EXPECT_TRUE (model->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (model->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (model->blocks.size(), 2u);
    EXPECT_EQ (model->undoStack.size(), undoDepth);
    model->selectAll();
    EXPECT_TRUE (model->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (model->blocks.empty());
    EXPECT_TRUE (model->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (model->blocks.size(), 2u) << "undo brings them back";
}

// The clipboard is one per process and converts lengths between sample rates; paste needs room.
TEST_F (DirectorModelTest, ClipboardPasteAndDuplicate)
{
    publish ({block (1, fx::Echo, 48000, 96000), block (2, fx::Glitch, 72000, 120000)});
    model->selection = {1, 2};
    model->focus = 1;
    model->copySelection (false);
    ASSERT_EQ (dr::clipboard().blocks.size(), 2u);
    EXPECT_EQ (dr::clipboard().blocks[0].start, 0);
    EXPECT_EQ (dr::clipboard().blocks[1].start, 24000);
    EXPECT_TRUE (model->toastText.startsWith ("2 effects copied"));

    // Another instance at 96 kHz pastes them at twice the lengths and offsets.
    auto proc2 = std::make_unique<VoixProcessor>();
    auto* tuner2 = proc2->takeTuner();
    tuner2->tempo.store (120.0);
    dr::DirectorModel other (tuner2, proc2->tree());
    other.open = true;
    other.resized (1000, 600, 0);
    if (auto* p = proc2->tree()->getParameter ("fx_on")) p->setValueNotifyingHost (1.0f);
    auto v2 = std::make_shared<trobe::TakeTuner::View>();
    v2->sampleRate = 96000.0;
    v2->sampleCount = 96000 * 20;
    v2->plan = std::make_shared<fx::Plan>();
    tuner2->publishRender (nullptr, v2);
    other.syncPlan (true);
    other.sampleRate = 96000.0;
    other.placeClip (dr::clipboard(), 960000, false);
    ASSERT_EQ (other.blocks.size(), 2u);
    EXPECT_EQ (other.blocks[0].end - other.blocks[0].start, 96000);
    EXPECT_EQ (other.blocks[1].start, 960000 + 48000);

    // Pasting onto occupied lanes places nothing and leaves no undo step.
    const auto undoDepth = model->undoStack.size();
    model->placeClip (dr::clipboard(), 48000, false);
    EXPECT_EQ (model->blocks.size(), 2u);
    EXPECT_EQ (model->undoStack.size(), undoDepth);
    EXPECT_TRUE (model->toastText.startsWith ("No room here"));

    // Duplicating a selection 1.2 beats long starts the copy two beats after its start.
    model->blocks = {block (1, fx::Room, 48000, 48000 + 28800)};
    model->selectBlock (1);
    model->duplicateSelection();
    ASSERT_EQ (model->blocks.size(), 2u);
    EXPECT_EQ (model->blocks[1].start, 48000 + 2 * kBeat);
    EXPECT_EQ (model->selection, (std::vector<int>{2}));

    // An empty clipboard says so.
    dr::clipboard() = {};
    model->paste();
    EXPECT_TRUE (model->toastText.startsWith ("Nothing to paste"));
}

// Undo keeps 60 whole lists; redo replays them; every step commits to the tuner.
TEST_F (DirectorModelTest, UndoKeepsSixtySteps)
{
    publish ({block (1, fx::Room, 0, 48000)});
    model->selectBlock (1);
    for (int i = 0; i < 70; ++i)
        model->nudge (true, false);
    EXPECT_EQ (find (1)->start, 70 * 6000);
    model->poll();
    EXPECT_EQ (model->undoStack.size(), 60u);
    for (int i = 0; i < 60; ++i)
        model->undo();
    EXPECT_EQ (find (1)->start, 10 * 6000) << "the oldest ten steps are gone";
    model->redo();
    EXPECT_EQ (find (1)->start, 11 * 6000);
    EXPECT_EQ (tuner->edits.fxBlocks().blocks.at (0).start, 11 * 6000);
}

// Controls from the mouse: steps cut the rectangle, a refused octave flip, switches on the press
// only, and the change copied to the other selected blocks of the type.
TEST_F (DirectorModelTest, ControlPanelGestures)
{
    publish ({block (1, fx::Octave, 0, 48000, 1.0f), block (2, fx::Octave, 24000, 72000, 0.0f), block (3, fx::Lush, 0, 48000),
              block (4, fx::Lush, 96000, 144000)});
    model->selectBlock (1);
    const auto rects = model->controlBounds (*find (1));
    ASSERT_EQ (rects.size(), 3u);
    // The octave switch of block 1 would move it onto block 2's half lane: refused.
    model->dragControl = dr::Octave;
    model->dragControlTo (rects[1].getX() + 2.0f, false);
    EXPECT_FLOAT_EQ (find (1)->p2, 1.0f);

    // Up front flips on the press, not on a drag; the other selected LUSH follows.
    model->selection = {3, 4};
    model->focus = 3;
    const auto lush = model->controlBounds (*find (3));
    model->dragControl = dr::UpFront;
    model->dragControlTo (lush[2].getX(), false);
    EXPECT_FLOAT_EQ (find (3)->p4, 1.0f);
    EXPECT_FLOAT_EQ (find (4)->p4, 1.0f);
    model->dragControlTo (lush[2].getX(), true);
    EXPECT_FLOAT_EQ (find (3)->p4, 1.0f);

    // Six controls in a 960 px panel are 110 px wide.
    model->panelArea = {0, 500, 960, 100};
    EXPECT_FLOAT_EQ (model->controlBounds (block (9, fx::Echo, 0, 1))[0].getWidth(), 110.0f);

    // A double-click puts the default back (volume 0 dB) in one undo step.
    model->resized (1000, 600, 0);
    model->selectBlock (3);
    model->focusedBlockMutable()->level = 0.25f;
    const auto r = model->controlBounds (*find (3))[0];
    const auto undoDepth = model->undoStack.size();
    model->mouseDoubleClick (at (r.getCentreX(), r.getCentreY()));
    EXPECT_FLOAT_EQ (find (3)->level, 1.0f);
    EXPECT_EQ (model->undoStack.size(), undoDepth + 1);
}
} // namespace
} // namespace director_model_test
