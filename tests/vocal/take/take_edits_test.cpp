/*
 * Exercises TakeEdits, which holds the user's changes to a take: zones, keeps and adjustments at
 * sample positions, and pitch edits, drawn points and note effects at frames counted from the
 * take's start. The Editor helper fills its hooks, so the tests can see when an operation pushes
 * an undo snapshot or wakes the worker, and can supply the notes that frames are matched to. Each
 * test runs operations and then compares snapshot() or zoneInfos() with expected lists. Frames are
 * 10 ms long, so frame 1050 lies 10.5 s after the base.
 */
#include <gtest/gtest.h>

#include "vocal/take/take_edits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace take_edits_test
{
namespace
{
using trobe::TakeEdits;
constexpr double kFs = 48000.0;
// Passed as a value it means the kind's default when drawing a zone, and removal when given to
// setMod or setNotePitch.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::int64_t sec (double s)
{
    // Rounds instead of truncating, because a product such as 2.995 * 48000 may land just below
    // the whole number and would lose a sample.
    return (std::int64_t)std::llround (s * kFs);
}

// The hooks capture this, so an Editor has to stay where it was built; a copy's hooks would still
// write to the first object.
struct Editor
{
    TakeEdits edits{kFs};
    std::vector<TakeEdits::Lists> undo; // what each undo snapshot would restore
    int wakes = 0;
    std::vector<trobe::tune::Note> notes;

    Editor()
    {
        // The hook calls snapshot() from inside the running edit operation, so operations must
        // call it at a point where that is possible, and before they change anything.
        edits.hooks.pushUndo = [this] { undo.push_back (edits.snapshot()); };
        edits.hooks.wake = [this] { ++wakes; };
        edits.hooks.notes = [this] { return notes; };
        // A fixed number that EffectBlocksAndResettingTheTake expects to find again as the blocks'
        // signature.
        edits.hooks.fxKey = [] { return 77; };
    }

    std::vector<TakeEdits::ZoneInfo> zones() const { return edits.zoneInfos(); }
};

trobe::tune::Note note (int first, int last)
{
    trobe::tune::Note n;
    n.first = first;
    n.last = last;
    return n;
}

void expectZones (const std::vector<TakeEdits::ZoneInfo>& got, const std::vector<TakeEdits::ZoneInfo>& want)
{
    // Ends the helper before the loop could index past the shorter list; the calling test itself
    // carries on.
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (got[i].start, want[i].start);
        EXPECT_EQ (got[i].end, want[i].end);
        EXPECT_EQ (got[i].kind, want[i].kind);
        // NaN equals nothing, so expected zones have to name the resolved default, such as -24 for
        // kind 0 or 1 for kind 1.
        EXPECT_FLOAT_EQ (got[i].value, want[i].value);
    }
}
} // namespace

