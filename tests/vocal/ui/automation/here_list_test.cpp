#include <gtest/gtest.h>

#include "tests/vocal/automation/lane_processor.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "vocal/ui/automation/here_list.h"

namespace here_list_test
{
using kavro::autodraw::HereList;
using trobe::test::LaneProcessor;
using trobe::test::pointer;
using trobe::test::RecorderRig;
using Point = AutoRec::Point;

namespace
{
// The list as the drawer places it: 226 x 278 (rows area 214 x 184 from (6, 48)).
struct Rig : RecorderRig
{
    HereList list { *rec };
    bool french = false;
    struct Open
    {
        int lane;
        double from, to;
    };
    std::vector<Open> opened;

    Rig()
    {
        list.french = [this] { return french; };
        list.onOpen = [this] (int l, double a, double b) { opened.push_back ({ l, a, b }); };
        list.setSize (226, 278);
    }

    void playheadAt (double beat)
    {
        block (beat, false, trobe::test::FakeClock::ms + 10.0);
        list.refresh (true);
    }

    std::vector<int> shownLanes() const
    {
        std::vector<int> out;
        for (const auto& r : list.rows)
            out.push_back (r.lane);
        return out;
    }

    void click (juce::Point<int> p)
    {
        list.mouseDown (pointer (list, p));
        list.mouseUp (pointer (list, p));
    }
};
} // namespace

TEST (HereList, ThePassageShowsWhatMovesInIt)
{
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        double playhead;
        bool shown;
    };
    const Case cases[] {
        { "a point in the passage", { { 4.0, 0.5f, 0.0f } }, 2.0, true },
        { "a single point earlier is flat here", { { 4.0, 0.5f, 0.0f } }, 20.0, false },
        { "a long ramp crosses every passage", { { 0.0, 0.0f, 0.0f }, { 64.0, 1.0f, 0.0f } }, 40.0, true },
        { "a point at the passage's end belongs to the next one", { { 16.0, 0.5f, 0.0f }, { 17.0, 0.5f, 0.0f } }, 3.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.rec->setLanePoints (LaneProcessor::mix, c.points, false);
        r.playheadAt (c.playhead);
        EXPECT_EQ (r.list.rows.size(), c.shown ? 1u : 0u);
        EXPECT_EQ (r.list.laneCount, 1);
        r.list.wholeSong = true;
        r.list.refresh (true);
        EXPECT_EQ (r.list.rows.size(), 1u) << "the All tab shows every recorded control";
    }
}

TEST (HereList, LineTwoAndTheCount)
{
    Rig r;
    r.playheadAt (37.5);
    EXPECT_EQ (r.list.passageStart, 32.0);
    EXPECT_EQ (r.list.passageEnd, 48.0);
    EXPECT_EQ (r.list.lineTwoLeft(), juce::String::fromUTF8 ("Bars 9 \xe2\x86\x92 12"));
    r.list.refresh (false);
    EXPECT_EQ (r.list.countText(), "0 controls");
    r.french = true;
    EXPECT_EQ (r.list.countText(), juce::String::fromUTF8 ("0 r\xc3\xa9glage"));
    r.french = false;
    r.rec->setLanePoints (LaneProcessor::mix, { { 33.0, 0.5f, 0.0f } }, false);
    r.list.refresh (false);
    EXPECT_EQ (r.list.countText(), "1 control");
    r.rec->setLanePoints (LaneProcessor::gain, { { 34.0, 0.5f, 0.0f } }, false);
    r.list.tick (true);
    EXPECT_EQ (r.list.countText(), "2 controls") << "a store change refreshes the list at the next tick";
    r.french = true;
    EXPECT_EQ (r.list.lineTwoLeft(), juce::String::fromUTF8 ("Mesures 9 \xe2\x86\x92 12"));
    EXPECT_EQ (r.list.countText(), juce::String::fromUTF8 ("2 r\xc3\xa9glages"));
    r.list.wholeSong = true;
    EXPECT_EQ (r.list.lineTwoLeft(), "Tout le morceau");
}

TEST (HereList, ClicksOpenEraseAndSwitch)
{
    Rig r;
    r.rec->setLanePoints (LaneProcessor::mix, { { 10.0, 0.5f, 0.0f } }, false);
    r.playheadAt (1.0);
    ASSERT_EQ (r.list.rows.size(), 1u);
    // A row opens the editor on the passage; in whole-song mode on its whole bars (at least four).
    r.click (r.list.rowBox (0).getCentre().translated (-40, 0));
    ASSERT_EQ (r.opened.size(), 1u);
    EXPECT_EQ (r.opened[0].lane, LaneProcessor::mix);
    EXPECT_EQ (r.opened[0].from, 0.0);
    EXPECT_EQ (r.opened[0].to, 16.0);
    r.click ({ 226 - 30, 10 }); // All tab
    EXPECT_TRUE (r.list.wholeSong);
    EXPECT_EQ (r.list.rows[0].firstBeat, 8.0);
    EXPECT_EQ (r.list.rows[0].lastBeat, 12.0);
    r.click (r.list.rowBox (0).getCentre().translated (-40, 0));
    EXPECT_EQ (r.opened.back().from, 8.0);
    EXPECT_EQ (r.opened.back().to, 24.0);
    // The advanced-view button opens without a lane.
    r.click ({ 40, 278 - 16 });
    EXPECT_EQ (r.opened.back().lane, -1);
    // The row's cross erases the control; Erase all, then Undo brings the points back.
    r.rec->setLanePoints (LaneProcessor::gain, { { 3.0, 0.5f, 0.0f } }, false);
    r.list.refresh (true);
    ASSERT_EQ (r.list.rows.size(), 2u);
    r.click (r.list.eraseButtonRect (1).getCentre());
    EXPECT_EQ (r.list.rows.size(), 1u);
    r.click ({ 200, 278 - 16 });
    EXPECT_EQ (r.list.laneCount, 0);
    EXPECT_TRUE (r.rec->canUndo());
    r.click ({ 200, 278 - 16 });
    EXPECT_EQ (r.list.laneCount, 1) << "Undo brings the erased lanes back";
    EXPECT_EQ (r.opened.size(), 3u) << "the bottom-right button never opens the editor";
}

TEST (HereList, ScrollingAndTheWheel)
{
    Rig r;
    for (int i = 0; i < 6; ++i)
        r.rec->setLanePoints (i, { { 2.0, 0.5f, 0.0f } }, false);
    r.playheadAt (0.0);
    ASSERT_EQ (r.list.rows.size(), 6u);
    EXPECT_TRUE (r.list.scrollable());
    EXPECT_FLOAT_EQ (r.list.maxScroll(), 6.0f * 54.0f - 4.0f - 184.0f);
    // A drag of the list moves it only from 4 px on, and the release opens nothing.
    const juce::Point<int> p (60, 100);
    r.list.mouseDown (pointer (r.list, p));
    r.list.mouseDrag (pointer (r.list, p + juce::Point<int> (0, -3), juce::ModifierKeys::leftButtonModifier, p));
    EXPECT_EQ (r.list.scroll, 0.0f);
    r.list.mouseDrag (pointer (r.list, p + juce::Point<int> (0, -50), juce::ModifierKeys::leftButtonModifier, p));
    r.list.mouseUp (pointer (r.list, p + juce::Point<int> (0, -50), juce::ModifierKeys::leftButtonModifier, p));
    EXPECT_EQ (r.list.scroll, 50.0f);
    EXPECT_TRUE (r.opened.empty());
    // A press on the bar away from the thumb jumps it under the pointer.
    r.list.mouseDown (pointer (r.list, { 6 + 214 - 4, 48 + 180 }));
    EXPECT_FLOAT_EQ (r.list.scroll, r.list.maxScroll());
    r.list.mouseUp (pointer (r.list, { 6 + 214 - 4, 48 + 180 }));
    r.list.mouseWheelMove (pointer (r.list, p), trobe::test::wheelOf (0.1f, 0.0f, true));
    EXPECT_FLOAT_EQ (r.list.scroll, r.list.maxScroll() - 16.0f);

    // A list that fits passes the wheel on to its parent.
    struct Parent : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    } parent;
    Rig small;
    small.rec->setLanePoints (0, { { 2.0, 0.5f, 0.0f } }, false);
    small.playheadAt (0.0);
    parent.addAndMakeVisible (small.list);
    small.list.mouseWheelMove (pointer (small.list, p), trobe::test::wheelOf (0.5f));
    EXPECT_EQ (parent.wheels, 1);
    parent.removeChildComponent (&small.list);
}

