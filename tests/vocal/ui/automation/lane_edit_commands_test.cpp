/*
 * Checks the editing commands of LaneEditorModel against the recorder that stores the lanes'
 * points. A rig writes points to the recorder, syncs the model from it, selects the lane and marks
 * the chosen points; a test then runs a command and reads the result back from the recorder. Many
 * tests also check the model's side: its selection flags, its toast message and its own copy of
 * the points. Most behaviour is listed in tables of cases, with a new rig for each case so that no
 * points or undo steps carry over. The value and point clips are reached through free functions
 * and are shared between rigs.
 */
#include <gtest/gtest.h>

#include "tests/vocal/automation/lane_processor.h"
#include "vocal/ui/automation/lane_editor_model.h"

namespace lane_edit_commands_test
{
using kavro::autodraw::LaneEditorModel;
using trobe::test::LaneProcessor;
using trobe::test::RecorderRig;
using Point = AutoRec::Point;
using Flags = std::vector<std::uint8_t>;

namespace
{
// An editor with 40 px per beat (view 0..16) on one lane holding `points`, current and with
// `flags` chosen.
struct CommandRig : RecorderRig
{
    // Built from the base class's recorder, which exists by now because bases are initialised
    // before members.
    LaneEditorModel model { *rec };
    int lane;

    // The order matters: the points go into the recorder first, the sync brings them into the
    // model, and the flags come last because selectLane clears the choice. Passing false to
    // setLanePoints leaves no undo step, so a test that finds one knows its command made it.
    CommandRig (int laneIndex, std::vector<Point> points, Flags flags = {}) : lane (laneIndex)
    {
        model.french = [] { return false; };
        // Sixteen beats at 40 px take 640 px of the width; the other 232 px lie outside the beat
        // range.
        model.setSize (872, 608);
        rec->setLanePoints (lane, std::move (points), false);
        model.syncFromStore (true);
        model.selectLane (lane, false);
        // Flags may be shorter than the list of points; the points left over stay unchosen.
        for (size_t i = 0; i < flags.size() && i < model.view.selection.size(); ++i)
            model.view.selection[i] = flags[i];
    }