TEST (TakeEdits, ZoneDrawingMergesCutsAndKeepsValues)
{
    struct Case
    {
        const char* name;
        std::function<void (TakeEdits&)> run;
        std::vector<TakeEdits::ZoneInfo> zones;
    };
    const Case cases[] = {
        {"a level zone 10 ms after another merges and takes the new value",
         [] (TakeEdits& e)
         {
             // 0.99 s to 1.0 s is a gap of 480 samples, which still merges. The result spans both
             // zones and the later value, -30, replaces -12.
             e.drawZone (sec (0.5), sec (0.99), 0, -12.0f);
             e.drawZone (sec (1.0), sec (1.5), 0, -30.0f);
         },
         {{sec (0.5), sec (1.5), 0, -30.0f}}},
        {"a repair zone in the same place stays apart",
         [] (TakeEdits& e)
         {
             // The same spans as before but of two kinds, so they do not merge. The NaN given for
             // kind 1 turns into 1.0.
             e.drawZone (sec (0.5), sec (0.99), 0, -12.0f);
             e.drawZone (sec (1.0), sec (1.5), 1, kNaN);
         },
         {{sec (0.5), sec (0.99), 0, -12.0f}, {sec (1.0), sec (1.5), 1, 1.0f}}},
        {"a repair zone over a level zone leaves level pieces with their value",
         [] (TakeEdits& e)
         {
             // The second zone leaves 1.0 to 1.5 s and 2.995 to 3.0 s of the first. The tail is 5
             // ms, under the 10 ms minimum, and is dropped.
             e.drawZone (sec (1.0), sec (3.0), 0, -10.0f);
             e.drawZone (sec (1.5), sec (2.995), 1, 0.5f);
         },
         {{sec (1.0), sec (1.5), 0, -10.0f}, {sec (1.5), sec (2.995), 1, 0.5f}}},
        {"a zone under 10 ms is not drawn", [] (TakeEdits& e) { e.drawZone (sec (1.0), sec (1.005), 1, 1.0f); }, {}},
        {"a NaN value is the kind's default",
         [] (TakeEdits& e) { e.drawZone (sec (2.0), sec (1.0), 0, kNaN); },
         {{sec (1.0), sec (2.0), 0, -24.0f}}},
        {"moving a zone keeps its kind and value",
         [] (TakeEdits& e)
         {
             // moveZone finds the zone by its old start and end. Neither kind nor value is passed,
             // so both have to come from the stored zone.
             e.drawZone (sec (1.0), sec (2.0), 0, -6.0f);
             e.moveZone (sec (1.0), sec (2.0), sec (3.0), sec (3.5));
         },
         {{sec (3.0), sec (3.5), 0, -6.0f}}},
        {"removing the zone under a position",
         [] (TakeEdits& e)
         {
             // Any position inside a zone selects it: 1.5 s lies in the first, and the second has
             // to survive.
             e.drawZone (sec (1.0), sec (2.0), 0, -6.0f);
             e.drawZone (sec (3.0), sec (4.0), 1, 1.0f);
             e.removeZoneAt (sec (1.5));
         },
         {{sec (3.0), sec (4.0), 1, 1.0f}}},
        {"switching a zone's kind",
         [] (TakeEdits& e)
         {
             // The new kind brings its own default: the NaN becomes -24, and the old value 1.0 is
             // not carried over.
             e.drawZone (sec (1.0), sec (2.0), 1, 1.0f);
             e.setZoneMod (sec (1.2), 0, kNaN);
         },
         {{sec (1.0), sec (2.0), 0, -24.0f}}},
        {"carving a detected region",
         [] (TakeEdits& e) { e.carveZone (1, sec (1.0), sec (2.0), sec (1.2), sec (1.5), 0.7f); },
         {{sec (1.2), sec (1.5), 1, 0.7f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Editor ed;
        c.run (ed.edits);
        expectZones (ed.zones(), c.zones);
    }
}

TEST (TakeEdits, OperationsPushUndoAndRequestRendersAsDocumented)
{
    struct Case
    {
        const char* name;
        std::function<void (TakeEdits&)> run;
        // What one call has to do: push one undo snapshot, call the wake hook, ask for a full
        // render, ask for a live effect update.
        bool undo, wake, full, live;
    };
    // Several calls find nothing to act on, such as removeZoneAt in an editor without zones, and
    // still push undo and ask for a render. The two refused inputs, a narrow zone and an empty
    // stroke, do nothing. Changes to effect blocks push no undo, and setFxEvents is the one call
    // that asks for a live update instead of a full render.
    const Case cases[] = {
        {"drawZone", [] (TakeEdits& e) { e.drawZone (0, sec (1), 1, 1); }, true, true, true, false},
        {"narrow drawZone", [] (TakeEdits& e) { e.drawZone (0, sec (0.005), 1, 1); }, false, false, false, false},
        {"moveZone", [] (TakeEdits& e) { e.moveZone (0, 1, 5, sec (1)); }, true, true, true, false},
        {"carveZone", [] (TakeEdits& e) { e.carveZone (0, 0, sec (1), 10, 20, 1); }, true, true, true, false},
        {"removeZoneAt", [] (TakeEdits& e) { e.removeZoneAt (5); }, true, false, true, false},
        {"setZoneMod", [] (TakeEdits& e) { e.setZoneMod (5, 0, 1); }, true, true, true, false},
        {"setMod", [] (TakeEdits& e) { e.setMod (0, 1, 2, -10); }, true, true, true, false},
        {"addKeep", [] (TakeEdits& e) { e.addKeep (1, 2); }, true, false, true, false},
        {"removeKeepAt", [] (TakeEdits& e) { e.removeKeepAt (1); }, true, false, true, false},
        {"clearRegionEdits", [] (TakeEdits& e) { e.clearRegionEdits(); }, true, true, true, false},
        {"setNotePitch", [] (TakeEdits& e) { e.setNotePitch (5, 60, 0); }, true, false, true, false},
        {"resetNote", [] (TakeEdits& e) { e.resetNote (5); }, true, true, true, false},
        {"untuneNote", [] (TakeEdits& e) { e.untuneNote (5); }, true, true, true, false},
        {"setNoteFx", [] (TakeEdits& e) { e.setNoteFx (5, {}); }, true, true, true, false},
        {"drawPitch",
         [] (TakeEdits& e) {
             e.drawPitch ({{1, 60}, {3, 62}});
         },
         true, false, true, false},
        {"empty drawPitch", [] (TakeEdits& e) { e.drawPitch ({}); }, false, false, false, false},
        {"erasePitchRange", [] (TakeEdits& e) { e.erasePitchRange (1, 3); }, true, false, true, false},
        {"clearNoteEdits", [] (TakeEdits& e) { e.clearNoteEdits(); }, true, false, true, false},
        {"setFxEvents", [] (TakeEdits& e) { e.setFxEvents ({trobe::fx::Block{}}); }, false, true, false, true},
        {"clearFxEdits", [] (TakeEdits& e) { e.clearFxEdits(); }, false, true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Editor ed;
        ed.edits.drawPitch ({{0, 50}}); // something for the snapshot to hold
        // The stroke above has itself asked for a render and pushed undo, so both are cleared
        // before the measured call. wakes needs no reset, since drawPitch does not call that hook.
        ed.edits.fullRenderRequest = false;
        ed.undo.clear();
        const auto before = ed.edits.snapshot();
        c.run (ed.edits);
        ASSERT_EQ (ed.undo.size(), c.undo ? 1u : 0u);
        // A snapshot taken too late would show up in the calls that change drawn: drawPitch would
        // already hold frames 1 to 3, and clearNoteEdits would hold none.
        if (c.undo) EXPECT_EQ (ed.undo[0].drawn, before.drawn) << "the snapshot is taken before the change";
        // Tests for at least one call, so an operation may wake the worker more than once.
        EXPECT_EQ (ed.wakes > 0, c.wake);
        EXPECT_EQ (ed.edits.fullRenderRequest.load(), c.full);
        EXPECT_EQ (ed.edits.liveFxRequest.load(), c.live);
    }
}

TEST (TakeEdits, AdjustmentsAndKeeps)
{
    Editor ed;
    auto& e = ed.edits;
    e.setMod (0, sec (2.0), sec (1.0), -20.0f);
    // Overlaps the first adjustment from 1.5 to 2.0 s, but is of another kind, so both stay whole.
    e.setMod (1, sec (1.5), sec (3.0), 0.5f);
    ASSERT_EQ (e.mods().size(), 2u);
    EXPECT_EQ (e.mods()[0].start, sec (1.0)) << "spans are ordered";
    e.setMod (0, sec (1.2), sec (1.4), kNaN); // removes the breath level over that span only
    // The span of 0.2 s took out the whole kind 0 entry from 1.0 to 2.0 s; no pieces are left on
    // either side of it.
    ASSERT_EQ (e.mods().size(), 1u);
    EXPECT_EQ (e.mods()[0].kind, 1);
    // Infinity removes just as NaN does, and an overlap of 0.1 s with the entry from 1.5 to 3.0 s
    // is enough.
    e.setMod (1, 0, sec (1.6), std::numeric_limits<float>::infinity());
    EXPECT_TRUE (e.mods().empty());

    e.addKeep (sec (2.0), sec (1.0));
    // Overlaps the keep before it. Keeps are not merged, so three are counted below.
    e.addKeep (sec (1.5), sec (4.0));
    e.addKeep (sec (5.0), sec (6.0));
    EXPECT_EQ (e.keeps().size(), 3u);
    e.removeKeepAt (sec (1.7)); // held by the first two
    ASSERT_EQ (e.keeps().size(), 1u);
    EXPECT_EQ (e.keeps()[0].start, sec (5.0));

    // Carves 7.5 to 7.504 s out of a region from 7 to 8 s. The inner part is 4 ms long and gives
    // no zone, yet the two outer parts still become keeps, which brings the count to 1 + 2.
    e.carveZone (0, sec (7.0), sec (8.0), sec (7.5), sec (7.504), kNaN); // too narrow for a zone
    const auto keeps = e.keeps();
    ASSERT_EQ (keeps.size(), 3u);
    EXPECT_EQ (keeps[1], (TakeEdits::Span{sec (7.0), sec (7.5)}));
    EXPECT_EQ (keeps[2], (TakeEdits::Span{sec (7.504), sec (8.0)}));
    EXPECT_TRUE (ed.zones().empty());
}

TEST (TakeEdits, NotePitchDrawnStrokesAndNoteEffects)
{
    Editor ed;
    // The notes leave gaps from 90 to 100 and from 140 to 150, so strokes can lie between notes as
    // well as inside them.
    ed.notes = {note (50, 90), note (100, 140), note (150, 180)};
    auto& e = ed.edits;

    e.setNotePitch (110, 62.0f, 0.0f);
    // Frames 110 and 130 are in the same note, so there is one edit, stored at the note's middle,
    // (100 + 140) / 2 = 120, with the later target.
    e.setNotePitch (130, 64.0f, 0.0f);
    auto l = e.snapshot();
    ASSERT_EQ (l.pitchEdits.size(), 1u);
    EXPECT_EQ (l.pitchEdits[0].frame, 120);
    EXPECT_EQ (l.pitchEdits[0].target, 64.0);

    // A stroke from frame 85 to 160 with gaps of two frames, and one inside the next note.
    e.drawPitch ({{92, 60.0f}, {96, 64.0f}});
    // Points between the given ones are filled in on a straight line: 94 is halfway from 92 to 96,
    // hence 62.
    EXPECT_FLOAT_EQ (e.snapshot().drawn.at (94), 62.0f);
    // Starts after the missing frames 97 and 98, which are few enough to count as the same stroke
    // as 92 to 96, and runs on past the note's end at 140.
    e.drawPitch ({{99, 60.0f}, {145, 60.0f}});
    e.drawPitch ({{155, 61.0f}, {160, 61.0f}});
    e.drawPitch ({{85, 59.0f}});
    e.setNotePitch (120, 65.0f, 1.0f); // shifts the drawn points inside the note
    // The third argument is the shift for drawn points: frame 120 goes from 60 to 61, while frame
    // 99, just before the note, stays at 60.
    EXPECT_FLOAT_EQ (e.snapshot().drawn.at (120), 61.0f);
    EXPECT_FLOAT_EQ (e.snapshot().drawn.at (99), 60.0f);

    // NaN takes away the note's pitch edit and also the drawn stroke that runs through the note,
    // including its parts outside 100 to 140.
    e.setNotePitch (120, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    l = e.snapshot();
    EXPECT_TRUE (l.pitchEdits.empty());
    EXPECT_EQ (l.drawn.count (92), 0u) << "the stroke crossed a two-frame gap";
    EXPECT_EQ (l.drawn.count (145), 0u);
    EXPECT_EQ (l.drawn.count (85), 1u) << "inside the previous note";
    EXPECT_EQ (l.drawn.count (155), 1u) << "inside the next note";

    trobe::NoteEdit fxEdit;
    fxEdit.amount3 = 1.5f;
    e.setNoteFx (160, fxEdit);
    // Set at frame 160 and read at 175: both are in the note from 150 to 180, so they share one
    // entry.
    EXPECT_FLOAT_EQ (e.noteFxAt (175).amount3, 1.5f);
    // Differs from neutral by 0.02 in one amount, which is close enough for the entry to be
    // removed instead of stored.
    trobe::NoteEdit almostNeutral;
    almostNeutral.amount5 = 0.02f;
    e.setNoteFx (160, almostNeutral);
    EXPECT_TRUE (e.snapshot().noteFx.empty());
    EXPECT_FLOAT_EQ (e.noteFxAt (175).amount1, 1.0f);

    e.untuneNote (60);
    l = e.snapshot();
    ASSERT_EQ (l.noteFx.size(), 1u);
    // Frame 60 belongs to the note from 50 to 90, whose middle is 70. Untuning stores amount1 as 0
    // and removes the drawn point at 85.
    EXPECT_EQ (l.noteFx[0].frame, 70);
    EXPECT_EQ (l.noteFx[0].edit.amount1, 0.0f);
    EXPECT_EQ (l.drawn.count (85), 0u);

    // The range is given backwards and still clears 155 to 160, the last points left.
    e.erasePitchRange (160, 150);
    EXPECT_TRUE (e.snapshot().drawn.empty());
    e.setNotePitch (5, 60.0f, 0.0f); // no note there: the span is the frame itself
    EXPECT_EQ (e.snapshot().pitchEdits.at (0).frame, 5);
    e.clearNoteEdits();
    l = e.snapshot();
    EXPECT_TRUE (l.pitchEdits.empty() && l.drawn.empty() && l.noteFx.empty());
}

TEST (TakeEdits, RebuildingTheTakeMovesFrameEditsAndBlocksButNotZones)
{
    Editor ed;
    auto& e = ed.edits;
    // Fixes the base that the later call is measured against: the take first starts at 10 s.
    e.rebaseEdits (sec (10.0), true);
    e.setNotePitch (200, 60.0f, 0.0f);
    e.drawPitch ({{300, 61.0f}});
    e.setNoteFx (400,
                 []
                 {
                     trobe::NoteEdit n;
                     n.amount3 = 2.0f;
                     return n;
                 }());
    trobe::fx::Block b;
    b.start = 96000;
    b.end = 120000;
    e.setFxEvents ({b});
    e.drawZone (sec (11.0), sec (12.0), 0, -6.0f);
    const int version = e.snapshot().fxVersion;

    // The take now starts 0.5 s later, which is 50 frames or 24000 samples. Frame 200 becomes 150
    // and the block start 96000 becomes 72000, so they still mark the same moment in the song.
    e.rebaseEdits (sec (10.5), true);
    const auto l = e.snapshot();
    EXPECT_EQ (l.pitchEdits[0].frame, 150);
    EXPECT_EQ (l.drawn.begin()->first, 250);
    EXPECT_EQ (l.noteFx[0].frame, 350);
    EXPECT_EQ (l.fxEvents[0].start, 72000);
    EXPECT_EQ (l.fxEvents[0].end, 96000);
    // Moving the blocks changes them, so their version has to rise as well.
    EXPECT_GT (l.fxVersion, version);
    EXPECT_EQ (l.editsBase, sec (10.5));
    // Zones are held as song positions and do not depend on where the take starts.
    expectZones (ed.zones(), {{sec (11.0), sec (12.0), 0, -6.0f}});
}

TEST (TakeEdits, APunchInDropsWhatItReplacedAndPiecesKeepTheirMeaning)
{
    Editor ed;
    auto& e = ed.edits;
    // With the base at 0, frame numbers and seconds line up: frame 1100 is 11 s.
    e.rebaseEdits (0, false);
    e.drawZone (sec (9.0), sec (13.0), 0, -18.0f);
    e.drawZone (sec (14.0), sec (15.0), 1, 0.4f);
    e.setMod (0, sec (8.0), sec (11.0), -30.0f);
    e.addKeep (sec (11.5), sec (12.5));
    e.setNotePitch (1050, 60.0f, 0.0f); // 10.5 s: replaced
    e.setNotePitch (1300, 62.0f, 0.0f); // 13 s: kept
    e.drawPitch ({{1100, 60.0f}, {1101, 60.0f}});

    // The cut from 10 to 12 s splits the first zone into 9 to 10 and 12 to 13 s, both with the
    // value -18, trims the keep to start at 12 s, and drops the note edit at 10.5 s and the drawn
    // points at 11 s.
    e.dropEditsIn ({{sec (10.0), sec (12.0)}});
    expectZones (
        ed.zones(),
        {{sec (9.0), sec (10.0), 0, -18.0f}, {sec (12.0), sec (13.0), 0, -18.0f}, {sec (14.0), sec (15.0), 1, 0.4f}});
    const auto l = e.snapshot();
    ASSERT_EQ (l.keeps.size(), 1u);
    EXPECT_EQ (l.keeps[0], (TakeEdits::Span{sec (12.0), sec (12.5)}));
    ASSERT_EQ (l.pitchEdits.size(), 1u);
    EXPECT_EQ (l.pitchEdits[0].frame, 1300);
    EXPECT_TRUE (l.drawn.empty());
    // mods also holds the values of the zones, so the breath level is looked up by its kind and
    // not by its index.
    const auto breathLevel = std::find_if (l.mods.begin(), l.mods.end(), [] (const auto& m) { return m.kind == 0; });
    ASSERT_NE (breathLevel, l.mods.end());
    EXPECT_EQ (breathLevel->end, sec (10.0));
    EXPECT_FLOAT_EQ (breathLevel->value, -30.0f);

    // The first argument is cut out of the second: 0 to 10 splits around 5 to 7, 6 to 7
    // disappears, and 20 to 30 is untouched.
    EXPECT_EQ (TakeEdits::subtractRanges ({{5, 7}}, {{0, 10}, {6, 7}, {20, 30}}),
               (std::vector<TakeEdits::Span>{{0, 5}, {7, 10}, {20, 30}}));
}

TEST (TakeEdits, APunchInOverManySpansCutsEveryListOnce)
{
    // Spans given out of order, overlapping and touching; a zone cut twice, a zone cut at its
    // end, a keep and a breath level crossing several spans.
    Editor ed;
    auto& e = ed.edits;
    e.rebaseEdits (0, false);
    e.drawZone (sec (1.0), sec (3.0), 0, -6.0f);
    e.drawZone (sec (4.0), sec (8.0), 1, 0.5f);
    e.drawZone (sec (9.0), sec (10.0), 0, -12.0f);
    e.drawZone (sec (11.0), sec (11.5), 1, 0.25f);
    e.addKeep (sec (2.0), sec (5.0));
    e.setMod (0, sec (0.0), sec (12.0), -20.0f);
    // With the base at 0 these are 2.05, 3.0, 6.5 and 11.5 s. The first and third fall into cut
    // spans.
    for (const int frame : {205, 300, 650, 1150})
        e.setNotePitch (frame, 60.0f, 0.0f);

    // Taken together the spans cut 2 to 2.5, 6 to 7 and 9.2 to 10.8 s; the last one is empty and
    // cuts nothing. The zone from 4 to 8 s is hit by two overlapping spans and still has to split
    // just once, into 4 to 6 and 7 to 8 s.
    e.dropEditsIn ({{sec (6.5), sec (7.0)}, {sec (2.0), sec (2.5)}, {sec (6.0), sec (6.8)}, {sec (9.2), sec (10.6)},
                    {sec (10.6), sec (10.8)}, {sec (12.5), sec (12.5)}});
    expectZones (ed.zones(), {{sec (1.0), sec (2.0), 0, -6.0f},
                              {sec (2.5), sec (3.0), 0, -6.0f},
                              {sec (4.0), sec (6.0), 1, 0.5f},
                              {sec (7.0), sec (8.0), 1, 0.5f},
                              {sec (9.0), sec (9.2), 0, -12.0f},
                              {sec (11.0), sec (11.5), 1, 0.25f}});
    const auto l = e.snapshot();
    EXPECT_EQ (l.keeps, (std::vector<TakeEdits::Span>{{sec (2.5), sec (5.0)}}));
    std::vector<TakeEdits::Span> breath;
    for (const auto& m : l.mods)
        if (m.kind == 0)
        {
            breath.push_back ({m.start, m.end});
            EXPECT_FLOAT_EQ (m.value, -20.0f);
        }
    EXPECT_EQ (breath, (std::vector<TakeEdits::Span>{{sec (0.0), sec (2.0)}, {sec (2.5), sec (6.0)},
                                                     {sec (7.0), sec (9.2)}, {sec (10.8), sec (12.0)}}));
    std::vector<int> frames;
    for (const auto& p : l.pitchEdits)
        frames.push_back (p.frame);
    EXPECT_EQ (frames, (std::vector<int>{300, 1150}));
    // One zone adjustment per zone piece, nothing left over from the cut zones.
    EXPECT_EQ (std::count_if (l.mods.begin(), l.mods.end(), [] (const auto& m) { return m.kind >= 3; }), 6);
}

TEST (TakeEdits, EffectBlocksAndResettingTheTake)
{
    Editor ed;
    auto& e = ed.edits;
    // The returned number is the new version of the blocks, so a caller can tell its own change
    // from a later one.
    const int v = e.setFxEvents ({trobe::fx::Block{}, trobe::fx::Block{}});
    auto l = e.snapshot();
    EXPECT_EQ (v, l.fxVersion);
    EXPECT_TRUE (l.fxHandEdited);
    EXPECT_EQ (l.fxSignature, 77);
    e.drawZone (0, sec (1.0), 1, 1.0f);
    e.setNotePitch (3, 60.0f, 0.0f);
    e.rebaseEdits (sec (2.0), false);

    EXPECT_TRUE (e.hasRegionEdits());
    EXPECT_TRUE (e.hasNoteEdits());
    EXPECT_TRUE (e.fxManual());
    // Empties region and note edits and puts the base back to -1, but leaves the effect blocks,
    // which have their own clearFxEdits.
    e.resetEdits();
    EXPECT_FALSE (e.hasRegionEdits());
    EXPECT_FALSE (e.hasNoteEdits());
    l = e.snapshot();
    EXPECT_TRUE (l.zones.empty() && l.mods.empty() && l.pitchEdits.empty());
    EXPECT_EQ (l.editsBase, -1);
    EXPECT_EQ (l.fxEvents.size(), 2u) << "the effect blocks stay";

    e.clearFxEdits();
    l = e.snapshot();
    EXPECT_TRUE (l.fxEvents.empty());
    EXPECT_FALSE (l.fxHandEdited);
    EXPECT_GT (l.fxVersion, v);

    // Undo restores a snapshot whole.
    ed.edits.restore (ed.undo.front());
    EXPECT_TRUE (e.snapshot().zones.empty());
}
} // namespace take_edits_test