TEST (HereList, TooltipsFollowThePointer)
{
    Rig r;
    r.rec->setLanePoints (LaneProcessor::mix, { { 2.0, 0.5f, 0.0f } }, false);
    r.playheadAt (0.0);
    EXPECT_EQ (r.list.tooltipAt (r.list.eraseButtonRect (0).getCentre()), "Erases this control's moves (can be undone).");
    EXPECT_EQ (r.list.tooltipAt (r.list.rowBox (0).getCentre().translated (-40, 0)), "Click: edit this move in the advanced view.");
    EXPECT_EQ (r.list.tooltipAt ({ 226 - 70, 10 }), "The controls recorded in the 4-bar passage you are in.");
    EXPECT_TRUE (r.list.tooltipAt ({ 180, 240 }).isEmpty());
    r.list.mouseMove (pointer (r.list, { 20, 278 - 10 }));
    EXPECT_TRUE (r.list.getTooltip().startsWith ("Opens the timeline"));
}

TEST (HereList, CurvePathSamplesOncePerPixel)
{
    const std::vector<Point> ramp { { 0.0, 0.0f, 0.0f }, { 4.0, 1.0f, 0.0f } };
    EXPECT_TRUE (HereList::curvePath ({}, false, 0.0, 4.0, { 0, 0, 100, 10 }).isEmpty());
    EXPECT_TRUE (HereList::curvePath (ramp, false, 4.0, 4.0, { 0, 0, 100, 10 }).isEmpty());
    const auto path = HereList::curvePath (ramp, false, 0.0, 4.0, { 10.0f, 20.0f, 100.0f, 10.0f });
    const auto b = path.getBounds();
    EXPECT_FLOAT_EQ (b.getX(), 10.0f);
    EXPECT_FLOAT_EQ (b.getRight(), 110.0f);
    EXPECT_FLOAT_EQ (b.getY(), 20.0f);
    EXPECT_FLOAT_EQ (b.getBottom(), 30.0f);
}

