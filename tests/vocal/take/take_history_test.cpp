/*
 * Tests the undo and redo history of a take: how stacks of state snapshots are written as text and
 * read back, and how stepping through them restores edits and whole takes. The text tests give the
 * reader damaged pieces built from JUCE's stream format; it must drop the bad piece and keep its
 * neighbours. The others make edits on a tuner, step back and forward with stepHistory and compare
 * the lists, the status line or the saved take id. Where the worker has to load or drop a take,
 * the test waits for that before it goes on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "test_signals.h"
#include "tests/support/wait_until.h"
#include "tests/vocal/take/take_state_fixtures.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/snapshot_text.h"

namespace take_history_test
{
namespace
{
namespace st = trobe::snapshottext;
using trobe::TakeEdits;
using trobe::TakeTuner;
using trobe::takestatetest::withinMemoryLimit;

// The number is stored as a span, so snap (3) holds the zones text "3-4", and a stack can be
// checked by its numbers alone.
juce::ValueTree snap (int n)
{
    return juce::ValueTree ("TAKEVER").setProperty ("zones", juce::String (n) + "-" + juce::String (n + 1), nullptr);
}

// getIntValue stops at the dash, so "3-4" gives back the 3 that snap() was called with.
std::vector<int> numbersOf (const std::vector<juce::ValueTree>& stack)
{
    std::vector<int> out;
    for (const auto& t : stack)
        out.push_back (t["zones"].toString().getIntValue());
    return out;
}

// The base-64 text of raw bytes, as a saved stack holds one snapshot.
juce::String pieceOf (const juce::MemoryOutputStream& bytes)
{
    return bytes.getMemoryBlock().toBase64Encoding();
}

// A snapshot stream with one hostile count: the type, then `write` adds the rest.
juce::String crafted (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    // JUCE writes a tree as its type, a property count, the properties, a child count and the
    // children. The callback therefore has to carry on from the property count.
    juce::MemoryOutputStream out;
    out.writeString ("TAKEVER");
    write (out);
    return pieceOf (out);
}

// A tree without a type, as JUCE writes an invalid tree.
juce::String untyped()
{
    juce::MemoryOutputStream out;
    // An empty type name is one zero byte; the two counts after it stand for no properties and no
    // children.
    out.writeByte (0);
    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return pieceOf (out);
}

class TakeHistory : public trobe::test::TempDataDir
{
protected:
    static bool waitFor (const std::function<bool()>& done) { return trobe::test::waitUntil (done); }

    static size_t undoSize (const TakeTuner& t)
    {
        // historyLock guards both stacks, so even reading a size takes it.
        const juce::ScopedLock sl (t.historyLock);
        return t.undoStack.size();
    }

    static size_t redoSize (const TakeTuner& t)
    {
        const juce::ScopedLock sl (t.historyLock);
        return t.redoStack.size();
    }

    // Counts at 44100 Hz. The tests that use it never call prepare, so the tuner stays at the rate
    // it starts with.
    static constexpr std::int64_t sec (double s) { return (std::int64_t) (s * 44100.0); }
};
} // namespace

TEST (TakeHistoryText, StacksRoundTripAndDamagedPiecesAreDroppedAlone)
{
    std::vector<juce::ValueTree> stack;
    for (int i = 0; i < 3; ++i)
        stack.push_back (snap (i));
    auto withTypes = snap (7);
    // One property for each kind of value: text, a 64-bit integer too large for 32 bits, a bool, a
    // negative integer and a fraction.
    withTypes.setProperty ("kind", "edit", nullptr)
        .setProperty ("edits_base", (juce::int64)1 << 40, nullptr)
        .setProperty ("fx_manual", true, nullptr)
        .setProperty ("fx_sig", -12, nullptr)
        .setProperty ("ratio", 0.25, nullptr);
    stack.push_back (withTypes);

    const auto text = TakeTuner::writeHistory (stack);
    // Pieces are joined with "|" and each is a plain encoded snapshot, which is what lets the
    // cases below take the text apart and put it together again.
    EXPECT_EQ (text.upToFirstOccurrenceOf ("|", false, false), st::encode (stack[0]));
    const auto back = TakeTuner::readHistory (text);
    ASSERT_EQ (back.size(), stack.size());
    for (size_t i = 0; i < stack.size(); ++i)
        EXPECT_TRUE (back[i].isEquivalentTo (stack[i])) << i;
    // JUCE compares true and 1 as equal, so the equivalence check above would not notice a bool
    // that came back as an integer.
    EXPECT_TRUE (back[3]["fx_manual"].isBool());
    // Squeezed into 32 bits, 2^40 would come back as 0.
    EXPECT_EQ ((juce::int64)back[3]["edits_base"], (juce::int64)1 << 40);
    EXPECT_EQ (TakeTuner::writeHistory ({}), "");
    EXPECT_TRUE (TakeTuner::readHistory ("").empty());

    // One damaged piece between two good ones.
    juce::StringArray pieces;
    pieces.addTokens (text, "|", "");
    const auto good = [&] (int i) { return pieces[i]; };
    struct Case
    {
        const char* name;
        juce::String bad;
    };
    // JUCE's base-64 text opens with the byte count and a dot. The count cases keep the data of a
    // good piece and change just that number; the crafted ones have a correct outer count and lie
    // further in.
    const Case cases[]{
        {"garbage", "not a snapshot"},
        {"a count of two billion", "2000000000." + good (1).fromFirstOccurrenceOf (".", false, false)},
        {"a negative count", "-40." + good (1).fromFirstOccurrenceOf (".", false, false)},
        {"a count the data does not carry", "4000." + good (1).fromFirstOccurrenceOf (".", false, false)},
        {"cut short", good (1).dropLastCharacters (good (1).length() / 2)},
        {"no type", untyped()},
        {"a property count of two billion", crafted ([] (auto& o) { o.writeCompressedInt (2000000000); })},
        {"a child count of two billion", crafted (
                                             [] (auto& o)
                                             {
                                                 // No properties, so the next number read is the
                                                 // child count.
                                                 o.writeCompressedInt (0);
                                                 o.writeCompressedInt (2000000000);
                                             })},
        {"a text of two billion bytes", crafted (
                                            [] (auto& o)
                                            {
                                                o.writeCompressedInt (1);
                                                o.writeString ("zones");
                                                // The size claims two billion bytes, but after the
                                                // type marker comes just the short text "1-2".
                                                o.writeCompressedInt (2000000000);
                                                o.writeByte (5);
                                                o.writeString ("1-2");
                                            })},
        {"binary data of two billion bytes", crafted (
                                                 [] (auto& o)
                                                 {
                                                     o.writeCompressedInt (1);
                                                     o.writeString ("zones");
                                                     o.writeCompressedInt (2000000000);
                                                     o.writeByte (8);
                                                 })},
        {"an array of two billion values", crafted (
                                               [] (auto& o)
                                               {
                                                   o.writeCompressedInt (1);
                                                   o.writeString ("zones");
                                                   // This size is true: one marker byte plus the five
                                                   // bytes the packed count below takes up. Just the
                                                   // number of array values is false, so checking the
                                                   // size alone does not catch it.
                                                   o.writeCompressedInt (6);
                                                   o.writeByte (7);
                                                   o.writeCompressedInt (2000000000);
                                               })},
        {"an int of the wrong size", crafted (
                                         [] (auto& o)
                                         {
                                             o.writeCompressedInt (1);
                                             o.writeString ("zones");
                                             // Marker and short make three bytes, so the size fits
                                             // the data, but an int needs four bytes after its
                                             // marker.
                                             o.writeCompressedInt (3);
                                             o.writeByte (1);
                                             o.writeShort (7);
                                         })},
        {"nested too deep", crafted (
                                [] (auto& o)
                                {
                                    o.writeCompressedInt (0);
                                    // Eight children, each inside the one before. The stream is
                                    // well formed with true counts, so depth is the one reason to
                                    // refuse it.
                                    for (int depth = 0; depth < 8; ++depth)
                                    {
                                        o.writeCompressedInt (1);
                                        o.writeString ("KID");
                                        o.writeCompressedInt (0);
                                    }
                                    o.writeCompressedInt (0);
                                })},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (st::decode (c.bad).isValid());
        // The empty piece between the two bars must be passed over as well, and the good ones keep
        // their order.
        const auto read = TakeTuner::readHistory (good (0) + "|" + c.bad + "||" + good (2));
        EXPECT_EQ (numbersOf (read), (std::vector<int>{0, 2}));
    }
}

TEST (TakeHistoryText, HostileCountsNeverAllocateTheirSize)
{
    // Three false counts, in a value size, a child count and the base-64 header, come before a
    // good piece. Reserving memory for what they claim would break the limit.
    withinMemoryLimit (
        []
        {
            const auto text = crafted (
                                  [] (auto& o)
                                  {
                                      o.writeCompressedInt (1);
                                      o.writeString ("zones");
                                      o.writeCompressedInt (2000000000);
                                      o.writeByte (8);
                                  }) +
                              "|" +
                              crafted (
                                  [] (auto& o)
                                  {
                                      o.writeCompressedInt (0);
                                      o.writeCompressedInt (2000000000);
                                  }) +
                              "|1500000000.AAAA|" + st::encode (snap (4));
            const auto read = TakeTuner::readHistory (text);
            // A wrong result is reported through the exit code and not through a gtest check. The
            // 4 also proves that the reader went on past the three bad pieces.
            if (numbersOf (read) != std::vector<int>{4}) std::_Exit (3);
        });
}

TEST_F (TakeHistory, EditsPushOneSnapshotEachAndTheStackKeepsSixty)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();

    t.edits.addKeep (sec (1), sec (2));
    EXPECT_EQ (undoSize (t), 1u);
    // Each snapshot is the state before its edit: setting the value it already has records
    // the same state again, which is not pushed.
    for (int i = 0; i < 3; ++i)
        t.edits.setMod (0, sec (5), sec (6), -20.0f);
    // One from the keep and two from the mods: the first setMod records the state without the mod,
    // the second the state with it, and the third finds that same state already on top.
    EXPECT_EQ (undoSize (t), 3u);
    EXPECT_TRUE (t.canUndo());
    EXPECT_FALSE (t.canRedo());

    // Spans of half a second that start a second apart do not touch, so each call adds a keep of
    // its own and the total becomes 62.
    for (int i = 0; i < 61; ++i)
        t.edits.addKeep (sec (10 + i), sec (10.5 + i));
    // 63 states are recorded, since the first of these calls finds its starting state already on
    // top of the stack. The three oldest fall off.
    EXPECT_EQ (undoSize (t), (size_t)TakeTuner::maxUndo);
    int steps = 0;
    // Each step takes one entry off the undo stack, and stepHistory returns false once nothing is
    // left, which ends the loop.
    while (t.stepHistory (true))
        ++steps;
    EXPECT_EQ (steps, TakeTuner::maxUndo);
    EXPECT_EQ (t.edits.keeps().size(), 2u) << "the oldest edits can no longer be undone";
    // The mod was made before the oldest state still kept, so undoing to the bottom does not
    // remove it.
    EXPECT_EQ (t.edits.mods().size(), 1u);
}

TEST_F (TakeHistory, UndoRedoAndANewEditEmptiesRedo)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    // Kept to show further down that stepping over an edit leaves the status line as it was.
    const auto message = t.statusMessageText (false);
    t.edits.drawZone (sec (1), sec (2), 0, -12.0f);
    const auto afterFirst = t.edits.snapshot();
    t.edits.setNoteFx (50, {0.5f, 0.0f, 1.0f, 0.0f, 0.0f});
    const auto afterSecond = t.edits.snapshot();

    ASSERT_TRUE (t.stepHistory (true));
    trobe::takestatetest::expectSameLists (t.edits.snapshot(), afterFirst);
    EXPECT_EQ (redoSize (t), 1u);
    EXPECT_EQ (t.statusMessageText (false), message) << "an edit step shows no message";

    ASSERT_TRUE (t.stepHistory (false));
    trobe::takestatetest::expectSameLists (t.edits.snapshot(), afterSecond);
    ASSERT_TRUE (t.stepHistory (true));
    // A new edit after an undo starts another branch, so the undone note effect can no longer be
    // redone.
    t.edits.addKeep (0, 10);
    EXPECT_FALSE (t.canRedo());
    EXPECT_FALSE (t.stepHistory (false));

    // A step equal to the present is skipped and the one below it restored in the same call.
    {
        const juce::ScopedLock sl (t.historyLock);
        // Puts a copy of the present state on top of the stack by hand, marked as an edit step.
        // Undoing to it would change nothing the user could see.
        auto same = t.snapshotEdits();
        same.setProperty ("kind", "edit", nullptr);
        t.undoStack.push_back (same);
    }
    const auto before = undoSize (t);
    ASSERT_TRUE (t.stepHistory (true));
    // Two entries go in one call: the copy that is skipped and the state from before the keep,
    // which is restored.
    EXPECT_EQ (undoSize (t), before - 2);
    trobe::takestatetest::expectSameLists (t.edits.snapshot(), afterFirst);
}

TEST_F (TakeHistory, RefusedWhileCapturingOrLoading)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.edits.addKeep (1, 2);
    // The keep gives the stack something to undo, so the refusals below come from the tuner's
    // state and not from an empty history.
    t.captureArmed = true;
    EXPECT_FALSE (t.stepHistory (true));
    t.captureArmed = false;
    t.status = 2;
    EXPECT_FALSE (t.stepHistory (true));
    t.status = 0;
    EXPECT_EQ (t.edits.keeps().size(), 1u) << "nothing changed";
    // The same entry is still there after the two refusals: a refused step uses nothing up.
    EXPECT_TRUE (t.stepHistory (true));
    EXPECT_TRUE (t.edits.keeps().empty());
}

TEST_F (TakeHistory, UndoingAnEditOnARebuiltTakePutsNotesOnTheNewTake)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    auto lists = t.edits.snapshot();
    // The base is the song position that edit frames count from, here 10 s.
    lists.editsBase = sec (10);
    t.edits.restore (lists);
    t.edits.setNotePitch (200, 64.0f, 0.0f);
    t.edits.setNotePitch (300, 66.0f, 0.0f);
    // The take is rebuilt 0.5 s later: the edits move onto it.
    t.edits.rebaseEdits (sec (10.5), true);
    // Half a second is 22050 samples, or 50 frames of 441, so the note at frame 300 moves to 250
    // and the one at 200 to 150.
    ASSERT_EQ (t.edits.snapshot().pitchEdits[1].frame, 250);

    // The snapshot taken before the second note still counts from the old base at 10 s. Restoring
    // it has to shift its frames onto the present take.
    ASSERT_TRUE (t.stepHistory (true));
    const auto l = t.edits.snapshot();
    ASSERT_EQ (l.pitchEdits.size(), 1u);
    EXPECT_EQ (l.pitchEdits[0].frame, 150) << "restored at frame 200 of the old take, -50 frames on the new one";
    // The present take's base stays; the old one stored in the snapshot does not come back.
    EXPECT_EQ (l.editsBase, sec (10.5));
}

TEST_F (TakeHistory, UndoingTheDeletionOfATakeBringsItBack)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    const auto audio = trobe::testsig::sungPhrase (48000).audio;
    ASSERT_TRUE (t.buildTake (audio, 96000));
    // Kept to tell later that the undo brings back this very take and not a new one with the same
    // sound.
    const auto id = t.savedId();
    t.edits.drawZone (100000, 120000, 1, 0.5f);
    const auto edited = t.edits.snapshot();

    t.resetTake();
    EXPECT_TRUE (t.savedId().isEmpty());
    EXPECT_TRUE (t.edits.zones().empty());
    // resetTake clears the id and the zones at once, but the analysed take goes later. Waiting
    // here means the undo has to load the take again and cannot find it still in memory.
    ASSERT_TRUE (waitFor ([&] { return t.analysedTake() == nullptr; })) << "the worker drops the take";
    EXPECT_FALSE (t.hasTake());
    EXPECT_EQ (t.statusMessageText (false), "Press REC, play your vocal, then stop");

    ASSERT_TRUE (t.stepHistory (true));
    EXPECT_EQ (t.savedId(), id);
    trobe::takestatetest::expectSameLists (t.edits.snapshot(), edited);
    // The undo restores the id and the edits before it returns; the audio arrives when the worker
    // has loaded it.
    ASSERT_TRUE (waitFor ([&] { return t.analysedTake() != nullptr && t.status.load() == 4; }));
    EXPECT_EQ (t.loadedId(), id);
    // Exact equality, sample for sample: saving and loading must not round or trim the audio.
    EXPECT_EQ (t.analysedTake()->samples, audio);
    EXPECT_FALSE (t.stepHistory (false)) << "the empty state the undo left is not recorded";
}

// A take deleted after its render was asked for, before it began: the render does not run and the
// status line keeps the deletion's words ("Updating your render..." stayed over the empty take
// view). A tuner with no worker, so the render runs here before any drop.
TEST_F (TakeHistory, ATakeDeletedBeforeItsRenderKeepsTheDeletionsLine)
{
    VoixProcessor p (true);
    // A second tuner on the processor's parameter tree. The calls below run one after the other on
    // this thread, which fixes the order of deletion and render.
    TakeTuner t (*p.tree(), true);
    t.prepare (48000);
    ASSERT_TRUE (t.buildTake (trobe::testsig::sungPhrase (48000).audio, 96000));
    ASSERT_NE (t.analysedTake(), nullptr);
    t.resetTake();
    // The call stands for a render that was asked for before the deletion and gets its turn after
    // it.
    t.renderTake();
    EXPECT_EQ (t.status.load(), 0);
    EXPECT_EQ (t.statusMessageText (false), "Press REC, play your vocal, then stop");
    EXPECT_EQ (t.view(), nullptr) << "nothing rendered for a deleted take";
}

TEST_F (TakeHistory, TakeStepsSayWhatTheyRestored)
{
    VoixProcessor p (true); // never prepared: the worker loads nothing and keeps the message
    auto& t = *p.takeTuner();
    auto older = t.snapshotEdits();
    // The take id differs from the present empty one, which makes this a step between takes and
    // not an edit step, so a message is due.
    older.setProperty ("take_id", "0123456789abcdef0123456789abcdef", nullptr).setProperty ("keeps", "5-9", nullptr);
    {
        const juce::ScopedLock sl (t.historyLock);
        t.undoStack.push_back (older);
    }
    auto now = t.edits.snapshot();
    // Gives the present state a keep of its own, so that the redo further down has something to
    // show.
    now.keeps = {{1, 2}};
    t.edits.restore (now);

    ASSERT_TRUE (t.stepHistory (true));
    EXPECT_EQ (t.statusText (false), "Previous version restored");
    // The literals are split because a hex escape takes in the hex digits that follow it: joined
    // up, the c, d and e after an accent would be read as part of the escape.
    EXPECT_EQ (t.statusText (true), juce::String (juce::CharPointer_UTF8 ("Version pr\xc3\xa9"
                                                                          "c\xc3\xa9"
                                                                          "dente retrouv\xc3\xa9"
                                                                          "e")));
    EXPECT_EQ (t.savedId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (t.edits.keeps(), (std::vector<TakeEdits::Span>{{5, 9}}));
    // The restored id is marked as still to be loaded, and it stays so here because the worker
    // loads nothing.
    EXPECT_TRUE (t.savedTakePending.load());

    ASSERT_TRUE (t.stepHistory (false));
    EXPECT_EQ (t.statusText (false), "Next version restored");
    EXPECT_EQ (t.statusText (true), juce::String (juce::CharPointer_UTF8 ("Version suivante retrouv\xc3\xa9"
                                                                          "e")));
    // The redo returns to the state before the undo: no saved take, and the keep from 1 to 2.
    EXPECT_TRUE (t.savedId().isEmpty());
    EXPECT_EQ (t.edits.keeps(), (std::vector<TakeEdits::Span>{{1, 2}}));
}
} // namespace take_history_test
