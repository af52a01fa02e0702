/*
 * Checks the questions a take editor asks of a TakeTuner: is there a take, is one being captured
 * and for how long, is the tuner waiting for one, how long do the choir notes loop, and is a saved
 * take named. The first two tests write the tuner's public fields directly and compare what its
 * methods answer, so no audio is played. The last two restore state trees and then clear what was
 * restored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"

namespace
{
using trobe::TakeTuner;

class TakeReads : public trobe::test::TempDataDir
{
};
} // namespace

// What the take editor reads to choose its prompt, for a table of tuner states. The tuners are
// never prepared: the worker stays idle and the rate is 44.1 kHz.
TEST_F (TakeReads, CaptureAndTakeFlags)
{
    struct Case
    {
        const char* name;
        std::function<void (TakeTuner&)> set;
        // The flags do not follow from one another: an armed automatic capture counts for
        // hasTakeOrCapture without being a take or capturing, while a running manual capture
        // answers true to isCapturing alone.
        bool hasTake, hasTakeOrCapture, capturing;
        double seconds;
    };
    const Case cases[]{
        {"nothing", [] (TakeTuner&) {}, false, false, false, 0.0},
        {"automatic capture armed", [] (TakeTuner& t) { t.autoCaptureArmed = 1; }, false, true, false, 0.0},
        {"render ready", [] (TakeTuner& t) { t.renderReady = true; }, true, true, false, 0.0},
        {"saved take not loaded yet", [] (TakeTuner& t) { t.savedTakePending = true; }, true, true, false, 0.0},
        {"span from the take file", [] (TakeTuner& t) { t.takeSpanLength = 44100; }, true, true, false, 0.0},
        {"import waiting to line up", [] (TakeTuner& t) { t.importAligning = true; }, true, true, false, 0.0},
        {"capturing 12.34 s",
         [] (TakeTuner& t)
         {
             t.captureArmed = true;
             // Starting at 88200 rather than 0 shows that the length is end minus first: 544194 /
             // 44100 = 12.34 s, where the end alone would give 14.34 s.
             t.capturedFirst = 88200;
             t.capturedEnd = 88200 + 544194;
         },
         false, false, true, 12.34},
        {"capturing, nothing written yet",
         [] (TakeTuner& t)
         {
             t.captureArmed = true;
             t.capturedFirst = -1;
             t.capturedEnd = -1;
         },
         false, false, true, 0.0},
        {"span ends before it starts",
         [] (TakeTuner& t)
         {
             // The difference is -1000 samples; it must read as 0 s, not as a negative time.
             t.capturedFirst = 5000;
             t.capturedEnd = 4000;
         },
         false, false, false, 0.0},
        {"empty span", [] (TakeTuner& t) { t.capturedFirst = t.capturedEnd = 5000; }, false, false, false, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        c.set (t);
        EXPECT_EQ (t.hasTake(), c.hasTake);
        EXPECT_EQ (t.hasTakeOrCapture(), c.hasTakeOrCapture);
        EXPECT_EQ (t.isCapturing(), c.capturing);
        EXPECT_NEAR (t.capturedSeconds(), c.seconds, 1e-9);
    }
}

// Whether the live chain stands in for the take, from a listening instance with cleaning on and
// no take: only that state waits; anything that makes or holds a take, or the user's switches,
// ends the wait.
TEST_F (TakeReads, WaitsForATakeOnlyWhileNothingMakesOne)
{
    struct Case
    {
        const char* name;
        std::function<void (TakeTuner&)> set;
        bool waiting;
    };
    // Each row after the first writes one field, so a failure points at one condition. Status 2
    // and 3 end the wait, 0 and 5 leave it.
    const Case cases[]{
        {"fresh instance", [] (TakeTuner&) {}, true},
        {"cleaning off", [] (TakeTuner& t) { t.liveMode = 1; }, false},
        {"automatic listening off", [] (TakeTuner& t) { t.autoListen = false; }, false},
        {"capture not allowed", [] (TakeTuner& t) { t.captureEnabled = false; }, false},
        {"automatic capture armed", [] (TakeTuner& t) { t.autoCaptureArmed = 1; }, false},
        {"CAPTURE on", [] (TakeTuner& t) { t.captureArmed = true; }, false},
        {"capturing", [] (TakeTuner& t) { t.captureState = 1; }, false},
        {"loading a saved take", [] (TakeTuner& t) { t.status = 2; }, false},
        {"rendering", [] (TakeTuner& t) { t.status = 3; }, false},
        {"render ready", [] (TakeTuner& t) { t.renderReady = true; }, false},
        {"saved take pending", [] (TakeTuner& t) { t.savedTakePending = true; }, false},
        {"take built", [] (TakeTuner& t) { t.takePresent = 1; }, false},
        {"import waiting to line up", [] (TakeTuner& t) { t.importAligning = true; }, false},
        {"nothing captured, idle again", [] (TakeTuner& t) { t.status = 0; }, true},
        {"rate changed, no take", [] (TakeTuner& t) { t.status = 5; }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.autoListen = true; // as a live instance sets it; the offline one here keeps its worker idle
        // Has to come after autoListen is turned on, or the row that turns it off would be
        // overwritten.
        c.set (t);
        EXPECT_EQ (t.isWaitingForTake(), c.waiting);
    }
}

// The choir page's loop line: the loop length of the choir MIDI notes in bars.
TEST_F (TakeReads, MidiLoopRate)
{
    struct Case
    {
        const char* name;
        const char* loop;
        double length, rate;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The result is the second number of the loop text divided by length: 144000 / 96000 = 1.5,
    // with the 48000 before it not subtracted. NaN needs its own row because a guard such as
    // length <= 0 is false for it.
    const Case cases[]{
        {"two bars", "0:192000", 96000.0, 2.0},
        {"one and a half", "48000:144000", 96000.0, 1.5},
        {"no loop", "0:0", 96000.0, 0.0},
        {"zero length", "0:192000", 0.0, 0.0},
        {"negative length", "0:192000", -96000.0, 0.0},
        {"not a number", "0:192000", nan, 0.0},
    };
    // One tuner serves all rows, so each restoreExtras has to replace the loop before it; the "no
    // loop" row would otherwise still read 1.5.
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree state ("KavroOrvan");
        state.setProperty ("choir_midi", "0:48000:60;96000:144000:64", nullptr);
        state.setProperty ("choir_midi_loop", c.loop, nullptr);
        t.restoreExtras (state);
        EXPECT_DOUBLE_EQ (t.midiLoopRate (c.length), c.rate);
    }

    const auto notes = t.choirMidiNotes();
    // Six restores of two notes leave two, not twelve: a restore replaces the notes. A wrong count
    // must stop the test, since notes[1] is read next.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].start, 96000);
    EXPECT_EQ (notes[1].end, 144000);
    EXPECT_EQ (notes[1].note, 64);
    t.clearChoirMidi();
    EXPECT_TRUE (t.choirMidiNotes().empty());
    // The last row left the loop at 0:192000, which would give 2.0 for this length, so the 0 comes
    // from clearing the notes.
    EXPECT_EQ (t.midiLoopRate (96000.0), 0.0) << "cleared notes do not loop";
}

// The saved take's identifier: set by a loaded state, forgotten when the take is cleared.
TEST_F (TakeReads, SavedTakeId)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    EXPECT_FALSE (t.hasSavedTakeId());
    juce::ValueTree state ("KavroOrvan");
    state.setProperty ("take_id", "0123456789abcdef0123456789abcdef", nullptr);
    // The test writes no file for this identifier; naming it is enough for hasTake to be true
    // until clearTake drops it.
    t.restoreState (state);
    EXPECT_TRUE (t.hasSavedTakeId());
    EXPECT_TRUE (t.hasTake()) << "named by the state, not loaded yet";
    t.clearTake();
    EXPECT_FALSE (t.hasSavedTakeId());
    EXPECT_FALSE (t.hasTake());
}
