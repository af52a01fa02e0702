/*
 * Checks how lanes are played back into their parameters, and when playback must leave a parameter
 * alone. The tests feed a rig audio blocks with a beat, a playing flag and a clock time in
 * milliseconds, then read the parameter values and the recorder's atomics. PlayRig starts with
 * known lanes, while the transport tests use the bare RecorderRig. The clock moves only when a
 * test passes or sets a time, so hold times and playhead estimates can be compared with computed
 * numbers.
 */
#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "tests/vocal/automation/lane_processor.h"

namespace auto_rec_play_test
{
using trobe::test::LaneProcessor;
using trobe::test::RecorderRig;

namespace
{
constexpr double t0 = 1.0e6;

// A ramp from 0 at beat 0 to 1 at beat 4 on the gain lane, a step on the switch.
struct PlayRig : RecorderRig
{
    PlayRig()
    {
        rec->setLanePoints (LaneProcessor::gain, { { 0.0, 0.0f, 0.0f }, { 4.0, 1.0f, 0.0f } }, false);
        rec->setLanePoints (LaneProcessor::sw, { { 0.0, 0.0f, 0.0f }, { 2.0, 1.0f, 0.0f } }, false);
    }
};
} // namespace

TEST (AutoRecPlayback, LanesDriveTheirParametersAtTheBlocksBeat)
{
    PlayRig r;
    struct Case
    {
        double beat;
        float gain, sw;
    };
    // Gain is beat / 4 and stays at 1 after its last point. The switch keeps the earlier point's
    // value until the next one is reached: 0 at beat 1, not halfway.
    const Case cases[] { { 0.0, 0.0f, 0.0f }, { 1.0, 0.25f, 0.0f }, { 2.0, 0.5f, 1.0f }, { 3.0, 0.75f, 1.0f },
                         { 9.0, 1.0f, 1.0f } };
    double ms = t0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        r.block (c.beat, true, ms += 100.0);
        EXPECT_NEAR (r.value (LaneProcessor::gain), c.gain, 1.0e-6f);
        EXPECT_EQ (r.value (LaneProcessor::sw), c.sw);
    }
    EXPECT_EQ (r.rec->live (LaneProcessor::gain).lastApplied.load(), 1.0f);
    EXPECT_TRUE (r.rec->isEcho (LaneProcessor::gain, 1.0f, ms)) << "a host echo of playback is not host automation";
    EXPECT_EQ (r.rec->skippedBlocks.load(), 0);
}