    // Refers to the recorder's own list, not the model's copy, so each call shows what the last
    // command or undo really wrote.
    const std::vector<Point>& stored() const { return rec->lanes[(size_t) lane].points; }
    int row() const { return model.rowOfLane (lane); }
};

std::vector<double> beats (const std::vector<Point>& pts)
{
    std::vector<double> v;
    for (const auto& p : pts)
        v.push_back (p.beat);
    return v;
}

std::vector<float> values (const std::vector<Point>& pts)
{
    std::vector<float> v;
    for (const auto& p : pts)
        v.push_back (p.value);
    return v;
}

// A size mismatch ends only this helper, not the calling test, but it does keep the loop from
// reading past the end. The tolerance is far below the 0.0001 beat gap that moved points keep, so
// 2.9999 cannot pass for 3.0.
void expectBeats (const std::vector<Point>& pts, const std::vector<double>& expected)
{
    ASSERT_EQ (pts.size(), expected.size());
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_NEAR (pts[i].beat, expected[i], 1.0e-9) << "point " << i;
}

// Each value is a tenth of its beat, so a point can still be recognised by its value after a move
// has changed its beat or its place in the list.
const std::vector<Point> five { { 1.0, 0.1f, 0.0f }, { 2.0, 0.2f, 0.0f }, { 3.0, 0.3f, 0.0f },
                                { 4.0, 0.4f, 0.0f }, { 5.0, 0.5f, 0.0f } };
} // namespace

TEST (LaneEditCommands, MovingChosenPoints)
{
    struct Case
    {
        const char* name;
        int lane;
        std::vector<Point> points;
        Flags flags;
        double dBeat;
        float dValue;
        std::vector<double> beats;
        std::vector<float> values;
        // Follows the order after the move: when points 0 and 1 land behind the one at beat 3,
        // their flags move to places 1 and 2.
        Flags chosen;
    };
    // In the overwriting case beats 1 and 2 move by 2.5 to 3.5 and 4.5; the point at 4 lies
    // between them and goes, while 3 and 5 stay. In the beat 0 case the offset of -9 is cut to -2
    // for the whole group, so 2 and 3 become 0 and 1, and the old point at 1 is replaced.
    const Case cases[] {
        { "one point stops short of its right neighbour", LaneProcessor::mix, five, { 0, 1 }, 5.0, 0.0f,
          { 1.0, 2.9999, 3.0, 4.0, 5.0 }, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, { 0, 1, 0, 0, 0 } },
        { "one point stops short of its left neighbour", LaneProcessor::mix, five, { 0, 0, 1 }, -5.0, 0.0f,
          { 1.0, 2.0, 2.0001, 4.0, 5.0 }, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, { 0, 0, 1, 0, 0 } },
        { "a group overwrites the points it lands on", LaneProcessor::mix, five, { 1, 1 }, 2.5, 0.0f,
          { 3.0, 3.5, 4.5, 5.0 }, { 0.3f, 0.1f, 0.2f, 0.5f }, { 0, 1, 1, 0 } },
        { "a group stops at beat 0 and keeps its spacing", LaneProcessor::mix, five, { 0, 1, 1 }, -9.0, 0.0f,
          { 0.0, 1.0, 4.0, 5.0 }, { 0.2f, 0.3f, 0.4f, 0.5f }, { 1, 1, 0, 0 } },
        { "values are clamped", LaneProcessor::mix, five, { 0, 0, 0, 0, 1 }, 0.0, 0.8f,
          { 1.0, 2.0, 3.0, 4.0, 5.0 }, { 0.1f, 0.2f, 0.3f, 0.4f, 1.0f }, { 0, 0, 0, 0, 1 } },
        { "a switch moved up by 0.3 from 0.3 lands on 1", LaneProcessor::sw, { { 1.0, 0.3f, 0.0f } }, { 1 }, 0.0,
          0.3f, { 1.0 }, { 1.0f }, { 1 } },
        { "nothing chosen, nothing moves", LaneProcessor::mix, five, {}, 1.0, 0.1f, { 1.0, 2.0, 3.0, 4.0, 5.0 },
          { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, { 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CommandRig r (c.lane, c.points, c.flags);
        // Must come before the moves, because their offsets count from the points as they were at
        // the press.
        r.model.beginPress();
        r.model.view.anchorPoint = 0;
        // A drag calls it on every movement with the total offset since the press.
        r.model.moveSelection (r.row(), c.dBeat / 2.0, c.dValue / 2.0f);
        // The second call must not build on the first. Halfway, the overwriting group sits at 2.25
        // and 3.25, across the point at 3, yet that point must be there at the end. Likewise the
        // switch has to reach 0.6 from its original 0.3 to round up to 1.
        r.model.moveSelection (r.row(), c.dBeat, c.dValue);
        expectBeats (r.stored(), c.beats);
        // Exact comparison works here because every expected value is untouched, clamped to 1 or
        // quantised.
        EXPECT_EQ (values (r.stored()), c.values);
        EXPECT_EQ (r.model.view.selection, c.chosen);
        EXPECT_EQ (r.model.lanes[(size_t) r.row()].points.size(), c.beats.size()) << "the editor's own copy";
        // The model has to count its own write as already seen.
        EXPECT_EQ (r.model.seenVersion, r.rec->version.load());
        EXPECT_FALSE (r.rec->canUndo()) << "the press takes the undo step, not the move";
    }
}

TEST (LaneEditCommands, AddingAPoint)
{
    const std::vector<Point> base { { 2.0, 0.2f, 5.0f }, { 6.0, 0.6f, 0.8f }, { 10.0, 0.4f, 3.0f } };
    struct Case
    {
        const char* name;
        double beat;
        float value;
        size_t count, index;
        float shape;
    };
    // A new point takes its shape from the point on its left: beat 4 follows the hold at 2, beat 8
    // the curve of 0.8 at 6, beat 11 the S-curve at 10. Landing on an existing beat adds nothing,
    // so the count stays 3 and that point keeps its shape of 0.8.
    const Case cases[] {
        { "after a hold the new point holds", 4.0, 0.9f, 4, 1, 5.0f },
        { "after a bent single curve it is straight", 8.0, 0.9f, 4, 2, 0.0f },
        { "after an S-curve it is smooth", 11.0, 0.9f, 4, 3, 3.0f },
        { "before the first point it is straight", 0.5, 0.9f, 4, 0, 0.0f },
        { "at an existing beat only the value changes", 6.0, 0.9f, 3, 1, 0.8f },
        { "the magnet snaps 6.1 onto that point", 6.1, 0.9f, 3, 1, 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All points start out chosen, which shows that adding replaces the old choice with the
        // new point alone.
        CommandRig r (LaneProcessor::mix, base, { 1, 1, 1 });
        r.model.addPoint (r.row(), c.beat, c.value);
        ASSERT_EQ (r.stored().size(), c.count);
        EXPECT_EQ (r.stored()[c.index].value, c.value);
        EXPECT_EQ (r.stored()[c.index].shape, c.shape);
        Flags chosen (c.count, 0);
        chosen[c.index] = 1;
        EXPECT_EQ (r.model.view.selection, chosen);
        // One undo must bring back the old values, also where the command only changed an existing
        // point.
        ASSERT_TRUE (r.rec->undo());
        EXPECT_EQ (values (r.stored()), values (base));
    }
}

TEST (LaneEditCommands, PencilStrokes)
{
    struct Case
    {
        const char* name;
        bool snap;
        int grid;
        std::vector<double> strokeBeats;
        std::vector<double> beats;
    };
    // Without snap the step is a sixteenth of a beat, 0.0625, so 1.0 to 1.25 gives four steps and
    // five points. Grid index 2 has steps of one beat: 1 to 5 also gives five points, and the four
    // slow positions end up as only two.
    const Case cases[] {
        { "without snap a point every sixteenth", false, 2, { 1.0, 1.25 }, { 1.0, 1.0625, 1.125, 1.1875, 1.25 } },
        { "a fast stroke on a beat grid fills the steps between", true, 2, { 1.0, 5.0 }, { 1.0, 2.0, 3.0, 4.0, 5.0 } },
        { "backwards as well", true, 2, { 5.0, 2.0 }, { 2.0, 3.0, 4.0, 5.0 } },
        { "a slow stroke replaces the point of its step", true, 2, { 1.0, 1.2, 1.9, 2.1 }, { 1.0, 2.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CommandRig r (LaneProcessor::mix, {});
        auto& m = r.model;
        m.view.snap = c.snap;
        m.view.gridIndex = c.grid;
        // A beat below zero stands for no earlier position, so the first call draws one point
        // instead of filling a stretch up to it.
        m.view.pencilLastBeat = -1.0;
        const auto v = m.valueBounds (r.row());
        for (size_t i = 0; i < c.strokeBeats.size(); ++i)
        {
            // From 0.2 at the first position to 0.6 at the last.
            const auto value = 0.2f + 0.4f * (float) i / (float) std::max<size_t> (c.strokeBeats.size() - 1, 1);
            // The pencil takes pixels, and y grows downwards, so a value is measured up from the
            // bottom of the row: 0.2 lies a fifth of the height above it.
            m.pencilDraw (r.row(), m.beatToX (c.strokeBeats[i]), v.getBottom() - value * v.getHeight());
        }
        expectBeats (r.stored(), c.beats);
        // Points filled in between must lie on a straight line from 0.2 to 0.6. For the stroke
        // from 1 to 5, beat 3 is halfway and gets 0.2 + 0.1 * 0.5 * 4 = 0.4.
        if (c.strokeBeats.size() == 2 && c.beats.size() == 5)
            for (size_t i = 0; i < 5; ++i)
                EXPECT_NEAR (r.stored()[i].value, c.beats[i] == c.strokeBeats[0] ? 0.2f : 0.2f + 0.1f * (float) std::abs (c.beats[i] - c.strokeBeats[0]) / (float) std::abs (c.strokeBeats[1] - c.strokeBeats[0]) * 4.0f, 1.0e-5f);
        EXPECT_EQ (m.view.selection, Flags (c.beats.size(), 0));
    }
}

TEST (LaneEditCommands, PencilEraseTakesEightPixelsEitherSide)
{
    // 40 px per beat: 8 px is 0.2 beat.
    CommandRig r (LaneProcessor::mix, { { 1.0, 0.1f, 0.0f }, { 1.81, 0.2f, 0.0f }, { 2.0, 0.3f, 0.0f },
                                        { 2.19, 0.4f, 0.0f }, { 2.3, 0.5f, 0.0f } });
    const auto version = r.rec->version.load();
    r.model.pencilErase (r.row(), r.model.beatToX (5.0));
    EXPECT_EQ (r.rec->version.load(), version) << "nothing under the pointer: nothing written";
    // The points at 1.81 and 2.19 are 7.6 px away and go with the one at 2.0; the one at 2.3 is 12
    // px away and stays.
    r.model.pencilErase (r.row(), r.model.beatToX (2.0));
    expectBeats (r.stored(), { 1.0, 2.3 });
}

TEST (LaneEditCommands, DeletingPoints)
{
    struct Case
    {
        const char* name;
        Flags chosen;
        std::vector<int> indices;
        bool viaSelection;
        std::vector<double> beats;
        bool undoStep;
    };
    // Indices refer to the list before anything is removed: { 3, 0, 3 } takes beats 4 and 1, and
    // the repeated 3 must not take another point. A call that removes nothing must leave no undo
    // step.
    const Case cases[] {
        { "chosen points", { 1, 0, 1, 0, 1 }, {}, true, { 2.0, 4.0 }, true },
        { "nothing chosen", {}, {}, true, { 1.0, 2.0, 3.0, 4.0, 5.0 }, false },
        { "listed indices, repeated and unordered", {}, { 3, 0, 3 }, false, { 2.0, 3.0, 5.0 }, true },
        { "indices outside the list are skipped", {}, { 9, -1 }, false, { 1.0, 2.0, 3.0, 4.0, 5.0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CommandRig r (LaneProcessor::mix, five, c.chosen);
        if (c.viaSelection)
            r.model.deleteSelection();
        else
            r.model.deletePoints (r.lane, c.indices);
        expectBeats (r.stored(), c.beats);
        EXPECT_EQ (r.rec->canUndo(), c.undoStep);
        EXPECT_EQ (r.model.view.selection, Flags (c.beats.size(), 0));
    }
    CommandRig r (LaneProcessor::mix, five);
    r.model.deletePoints (LaneProcessor::sw, { 0 }); // a lane the editor does not show
    EXPECT_FALSE (r.rec->canUndo());
}

TEST (LaneEditCommands, SettingShapes)
{
    struct Case
    {
        const char* name;
        Flags chosen;
        int index, kind;
        std::vector<float> shapes;
    };
    // Index -1 names no point, so the shape goes to the chosen points, or to all when none is
    // chosen. The kinds 0, 1 and 2 store the shapes 0, 3 and 5.
    const Case cases[] {
        { "nothing chosen: every point", {}, -1, 2, { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f } },
        { "the chosen points", { 0, 1, 0, 1 }, -1, 1, { 0.5f, 3.0f, 0.5f, 3.0f, 0.5f } },
        { "one unchosen point alone", { 0, 1 }, 3, 0, { 0.5f, 0.5f, 0.5f, 0.0f, 0.5f } },
        { "a chosen point takes the others along", { 0, 1, 0, 1 }, 3, 2, { 0.5f, 5.0f, 0.5f, 5.0f, 0.5f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pts = five;
        // 0.5 is none of the three shapes the command can store, so a point it left alone is easy
        // to tell.
        for (auto& p : pts)
            p.shape = 0.5f;
        CommandRig r (LaneProcessor::mix, pts, c.chosen);
        const auto flagsBefore = r.model.view.selection;
        r.model.setShape (r.lane, c.index, c.kind);
        std::vector<float> shapes;
        for (const auto& p : r.stored())
            shapes.push_back (p.shape);
        EXPECT_EQ (shapes, c.shapes);
        EXPECT_EQ (r.model.view.selection, flagsBefore) << "the choice stays";
        EXPECT_TRUE (r.rec->undo());
    }
}

TEST (LaneEditCommands, CopyingAndPastingAValue)
{
    // The clip is shared and may still hold a value from elsewhere, which is why the check below
    // rules out only a copy from the gain lane rather than expecting an empty clip.
    auto& clip = kavro::autodraw::valueClip();
    CommandRig r (LaneProcessor::gain, { { 1.0, 0.5f, 0.0f }, { 2.0, 0.75f, 0.0f } });
    r.rec->setLanePoints (LaneProcessor::level, { { 1.0, 0.1f, 0.0f }, { 2.0, 0.2f, 0.0f } }, false);
    r.rec->setLanePoints (LaneProcessor::mode, { { 1.0, 0.0f, 0.0f } }, false);
    r.model.syncFromStore (true);

    r.model.copyValue (r.row(), 5);
    r.model.copyValue (-1, 0);
    EXPECT_FALSE (clip.has && clip.lane == LaneProcessor::gain) << "invalid rows and points copy nothing";

    r.model.copyValue (r.row(), 0); // 0 dB
    EXPECT_TRUE (clip.has);
    EXPECT_EQ (clip.text, "0.00 dB");
    EXPECT_TRUE (r.model.toastText.startsWith ("Value copied: 0.00 dB"));

    struct Case
    {
        const char* name;
        int lane;
        float expected;
    };
    // The paste goes through the copied text where the target can read it: gain shows 0.5 as "0.00
    // dB", and on the level control that text means 1.0. Otherwise the copied 0.5 is used as it
    // is.
    const Case cases[] {
        { "the same lane takes the raw value", LaneProcessor::gain, 0.5f },
        { "another decibel control keeps the level: 0 dB is its top", LaneProcessor::level, 1.0f },
        { "a choice that cannot read the text takes the raw value", LaneProcessor::mode, 0.5f },
        { "no lane takes the raw value", -1, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (r.model.pasteValueFor (c.lane), c.expected);
    }

    // Written through setPointValue, quantised for the target.
    r.model.setPointValue (LaneProcessor::mode, 0, r.model.pasteValueFor (LaneProcessor::mode));
    // 0.5 is itself a step of this choice, shown as "Medium", so quantising leaves it alone.
    EXPECT_EQ (r.rec->lanes[LaneProcessor::mode].points[0].value, 0.5f);
    EXPECT_EQ (r.model.toastText, "Value set: Medium");
}

TEST (LaneEditCommands, SettingAValueOnChosenPoints)
{
    struct Case
    {
        const char* name;
        Flags chosen;
        int index;
        std::vector<float> values;
    };
    // The index decides the reach: a chosen point passes the value to the whole choice, an
    // unchosen one takes it alone and the choice stays as it was.
    const Case cases[] {
        { "an unchosen point alone", { 1, 0, 1 }, 1, { 0.1f, 0.7f, 0.3f, 0.4f, 0.5f } },
        { "a chosen point sets every chosen one", { 1, 0, 1 }, 2, { 0.7f, 0.2f, 0.7f, 0.4f, 0.5f } },
        { "an index outside the list does nothing", { 1 }, 7, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CommandRig r (LaneProcessor::mix, five, c.chosen);
        r.model.setPointValue (r.lane, c.index, 0.7f);
        EXPECT_EQ (values (r.stored()), c.values);
        auto flags = c.chosen;
        flags.resize (5, 0);
        EXPECT_EQ (r.model.view.selection, flags);
    }
}

TEST (LaneEditCommands, CopyingAndPastingPoints)
{
    CommandRig r (LaneProcessor::mix, { { 3.0, 0.3f, 0.0f }, { 4.0, 0.4f, 3.0f }, { 6.0, 1.0f, 0.0f },
                                        { 8.5, 0.9f, 0.0f }, { 9.0, 0.9f, 0.0f }, { 12.0, 0.2f, 0.0f } },
                  { 1, 1, 1 });
    r.model.copySelection();
    EXPECT_EQ (kavro::autodraw::pointClip().size(), 3u);
    EXPECT_EQ (r.model.toastText, "Copied: 3 points");

    r.model.pasteAt (8.0);
    // The copied beats 3, 4 and 6 keep their distances and land on 8, 9 and 11. Old points within
    // that span, at 8.5 and 9, are replaced; the one at 12 lies beyond it and stays.
    expectBeats (r.stored(), { 3.0, 4.0, 6.0, 8.0, 9.0, 11.0, 12.0 });
    EXPECT_EQ (values (r.stored()), (std::vector<float> { 0.3f, 0.4f, 1.0f, 0.3f, 0.4f, 1.0f, 0.2f }));
    EXPECT_EQ (r.stored()[4].shape, 3.0f);
    EXPECT_EQ (r.model.view.selection, (Flags { 0, 0, 0, 1, 1, 1, 0 }));
    // Beat 8 counts from zero, so with four beats to a bar it is the first beat of the third bar.
    EXPECT_EQ (r.model.toastText, "Pasted at bar 3.1");

    // Onto a switch the values are quantised; the pointer's beat is used when it is over the
    // lanes, else the playhead.
    CommandRig s (LaneProcessor::sw, { { 0.0, 0.0f, 0.0f } });
    s.model.view.mouseX = (int) s.model.beatToX (2.0);
    s.model.view.mouseY = 300;
    s.model.pasteAt (-1.0);
    expectBeats (s.stored(), { 0.0, 2.0, 3.0, 5.0 });
    // The copied 0.3 and 0.4 round down to 0 and the 1.0 stays 1.
    EXPECT_EQ (values (s.stored()), (std::vector<float> { 0.0f, 0.0f, 0.0f, 1.0f }));
    // At this height the pointer is no longer over the lanes, so the paste falls back to the
    // playhead, which the next call puts at beat 20.
    s.model.view.mouseY = 50;
    s.block (20.0, false, 1.0e6);
    s.model.pasteAt (-1.0);
    // Four points were there before this paste, all earlier than beat 20, so index 4 is the first
    // new one.
    EXPECT_EQ (s.stored()[4].beat, 20.0);

    // With nothing chosen the clip empties quietly and paste does nothing.
    r.model.selectLane (r.lane, false);
    r.model.copySelection();
    EXPECT_TRUE (kavro::autodraw::pointClip().empty());
    const auto version = r.rec->version.load();
    r.model.pasteAt (1.0);
    EXPECT_EQ (r.rec->version.load(), version);
}

TEST (LaneEditCommands, SimplifyingLanes)
{
    auto pts = [] (std::vector<float> vs)
    {
        std::vector<Point> out;
        for (size_t i = 0; i < vs.size(); ++i)
            out.push_back ({ (double) i, vs[i], 0.0f });
        return out;
    };
    std::vector<float> ramp;
    for (int i = 0; i <= 200; ++i)
        ramp.push_back ((float) i / 200.0f);
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        bool stepped;
        std::vector<double> kept;
    };
    // The bump keeps its neighbours as well: without the point at beat 2, a line from beat 0 to
    // the peak at 3 would read about 0.33 there instead of 0. On the stepped lane only the first
    // point and the changes at 3 and 5 matter.
    const Case cases[] {
        { "a stepped lane keeps where the value changes", pts ({ 0, 0, 0, 1, 1, 0 }), true, { 0, 3, 5 } },
        { "a straight ramp keeps its ends", pts (ramp), false, { 0, 200 } },
        { "two points stay", pts ({ 0.3f, 0.9f }), false, { 0, 1 } },
        { "a bump above the tolerance stays", pts ({ 0, 0, 0, 0.5f, 0, 0, 0 }), false, { 0, 2, 3, 4, 6 } },
        { "a wobble within the tolerance goes", pts ({ 0, 0.004f, 0, 0.005f, 0 }), false, { 0, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (beats (LaneEditorModel::simplify (c.points, c.stepped)), c.kept);
    }

    // The command: the current lane only, one undo step, and its message.
    CommandRig r (LaneProcessor::mix, pts ({ 0, 0, 0, 0.5f, 0, 0, 0 }));
    r.rec->setLanePoints (LaneProcessor::gain, pts (ramp), false);
    r.model.syncFromStore (true);
    r.model.simplifyLanes();
    EXPECT_EQ (r.stored().size(), 5u);
    // The ramp could shrink to two points, so its full 201 show that the command left this lane
    // alone.
    EXPECT_EQ (r.rec->lanes[LaneProcessor::gain].points.size(), 201u);
    EXPECT_EQ (r.model.toastText, juce::String (juce::CharPointer_UTF8 (
                                      "Simplified: 7 \xe2\x86\x92 5 points \xc2\xb7 \xe2\x86\xb6 to go back")));
    ASSERT_TRUE (r.rec->undo());
    EXPECT_EQ (r.stored().size(), 7u);
    EXPECT_FALSE (r.rec->canUndo());

    r.model.view.currentLane = -1; // every lane
    r.model.simplifyLanes();
    EXPECT_EQ (r.rec->lanes[LaneProcessor::gain].points.size(), 2u);
}

TEST (LaneEditCommands, FortyStepsOfUndoThroughTheEditor)
{
    CommandRig r (LaneProcessor::mix, {});
    // Without snap each new point keeps its own beat, half a beat after the last, so 45 calls make
    // 45 points.
    r.model.view.snap = false;
    for (int i = 0; i < 45; ++i)
        r.model.addPoint (r.row(), 0.5 * i, 0.5f);
    int steps = 0;
    while (r.rec->undo())
        ++steps;
    // The history holds 40 steps, so the five oldest are gone and undoing stops at the five points
    // those calls had added.
    EXPECT_EQ (steps, 40);
    // The undo changed the recorder's list, so the model has to sync before its copy is compared.
    r.model.syncFromStore (true);
    EXPECT_EQ (r.stored().size(), 5u);
    EXPECT_EQ (r.model.lanes[(size_t) r.row()].points.size(), 5u);
}
} // namespace lane_edit_commands_test
