/*
 * Tests the lane editor's model on its own, without painting: row layout, the mapping of beats and
 * values to pixels, the magnet, hit tests, texts, and how the model's copy of the lanes follows
 * the recorder's store. Points go into the store first, and the model sees them only after
 * syncFromStore, openAt or a tick. Scroll, drag mode and selection are set straight on the view
 * state, so a rule can be checked without mouse events. Time comes from a fake clock and the
 * playhead from processBlock calls.
 */
#include <gtest/gtest.h>

#include "tests/vocal/automation/lane_processor.h"
#include "vocal/ui/automation/lane_editor_model.h"

namespace lane_editor_model_test
{
using kavro::autodraw::DragMode;
using kavro::autodraw::LaneEditorModel;
using trobe::test::LaneProcessor;
using trobe::test::RecorderRig;
using Point = AutoRec::Point;

namespace
{
constexpr double t0 = 1.0e6;

// An editor 872 px wide (a 640 px curve area: 40 px per beat over the default 16 beats).
struct EditorRig : RecorderRig
{
    LaneEditorModel model { *rec };
    int repaints = 0;
    bool french = false;

    EditorRig (int w = 872, int h = 608)
    {
        // Both callbacks capture this, so the rig must stay where it was built: a copy would still
        // read the first rig's language flag and count its repaints.
        model.french = [this] { return french; };
        model.onRepaint = [this] { ++repaints; };
        model.setSize (w, h);
    }