TEST (AutoRecPlayback, NothingIsWrittenWhenPlaybackCannotRun)
{
    struct Case
    {
        const char* name;
        bool playing, playback, points;
    };
    const Case cases[] {
        { "stopped", false, true, true },
        { "play-back switched off", true, false, true },
        { "no lane with points", true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayRig r;
        r.rec->playback = c.playback;
        if (! c.points)
            r.rec->clearAll();
        r.block (2.0, true, t0);
        // Set after a playing block, which may already have applied the lane. The lane would give
        // 0.5 at beat 2 and 0.525 at 2.1, so a later write would show against 0.75.
        r.proc.param (LaneProcessor::gain).setValueNotifyingHost (0.75f);
        // The first value a lane ever gets from the host counts as no change, so it takes the
        // second to queue one.
        r.rec->valueChanged (LaneProcessor::mix, 0.2f, false);
        r.rec->valueChanged (LaneProcessor::mix, 0.3f, false);
        r.block (2.0, c.playing, t0 + 20.0); // the host's changes are stamped or dropped here
        r.block (2.1, c.playing, t0 + 40.0);
        EXPECT_EQ (r.value (LaneProcessor::gain), 0.75f);
        // The transport is tracked either way.
        EXPECT_EQ (r.rec->playing.load(), c.playing);
        EXPECT_EQ (r.rec->beat.load(), 2.1);
        AutoRec::HostChange change;
        // Stamping follows the transport alone: with play-back off or no points left, a host
        // change is still kept.
        EXPECT_EQ (r.rec->stampedQueue.pop (change), c.playing) << "host changes stamped only while playing";
    }
}

TEST (AutoRecPlayback, LanesInOtherHandsAreLeftAlone)
{
    struct Case
    {
        const char* name;
        std::function<void (AutoRec&)> setUp;
        double laterMs;
        bool playsLater;
    };
    // A const int with a constant initialiser, so the lambdas below can use it without a capture.
    const int lane = LaneProcessor::gain;
    const Case cases[] {
        { "touched by the user", [] (AutoRec& rec) { rec.live (lane).touched = 1; }, 1000.0, false },
        { "driven by its host copy", [] (AutoRec& rec) { rec.recordHostPoint ({ lane, 0.3f, 0.0 }, t0); }, 1000.0,
          false },
        { "changed by the host 300 ms ago", [] (AutoRec& rec) { rec.live (lane).hostChangeMs = t0 - 300.0; }, 100.0,
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayRig r;
        r.proc.param (lane).setValueNotifyingHost (0.75f);
        c.setUp (*r.rec);
        // The lane would give 0.25 here and 0.275 in the next block. For the recent host change
        // these blocks come 300 ms and 400 ms after it, so the hold ends in between.
        r.block (1.0, true, t0);
        EXPECT_EQ (r.value (lane), 0.75f);
        r.block (1.1, true, t0 + c.laterMs);
        EXPECT_EQ (r.value (lane) != 0.75f, c.playsLater);
    }
}

TEST (AutoRecPlayback, ABusyStoreSkipsTheBlock)
{
    PlayRig r;
    r.proc.param (LaneProcessor::gain).setValueNotifyingHost (0.75f);
    {
        // The guard is held on this same thread, so a block that waited for the lock would never
        // return. It has to give up and count the skip.
        LaneLock::WriteGuard g (r.rec->lock);
        r.block (1.0, true, t0);
    }
    EXPECT_EQ (r.value (LaneProcessor::gain), 0.75f);
    EXPECT_EQ (r.rec->skippedBlocks.load(), 1);
    r.block (1.1, true, t0 + 10.0);
    // The next block catches up from its own beat: 1.1 / 4 = 0.275.
    EXPECT_NEAR (r.value (LaneProcessor::gain), 0.275f, 1.0e-6f);

    // A copy being taken on the message thread only reads the lanes: playback goes on.
    {
        LaneLock::ReadGuard g (r.rec->lock);
        r.block (2.0, true, t0 + 20.0);
    }
    EXPECT_NEAR (r.value (LaneProcessor::gain), 0.5f, 1.0e-6f);
    EXPECT_EQ (r.rec->skippedBlocks.load(), 1);
}

TEST (AutoRecPlayback, PlaybackAllocatesNothing)
{
    PlayRig r;
    r.rec->valueChanged (LaneProcessor::mix, 0.2f, false);
    r.block (0.0, true, t0);
    // Queued before the counter exists, so the counted blocks also have a host change to handle.
    r.rec->valueChanged (LaneProcessor::mix, 0.3f, false);
    trobe::test::AllocCounter counter;
    // 10 ms is 0.02 beats at 120 BPM and the last block is at beat 3.98, so the gain ramp is still
    // moving in all of them.
    for (int i = 1; i < 200; ++i)
        r.block (0.02 * i, true, t0 + 10.0 * i);
    EXPECT_EQ (counter.allocations(), 0);
}

TEST (AutoRecPlayback, ThePlayheadEstimate)
{
    struct Case
    {
        const char* name;
        std::function<double (RecorderRig&)> run;
        double expected;
    };
    const Case cases[] {
        { "stopped shows the host's position",
          [] (RecorderRig& r)
          {
              r.block (7.5, false, t0);
              return r.rec->currentBeat();
          },
          7.5 },
        { "512 samples at 48 kHz, 100 ms after a block at beat 8",
          [] (RecorderRig& r)
          {
              // The delay is in seconds, here 10.67 ms. It comes off the 100 ms elapsed, leaving
              // 89.33 ms; at 500 ms a beat that is 0.1787 beats, so about 8.1787 is expected.
              r.rec->outputDelay = 512.0 / 48000.0;
              r.block (7.9, true, t0 - 100.0);
              r.block (8.0, true, t0);
              juce::ignoreUnused (r);
              trobe::test::FakeClock::ms = t0 + 100.0;
              return r.rec->currentBeat();
          },
          8.0 + (100.0 - 1000.0 * 512.0 / 48000.0) / 60000.0 * 120.0 },
        { "never before the start position",
          [] (RecorderRig& r)
          {
              r.rec->outputDelay = 0.1;
              // No time has passed, so the 100 ms delay alone would give 15.8; the estimate stops
              // at the start position.
              r.block (16.0, true, t0);
              return r.rec->currentBeat();
          },
          16.0 },
        { "the elapsed time counts up to 200 ms",
          [] (RecorderRig& r)
          {
              r.block (4.0, true, t0);
              // Of the 5000 ms only 200 count, which is 0.4 beats past 4.0.
              trobe::test::FakeClock::ms = t0 + 5000.0;
              return r.rec->currentBeat();
          },
          4.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case, since an outputDelay set by one would shift the next.
        RecorderRig r;
        EXPECT_NEAR (c.run (r), c.expected, 1.0e-9);
    }
}

TEST (AutoRecPlayback, JumpsAndBlockLengthAreTracked)
{
    RecorderRig r;
    struct Step
    {
        double beat;
        bool playing;
        // The position of the last jump and the length of the last forward step. From 16.2 to
        // 16.45 is 0.25, more than twice the 0.1 before it, so it is a jump and also the new
        // length. The step back to 12.0 and the restart at 3.0 leave the length at 0.05.
        double jump, blockBeats;
    };
    // A jump is a start, a step back or more than about two blocks forward (the first step
    // counts as one: no block length is known yet).
    const Step steps[] {
        { 16.0, true, 16.0, 0.0 }, { 16.1, true, 16.1, 0.1 }, { 16.2, true, 16.1, 0.1 },
        { 16.45, true, 16.45, 0.25 }, { 16.5, true, 16.45, 0.05 }, { 12.0, true, 12.0, 0.05 },
        { 12.0, false, 12.0, 0.05 }, { 3.0, true, 3.0, 0.05 },
    };
    double ms = t0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.beat);
        r.block (s.beat, s.playing, ms += 50.0);
        EXPECT_NEAR (r.rec->jumpBeat.load(), s.jump, 1.0e-12);
        EXPECT_NEAR (r.rec->blockBeats.load(), s.blockBeats, 1.0e-12);
    }
    // The final step follows a stopped one, so the start time is that of the last block, t0 + 400.
    EXPECT_EQ (r.rec->playStartMs.load(), ms) << "the last start";
}
} // namespace auto_rec_play_test