// With a tolerance, samples on a straight line are left out and every sample stays within the
// tolerance of the line drawn; without one, each pixel column keeps its sample.
TEST (HereList, CurvePathLeavesOutSamplesOnAStraightLine)
{
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        float tolerance;
        int most, fewest; // vertices
    };
    const Case cases[] {
        { "ramp, thinned", { { 0.0, 0.0f, 0.0f }, { 4.0, 1.0f, 0.0f } }, 0.02f, 2, 2 },
        { "flat then ramp", { { 0.0, 0.2f, 0.0f }, { 2.0, 0.2f, 0.0f }, { 4.0, 0.9f, 0.0f } }, 0.02f, 3, 3 },
        { "bent", { { 0.0, 0.0f, 0.0f }, { 2.0, 1.0f, 3.0f }, { 4.0, 0.1f, -2.0f } }, 0.02f, 150, 6 },
        { "ramp, every column", { { 0.0, 0.0f, 0.0f }, { 4.0, 1.0f, 0.0f } }, 0.0f, 201, 201 },
    };
    const juce::Rectangle<float> box (10.0f, 20.0f, 200.0f, 60.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::Point<float>> kept;
        const auto thinned = HereList::curvePath (c.points, false, 0.0, 4.0, box, c.tolerance);
        for (juce::Path::Iterator it (thinned); it.next();)
            kept.emplace_back (it.x1, it.y1);
        ASSERT_GE (kept.size(), 2u);
        EXPECT_LE ((int) kept.size(), c.most);
        EXPECT_GE ((int) kept.size(), c.fewest);
        EXPECT_FLOAT_EQ (kept.front().x, box.getX());
        EXPECT_FLOAT_EQ (kept.back().x, box.getRight());
        const auto all = HereList::curvePath (c.points, false, 0.0, 4.0, box);
        size_t k = 0;
        for (juce::Path::Iterator it (all); it.next();)
        {
            while (k + 2 < kept.size() && kept[k + 1].x < it.x1)
                ++k;
            const auto a = kept[k], b = kept[k + 1];
            const auto y = a.y + (b.y - a.y) * (it.x1 - a.x) / (b.x - a.x);
            EXPECT_NEAR (y, it.y1, c.tolerance + 1.0e-3f) << "at x " << it.x1;
        }
    }
}
} // namespace here_list_test