    // Gives the first n lanes a point each and retakes the copy.
    void fillLanes (int n)
    {
        for (int i = 0; i < n; ++i)
            rec->setLanePoints (i, { { 1.0, 0.5f, 0.0f } }, false);
        model.syncFromStore (true);
    }
};

// juce::String's constructor from a plain char pointer expects ASCII, so texts with arrows, dots
// or accents go through this helper, which reads the bytes as UTF-8.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

TEST (LaneEditorLayout, RowsShareTheLanesArea)
{
    struct Case
    {
        const char* name;
        int height, lanes;
        float laneHeight, maxScroll;
        int rowTop1, rowHeight;
    };
    // The lanes area is the editor's height less 208 px, never below 0: 608 gives 400. Lanes share
    // it equally, but get at least 112 px and no more than the whole area. Five lanes take 112 px
    // rather than 80 and scroll by 5 x 112 - 400 = 160. A row is 6 px shorter than its lane, which
    // makes -6 when there is no room.
    const Case cases[] {
        { "one lane fills a 400 px area", 608, 1, 400.0f, 0.0f, 566, 394 },
        { "five lanes are never lower than 112 px", 608, 5, 112.0f, 160.0f, 278, 106 },
        { "two lanes in a 100 px area get all of it", 308, 2, 100.0f, 100.0f, 266, 94 },
        { "112.5 px rounds to even", 433, 2, 112.5f, 0.0f, 278, 106 },
        { "113.5 px rounds to even", 435, 2, 113.5f, 0.0f, 280, 108 },
        { "no room", 100, 3, 0.0f, 0.0f, 166, -6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig r (872, c.height);
        r.fillLanes (c.lanes);
        EXPECT_FLOAT_EQ (r.model.laneHeight(), c.laneHeight);
        EXPECT_FLOAT_EQ (r.model.maxScroll(), c.maxScroll);
        // Halves round to the even neighbour: 166 + 112.5 = 278.5 gives 278, while 166 + 113.5 =
        // 279.5 gives 280. The heights become 112 and 114, less 6.
        EXPECT_EQ (r.model.rowTop (1), c.rowTop1);
        EXPECT_EQ (r.model.rowHeight(), c.rowHeight);
    }
}

TEST (LaneEditorLayout, RowPartsAndScrollBar)
{
    EditorRig r (872, 608);
    r.fillLanes (5);
    // Row 1 starts at 166 + 112 - 80 = 198. Its 816 px split into a 168 px header, an 8 px gap and
    // the 640 px curve area, with the scroll column to the right of it. The value area leaves 12
    // px free at the top and bottom of the row, so 106 px become 82.
    r.model.view.scrollY = 80.0f;
    EXPECT_EQ (r.model.rowBounds (1), juce::Rectangle<int> (20, 198, 816, 106));
    EXPECT_EQ (r.model.headerBounds (1), juce::Rectangle<int> (20, 198, 168, 106));
    EXPECT_EQ (r.model.eraseButtonBounds (1), juce::Rectangle<int> (158, 202, 26, 26));
    EXPECT_EQ (r.model.curveBounds (1), juce::Rectangle<int> (196, 198, 640, 106));
    EXPECT_EQ (r.model.valueBounds (1), juce::Rectangle<float> (196.0f, 210.0f, 640.0f, 82.0f));
    EXPECT_EQ (r.model.hostBadgeBounds (1), juce::Rectangle<float> (30.0f, 280.0f, 92.0f, 17.0f));
    EXPECT_EQ (r.model.scrollColumn(), juce::Rectangle<int> (836, 166, 16, 400));
    // Thumb: 400 x 396 / 560 = 282.9 px, half way down a track of 396 px.
    const auto thumb = r.model.scrollThumb();
    EXPECT_NEAR (thumb.getHeight(), 400.0f * 396.0f / 560.0f, 1.0e-3f);
    EXPECT_NEAR (thumb.getY(), 168.0f + (396.0f - thumb.getHeight()) * 0.5f, 1.0e-3f);
}

TEST (LaneEditorLayout, ResizedKeepsTheScrollInRange)
{
    EditorRig r (872, 608);
    r.fillLanes (5);
    // The scroll is a plain field that takes any number, so resized has to bring it back between 0
    // and maxScroll. At a height of 2000 px the five lanes share 1792 px and maxScroll is 0, so
    // the 160 left from before must go too.
    r.model.view.scrollY = -20.0f;
    r.model.resized();
    EXPECT_EQ (r.model.view.scrollY, 0.0f);
    r.model.view.scrollY = 500.0f;
    r.model.resized();
    EXPECT_EQ (r.model.view.scrollY, 160.0f);
    r.model.setSize (872, 2000); // everything fits
    EXPECT_EQ (r.model.view.scrollY, 0.0f);
}

TEST (LaneEditorMapping, BeatsValuesAndPixels)
{
    EditorRig r;
    r.fillLanes (1);
    auto& m = r.model;
    EXPECT_FLOAT_EQ (m.beatToX (0.0), 196.0f);
    EXPECT_FLOAT_EQ (m.beatToX (4.0), 356.0f);
    EXPECT_DOUBLE_EQ (m.xToBeat (356.0), 4.0);
    m.view.viewStart = 8.0;
    m.view.viewEnd = 12.0; // 160 px per beat
    EXPECT_FLOAT_EQ (m.beatToX (9.0), 356.0f);
    EXPECT_DOUBLE_EQ (m.xToBeat (196.0 + 80.0), 8.5);
    // Values run bottom to top over the row's value area (178 .. 552 for one lane).
    const auto v = m.valueBounds (0);
    EXPECT_FLOAT_EQ (m.valueToY (0, 0.0f), v.getBottom());
    EXPECT_FLOAT_EQ (m.valueToY (0, 1.0f), v.getY());
    EXPECT_FLOAT_EQ (m.yToValue (0, m.valueToY (0, 0.3f)), 0.3f);
    // A y above or below the value area is clamped to 1 or 0, so a pointer that leaves the row
    // still gives a value in range.
    EXPECT_EQ (m.yToValue (0, 0.0f), 1.0f);
    EXPECT_EQ (m.yToValue (0, 5000.0f), 0.0f);
    EXPECT_EQ (m.pointToScreen (0, { 9.0, 1.0f, 0.0f }), juce::Point<float> (356.0f, v.getY()));
}

TEST (LaneEditorMapping, TheMagnetCatchesWithinEightPixels)
{
    struct Case
    {
        const char* name;
        bool snap;
        int grid;
        double beat, expected;
    };
    // At 40 px per beat the 8 px reach is 0.2 beats. On grid index 4 the lines are 0.25 beats
    // apart, so 3.3 is 2 px from 3.25 and is caught; on the bar grid 5.9 is 76 px from beat 4.
    // Index 9 is read as 4. A result below 0 becomes 0 with or without the magnet.
    const Case cases[] {
        { "3.1 is 4 px from beat 3", true, 2, 3.1, 3.0 },
        { "3.3 is 12 px from it", true, 2, 3.3, 3.3 },
        { "a quarter grid catches 3.3 at 3.25", true, 4, 3.3, 3.25 },
        { "a bar grid leaves 5.9 alone", true, 0, 5.9, 5.9 },
        { "grid index read clamped", true, 9, 3.27, 3.25 },
        { "snap off keeps the beat", false, 2, 3.1, 3.1 },
        { "snap off never goes below 0", false, 2, -2.0, 0.0 },
        { "snapped below 0 is 0", true, 2, -0.1, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig r;
        r.model.view.snap = c.snap;
        r.model.view.gridIndex = c.grid;
        EXPECT_NEAR (r.model.snapBeat (c.beat), c.expected, 1.0e-12);
    }
}

TEST (LaneEditorOpening, ViewRangeAndScroll)
{
    struct Case
    {
        const char* name;
        int height, lanes, lane;
        double start, end, viewStart, viewEnd;
        float scroll;
    };
    // The start is raised to 0 first, then the end to at least 4 beats past it, so -3 to 2 opens
    // as 0 to 4. Row 3 begins 336 px down, and 10 px less is 326. A 112 px area allows a scroll of
    // up to 448, so 326 stands; a 400 px area allows only 160.
    const Case cases[] {
        { "short and negative range", 608, 1, -1, -3.0, 2.0, 0.0, 4.0, 0.0f },
        { "range kept", 608, 1, -1, 8.0, 40.0, 8.0, 40.0, 0.0f },
        { "row 3 starts 10 px below the top", 320, 5, 3, 0.0, 16.0, 0.0, 16.0, 326.0f },
        { "then clamped to the scroll range", 608, 5, 3, 0.0, 16.0, 0.0, 16.0, 160.0f },
        { "a lane not shown leaves the scroll at 0", 320, 5, 6, 0.0, 16.0, 0.0, 16.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig r (872, c.height);
        for (int i = 0; i < c.lanes; ++i)
            r.rec->setLanePoints (i, { { 1.0, 0.5f, 0.0f } }, false);
        // A leftover scroll that openAt has to replace, even for a lane without a row. The points
        // above were written without a sync, so the lane count below shows that openAt retakes the
        // copy itself.
        r.model.view.scrollY = 33.0f;
        r.model.view.selection = { 1, 1 };
        r.model.openAt (c.lane, c.start, c.end);
        EXPECT_EQ (r.model.view.viewStart, c.viewStart);
        EXPECT_EQ (r.model.view.viewEnd, c.viewEnd);
        EXPECT_FLOAT_EQ (r.model.view.scrollY, c.scroll);
        EXPECT_EQ ((int) r.model.lanes.size(), c.lanes);
        EXPECT_EQ (r.model.view.currentLane, c.lane);
        EXPECT_EQ (r.model.seenVersion, r.rec->version.load());
    }
}

TEST (LaneEditorHits, RowsSegmentsPointsAndHandles)
{
    EditorRig r;
    // A point's shape belongs to the segment that starts at it, and each segment here stands for
    // one handle rule: 0 slopes over 160 px, 1 is flat at 0.8, 3 has shape 5, a hold, and 4 is
    // half a beat or 20 px wide.
    r.rec->setLanePoints (LaneProcessor::gain,
                          { { 2.0, 0.2f, 0.0f }, { 6.0, 0.8f, 0.0f }, { 8.0, 0.8f, 0.0f }, { 9.0, 0.1f, 5.0f },
                            { 12.0, 0.9f, 0.0f }, { 12.5, 0.1f, 0.0f } },
                          false);
    r.rec->setLanePoints (LaneProcessor::mix, { { 3.0, 0.5f, 0.0f } }, false);
    r.model.syncFromStore (true);
    auto& m = r.model;
    ASSERT_EQ (m.lanes.size(), 2u);
    const int row = 0;

    // Rows: the lanes area only, and not the scroll column.
    EXPECT_EQ (m.rowAt (300, 170), 0);
    // Two lanes take 200 px each with rows of 194 px, so y 360 to 365 belong to no row and 366 is
    // the first line of row 1.
    EXPECT_EQ (m.rowAt (300, 166 + 200), 1);
    EXPECT_EQ (m.rowAt (19, 170), -1);
    EXPECT_EQ (m.rowAt (300, 165), -1);
    EXPECT_EQ (m.rowAt (300, 166 + 194 + 2), -1) << "the gap between rows";
    EXPECT_EQ (m.rowAt (840, 170), -1);
    EXPECT_EQ (m.rowOfLane (LaneProcessor::mix), 1);
    EXPECT_EQ (m.rowOfLane (LaneProcessor::sw), -1);

    struct SegCase
    {
        int row;
        double beat;
        int expected;
    };
    // A beat on a point belongs to the segment starting there, and beats outside the points belong
    // to the first or last segment. A lane with a single point has no segment, hence -1.
    for (const auto& c : { SegCase { 1, 5.0, -1 }, SegCase { row, 1.0, 0 }, SegCase { row, 6.0, 1 },
                           SegCase { row, 7.0, 1 }, SegCase { row, 40.0, 4 } })
    {
        SCOPED_TRACE (c.beat);
        EXPECT_EQ (m.segmentAt (c.row, c.beat), c.expected);
    }

    // Points: nearest within 9 px (a point exactly 9 px away is missed).
    const auto p = m.pointToScreen (row, m.lanes[0].points[1]);
    EXPECT_EQ (m.pointAt (row, p.x, p.y + 9.0f), -1);
    EXPECT_EQ (m.pointAt (row, p.x, p.y + 8.9f), 1);
    EXPECT_EQ (m.pointAt (row, p.x + 6.0f, p.y - 6.0f), 1);
    EXPECT_EQ (m.pointAt (1, p.x, p.y), -1);

    // Handles: in the middle of a bendable segment, within 8 px.
    auto handle = [&] (int seg)
    {
        // Works out the handle's place from the middle beat and the curve's value there, at the
        // present zoom, so it must be called again after viewEnd changes.
        const auto& pts = m.lanes[0].points;
        const auto mid = (pts[(size_t) seg].beat + pts[(size_t) seg + 1].beat) / 2.0;
        return juce::Point<float> (m.beatToX (mid), m.valueToY (row, AutoRec::curveValue (pts, false, mid)));
    };
    const auto h0 = handle (0);
    EXPECT_EQ (m.handleAt (row, h0.x, h0.y), 0);
    EXPECT_EQ (m.handleAt (row, h0.x + 7.0f, h0.y), 0);
    EXPECT_EQ (m.handleAt (row, h0.x, h0.y + 8.0f), -1);
    const auto flat = handle (1), hold = handle (3), narrow = handle (4);
    EXPECT_EQ (m.handleAt (row, flat.x, flat.y), -1) << "a flat segment has no handle";
    EXPECT_EQ (m.handleAt (row, hold.x, hold.y), -1) << "nor does a hold";
    EXPECT_EQ (m.handleAt (row, narrow.x, narrow.y), -1) << "nor one narrower than 26 px";
    // At 80 px per beat the handle lies at 196 + 12.25 x 80 = 1176, right of the curve area's end
    // at 836. handleAt still finds it, so it does not cut x to the visible span.
    m.view.viewEnd = 8.0; // zoomed in, the last segment is 40 px wide
    const auto wide = handle (4);
    EXPECT_EQ (m.handleAt (row, wide.x, wide.y), 4);
}

TEST (LaneEditorHits, SteppedLanesHaveNoHandles)
{
    EditorRig r;
    // The segment rises from 0 to 1 over 320 px, so neither the flatness rule nor the width rule
    // can explain the miss.
    r.rec->setLanePoints (LaneProcessor::mode, { { 0.0, 0.0f, 0.0f }, { 8.0, 1.0f, 0.0f } }, false);
    r.model.syncFromStore (true);
    const auto x = r.model.beatToX (4.0);
    EXPECT_EQ (r.model.handleAt (0, x, r.model.valueToY (0, 0.5f)), -1);
    EXPECT_EQ (r.model.handleAt (0, x, r.model.valueToY (0, 0.0f)), -1);
}

TEST (LaneEditorTexts, BarBeatHeaderAndHints)
{
    struct BarCase
    {
        double beat;
        const char* text;
    };
    // Bars and beats count from 1, with four beats to a bar: beat 5 is bar 2, beat 2. A plus marks
    // a place between two beats, but 7.9996, a hair before beat 8, shows neither the plus nor 3.1.
    for (const auto& c : { BarCase { 0.0, "1.1" }, BarCase { 5.0, "2.2" }, BarCase { 5.5, "2.2+" },
                           BarCase { 7.9996, "2.4" }, BarCase { 63.0, "16.4" } })
    {
        SCOPED_TRACE (c.beat);
        EXPECT_EQ (LaneEditorModel::barBeatText (c.beat), juce::String (c.text));
    }

    EditorRig r;
    r.fillLanes (1);
    auto& m = r.model;
    // The second number is the last bar in view, not the one that starts at the view's end: 0 to
    // 16 covers bars 1 to 4, and 4 to 12 covers bars 2 and 3.
    EXPECT_EQ (m.headerText(), utf8 ("Bars 1 \xe2\x86\x92 4"));
    m.view.mouseX = (int) m.beatToX (6.5);
    m.view.mouseY = 300;
    EXPECT_EQ (m.headerText(), utf8 ("Bars 1 \xe2\x86\x92 4   \xc2\xb7   mouse 2.3+"));
    r.french = true;
    m.view.viewStart = 4.0;
    m.view.viewEnd = 12.0;
    EXPECT_TRUE (m.headerText().startsWith (utf8 ("Mesures 2 \xe2\x86\x92 3   \xc2\xb7   souris ")));
    m.view.mouseY = 100; // above the lanes
    EXPECT_EQ (m.headerText(), utf8 ("Mesures 2 \xe2\x86\x92 3"));

    // The literal is split because a hex escape takes in all hex digits that follow it, so the C
    // of CHE would become part of the number.
    EXPECT_TRUE (m.toolHint().startsWith (utf8 ("FL\xc3\x88" "CHE : ")));
    m.view.tool = 1;
    EXPECT_TRUE (m.toolHint().startsWith ("CRAYON : "));
    r.french = false;
    EXPECT_TRUE (m.toolHint().startsWith ("PENCIL: "));
}

TEST (LaneEditorMapping, SongLengthEndsOnABarOfFourPastTheLastChange)
{
    struct Case
    {
        const char* name;
        std::vector<Point> own, host;
        double viewEnd, expected;
    };
    // Lengths are multiples of 16 beats, four bars. Some room stays after the last change: beat 30
    // gives 48 rather than 32, and 44.5 gives 64 rather than 48. The end of the view gets no such
    // room, so 16 stays 16. In the third case the point at 70 repeats the value before it, which
    // leaves the change at 10 to decide.
    const Case cases[] {
        { "nothing recorded", {}, {}, 16.0, 16.0 },
        { "a last change at beat 30", { { 2.0, 0.1f, 0.0f }, { 30.0, 0.9f, 0.0f } }, {}, 16.0, 48.0 },
        { "a flat tail does not count", { { 2.0, 0.1f, 0.0f }, { 10.0, 0.9f, 0.0f }, { 70.0, 0.9f, 0.0f } }, {}, 16.0,
          16.0 },
        { "the host copy counts", {}, { { 1.0, 0.2f, 0.0f }, { 44.5, 0.3f, 0.0f } }, 16.0, 64.0 },
        { "the view counts", {}, {}, 33.0, 48.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig r;
        if (! c.own.empty())
            r.rec->setLanePoints (LaneProcessor::gain, c.own, false);
        double ms = t0;
        for (const auto& p : c.host)
            r.rec->recordHostPoint ({ LaneProcessor::mix, p.value, p.beat }, ms += 2000.0);
        r.model.syncFromStore (true);
        r.model.view.viewEnd = c.viewEnd;
        EXPECT_EQ (r.model.songLength(), c.expected);
    }
}

TEST (LaneEditorSync, TheCopyFollowsTheStore)
{
    EditorRig r;
    auto& m = r.model;
    const int lane = LaneProcessor::gain;
    r.rec->setLanePoints (lane, { { 1.0, 0.5f, 0.0f }, { 2.0, 0.6f, 0.0f } }, false);
    m.openAt (lane, 0.0, 16.0);
    m.view.selection = { 1, 0 };

    // No new version: nothing retaken.
    const auto before = r.repaints;
    m.syncFromStore (false);
    EXPECT_EQ (r.repaints, before);

    // A drag that writes the store itself holds its copy until the release.
    r.rec->setLanePoints (lane, { { 1.0, 0.5f, 0.0f }, { 2.0, 0.6f, 0.0f }, { 3.0, 0.7f, 0.0f } }, false);
    // The third point is already in the store, but the copy keeps two while MovePoints lasts. A
    // rubber band writes nothing, so the same pending version is let in as soon as the mode is
    // Marquee.
    m.view.dragMode = DragMode::MovePoints;
    m.syncFromStore (false);
    EXPECT_EQ (m.lanes[0].points.size(), 2u);
    m.view.dragMode = DragMode::Marquee;
    m.syncFromStore (false);
    ASSERT_EQ (m.lanes[0].points.size(), 3u);
    EXPECT_EQ (m.view.selection, (std::vector<std::uint8_t> { 1, 0, 0 })) << "flags kept, new ones clear";

    // A lane emptied by the editor stays; one cleared in the store leaves.
    r.rec->setLanePoints (lane, {}, true);
    m.syncFromStore (false);
    ASSERT_EQ (m.lanes.size(), 1u);
    EXPECT_TRUE (m.view.selection.empty());
    r.rec->clearLane (lane);
    m.syncFromStore (false);
    EXPECT_TRUE (m.lanes.empty());
    EXPECT_EQ (m.view.currentLane, lane);
}

TEST (LaneEditorSync, TheTickFollowsAndRepaintsOnlyWhileSomethingMoves)
{
    EditorRig r;
    auto& m = r.model;
    r.fillLanes (1);
    trobe::test::FakeClock::ms = t0;
    r.rec->processBlock (0.0, false, 120.0, false);

    EXPECT_FALSE (m.tick (false)) << "hidden: nothing";
    // The result is left unchecked, as the first visible tick may still have something to catch up
    // with. The next one must find nothing to repaint.
    m.tick (true);
    EXPECT_FALSE (m.tick (true)) << "stopped and idle";
    m.showToast ("hello");
    EXPECT_TRUE (m.tick (true));
    // A message lasts 3600 ms, so 3590 still repaints and 3610 no longer does.
    trobe::test::FakeClock::ms = t0 + 3590.0;
    EXPECT_TRUE (m.tick (true)) << "the message fades";
    trobe::test::FakeClock::ms = t0 + 3610.0;
    EXPECT_FALSE (m.tick (true));

    // A store change shows within a tick.
    r.rec->setLanePoints (LaneProcessor::mix, { { 0.0, 0.1f, 0.0f } }, false);
    m.tick (true);
    EXPECT_EQ (m.lanes.size(), 2u);

    // Follow: paging by bars, not for a step back of less than half a beat.
    m.view.follow = true;
    m.view.viewStart = 16.0;
    m.view.viewEnd = 32.0;
    struct Step
    {
        double playhead, viewStart;
    };
    // The steps run in order, each from the page the last one left. 15.6 is only 0.4 beats before
    // the view and turns nothing; 33 is past its end at 32, so the page starts at the playhead's
    // bar, 32; 10 lies well before that and opens the page at beat 8.
    for (const auto& s : { Step { 16.0, 16.0 }, Step { 15.6, 16.0 }, Step { 31.0, 16.0 }, Step { 33.0, 32.0 },
                           Step { 10.0, 8.0 } })
    {
        SCOPED_TRACE (s.playhead);
        trobe::test::FakeClock::ms += 40.0;
        r.rec->processBlock (s.playhead, true, 120.0, false);
        EXPECT_TRUE (m.tick (true));
        EXPECT_EQ (m.view.viewStart, s.viewStart);
        EXPECT_EQ (m.view.viewEnd - m.view.viewStart, 16.0);
    }
    m.view.dragMode = DragMode::Pan;
    r.rec->processBlock (40.0, true, 120.0, false);
    m.tick (true);
    EXPECT_EQ (m.view.viewStart, 8.0) << "no paging during a drag";
}

TEST (LaneEditorState, ScrollJumpAndChoice)
{
    EditorRig r;
    auto& m = r.model;
    r.rec->setLanePoints (LaneProcessor::gain, { { 1.0, 0.5f, 0.0f }, { 2.0, 0.6f, 0.0f } }, false);
    m.syncFromStore (true);
    // Passing true chooses the lane's points as well. isSelected answers false for an index
    // outside them, and a lane without a row leaves no flags at all.
    m.selectLane (LaneProcessor::gain, true);
    EXPECT_TRUE (m.isSelected (1));
    EXPECT_FALSE (m.isSelected (2));
    EXPECT_FALSE (m.isSelected (-1));
    m.selectLane (LaneProcessor::sw, true);
    EXPECT_TRUE (m.view.selection.empty());

    m.view.follow = true;
    // The start stops at 0 and the end moves with it, so the span stays 16 beats even when the
    // step is cut short. Scrolling by hand also ends following, since a later tick could page the
    // view away again.
    m.scrollBeats (-5.0);
    EXPECT_EQ (m.view.viewStart, 0.0);
    EXPECT_EQ (m.view.viewEnd, 16.0);
    EXPECT_FALSE (m.view.follow);
    m.scrollBeats (6.0);
    EXPECT_EQ (m.view.viewStart, 6.0);
    EXPECT_EQ (m.view.viewEnd, 22.0);

    trobe::test::FakeClock::ms = t0;
    r.rec->processBlock (13.0, false, 120.0, false);
    // Beat 13 is in the bar that starts at 12, and one bar earlier is 8. The transport is stopped,
    // so the jump works from the last reported position.
    m.jumpToPlayhead();
    EXPECT_EQ (m.view.viewStart, 8.0) << "one bar before the playhead's bar";
    EXPECT_EQ (m.view.viewEnd, 24.0);
}
} // namespace lane_editor_model_test
