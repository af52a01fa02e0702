#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/vocal/automation/lane_processor.h"

namespace auto_rec_record_test
{
using trobe::test::FakeClock;
using trobe::test::LaneProcessor;
using trobe::test::RecorderRig;
using Point = AutoRec::Point;

// At 120 BPM a beat lasts 500 ms; the rigs below run one block per 33 ms timer tick, so the
// playhead estimate is the block's beat.
namespace
{
constexpr double t0 = 1.0e6;
constexpr double msPerBeat = 500.0;

struct Session : RecorderRig
{
    double ms = t0;
    double beatNow = 0.0;

    Session() { rec->armed = true; }

    void startAt (double b)
    {
        beatNow = b;
        block (b, true, ms);
    }

    // Advances the transport by `dms` in tick-sized steps, a block and a timer tick each.
    void run (double dms, std::function<void (double)> each = nullptr)
    {
        for (double done = 0.0; done < dms - 1.0e-9; done += 33.0)
        {
            ms += 33.0;
            beatNow += 33.0 / msPerBeat;
            block (beatNow, true, ms);
            if (each)
                each (beatNow);
            tick (ms);
        }
    }

    // The user's hand: a value set from the interface (this is the message thread).
    void move (int lane, float v) { proc.param (lane).setValueNotifyingHost (v); }
    void host (int lane, float v) { rec->valueChanged (lane, v, false); }
    const std::vector<Point>& own (int lane) const { return rec->lanes[(size_t) lane].points; }
    const std::vector<Point>& hostCopy (int lane) const { return rec->lanes[(size_t) lane].hostPoints; }
};

struct GestureWatch : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, values = 0;
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};
} // namespace

TEST (AutoRecRecording, ArmedButStoppedWritesOnlyTheEcho)
{
    Session s;
    s.block (0.0, false, s.ms);
    s.move (LaneProcessor::mix, 0.7f);
    EXPECT_TRUE (s.own (LaneProcessor::mix).empty());
    EXPECT_TRUE (s.rec->isEcho (LaneProcessor::mix, 0.7f, s.ms + 1000.0));
    EXPECT_FALSE (s.rec->isEcho (LaneProcessor::mix, 0.7f, s.ms + 2500.0));
}

TEST (AutoRecRecording, AStrokeWritesTheMovesAndOverwritesWhatItPasses)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.rec->setLanePoints (lane, { { 1.0, 0.9f, 0.0f }, { 2.0, 0.9f, 0.0f }, { 6.0, 0.9f, 0.0f } }, false);
    s.startAt (0.5);
    auto& p = s.proc.param (lane);
    p.beginChangeGesture();
    float v = 0.0f;
    s.run (1500.0, [&] (double) { s.move (lane, v += 0.01f); }); // 0.5 .. about 3.5 beats
    p.endChangeGesture();

    const auto& pts = s.own (lane);
    ASSERT_GE (pts.size(), 40u);
    // Everything after the stroke's start (the value playback had set there) up to its end is
    // the stroke; the point at 6 survives.
    EXPECT_EQ (pts.front().value, 0.9f);
    for (size_t i = 1; i + 1 < pts.size(); ++i)
    {
        EXPECT_LT (pts[i].value, 0.9f) << "beat " << pts[i].beat;
        EXPECT_LE (pts[i].beat, pts[i + 1].beat);
        EXPECT_EQ (pts[i].shape, 0.0f);
    }
    EXPECT_EQ (pts.back().beat, 6.0);
    EXPECT_NEAR (pts.front().beat, 0.5, 1.0e-9);
    EXPECT_EQ (s.rec->live (lane).touched.load(), 0);
}

