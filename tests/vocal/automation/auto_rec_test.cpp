/*
 * Exercises the automation recorder on a small test processor: how a curve is read between points,
 * how edits, undo and clearing change the lanes, and how values are rounded and shown. The
 * recorder tests each build their own rig, call the recorder directly and then look at its lanes,
 * flags and version counter. A lane has own points, replaced by setLanePoints, and a host copy,
 * fed by recordHostPoint; the tests pin down which operations reach which. The last test also runs
 * blocks and parameter changes, so that a touch records points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/vocal/automation/lane_processor.h"

namespace auto_rec_test
{
using trobe::test::LaneProcessor;
using trobe::test::RecorderRig;
using Point = AutoRec::Point;

namespace
{
// Pulls out one field so that a whole list can be compared at once, in order and without
// tolerance.
std::vector<float> valuesOf (const std::vector<Point>& pts)
{
    std::vector<float> v;
    for (const auto& p : pts)
        v.push_back (p.value);
    return v;
}

std::vector<double> beatsOf (const std::vector<Point>& pts)
{
    std::vector<double> v;
    for (const auto& p : pts)
        v.push_back (p.beat);
    return v;
}
} // namespace

TEST (AutoRecCurve, ValuesAlongTheLane)
{
    const std::vector<Point> ramp { { 0.0, 0.0f, 0.0f }, { 4.0, 1.0f, 0.0f } };
    // The shape sits on the left point and governs the segment up to the next one, so shaping the
    // first point is enough. With values running from 0 to 1 over four beats, the result is the
    // curve itself at beat / 4.
    auto shaped = [] (float shape) { return std::vector<Point> { { 0.0, 0.0f, shape }, { 4.0, 1.0f, 0.0f } }; };
    // The segment before the jump ends at 0.2, so beat 1.999 gives 0.2 * 1.999 / 2 = 0.1999, while
    // at 2.0 the second of the two points already gives 0.8.
    const std::vector<Point> jump { { 0.0, 0.0f, 0.0f }, { 2.0, 0.2f, 0.0f }, { 2.0, 0.8f, 0.0f }, { 4.0, 0.8f, 0.0f } };
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        bool stepped;
        double beat;
        float expected;
    };
    // At a quarter, shape 3 gives 0.5 * 0.5^2 = 0.125, mirrored to 0.875 at three quarters; shape
    // 2 uses the exponent 0.5 instead, so 0.5 * sqrt(0.5), about 0.354. Half way, bend 1 gives
    // 0.5^5 = 0.03125 and bend -1 its mirror, 0.96875.
    const Case cases[] {
        { "no points", {}, false, 3.0, 0.0f },
        { "before the first point", { { 2.0, 0.3f, 0.0f }, { 4.0, 0.9f, 0.0f } }, false, 1.0, 0.3f },
        { "at the last point", ramp, false, 4.0, 1.0f },
        { "after the last point", ramp, false, 9.0, 1.0f },
        { "straight half way", ramp, false, 2.0, 0.5f },
        { "vertical jump takes the later value at its beat", jump, false, 2.0, 0.8f },
        { "just before a jump the curve of the previous segment", jump, false, 1.999, 0.1999f },
        { "hold keeps the left value", shaped (5.0f), false, 3.9, 0.0f },
        { "S-curve 3 at a quarter", shaped (3.0f), false, 1.0, 0.125f },
        { "S-curve 3 at three quarters", shaped (3.0f), false, 3.0, 0.875f },
        { "S-curve 2 at a quarter", shaped (2.0f), false, 1.0, 0.5f * std::sqrt (0.5f) },
        { "bend 1 starts slowly", shaped (1.0f), false, 2.0, std::pow (0.5f, 5.0f) },
        { "bend -1 starts fast", shaped (-1.0f), false, 2.0, 1.0f - std::pow (0.5f, 5.0f) },
        { "a tiny bend is straight", shaped (0.00005f), false, 1.0, 0.25f },
        { "a NaN shape is straight", shaped (std::nanf ("")), false, 1.0, 0.25f },
        { "stepped lanes step whatever the shape", shaped (3.0f), true, 3.9, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (AutoRec::curveValue (c.points, c.stepped, c.beat), c.expected, 1.0e-5f);
    }
}

TEST (AutoRecLanes, LanesFollowTheParameters)
{
    RecorderRig r;
    // bypass has a lane but is not recordable, so seven lanes give six recordable ones. The
    // LaneProcessor names index lanes directly.
    ASSERT_EQ (r.rec->laneCount(), 7);
    EXPECT_EQ (r.rec->recordableCount(), 6);
    EXPECT_FALSE (r.rec->lanes[LaneProcessor::bypass].recordable);
    EXPECT_TRUE (r.rec->lanes[LaneProcessor::sw].stepped);
    EXPECT_TRUE (r.rec->lanes[LaneProcessor::mode].stepped);
    EXPECT_FALSE (r.rec->lanes[LaneProcessor::gain].stepped);
    const auto names = r.rec->recordableLanes();
    ASSERT_EQ (names.size(), 6u);
    EXPECT_EQ (names[0].name, "Gain");
    EXPECT_EQ (names.back().lane, (int) LaneProcessor::fine);
    EXPECT_EQ (r.rec->laneOfParameter (99), -1);
}

TEST (AutoRecLanes, SetLanePointsOrdersClampsAndMarksTheLane)
{
    RecorderRig r;
    auto& rec = *r.rec;
    const auto v0 = rec.version.load();
    // The final false asks for no undo step, as canUndo confirms below. Of the six points, the one
    // with a NaN beat goes, 1.3 becomes 1, -0.4 becomes 0, and the two at beat 2.0 keep their
    // order of 0.1, then 0.2.
    rec.setLanePoints (LaneProcessor::mix,
                       { { 4.0, 0.5f, 0.0f }, { 1.0, 1.3f, 3.0f }, { 2.0, 0.1f, 0.0f }, { 2.0, 0.2f, 0.0f },
                         { 3.0, -0.4f, 0.0f }, { std::nan (""), 0.5f, 0.0f } },
                       false);
    const auto& lane = rec.lanes[LaneProcessor::mix];
    EXPECT_EQ (beatsOf (lane.points), (std::vector<double> { 1.0, 2.0, 2.0, 3.0, 4.0 }));
    EXPECT_EQ (valuesOf (lane.points), (std::vector<float> { 1.0f, 0.1f, 0.2f, 0.0f, 0.5f }));
    EXPECT_EQ (lane.points[0].shape, 3.0f);
    EXPECT_TRUE (lane.edited);
    EXPECT_TRUE (rec.hasPoints.load());
    // One call raises the version by one, however many points it had to correct. The calls below
    // with a lane out of range leave it alone and save no undo step, although they ask for one.
    EXPECT_EQ (rec.version.load(), v0 + 1);
    EXPECT_FALSE (rec.canUndo());

    // Out of range: nothing at all.
    rec.setLanePoints (-1, { { 1.0, 0.5f, 0.0f } }, true);
    rec.setLanePoints (99, { { 1.0, 0.5f, 0.0f } }, true);
    EXPECT_EQ (rec.version.load(), v0 + 1);
    EXPECT_FALSE (rec.canUndo());

    // An emptied lane stays in the snapshot while its edited flag holds.
    rec.setLanePoints (LaneProcessor::mix, {}, true);
    // hasPoints looks at the points alone, so it turns false even though the edited lane is still
    // listed below.
    EXPECT_FALSE (rec.hasPoints.load());
    const auto rows = rec.snapshot();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].lane, (int) LaneProcessor::mix);
    EXPECT_TRUE (rows[0].points.empty());
}

TEST (AutoRecLanes, UndoKeepsFortyStepsOfOwnPoints)
{
    RecorderRig r;
    auto& rec = *r.rec;
    const int lane = LaneProcessor::gain;
    // With room for forty, the entries saved by steps 5 to 44 remain. The oldest of them holds the
    // list from step 4, so beat 4.0 is as far back as undo can get.
    for (int i = 0; i < 45; ++i)
        rec.setLanePoints (lane, { { (double) i, 0.5f, 0.0f } }, true); // step i saves the list of i - 1

    // Forty steps back reach the list of step 4; the older ones were dropped.
    int undone = 0;
    while (rec.undo())
        ++undone;
    EXPECT_EQ (undone, 40);
    EXPECT_EQ (rec.lanes[(size_t) lane].points.at (0).beat, 4.0);
    const auto v = rec.version.load();
    EXPECT_FALSE (rec.undo());
    EXPECT_EQ (rec.version.load(), v) << "an empty stack changes nothing";

    // Redo walks forward again, past the limit of 40 as well.
    int redone = 0;
    while (rec.redo())
        ++redone;
    EXPECT_EQ (redone, 40);
    EXPECT_EQ (rec.lanes[(size_t) lane].points.at (0).beat, 44.0);

    // A new step empties redo.
    rec.undo();
    // The undo just before this puts a step on redo, which the loop above had used up. Without it
    // canRedo would be false whatever this edit did.
    rec.setLanePoints (lane, {}, true);
    EXPECT_FALSE (rec.canRedo());
}

TEST (AutoRecLanes, UndoRestoresOwnPointsButNotHostCopies)
{
    RecorderRig r;
    auto& rec = *r.rec;
    // Set without an undo step, so clearAll makes the only one and a single undo leads straight
    // back to these points.
    rec.setLanePoints (LaneProcessor::gain, { { 1.0, 0.2f, 0.0f }, { 2.0, 0.9f, 0.0f } }, false);
    rec.recordHostPoint ({ LaneProcessor::mix, 0.7f, 3.0 }, 1.0e6);
    rec.clearAll();
    EXPECT_FALSE (rec.hasPoints.load());
    // An emptied lane whose edited flag still held would be listed, so the empty snapshot shows
    // that clearAll resets that flag too.
    EXPECT_TRUE (rec.snapshot().empty());

    ASSERT_TRUE (rec.undo());
    EXPECT_EQ (valuesOf (rec.lanes[LaneProcessor::gain].points), (std::vector<float> { 0.2f, 0.9f }));
    EXPECT_TRUE (rec.lanes[LaneProcessor::mix].hostPoints.empty()) << "host copies are not part of undo";
    ASSERT_TRUE (rec.redo());
    EXPECT_TRUE (rec.lanes[LaneProcessor::gain].points.empty());
}

TEST (AutoRecLanes, ClearingAndDroppingTheHostCopy)
{
    RecorderRig r;
    auto& rec = *r.rec;
    const int own = LaneProcessor::gain, host = LaneProcessor::mix;
    rec.setLanePoints (own, { { 1.0, 0.6f, 0.0f } }, false);
    rec.recordHostPoint ({ host, 0.7f, 3.0 }, 1.0e6);
    // Both get values other than the reset ones, so that the checks after dropHostCopy show a real
    // change.
    rec.live (host).lastApplied = 0.3f;
    rec.live (host).hostChangeMs = 5.0;

    // The here list: a lane with only a host copy is listed, never as touching.
    rec.armed = true;
    rec.playing = true;
    // Both lanes are touched while armed and playing, so the difference in the list comes from the
    // kind of points they hold.
    rec.live (own).touched = 1;
    rec.live (host).touched = 1;
    auto here = rec.listHere();
    ASSERT_EQ (here.size(), 2u);
    EXPECT_TRUE (here[0].touching);
    EXPECT_FALSE (here[1].touching);
    rec.live (own).touched = rec.live (host).touched = 0;

    // Dropping also mutes the lane and ends its capture. lastApplied goes back to -1, which no
    // value from 0 to 1 can equal, and hostChangeMs to a time far before the ones used here.
    rec.dropHostCopy (host);
    EXPECT_TRUE (rec.lanes[(size_t) host].hostPoints.empty());
    EXPECT_FALSE (rec.lanes[(size_t) host].hostActive);
    EXPECT_EQ (rec.live (host).flmute.load(), 1);
    EXPECT_EQ (rec.live (host).capturing.load(), 0);
    EXPECT_EQ (rec.live (host).lastApplied.load(), -1.0f);
    EXPECT_EQ (rec.live (host).hostChangeMs.load(), -1.0e12);
    EXPECT_FALSE (rec.canUndo()) << "dropping the host copy is no undo step";
    EXPECT_EQ (rec.listHere().size(), 1u);

    rec.clearLane (own);
    EXPECT_TRUE (rec.lanes[(size_t) own].points.empty());
    // Unlike setLanePoints with an empty list, clearLane takes the edited flag away, and it saves
    // an undo step without being asked.
    EXPECT_FALSE (rec.lanes[(size_t) own].edited);
    EXPECT_TRUE (rec.canUndo());
    rec.clearLane (host);
    EXPECT_EQ (rec.live (host).flmute.load(), 0) << "clearing lifts the mute";
    EXPECT_TRUE (rec.listHere().empty());
}

TEST (AutoRecLanes, QuantizeSnapsToWhatTheParameterTakes)
{
    RecorderRig r;
    struct Case
    {
        const char* name;
        int lane;
        float value, expected;
    };
    // Three choices lie at 0, 0.5 and 1: 0.3 * 2 = 0.6 rounds to 1, giving 0.5, and 0.25 * 2 = 0.5
    // rounds up the same way, where rounding halves to even would give 0. Snapping to 5000 steps
    // would turn 0.12345 into about 0.1234, so an unchanged value proves that lane is not snapped.
    const Case cases[] {
        { "switch below half", LaneProcessor::sw, 0.49f, 0.0f },
        { "switch at half", LaneProcessor::sw, 0.5f, 1.0f },
        { "three choices round to the nearest", LaneProcessor::mode, 0.3f, 0.5f },
        { "three choices round halves away from zero", LaneProcessor::mode, 0.25f, 0.5f },
        { "5000 steps are taken as continuous", LaneProcessor::fine, 0.12345f, 0.12345f },
        { "continuous clamps", LaneProcessor::mix, 1.4f, 1.0f },
        { "continuous clamps below", LaneProcessor::gain, -0.2f, 0.0f },
        { "no lane clamps only", 99, 1.7f, 1.0f },
        { "NaN becomes 0", LaneProcessor::mix, std::nanf (""), 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (r.rec->quantize (c.lane, c.value), c.expected);
    }
}

TEST (AutoRecLanes, ValueTextCarriesTheUnitOnce)
{
    RecorderRig r;
    struct Case
    {
        const char* name;
        int lane;
        float value;
        const char* expected;
    };
    // The level text already ends in its unit, so a second dB must not follow. A value of 3.0
    // reads as 1.0, the top of the gain range, and an unknown lane gives an empty text.
    const Case cases[] {
        { "unit appended", LaneProcessor::gain, 0.75f, "12.00 dB" },
        { "text that ends in its unit", LaneProcessor::level, 0.5f, "-30.0 dB" },
        { "no unit", LaneProcessor::mode, 1.0f, "Hard" },
        { "value clamped first", LaneProcessor::gain, 3.0f, "24.00 dB" },
        { "no lane", -1, 0.5f, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (r.rec->valueText (c.lane, c.value), juce::String (c.expected));
    }
}

// The processor asks twice a second of audio whether a layer switch is ever automated on; the
// answer is kept as points change, so it is read in constant time and needs no lock.
TEST (AutoRecLanes, LaneExceedsFollowsEveryChangeWithoutTheLock)
{
    RecorderRig r;
    auto& rec = *r.rec;
    const int lane = LaneProcessor::sw;
    // The steps run in order on one recorder, and each builds on what the one before left: undo
    // and redo, for example, move between the two lists set just ahead of them. Reordering them
    // changes the expected answers.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int expected;
    };
    const Step steps[] {
        { "empty lane", [] {}, 0 },
        { "points exactly at the threshold", [&] { rec.setLanePoints (lane, { { 0.0, 0.5f, 0.0f }, { 1.0, 0.5f, 0.0f } }, false); }, 0 },
        { "one point above", [&] { rec.setLanePoints (lane, { { 0.0, 0.5f, 0.0f }, { 1.0, 1.0f, 0.0f } }, true); }, 1 },
        { "undo lowers it again", [&] { rec.undo(); }, 0 },
        { "redo raises it", [&] { rec.redo(); }, 1 },
        { "clearing the lane", [&] { rec.clearLane (lane); }, 0 },
        { "a host point above", [&] { rec.recordHostPoint ({ lane, 0.9f, 2.0 }, 1.0e6); }, 1 },
        { "the host passes it again lower", [&] {
              // These two points span beats 1.0 to 2.5, so the pass replaces the 0.9 recorded at
              // 2.0 and leaves nothing above the threshold.
              rec.recordHostPoint ({ lane, 0.1f, 1.0 }, 1.0e6);
              rec.recordHostPoint ({ lane, 0.1f, 2.5 }, 1.0e6);
          }, 0 },
        { "a host point above again", [&] { rec.recordHostPoint ({ lane, 0.9f, 3.0 }, 1.0e6); }, 1 },
        { "the host copy dropped", [&] { rec.dropHostCopy (lane); }, 0 },
        { "a loaded lane", [&] {
              // The tree carries no pv and so loads as version 1, which drops shapes but keeps the
              // value of 1.0 that counts here.
              juce::ValueTree state ("S"), auto_ ("AUTOREC"), l ("LANE");
              l.setProperty ("id", "sw", nullptr);
              l.setProperty ("pts", AutoRec::encodePoints ({ { 1.0, 1.0f, 0.0f } }), nullptr);
              auto_.appendChild (l, nullptr);
              state.appendChild (auto_, nullptr);
              rec.readState (state);
          }, 1 },
        { "a state without lanes", [&] { rec.readState (juce::ValueTree ("S")); }, 0 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.change();
        EXPECT_EQ (rec.laneExceeds (lane, 0.5f), s.expected);
        // The answer does not depend on the store's lock being free.
        LaneLock::WriteGuard g (rec.lock);
        // Asked while this thread holds the write lock. The guard is taken after change() and ends
        // with each round, so the next change finds the lock free.
        EXPECT_EQ (rec.laneExceeds (lane, 0.5f), s.expected);
    }
    EXPECT_EQ (rec.laneExceeds (-1, 0.5f), 0);
    EXPECT_EQ (rec.laneExceeds (99, 0.5f), 0);

    // A touch stroke that passes the lane's only high point takes it away.
    rec.setLanePoints (lane, { { 1.0, 1.0f, 0.0f } }, false);
    ASSERT_EQ (rec.laneExceeds (lane, 0.5f), 1);
    rec.armed = true;
    // The transport stands at 0.5 for the first touch and at 1.5 for the second, with the high
    // point at 1.0 between them. The stroke therefore leaves two points, both 0, and the stored
    // answer has to fall from 1 to 0.
    r.block (0.5, true, 1.0e6);
    r.proc.param (lane).setValueNotifyingHost (0.0f); // from the interface: a touch at 0.5
    r.block (1.5, true, 1.0e6 + 100.0);
    r.proc.param (lane).setValueNotifyingHost (0.0f); // the stroke reaches 1.5
    EXPECT_EQ (rec.lanes[(size_t) lane].points.size(), 2u);
    EXPECT_EQ (rec.laneExceeds (lane, 0.5f), 0);
}
} // namespace auto_rec_test
