/*
 * Checks the state a take tuner keeps besides the edits, and the hand-over of a finished render to
 * a second tuner. The first tests pass choir notes, their loop, the listening flag and the undo
 * and redo histories through storeExtras and restoreExtras. The TakeHandOver tests build a take,
 * wait until the worker has settled, and let an offline tuner take over with adoptRender and
 * copyTrackTimelines. From then on the offline tuner shares the source's render and scene report
 * and does no rendering of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "test_choir.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"

#include "vocal/processor/voix_processor.h"
#include "vocal/take/edit_state_text.h"
#include "vocal/take/take_tuner.h"
#include "tests/support/wait_until.h"

namespace take_extras_test
{
namespace
{
using Note = trobe::TakeTuner::MidiNote;

struct Expected
{
    std::int64_t start, end;
    int note;
};

// Besides the three saved fields it demands pass -1 and passStart 0, because the text carries
// neither and a note read from it has to show the defaults.
void expectNotes (const std::vector<Note>& notes, std::initializer_list<Expected> expected)
{
    ASSERT_EQ (notes.size(), expected.size());
    size_t i = 0;
    for (const auto& e : expected)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (notes[i].start, e.start);
        EXPECT_EQ (notes[i].end, e.end);
        EXPECT_EQ (notes[i].note, e.note);
        EXPECT_EQ (notes[i].pass, -1);
        EXPECT_EQ (notes[i].passStart, 0);
        ++i;
    }
}

juce::ValueTree stateWith (std::initializer_list<std::pair<const char*, juce::var>> props)
{
    juce::ValueTree state ("KavroOrvan");
    for (const auto& [key, value] : props)
        state.setProperty (key, value, nullptr);
    return state;
}

// Makes a history entry that can be recognised by its number: snap (3) has the zones text "3-4".
juce::ValueTree snap (int n)
{
    return juce::ValueTree ("TAKEVER").setProperty ("zones", juce::String (n) + "-" + juce::String (n + 1), nullptr);
}

std::vector<int> numbersOf (const std::vector<juce::ValueTree>& stack)
{
    std::vector<int> out;
    // getIntValue stops at the first character that is not a digit, so "3-4" gives 3 back.
    for (const auto& t : stack)
        out.push_back (t.getProperty ("zones").toString().getIntValue());
    return out;
}

// Fills the notes as the tuner would hold them. The list is changed under midiLock, and noteCount
// has to be set along with it, since it is a separate value that must match the list's size.
void setNotes (trobe::TakeTuner& t, std::vector<Note> notes, std::int64_t offset, std::int64_t period)
{
    const juce::ScopedLock sl (t.midiLock);
    t.midiNotes = std::move (notes);
    t.noteCount = (int)t.midiNotes.size();
    t.midiLoopOffset = offset;
    t.midiLoopPeriod = period;
}
} // namespace

TEST (TakeExtras, ChoirMidiText)
{
    std::vector<Note> notes (2);
    notes[0] = {1000, 5000, 60};
    notes[1] = {6000, 9000, 64};
    const auto text = trobe::TakeTuner::writeChoirMidi (notes);
    EXPECT_EQ (text, "1000:5000:60;6000:9000:64");
    expectNotes (trobe::TakeTuner::readChoirMidi (text), {{1000, 5000, 60}, {6000, 9000, 64}});
    EXPECT_EQ (trobe::TakeTuner::writeChoirMidi ({}), "");

    struct Case
    {
        const char* name;
        const char* text;
        std::vector<Expected> notes;
    };
    // A note needs exactly three fields and a start before its end. "a:b:c" reads as 0:0:0, where
    // start equals end, and is dropped. Pitches are clamped to 0 to 127, so 200 becomes 127 and -5
    // becomes 0, while 4294967296, which is 2 to the power 32, shows that positions are not cut to
    // 32 bits.
    const Case cases[]{
        {"start after end, two fields, clamped notes", "5000:1000:60;1:2;3:4:200;7:8:-5", {{3, 4, 127}, {7, 8, 0}}},
        {"order kept, bad items skipped", "100:50:1;10:20:200;abc;5:9:61", {{10, 20, 127}, {5, 9, 61}}},
        {"words read as zero and are skipped", "a:b:c", {}},
        {"blanks and signs before digits", " 12: +40 :61x", {{12, 40, 61}}},
        {"64-bit positions", "4294967296:8589934592:60", {{4294967296LL, 8589934592LL, 60}}},
        {"positions beyond any take are clamped", "1:99999999999999999999999:60;-99999999999999:5:61",
         {{1, trobe::editstate::kMaxPosition, 60}, {-trobe::editstate::kMaxPosition, 5, 61}}},
        {"empty text and empty items", ";;", {}},
        {"four fields", "1:2:3:4", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = trobe::TakeTuner::readChoirMidi (c.text);
        // Has to stop the test on a mismatch, since the loop indexes both lists.
        ASSERT_EQ (got.size(), c.notes.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].start, c.notes[i].start);
            EXPECT_EQ (got[i].end, c.notes[i].end);
            EXPECT_EQ (got[i].note, c.notes[i].note);
        }
    }
}

TEST (TakeExtras, RoundTripThroughTheState)
{
    // Built without the offline flag, because an offline tuner would not take over the saved
    // listening flag.
    VoixProcessor a, b;
    auto& from = *a.takeTuner();
    auto& to = *b.takeTuner();

    std::vector<Note> notes (2);
    notes[0] = {1000, 5000, 60};
    notes[1] = {6000, 9000, 64};
    setNotes (from, notes, 480, 96000);
    from.autoListen = false;
    {
        // The lock's scope ends before storeExtras is called, so no lock is held across calls into
        // the tuner.
        const juce::ScopedLock sl (from.historyLock);
        from.undoStack = {snap (1), snap (2)};
        from.redoStack = {snap (3)};
    }

    juce::ValueTree state ("KavroOrvan");
    from.storeExtras (state);
    // The fallback is true, so a property that was not written would fail the check instead of
    // passing as false.
    EXPECT_FALSE ((bool)state.getProperty ("auto_scan", true));
    EXPECT_EQ (state.getProperty ("choir_midi").toString(), "1000:5000:60;6000:9000:64");
    EXPECT_EQ (state.getProperty ("choir_midi_loop").toString(), "480:96000");

    // Through XML text, as the blob carries it.
    const auto loaded = juce::ValueTree::fromXml (state.toXmlString());
    ASSERT_TRUE (loaded.isValid());
    to.restoreExtras (loaded);
    EXPECT_FALSE (to.autoListen.load());
    EXPECT_EQ (to.midiNoteCount(), 2);
    EXPECT_EQ (to.midiLoopOffset.load(), 480);
    EXPECT_EQ (to.midiLoopPeriod.load(), 96000);
    {
        const juce::ScopedLock sl (to.midiLock);
        expectNotes (to.midiNotes, {{1000, 5000, 60}, {6000, 9000, 64}});
    }
    // Held to the end of the test, while both histories are read; the lock on the notes has been
    // released by then.
    const juce::ScopedLock sl (to.historyLock);
    EXPECT_EQ (numbersOf (to.undoStack), (std::vector<int>{1, 2}));
    EXPECT_EQ (numbersOf (to.redoStack), (std::vector<int>{3}));
}

TEST (TakeExtras, SavingNothingWritesEmptyNotesAndLoop)
{
    VoixProcessor p (true);
    juce::ValueTree state ("KavroOrvan");
    p.takeTuner()->storeExtras (state);
    EXPECT_EQ (state.getProperty ("choir_midi").toString(), "");
    // An absent loop is written as "0:0" and not as empty text. Its period of zero makes
    // restoreExtras read it as no loop.
    EXPECT_EQ (state.getProperty ("choir_midi_loop").toString(), "0:0");
    EXPECT_EQ (state.getProperty ("take_back").toString(), "");
    EXPECT_EQ (state.getProperty ("take_fwd").toString(), "");
}

TEST (TakeExtras, LoopRules)
{
    struct Case
    {
        const char* name;
        const char* notes;
        juce::var loop;
        std::int64_t offset, period;
    };
    // A loop counts when its text has exactly two parts, its period is above zero and there is at
    // least one note. Otherwise offset and period both become 0, so "100:0" does not keep its
    // offset.
    const Case cases[]{
        {"offset and period", "1:2:60", "48000:96000", 48000, 96000},
        {"negative period", "1:2:60", "48000:-5", 0, 0},
        {"zero period", "1:2:60", "100:0", 0, 0},
        {"one part", "1:2:60", "48000", 0, 0},
        {"three parts", "1:2:60", "1:2:3", 0, 0},
        {"no notes, no loop", "", "48000:96000", 0, 0},
        {"missing loop", "1:2:60", juce::var(), 0, 0},
    };
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sets 7 and 7 beforehand, so a zero found afterwards was written by restoreExtras and is
        // not a leftover.
        setNotes (t, {}, 7, 7);
        auto state = stateWith ({{"choir_midi", c.notes}});
        // A void value stands for a missing key, so the property is left out instead of being set
        // to an empty value.
        if (!c.loop.isVoid()) state.setProperty ("choir_midi_loop", c.loop, nullptr);
        t.restoreExtras (state);
        EXPECT_EQ (t.midiLoopOffset.load(), c.offset);
        EXPECT_EQ (t.midiLoopPeriod.load(), c.period);
    }
}

TEST (TakeExtras, MissingKeysEmptyTheListsAndKeepListening)
{
    struct Case
    {
        const char* name;
        bool offline;
        juce::var autoScan; // void: missing
        bool before, after;
    };
    // The flag has two ways to stay as it was: the key is missing, or the tuner is offline, even
    // when the state says true. The text "0" has to read as false, since that is the form the flag
    // has after XML.
    const Case cases[]{
        {"missing flag kept", false, juce::var(), false, false},
        {"saved flag taken", false, juce::var (true), false, true},
        {"saved flag as XML text", false, juce::var ("0"), true, false},
        {"offline copy keeps its flag", true, juce::var (true), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p (c.offline);
        auto& t = *p.takeTuner();
        t.autoListen = c.before;
        std::vector<Note> notes (1);
        notes[0] = {1, 2, 60};
        // Notes, loop and both histories are filled first, so the empty results show that missing
        // keys clear them instead of leaving old content behind.
        setNotes (t, notes, 5, 10);
        {
            const juce::ScopedLock sl (t.historyLock);
            t.undoStack = {snap (1)};
            t.redoStack = {snap (2)};
        }
        auto state = stateWith ({});
        if (!c.autoScan.isVoid()) state.setProperty ("auto_scan", c.autoScan, nullptr);
        t.restoreExtras (state);
        EXPECT_EQ (t.autoListen.load(), c.after);
        EXPECT_EQ (t.midiNoteCount(), 0);
        EXPECT_EQ (t.midiLoopOffset.load(), 0);
        EXPECT_EQ (t.midiLoopPeriod.load(), 0);
        const juce::ScopedLock sl (t.historyLock);
        EXPECT_TRUE (t.undoStack.empty());
        EXPECT_TRUE (t.redoStack.empty());
    }
}

TEST (TakeExtras, LongSavedUndoStackKeepsItsNewestEntries)
{
    VoixProcessor p (true);
    std::vector<juce::ValueTree> stack;
    // 75 entries are more than the undo stack holds.
    for (int i = 0; i < 75; ++i)
        stack.push_back (snap (i));
    p.takeTuner()->restoreExtras (stateWith (
        {{"take_back", trobe::TakeTuner::writeHistory (stack)}, {"take_fwd", trobe::TakeTuner::writeHistory (stack)}}));
    const auto& t = *p.takeTuner();
    const juce::ScopedLock sl (t.historyLock);
    ASSERT_EQ (t.undoStack.size(), (size_t)trobe::TakeTuner::maxUndo);
    // Entries 0 to 14 are dropped from the old end, which leaves 15 to 74, or 60 entries. The redo
    // stack, given the same text, keeps its full 75.
    EXPECT_EQ (numbersOf (t.undoStack).front(), 15);
    EXPECT_EQ (numbersOf (t.undoStack).back(), 74);
    EXPECT_EQ (t.redoStack.size(), 75u);
}

namespace
{
class TakeHandOver : public trobe::test::TempDataDir
{
protected:
    static bool waitFor (const std::function<bool()>& done)
    {
        return trobe::test::waitUntil (done);
    }

    // A tuner whose render is finished and settled.
    static void renderTake (VoixProcessor& p)
    {
        auto& t = *p.takeTuner();
        // Gives the tuner its sample rate before the take is built; the phrase is made at the same
        // 48000 so that the two agree.
        t.prepare (48000);
        ASSERT_TRUE (t.buildTake (trobe::testsig::sungPhrase (48000).audio, 96000));
        // The worker renders in the background, so a ready status alone is not enough: a pending
        // request could still replace the render. A failed ASSERT leaves this helper and not the
        // calling test.
        ASSERT_TRUE (waitFor ([&] { return t.status.load() == 4 && !t.fullRenderRequest.load(); }));
    }
};
} // namespace

TEST_F (TakeHandOver, RefusedUnlessTheSourceRenderIsSettled)
{
    VoixProcessor live (true);
    auto& source = *live.takeTuner();
    {
        // The inner scope destroys this processor before the source renders.
        VoixProcessor offline (true);
        EXPECT_FALSE (offline.takeTuner()->adoptRender (source)) << "no render yet";
    }
    renderTake (live);

    struct Case
    {
        const char* name;
        // set spoils one condition of a settled source and reset puts it back, so each refusal has
        // a single cause.
        std::function<void()> set, reset;
    };
    auto* cleanOn = live.tree()->getParameter ("clean_on");
    // Both progress values are negative while idle. A pass that has just begun stands at 0.0, so
    // the check has to be for 0 or above and not for above 0.
    const Case cases[]{
        {"input no longer matches", [&] { source.inputMismatch = true; }, [&] { source.inputMismatch = false; }},
        {"cleaning off", [&] { cleanOn->setValueNotifyingHost (0.0f); },
         [&] { cleanOn->setValueNotifyingHost (1.0f); }},
        {"render pending", [&] { source.fullRenderRequest = true; }, [&] { source.fullRenderRequest = false; }},
        {"edit render pending", [&] { source.edits.fullRenderRequest = true; },
         [&] { source.edits.fullRenderRequest = false; }},
        {"live effect edit pending", [&] { source.edits.liveFxRequest = true; },
         [&] { source.edits.liveFxRequest = false; }},
        {"not ready", [&] { source.status = 3; }, [&] { source.status = 4; }},
        {"choir render running", [&] { source.choirProgress = 0.4f; }, [&] { source.choirProgress = -1.0f; }},
        {"choir-scene pass just started", [&] { source.sceneProgress = 0.0f; },
         [&] { source.sceneProgress = -1.0f; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor offline (true);
        auto& t = *offline.takeTuner();
        c.set();
        EXPECT_FALSE (t.adoptRender (source));
        // Runs right after the attempt and before the other checks, so the source is back in order
        // for the next case whatever they report.
        c.reset();
        // A refused hand-over must leave the target as new: no adopted flag, no render and status
        // 0.
        EXPECT_FALSE (t.renderAdopted.load());
        EXPECT_EQ (t.publishedRender(), nullptr);
        EXPECT_EQ (t.status.load(), 0);
    }
}

TEST_F (TakeHandOver, TheOfflineTunerPlaysTheAdoptedRenderAndStaysIdle)
{
    VoixProcessor live (true), offline (true);
    auto& source = *live.takeTuner();
    renderTake (live);
    source.tempo = 96.0;
    // Either request would make adoptRender refuse, and renderTake waited for just one of them to
    // clear.
    source.fullRenderRequest = false;
    source.edits.fullRenderRequest = false;

    auto& t = *offline.takeTuner();
    // The host timelines and the tempo travel separately from the render, so the hand-over takes
    // two calls.
    t.copyTrackTimelines (source);
    EXPECT_EQ (t.tempo.load(), 96.0);
    ASSERT_TRUE (t.adoptRender (source));
    const auto render = source.publishedRender();
    // The pointers are compared: both tuners hold the same render and not two equal copies.
    EXPECT_EQ (t.publishedRender(), render);
    EXPECT_EQ (t.view(), source.view());
    EXPECT_EQ (t.takeSpanStart.load(), 96000);
    EXPECT_EQ (t.takeSpanLength.load(), source.takeSpanLength.load());
    EXPECT_FLOAT_EQ (t.leadLevelDb.load(), source.leadLevelDb.load());
    // The input stage's gain and floor come from the take's levels: a copy without them plays the
    // take at a level of its own.
    EXPECT_GT (source.takeLevelDb.load(), -90.0f);
    EXPECT_FLOAT_EQ (t.takeLevelDb.load(), source.takeLevelDb.load());
    EXPECT_FLOAT_EQ (t.takeNoiseDb.load(), source.takeNoiseDb.load());
    EXPECT_FLOAT_EQ (t.backgroundDb.load(), source.backgroundDb.load());
    EXPECT_EQ (t.backgroundCleaned.load(), source.backgroundCleaned.load());
    EXPECT_EQ (t.status.load(), 4);
    EXPECT_TRUE (t.renderReady.load() && t.savedTakePending.load() && t.renderAdopted.load());

    // The worker neither renders nor clears requests once it adopted a render.
    t.prepare (48000);
    t.fullRenderRequest = true;
    // Gives the worker 400 ms in which it could wrongly start on the request. The request has to
    // be still set afterwards, with no render counted.
    juce::Thread::sleep (400);
    EXPECT_EQ (t.rendersDone.load(), 0);
    EXPECT_TRUE (t.fullRenderRequest.load());

    // Played at the host position, it sounds the source's lead once the fade-in is over.
    const int n = 512;
    std::vector<float> l (n), r (n);
    trobe::fx::State fx;
    // Starts one second into the take, whose first sample is at 96000.
    std::int64_t pos = 96000 + 48000;
    for (int b = 0; b < 30; ++b, pos += n)
    {
        // The track plays the recorded voice there.
        for (int i = 0; i < n; ++i)
            l[(size_t)i] = r[(size_t)i] = render->take->samples[(size_t)(pos + i - 96000)];
        // l and r are both input and output: they go in with the recorded voice and come back with
        // what the tuner plays.
        t.playBlock (l.data(), r.data(), n, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr, nullptr,
                     nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    // pos has already moved past the last block, so that block began at pos - n. The 29 blocks
    // before it, 14848 samples or about 0.31 s, leave time for the fade-in.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (l[(size_t)i], render->lead[(size_t)(pos - n + i - 96000)], 2e-4f);
}

// What the offline tuner reads of the host timelines after the hand-over equals what the live
// tuner reads: beat level and chords over a take, their coverage, chord following and tempo.
TEST_F (TakeHandOver, CopiedTimelinesGiveTheSameReadings)
{
    constexpr double fs = 48000.0;
    VoixProcessor live (true), offline (true);
    auto& source = *live.takeTuner();
    const std::int64_t takeStart = 96000, length = 3 * 48000;

    // Beat: a loud and a quiet half second in turn; chords change every 0.4 s, with a stretch
    // heard without a chord, and the last 0.5 s never heard.
    std::vector<float> block (480);
    // The loop stops 24000 samples early, so 2.5 of 3 s are heard. That is a coverage of 0.83,
    // between the 0.8 and 0.9 checked below.
    for (std::int64_t p = takeStart; p < takeStart + length - 24000; p += 480)
    {
        const float level = ((p - takeStart) / 24000) % 2 == 0 ? 0.5f : 0.05f;
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = level * (float)std::sin (0.07 * (double)(p + (std::int64_t)i));
        source.recordTrackLevel (p, block.data(), 480, fs);
        // A chord lasts 19200 samples, or 0.4 s. Step 1 gives chord 5 and step 4 gives 20, while
        // step 3, from 1.2 to 1.6 s, is recorded as heard without a chord.
        const int step = (int)((p - takeStart) / 19200);
        source.recordTrackHarmony (p, 480, fs, step == 3 ? -1 : (step * 5) % 24);
    }
    source.chordsWanted = 1;
    source.tempo = 87.5;

    auto& t = *offline.takeTuner();
    // Makes sure the target has nothing of its own, so equal readings later must come from the
    // copy.
    ASSERT_EQ (t.hostLevel (takeStart, length, fs).coverage, 0.0f) << "a fresh tuner heard nothing";
    t.copyTrackTimelines (source);

    const auto a = source.hostLevel (takeStart, length, fs), b = t.hostLevel (takeStart, length, fs);
    EXPECT_EQ (a.levels, b.levels);
    EXPECT_EQ (a.coverage, b.coverage);
    EXPECT_GT (a.coverage, 0.8f);
    EXPECT_LT (a.coverage, 0.9f) << "the last half second was never heard";
    EXPECT_GT (*std::max_element (a.levels.begin(), a.levels.end()), -10.0f);

    float coverA = 0.0f, coverB = 0.0f;
    const auto chordsA = source.chordTrack (takeStart, 300, fs, &coverA);
    const auto chordsB = t.chordTrack (takeStart, 300, fs, &coverB);
    EXPECT_EQ (chordsA, chordsB);
    EXPECT_EQ (coverA, coverB);
    // Frames are 10 ms, so the four frames checked are at 0.1, 0.5, 1.3 and 1.7 s, in steps 0, 1,
    // 3 and 4.
    EXPECT_EQ (chordsA[10], 0);
    EXPECT_EQ (chordsA[50], 5);
    EXPECT_EQ (chordsA[130], -1) << "heard without a chord";
    EXPECT_EQ (chordsA[170], 20);

    EXPECT_EQ (t.chordsWanted.load(), 1);
    EXPECT_EQ (t.tempo.load(), 87.5);
    for (std::int64_t cell : {0, 100, 250, 89999})
        EXPECT_EQ (t.beatLevelAt (cell), source.beatLevelAt (cell));
}

// In the "Choir" role the adopted render brings its choir-scene report along; deleting the
// take releases the report at once, and the worker does not bring it back.
TEST_F (TakeHandOver, TheSceneReportGoesWithTheRenderAndLeavesWithTheTake)
{
    VoixProcessor live (true), offline (true);
    auto& source = *live.takeTuner();
    source.prepare (48000);
    auto* role = live.tree()->getParameter ("role");
    // Parameters are set as a value from 0 to 1, so the role's own value 4 has to be converted
    // first.
    role->setValueNotifyingHost (role->convertTo0to1 (4.0f));
    // Lets any request raised by the role change finish, so it is not mixed up with the render of
    // the take built next.
    ASSERT_TRUE (waitFor ([&] { return !source.fullRenderRequest.load(); }));
    ASSERT_TRUE (source.buildTake (trobe::testsig::sungChoir (48000.0, 2.7).audio, 0));
    ASSERT_TRUE (waitFor (
        [&]
        {
            // Waits for the scene pass too: the report comes from it, and adoptRender refuses
            // while sceneProgress is 0 or above.
            return source.status.load() == 4 && !source.fullRenderRequest.load() &&
                   !source.edits.fullRenderRequest.load() && source.sceneProgress.load() < 0.0f;
        }));
    const auto report = source.choirScene();
    ASSERT_NE (report, nullptr);

    auto& t = *offline.takeTuner();
    ASSERT_TRUE (t.adoptRender (source));
    EXPECT_EQ (t.choirScene(), report);

    source.clearTake();
    // Checked without waiting, because clearTake itself has to release the report and the render.
    EXPECT_EQ (source.choirScene(), nullptr);
    EXPECT_EQ (source.publishedRender(), nullptr);
    ASSERT_TRUE (waitFor ([&] { return source.analysedTake() == nullptr; })) << "the worker drops the take";
    // Looked at again after the worker has handled the deletion, in case it had published the
    // report once more from the take it still held.
    EXPECT_EQ (source.choirScene(), nullptr);
    EXPECT_EQ (t.choirScene(), report) << "the offline copy keeps what it adopted";
}
} // namespace take_extras_test