TEST (AutoRecRecording, AControlHeldStillLeavesAFlatSegmentOfTwoPoints)
{
    Session s;
    const int lane = LaneProcessor::gain;
    s.startAt (4.0);
    s.proc.param (lane).setValueNotifyingHost (0.3f);
    auto& p = s.proc.param (lane);
    p.beginChangeGesture();
    s.run (4000.0); // two bars, the timer writing every tick
    p.endChangeGesture();

    const auto& pts = s.own (lane);
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_NEAR (pts[0].beat, 4.0, 1.0e-9);
    EXPECT_NEAR (pts[1].beat, 12.0, 0.07);
    EXPECT_EQ (pts[0].value, 0.3f);
    EXPECT_EQ (pts[1].value, 0.3f);
}

TEST (AutoRecRecording, ALoopBackRestartsTheStrokeAtTheNewPosition)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.startAt (0.0);
    auto& p = s.proc.param (lane);
    p.beginChangeGesture();
    s.run (2000.0, [&] (double b) { s.move (lane, 0.2f + 0.1f * (float) b); }); // 0 .. 4 beats, rising
    const auto before = s.own (lane);

    // The host loops back to beat 1; the stroke goes on at a constant low value to beat 2.
    s.beatNow = 1.0;
    s.ms += 33.0;
    s.block (1.0, true, s.ms);
    s.run (500.0, [&] (double) { s.move (lane, 0.05f + (float) (s.ms - t0) * 1.0e-7f); });
    p.endChangeGesture();

    const auto& pts = s.own (lane);
    for (const auto& pt : pts)
    {
        if (pt.beat > 1.07 && pt.beat < 1.93)
            EXPECT_LT (pt.value, 0.1f) << "beat " << pt.beat << " was passed again and rewritten";
        if (pt.beat > 2.1)
            EXPECT_GT (pt.value, 0.3f) << "beat " << pt.beat << " lies after the second pass";
    }
    EXPECT_EQ (pts.back().beat, before.back().beat);
}

TEST (AutoRecRecording, AClickWithoutGestureTouchesFor350Ms)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.startAt (0.0);
    s.move (lane, 0.6f);
    EXPECT_EQ (s.rec->live (lane).touched.load(), 1);
    EXPECT_TRUE (s.rec->anyTouched());
    s.run (330.0);
    EXPECT_EQ (s.rec->live (lane).touched.load(), 1);
    s.run (66.0);
    EXPECT_EQ (s.rec->live (lane).touched.load(), 0);
    EXPECT_FALSE (s.rec->anyTouched());
    // The touch kept writing while it lasted: a flat run from the click to its end.
    ASSERT_EQ (s.own (lane).size(), 2u);
    EXPECT_NEAR (s.own (lane)[1].beat, 0.66, 0.07);
}

TEST (AutoRecRecording, HostMovesBecomeTheHostCopy)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.startAt (2.0);
    s.host (lane, 0.4f); // the first value ever is no real change
    s.run (33.0);
    EXPECT_TRUE (s.hostCopy (lane).empty());
    EXPECT_FALSE (s.rec->lanes[(size_t) lane].hostActive);

    s.run (33.0, [&] (double) { s.host (lane, 0.5f); }); // queued after this block's stamping
    s.run (33.0);
    ASSERT_EQ (s.hostCopy (lane).size(), 1u);
    EXPECT_NEAR (s.hostCopy (lane)[0].beat, 2.0 + 3 * 0.066, 1.0e-9) << "stamped with the next block's beat";
    EXPECT_EQ (s.hostCopy (lane)[0].value, 0.5f);
    EXPECT_TRUE (s.rec->lanes[(size_t) lane].hostActive);
    EXPECT_EQ (s.rec->live (lane).capturing.load(), 1);

    // An echo of a value the interface set less than 2 s ago is not host automation.
    const auto count = s.hostCopy (lane).size();
    s.rec->noteEcho (lane, 0.8f, s.ms);
    s.run (33.0, [&] (double) { s.host (lane, 0.8f + 1.0e-5f); });
    s.run (33.0);
    EXPECT_EQ (s.hostCopy (lane).size(), count);
    EXPECT_EQ (s.rec->live (lane).lastHostValue.load(), 0.8f + 1.0e-5f);
}

