/*
 * Feeds hand-made MIDI, levels and chord codes to a tuner block by block, as a host would, and
 * checks the notes and timelines that come out. Recorded MIDI waits in a fifo: recordMidi fills
 * it, and drainRecordedMidi must run before the result shows in midiNotes, which is shared under
 * midiLock. The level and chord timelines need no drain and are read back directly. Positions are
 * host samples, while choir notes and chord tracks are read here in frames of 10 ms. The last test
 * runs the per-block calls beside a second thread and counts allocations, lock waits and system
 * calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "lock_counter.h"
#include "syscall_counter.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"

namespace take_midi_test
{
// The tuner is never prepared here, so its worker stays idle and the test thread is the one
// consumer of the recorded notes. Rate: the unprepared 44.1 kHz.
namespace
{
using trobe::TakeTuner;
// Length passed for each recorded MIDI block, so positions 0, 512 and 1024 follow on without a
// gap, and a different step is a jump.
constexpr int kBlock = 512;

// One raw three-byte MIDI message; offset counts samples from the start of its block.
struct Event
{
    int offset;
    juce::uint8 status, data1, data2;
};

// What the host reports for one block. An event's time is position plus its offset.
struct Block
{
    std::int64_t position;
    bool playing;
    std::vector<Event> events;
};

// Stopped blocks are sent too, since the recorder learns of a stop from a block with playing
// false.
void play (TakeTuner& t, const std::vector<Block>& blocks)
{
    for (const auto& b : blocks)
    {
        juce::MidiBuffer midi;
        for (const auto& e : b.events)
        {
            const juce::uint8 bytes[3] = {e.status, e.data1, e.data2};
            midi.addEvent (bytes, 3, e.offset);
        }
        t.recordMidi (midi, kBlock, b.playing, b.position);
    }
}

// Returns a copy, made while the lock is still held, so the caller can read it freely. The fifo
// has one reader, so this must not run while another thread drains.
std::vector<TakeTuner::MidiNote> drained (TakeTuner& t)
{
    t.drainRecordedMidi();
    const juce::ScopedLock sl (t.midiLock);
    return t.midiNotes;
}

Event on (int offset, int note)
{
    return {offset, 0x90, (juce::uint8)note, 100};
}
// A real note-off status; a note-on with velocity 0 also ends a note and has its own case below.
Event off (int offset, int note)
{
    return {offset, 0x80, (juce::uint8)note, 0};
}

struct Expected
{
    std::int64_t start, end;
    int note, pass;
};

TEST (TakeMidi, RecordingClosesNotesOnJumpsStopsAndPanicAsTheHostPlays)
{
    // Expected times are position plus offset: on at 0 + 10 and off at 1024 + 5 give a note from
    // 10 to 1029. In the jump cases the next block is due at 1024. Half a second is 22050 samples,
    // so 22051 ahead breaks the pass, as does 65 back, while 64 back does not. A broken pass
    // closes its open notes at the position that was due, not at the one reached.
    const struct Case
    {
        const char* name;
        std::vector<Block> blocks;
        std::vector<Expected> notes;
    } cases[] = {
        {"note on then off",
         {{0, true, {on (10, 60)}}, {512, true, {}}, {1024, true, {off (5, 60)}}},
         {{10, 1029, 60, 1}}},
        {"velocity 0 ends a note", {{0, true, {on (0, 61)}}, {512, true, {{7, 0x90, 61, 0}}}}, {{0, 519, 61, 1}}},
        {"a repeated note-on ends the open note",
         {{0, true, {on (0, 60)}}, {512, true, {on (100, 60)}}, {1024, true, {off (0, 60)}}},
         {{0, 612, 60, 1}, {612, 1024, 60, 1}}},
        {"a note of no length is dropped", {{0, true, {on (5, 62), off (5, 62)}}, {512, true, {}}}, {}},
        {"all notes off closes every open note",
         {{0, true, {on (0, 60), on (0, 64)}}, {512, true, {{10, 0xB3, 123, 0}}}},
         {{0, 522, 60, 1}, {0, 522, 64, 1}}},
        {"all sound off too", {{0, true, {on (0, 67)}}, {512, true, {{3, 0xB0, 120, 0}}}}, {{0, 515, 67, 1}}},
        {"a jump forward past half a second closes at the expected position",
         {{0, true, {on (0, 60)}}, {512, true, {}}, {1024 + 22051, true, {off (0, 60)}}},
         {{0, 1024, 60, 1}}},
        {"a jump back of more than 64 samples too",
         {{0, true, {on (0, 60)}}, {512, true, {}}, {1024 - 65, true, {off (0, 60)}}},
         {{0, 1024, 60, 1}}},
        {"a small step back is the same pass",
         {{1000, true, {on (0, 60)}}, {1512 - 64, true, {off (0, 60)}}},
         {{1000, 1448, 60, 1}}},
        {"stopping closes at the last played block and ignores the stopping block",
         {{0, true, {on (0, 60)}}, {512, false, {off (3, 60), on (4, 62)}}, {1024, false, {on (0, 63)}}},
         {{0, 512, 60, 1}}},
        {"a restart is a new pass",
         {{0, true, {}}, {512, false, {}}, {4096, true, {on (0, 50), off (9, 50)}}},
         {{4096, 4105, 50, 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, because pass numbers count up within a tuner and the
        // table expects the first pass to be 1.
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        play (t, c.blocks);
        const auto notes = drained (t);
        ASSERT_EQ (notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].start, c.notes[i].start);
            EXPECT_EQ (notes[i].end, c.notes[i].end);
            EXPECT_EQ (notes[i].note, c.notes[i].note);
            EXPECT_EQ (notes[i].pass, c.notes[i].pass);
        }
        EXPECT_EQ (t.midiNoteCount(), (int)c.notes.size());
    }
}

TEST (TakeMidi, ANewPassOverwritesWhatItPlayedOverAndKeepsTheRest)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    const std::int64_t second = 44100;
    // Pass 1 from 0 to 2 s: notes at 0.2 s and 1.5 s.
    std::vector<Block> pass1;
    for (std::int64_t pos = 0; pos < 2 * second; pos += kBlock)
    {
        Block b{pos, true, {}};
        // Turns absolute times into a block and an offset. The first note-on, at 44100 / 5 = 8820,
        // falls in the block at 8704 with offset 116.
        for (const auto [at, ev] :
             {std::pair{second / 5, on (0, 60)}, std::pair{second / 5 + 4410, off (0, 60)},
              std::pair{3 * second / 2, on (0, 65)}, std::pair{3 * second / 2 + 4410, off (0, 65)}})
            if (at >= pos && at < pos + kBlock) b.events.push_back ({(int)(at - pos), ev.status, ev.data1, ev.data2});
        pass1.push_back (b);
    }
    // The stopping block ends pass 1, so that the blocks of pass 2 count as a new one.
    pass1.push_back ({2 * second, false, {}});
    play (t, pass1);
    ASSERT_EQ (drained (t).size(), 2u);

    // Pass 2 from 0 to 1 s, one note at 0.5 s: the 0.2 s note goes, the 1.5 s one stays.
    std::vector<Block> pass2;
    for (std::int64_t pos = 0; pos < second; pos += kBlock)
    {
        Block b{pos, true, {}};
        if (second / 2 >= pos && second / 2 < pos + kBlock) b.events.push_back (on ((int)(second / 2 - pos), 72));
        if (second / 2 + 2205 >= pos && second / 2 + 2205 < pos + kBlock)
            b.events.push_back (off ((int)(second / 2 + 2205 - pos), 72));
        pass2.push_back (b);
    }
    play (t, pass2);
    // Drained with no stopping block, so pass 2 is still open: what it has played over is already
    // replaced. The result is in order of start, the new note at 22050 before the kept one at
    // 66150.
    const auto notes = drained (t);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 72);
    EXPECT_EQ (notes[0].pass, 2);
    EXPECT_EQ (notes[1].note, 65);
    EXPECT_EQ (notes[1].pass, 1);
    // Accepts either sign that the notes changed: the flag still set, or a render already
    // requested.
    EXPECT_TRUE (t.midiChanged.load() || t.renderRequests() != 0);
}

TEST (TakeMidi, NotesAtAnswersAtMostSixteenHighestFirstAndFromItsCacheWhileTheListIsBusy)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    {
        const juce::ScopedLock sl (t.midiLock);
        for (int k = 0; k < 20; ++k)
            t.midiNotes.push_back ({0, 1000, 40 + k, -1, 0});
    }
    int out[16]{};
    // Notes 40 to 59 all sound at 100. The sixteen taken are 40 to 55 in list order, so the answer
    // runs from 55 down and the four highest notes are left out.
    ASSERT_EQ (t.midiNotesAt (100, out, 16), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (out[i], 55 - i) << "the first sixteen met, highest first";
    EXPECT_EQ (t.midiNotesAt (2000, out, 16), 0);
    EXPECT_EQ (t.midiNotesAt (100, out, 4), 4) << "never more than the caller has room for";

    // Another thread holds the list: the last answer stands.
    std::atomic<int> phase{0};
    // The lock has to be held by another thread: a juce::CriticalSection can be entered again by
    // its owner, so holding it here would not block the call. Phase 1 means the lock is held,
    // phase 2 lets it go.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (t.midiLock);
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
        });
    // Without this wait the query could get in before the holder and give the real answer for
    // 2000, which is 0.
    while (phase.load() != 1)
        std::this_thread::yield();
    // The call before this one had room for only 4, yet 16 come back, so the cache keeps the whole
    // answer and not the shortened one.
    EXPECT_EQ (t.midiNotesAt (2000, out, 16), 16) << "the answer for position 100 stands";
    EXPECT_EQ (out[0], 55);
    // Must come before the join, or the holder would spin and the join would never return.
    phase = 2;
    holder.join();
}

TEST (TakeMidi, ALoopingFileRepeatsItsNotesOncePerLoop)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    const std::int64_t bar = 88200; // four beats at 120 BPM
    {
        const juce::ScopedLock sl (t.midiLock);
        t.midiNotes = {{0, bar / 4, 60, -1, 0}};
    }
    t.midiLoopOffset = 0;
    t.midiLoopPeriod = bar;

    std::uint64_t key = 0;
    std::vector<TakeTuner::ChoirNote> notes;
    // Here the take starts at host sample 0, one frame is 441 samples, and the frame limit is too
    // far off to matter.
    TakeTuner::ChoirNoteSink sink{0, 1.0 / 441.0, 1e9, key, notes};
    {
        const juce::ScopedLock sl (t.midiLock);
        t.collectChoirNotes (2 * bar, 5 * bar, sink);
    }
    ASSERT_EQ (notes.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // The repeats start at 176400, 264600 and 352800, which are frames 400, 600 and 800. Each
        // lasts a quarter of a bar, 50 frames.
        EXPECT_DOUBLE_EQ (notes[(size_t)i].start, (double)(2 + i) * bar / 441.0);
        EXPECT_DOUBLE_EQ (notes[(size_t)i].end, ((double)(2 + i) * bar + bar / 4) / 441.0);
        EXPECT_EQ (notes[(size_t)i].note, 60);
    }
    EXPECT_NE (key, 0u);

    // Seen from the take: a note ending before its first sample or starting after its last
    // frame is not collected.
    notes.clear();
    // This take starts at 2.5 bars and ends at frame 150. The repeat at bar 2 ends at 2.25 bars,
    // too early. The one at bar 3 starts 44100 samples in, at frame 100, and the one at bar 4
    // would start at frame 300, too late.
    TakeTuner::ChoirNoteSink fromTake{2 * bar + bar / 2, 1.0 / 441.0, 150.0, key, notes};
    {
        const juce::ScopedLock sl (t.midiLock);
        t.collectChoirNotes (0, 10 * bar, fromTake);
    }
    ASSERT_EQ (notes.size(), 1u) << "only the repeat at bar 3 starts inside the 1.5 s take";
    EXPECT_DOUBLE_EQ (notes[0].start, (double)(bar / 2) / 441.0);

    // Unrolled from 0, as a recorded pass does it.
    std::vector<std::int64_t> starts;
    {
        const juce::ScopedLock sl (t.midiLock);
        // The end is exclusive: the repeat starting exactly at 3 bars is not reported.
        t.midiNotesBefore (3 * bar, [&] (std::int64_t s, std::int64_t, int) { starts.push_back (s); });
    }
    EXPECT_EQ (starts, (std::vector<std::int64_t>{0, bar, 2 * bar}));

    int numbers[16]{};
    {
        const juce::ScopedLock sl (t.midiLock);
        // One-sample windows in the eighth repeat. Ten samples in, the note sounds; half a bar in,
        // it has been over for a quarter of a bar.
        EXPECT_EQ (t.collectMidiNotes (7 * bar + 10, 7 * bar + 11, numbers), 1);
        EXPECT_EQ (t.collectMidiNotes (7 * bar + bar / 2, 7 * bar + bar / 2 + 1, numbers), 0);
    }
}

TEST (TakeMidi, ADamagedLoopLengthCannotRunAway)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    {
        const juce::ScopedLock sl (t.midiLock);
        t.midiNotes = {{0, 1, 60, -1, 0}};
    }
    t.midiLoopPeriod = 1; // one sample: billions of repeats over a take
    std::uint64_t key = 0;
    std::vector<TakeTuner::ChoirNote> notes;
    TakeTuner::ChoirNoteSink sink{0, 1.0 / 441.0, 1e12, key, notes};
    const juce::ScopedLock sl (t.midiLock);
    // The range holds 2 to the power 40 repeats, and its last frame, about 2.5e9, is below the
    // sink's limit of 1e12. The frame limit therefore cuts nothing, and the bound on the count has
    // to come from the collector.
    t.collectChoirNotes (0, (std::int64_t)1 << 40, sink);
    EXPECT_LE (notes.size(), 65536u);
}

TEST (TakeTimelines, BeatLevelCellsAreWrittenWhenMoreThanHalfWasHeard)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    const double fs = 44100.0;
    // One level cell is 20 ms, 882 samples at 44.1 kHz. A cell's level is settled when recording
    // moves on to another cell.
    const int c = 882;
    std::vector<float> half (c + c / 2, 0.5f);
    t.recordTrackLevel (0, half.data(), (int)half.size(), fs); // cell 0 whole, cell 1 half
    const float one = 0.5f;
    t.recordTrackLevel (5 * c, &one, 1, fs); // a jump: cell 1 ends
    std::vector<float> more (c / 2 + 1, 0.25f);
    // Covers the last 442 of the cell's 882 samples, one more than half.
    t.recordTrackLevel (7 * c + c / 2 - 1, more.data(), (int)more.size(), fs); // cell 7 just over half
    t.recordTrackLevel (8 * c, &one, 1, fs);

    EXPECT_NEAR (t.beatLevelAt (0), -6.02f, 0.01f);
    EXPECT_EQ (t.beatLevelAt (1), -1000.0f) << "heard for exactly half a cell";
    EXPECT_EQ (t.beatLevelAt (5), -1000.0f) << "not ended yet";
    // 0.25 is -12.04 dB, so the level is taken over the samples heard; spread over the whole cell
    // it would be about 3 dB lower.
    EXPECT_NEAR (t.beatLevelAt (7), -12.04f, 0.01f);
    EXPECT_EQ (t.beatLevelAt (-1), -1000.0f);
    // Thirty minutes at 50 cells a second make 90000 cells, so 89999 is the last valid index.
    EXPECT_EQ (t.beatLevelAt (90000), -1000.0f);

    const auto h = t.hostLevel (0, 10 * c, fs);
    ASSERT_EQ (h.levels.size(), 10u);
    EXPECT_DOUBLE_EQ (h.cellsPerSecond, 50.0);
    // Cells 0 and 7 out of ten have a level. Cell 8 got a single sample and does not count.
    EXPECT_FLOAT_EQ (h.coverage, 0.2f);
    // A range may begin before host sample 0: its first two cells read as unheard and still count
    // in the coverage, so cell 0 alone gives one in four.
    const auto before = t.hostLevel (-2 * c, 4 * c, fs);
    EXPECT_EQ (before.levels[0], -1000.0f);
    EXPECT_EQ (before.levels[1], -1000.0f);
    EXPECT_NEAR (before.levels[2], -6.02f, 0.01f);
    EXPECT_FLOAT_EQ (before.coverage, 0.25f);
    const auto late = t.hostLevel ((std::int64_t)89995 * c, 10 * c, fs);
    EXPECT_FLOAT_EQ (late.coverage, 0.0f);
    EXPECT_EQ (late.levels.back(), -1000.0f) << "past thirty minutes";
}

TEST (TakeTimelines, ChordTrackReadsTheChordHeardUnderEachFrame)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    const double fs = 44100.0;
    for (std::int64_t pos = 0; pos < 44100; pos += kBlock)
        t.recordTrackHarmony (pos, kBlock, fs, 7);
    // Starts at 44100 although the last block above reached 44544; the overlap is simply recorded
    // again.
    for (std::int64_t pos = 44100; pos < 88200; pos += kBlock)
        t.recordTrackHarmony (pos, kBlock, fs, -1);
    float coverage = 0.0f;
    const auto codes = t.chordTrack (0, 300, fs, &coverage);
    ASSERT_EQ (codes.size(), 300u);
    EXPECT_EQ (codes[0], 7);
    EXPECT_EQ (codes[99], 7);
    EXPECT_EQ (codes[150], -1);
    EXPECT_EQ (codes[250], -1);
    // The code -1 appears both for the second recorded with -1 and for the third, which was never
    // recorded. Coverage tells them apart: it counts the first 200 of 300 frames.
    EXPECT_NEAR (coverage, 200.0f / 300.0f, 0.01f);
    // Frames before host sample 0 read nothing.
    const auto early = t.chordTrack (-44100, 200, fs, &coverage);
    EXPECT_EQ (early[50], -1);
    EXPECT_EQ (early[150], 7);
    EXPECT_NEAR (coverage, 0.5f, 0.01f);
}

// The effect planner reads the beat level from the cells the timeline recorded, which are a
// whole number of samples long (220 at 11,025 Hz, not 220.5).
TEST (TakeTimelines, TheEffectPlannerGetsTheTakesCellsAsHostLevelGivesThem)
{
    // At 11025 Hz a cell of 220 samples gives about 50.11 cells a second. Reading them at a flat
    // 50 would slip by about 20 cells over the 180 s take, which the comparison at the end would
    // show.
    for (const double fs : {48000.0, 11025.0})
    {
        SCOPED_TRACE (fs);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        const auto c = (std::int64_t) (fs / 50.0);
        // The beat from host 0 to 200 s, its level stepping from cell to cell; a cell with NaN.
        std::vector<float> beat ((size_t)(200.0 * fs));
        // The sign alternates while the size stays constant within a cell, from 0.02 to 0.14 in a
        // cycle of seven, so neighbouring cells always differ and a shift by one cell is noticed.
        for (size_t i = 0; i < beat.size(); ++i)
            beat[i] = 0.02f * (float)(1 + (i / (size_t)c) % 7) * (i % 2 != 0 ? 1.0f : -1.0f);
        beat[(size_t)(30 * c + 3)] = std::numeric_limits<float>::quiet_NaN();
        t.recordTrackLevel (0, beat.data(), (int)beat.size(), fs);

        TakeTuner::Take take;
        take.sampleRate = fs;
        // Seven samples into cell 20, so the start is off the cell grid. The cell with the NaN,
        // number 30, becomes index 10 of the take's levels.
        take.start = 20 * c + 7;
        take.samples.assign ((size_t)(180.0 * fs), 0.0f);
        // One value per 10 ms hop, the hop cut to whole samples: 110 at 11025 Hz, giving 18040
        // values.
        take.midi.assign ((size_t)(take.samples.size() / (size_t)(0.01 * fs)), std::nan (""));
        trobe::fx::Settings settings;
        settings.on = true;
        const auto r = t.planEffects (take, take.samples, {}, settings);
        ASSERT_NE (r.plan, nullptr);

        const auto h = t.hostLevel (take.start, (std::int64_t)take.samples.size(), fs);
        EXPECT_EQ (h.levels[10], -1000.0f) << "the cell that heard NaN";
        // The beat outlasts the take, so the NaN cell is the only one missing.
        EXPECT_NEAR (h.coverage, 1.0f - 1.0f / (float)h.levels.size(), 1e-6f);
        trobe::fx::HostLevel expected;
        expected.levelDb = h.levels;
        expected.rate = h.cellsPerSecond;
        expected.coverage = h.coverage;
        // A planner built by hand from hostLevel's answer. The levels must match it exactly, cell
        // for cell, not just closely.
        const trobe::fx::Planner reference (take.midi, {}, fs, settings, &expected, nullptr);
        EXPECT_DOUBLE_EQ (r.plan->beatRate, h.cellsPerSecond);
        EXPECT_FLOAT_EQ (r.plan->beatCoverage, h.coverage);
        EXPECT_EQ (r.plan->beatLevel, reference.beatLevel);
    }
}

TEST (TakeMidi, PerBlockRecordingAllocatesNothingAndNeverWaits)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    {
        const juce::ScopedLock sl (t.midiLock);
        for (int k = 0; k < 40; ++k)
            t.midiNotes.push_back ({k * 4096, k * 4096 + 20000, 48 + k % 24, -1, 0});
    }
    // A consumer drains the fifo and takes the MIDI lock all the while, as the worker does.
    std::atomic<bool> done{false};
    std::atomic<int> drainedNotes{0};
    // From here until the join this thread is the fifo's one reader, so the main thread must not
    // drain.
    std::thread consumer (
        [&]
        {
            while (!done.load())
            {
                t.drainRecordedMidi();
                drainedNotes = t.midiNoteCount();
                std::this_thread::yield();
            }
        });

    // Filled before counting starts, because adding events to a MidiBuffer can allocate. Each
    // buffer ends the note that the one before it began: buffer 3 starts 63 and stops 62.
    std::vector<juce::MidiBuffer> buffers (8);
    for (int k = 0; k < 8; ++k)
    {
        const juce::uint8 noteOn[3] = {0x90, (juce::uint8) (60 + k), 90};
        const juce::uint8 noteOff[3] = {0x80, (juce::uint8) (59 + k), 0};
        buffers[(size_t)k].addEvent (noteOn, 3, 10);
        buffers[(size_t)k].addEvent (noteOff, 3, 20);
    }
    std::vector<float> beat (kBlock, 0.1f);
    int notes[16]{};
    long allocations = 0, waits = 0, calls = 0;
    {
        trobe::test::AllocCounter alloc;
        trobe::test::LockCounter locks;
        trobe::test::SyscallCounter sys;
        for (int b = 0; b < 4000; ++b)
        {
            const std::int64_t pos = (std::int64_t)b * kBlock;
            // Every thousandth block is a stop, so the run also covers closing notes and starting
            // a new pass.
            const bool isPlaying = b % 1000 != 999;
            t.recordMidi (buffers[(size_t)(b % 8)], kBlock, isPlaying, pos);
            t.midiNotesAt (pos, notes, 16);
            t.recordTrackLevel (pos, beat.data(), kBlock, 44100.0);
            t.recordTrackHarmony (pos, kBlock, 44100.0, b % 24);
        }
        allocations = alloc.allocations();
        waits = locks.waits();
        calls = sys.systemCalls();
    }
    done = true;
    consumer.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (waits, 0);
    EXPECT_EQ (calls, 0);
    // Allowed again now that the consumer has joined; it collects what was still waiting in the
    // fifo.
    t.drainRecordedMidi();
    EXPECT_GT (t.midiNoteCount(), 40);
}
} // namespace
} // namespace take_midi_test