TEST (AutoRecRecording, TheUsersHandWinsOverTheHost)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.startAt (0.0);
    s.rec->recordHostPoint ({ lane, 0.3f, 0.0 }, s.ms);
    ASSERT_TRUE (s.rec->lanes[(size_t) lane].hostActive);

    s.rec->live (lane).touched = 1;
    s.rec->recordHostPoint ({ lane, 0.9f, 0.5 }, s.ms);
    EXPECT_EQ (s.hostCopy (lane).size(), 1u) << "ignored while touched";

    s.rec->recordTouch (lane); // a touch takes the lane back from the host copy
    EXPECT_TRUE (s.hostCopy (lane).empty());
    EXPECT_FALSE (s.rec->lanes[(size_t) lane].hostActive);
    EXPECT_EQ (s.rec->live (lane).capturing.load(), 0);
}

TEST (AutoRecRecording, ASilentHostCopyEndsAndComesBackOnTwoRealChanges)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.startAt (0.0);
    // A rising host copy over 20 beats; the host's last message comes at the start, then it
    // stays silent while its copy should move.
    for (int i = 0; i <= 80; ++i)
        s.rec->recordHostPoint ({ lane, (float) i / 80.0f, 0.25 * i }, s.ms);
    s.host (lane, 0.0f);
    ASSERT_TRUE (s.rec->lanes[(size_t) lane].hostActive);
    const auto version = s.rec->version.load();
    s.run (1900.0); // 550 ms until silent, then 1350 ms of settle time
    EXPECT_TRUE (s.rec->lanes[(size_t) lane].hostActive) << "silence under the limit";
    s.run (300.0);
    EXPECT_FALSE (s.rec->lanes[(size_t) lane].hostActive);
    EXPECT_TRUE (s.hostCopy (lane).empty());
    EXPECT_EQ (s.rec->live (lane).flmute.load(), 1);
    EXPECT_GT (s.rec->version.load(), version);
    EXPECT_GT (s.rec->lastHostEndMs.load(), t0);

    // One stray value does nothing; two real changes within 300 ms capture again.
    s.run (33.0, [&] (double) { s.host (lane, 0.2f); });
    s.run (500.0);
    EXPECT_EQ (s.rec->live (lane).flmute.load(), 1);
    s.run (33.0, [&] (double) { s.host (lane, 0.3f); });
    s.run (200.0, [&] (double) { s.host (lane, 0.4f); });
    s.run (66.0);
    EXPECT_EQ (s.rec->live (lane).flmute.load(), 0);
    EXPECT_TRUE (s.rec->lanes[(size_t) lane].hostActive);
}

TEST (AutoRecRecording, AFlatHostCopyWithoutHostMessagesEndsAfterThreeSeconds)
{
    Session s;
    const int lane = LaneProcessor::gain;
    s.rec->recordHostPoint ({ lane, 0.4f, 0.0 }, s.ms);
    s.rec->recordHostPoint ({ lane, 0.4f, 30.0 }, s.ms + 5000.0);
    s.startAt (1.0);
    s.run (2900.0);
    EXPECT_TRUE (s.rec->lanes[(size_t) lane].hostActive);
    s.run (200.0);
    EXPECT_FALSE (s.rec->lanes[(size_t) lane].hostActive);
    EXPECT_EQ (s.rec->live (lane).flmute.load(), 1);
}

TEST (AutoRecRecording, WhileTheHostRecordsTheLanesAreHandedOverInGestures)
{
    Session s;
    s.rec->armed = false;
    const int lane = LaneProcessor::mix;
    s.rec->setLanePoints (lane, { { 1.0, 0.2f, 0.0f }, { 3.0, 0.8f, 0.0f } }, false);
    GestureWatch watch;
    s.proc.param (lane).addListener (&watch);

    auto runRecording = [&] (double dms)
    {
        for (double done = 0.0; done < dms; done += 33.0)
        {
            s.ms += 33.0;
            s.beatNow += 33.0 / msPerBeat;
            s.block (s.beatNow, true, s.ms, 120.0, true);
            s.tick (s.ms);
        }
    };
    s.beatNow = 0.0;
    runRecording (33.0);
    EXPECT_EQ (watch.begins, 0) << "more than half a beat before the lane";
    runRecording (300.0); // past beat 0.5
    EXPECT_EQ (watch.begins, 1);
    EXPECT_EQ (s.rec->heldCount.load(), 1);
    const auto sent = watch.values;
    runRecording (1000.0);
    EXPECT_GT (watch.values, sent) << "played values are sent on";
    EXPECT_EQ (watch.begins, 1);

    runRecording (1000.0); // past 3.5 beats
    EXPECT_EQ (watch.ends, 1);
    EXPECT_EQ (s.rec->heldCount.load(), 0);
    EXPECT_TRUE (s.rec->lanes[(size_t) lane].hostPoints.empty()) << "the sends are not taken for host moves";
    s.proc.param (lane).removeListener (&watch);
}

TEST (AutoRecRecording, FullQueuesDropChangesWithoutHarm)
{
    Session s;
    const int lane = LaneProcessor::mix;
    s.startAt (0.0);
    s.host (lane, 0.0f);
    // 1500 real changes between two blocks: the host queue keeps 1024; five such blocks give
    // the stamped queue more than its 4096 before the timer drains it.
    float v = 0.0f;
    for (int b = 1; b <= 5; ++b)
    {
        for (int i = 0; i < 1500; ++i)
            s.host (lane, v = v > 0.9f ? 0.01f : v + 0.001f);
        s.block (0.01 * b, true, s.ms += 1.0);
    }
    AutoRec::HostChange c;
    EXPECT_FALSE (s.rec->hostQueue.pop (c));
    s.tick (s.ms);
    EXPECT_FALSE (s.rec->stampedQueue.pop (c));
    EXPECT_TRUE (s.rec->lanes[(size_t) lane].hostActive);
    EXPECT_FALSE (s.hostCopy (lane).empty());
}

TEST (AutoRecQueue, SeveralProducersLoseNothingAndKeepTheirOrder)
{
    ChangeQueue<AutoRec::HostChange, 1024> q;
    constexpr int producers = 4, each = 20000;
    std::atomic<int> started { 0 };
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p]
                              {
                                  ++started;
                                  while (started.load() < producers) {}
                                  for (int i = 0; i < each; ++i)
                                      while (! q.push ({ p, 0.0f, (double) i }))
                                          std::this_thread::yield();
                              });
    std::vector<int> next (producers, 0);
    int received = 0;
    bool ordered = true;
    AutoRec::HostChange c;
    while (received < producers * each)
        if (q.pop (c))
        {
            ordered = ordered && c.lane >= 0 && c.lane < producers && (int) c.beat == next[(size_t) c.lane];
            if (c.lane >= 0 && c.lane < producers)
                ++next[(size_t) c.lane];
            ++received;
        }
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE (ordered);
    for (int p = 0; p < producers; ++p)
        EXPECT_EQ (next[(size_t) p], each);
    EXPECT_FALSE (q.pop (c));
}

TEST (AutoRecQueue, AFullQueueRefusesAndRecovers)
{
    ChangeQueue<AutoRec::HostChange, 4> q;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (q.push ({ i, 0.0f, 0.0 }));
    EXPECT_FALSE (q.push ({ 9, 0.0f, 0.0 }));
    AutoRec::HostChange c;
    ASSERT_TRUE (q.pop (c));
    EXPECT_EQ (c.lane, 0);
    EXPECT_TRUE (q.push ({ 5, 0.0f, 0.0 }));
    for (int expected : { 1, 2, 3, 5 })
    {
        ASSERT_TRUE (q.pop (c));
        EXPECT_EQ (c.lane, expected);
    }
    EXPECT_FALSE (q.pop (c));
}
} // namespace auto_rec_record_test
