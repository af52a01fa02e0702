/*
 * Writes small MIDI files, reads them back as notes and a loop in host samples, and follows the
 * same kind of file into the take tuner. The fixture's write turns lists of events into a file,
 * and readChoirMidi places it from a start position, tempo, sample rate and bar length. Tests that
 * expect notes stop unless the outcome is ok, since notes and loop mean something only then. The
 * tuner tests cover loading, refusal, clearing and restoring from a saved state. Direct reads of
 * the tuner's note list, and the collection of notes for a render, hold midiLock.
 */
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/edit_state_text.h"
#include "vocal/take/import/choir_midi_file.h"

namespace choir_midi_import_test
{
namespace
{
namespace mi = trobe::midiimport;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr int kTpq = 480;
constexpr double kBpm = 120.0;
// One quarter is 24,000 samples here, so one tick is 24,000 / 480 = 50 samples; the tests below
// convert ticks with that factor.
constexpr double kBar = kRate * 60.0 / kBpm * 4.0; // 96,000 samples, 1920 ticks

struct Ev
{
    // Times are absolute ticks from the start of the track, not deltas.
    int tick, note, velocity; // velocity 0 with on = true: a note-on of velocity 0
    bool on;
    int channel = 1;
};

class ChoirMidi : public trobe::test::TempDataDir
{
protected:
    // Writes one track per inner list and returns the closed file. Any timeFormat other than kTpq
    // selects SMPTE timing; the number itself is not written.
    juce::File write (const char* name, std::vector<std::vector<Ev>> tracks, int timeFormat = kTpq)
    {
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (kTpq);
        // JUCE keeps both kinds of timing in the same header field, so this call replaces the
        // ticks per quarter set above.
        if (timeFormat != kTpq) mf.setSmpteTimeFormat (25, 40);
        for (const auto& events : tracks)
        {
            juce::MidiMessageSequence seq;
            for (const auto& e : events)
            {
                // The cast selects the overload that takes a velocity of 0 to 127; the float
                // overload takes 0 to 1. A release ignores e.velocity.
                auto m = e.on ? juce::MidiMessage::noteOn (e.channel, e.note, (juce::uint8)e.velocity)
                              : juce::MidiMessage::noteOff (e.channel, e.note);
                m.setTimeStamp (e.tick);
                seq.addEvent (m);
            }
            mf.addTrack (seq);
        }
        auto f = root.getChildFile (name);
        // FileOutputStream appends to an existing file, and a test may write the same name several
        // times, so the old file has to go first.
        f.deleteFile();
        juce::FileOutputStream out (f);
        EXPECT_TRUE (mf.writeTo (out));
        return f;
    }

    // A note-on at onTick with its release at offTick, on one channel, so that the pair matches.
    static std::vector<Ev> note (int onTick, int offTick, int key, int channel = 1)
    {
        return {{onTick, key, 100, true, channel}, {offTick, key, 0, false, channel}};
    }
};

// The cases put the rounding limit between 0.02 and 0.05 bar: an end that little past a bar line
// keeps the shorter loop, a later one adds a bar.
TEST_F (ChoirMidi, LoopsOverWholeBarsWithAFourPercentTolerance)
{
    struct Case
    {
        const char* name;
        double lastEndBars;
        int bars;
    };
    const Case cases[] = {
        {"single short note", 0.25, 1}, {"exactly two bars", 2.0, 2},     {"0.02 bar past bar 2", 2.02, 2},
        {"0.1 bar past bar 2", 2.1, 3}, {"0.05 bar past bar 3", 3.05, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // For 2.02 bars this gives 3878 ticks, or 193,900 samples: 1,900 past the two bars of
        // 192,000 that are still expected as the loop.
        const int endTick = (int)std::lround (c.lastEndBars * 4 * kTpq);
        // The second note always ends at endTick and the first never ends later, so the second
        // alone decides the loop length.
        const auto f = write ("loop.mid", {note (0, std::min (endTick, 240), 60), note (endTick - 100, endTick, 64)});
        const auto r = mi::readChoirMidi (f, 96000, kBpm, kRate, kBar);
        ASSERT_EQ (r.outcome, mi::Outcome::ok);
        EXPECT_EQ (r.loopStart, 96000);
        EXPECT_EQ (r.loopLength, (std::int64_t) (c.bars * kBar));
    }
}

TEST_F (ChoirMidi, NotesLandOnTheHostTimelineFromTheDropBar)
{
    // Two tracks on two channels, merged and sorted; the bar is 3/4 as the host reports it.
    const auto f = write ("two.mid", {note (960, 1440, 67, 2), note (0, 480, 60)});
    // Three quarters make 72,000 samples. A drop at 2.4 bars (172,800) goes back to 144,000; one
    // at 2.5 bars (180,000) is a tie and goes forward to 216,000.
    const double bar = kRate * 60.0 / kBpm * 3.0;
    const auto start = mi::dropStart ((std::int64_t) (2.6 * bar), bar);
    EXPECT_EQ (start, (std::int64_t) (3 * bar));
    EXPECT_EQ (mi::dropStart ((std::int64_t) (2.4 * bar), bar), (std::int64_t) (2 * bar));
    EXPECT_EQ (mi::dropStart ((std::int64_t) (2.5 * bar), bar), (std::int64_t) (3 * bar));

    // The later note sits in the first track, so the order checked below can't come from the order
    // of the tracks. It ends at tick 1440, which is 72,000 samples, exactly one 3/4 bar.
    const auto r = mi::readChoirMidi (f, start, kBpm, kRate, bar);
    ASSERT_EQ (r.outcome, mi::Outcome::ok);
    ASSERT_EQ (r.notes.size(), 2u);
    EXPECT_EQ (r.notes[0].start, start);
    EXPECT_EQ (r.notes[0].end, start + 24000);
    EXPECT_EQ (r.notes[0].note, 60);
    EXPECT_EQ (r.notes[1].start, start + 48000);
    EXPECT_EQ (r.notes[1].end, start + 72000);
    EXPECT_EQ (r.notes[1].note, 67);
    EXPECT_EQ (r.loopLength, (std::int64_t)bar);

    // The file's tempo is ignored; a low host tempo is taken as 20 BPM; no bar length: 4/4.
    const auto slow = mi::readChoirMidi (f, 0, 5.0, kRate, 0.0);
    ASSERT_EQ (slow.outcome, mi::Outcome::ok);
    EXPECT_EQ (slow.notes[0].end, (std::int64_t) (kRate * 60.0 / 20.0)); // one quarter at 20 BPM
    // A quarter lasts 3 seconds at 20 BPM, so the 4/4 bar is 576,000 samples; the last note ends
    // after three quarters and fits in it.
    EXPECT_EQ (slow.loopLength, (std::int64_t) (4 * kRate * 3.0));
}

TEST_F (ChoirMidi, UnmatchedAndSilentNoteOnsAddNothing)
{
    std::vector<Ev> track = {
        {0, 60, 100, true},  // never released
        {100, 62, 0, true},  // velocity 0: a release, not a note
        {200, 64, 90, true}, // re-struck before its release: ends at the second strike
        {400, 64, 90, true}, {500, 64, 0, false},
    };
    // Only key 64 gives notes: ticks 200 to 400, closed by the second strike, and 400 to 500,
    // closed by the release.
    const auto r = mi::readChoirMidi (write ("odd.mid", {track}), 0, kBpm, kRate, kBar);
    ASSERT_EQ (r.outcome, mi::Outcome::ok);
    ASSERT_EQ (r.notes.size(), 2u);
    EXPECT_EQ (r.notes[0].start, 200 * 50);
    EXPECT_EQ (r.notes[0].end, 400 * 50);
    EXPECT_EQ (r.notes[1].end, 500 * 50);

    // A held note and a lone release leave nothing to play, which is an outcome of its own and not
    // an empty success.
    const auto none =
        mi::readChoirMidi (write ("none.mid", {{{0, 60, 100, true}, {10, 61, 0, true}}}), 0, kBpm, kRate, kBar);
    EXPECT_EQ (none.outcome, mi::Outcome::noNotes);
    // The second argument picks the language: true for French, false for English.
    EXPECT_EQ (mi::message (none, true), "aucune note dans ce MIDI");
    EXPECT_EQ (mi::message (none, false), "no note in this MIDI file");
}

TEST_F (ChoirMidi, LoopRepeatsEveryWholeBarLoop)
{
    const auto r =
        mi::readChoirMidi (write ("rep.mid", {note (0, 960, 60), note (1920, 2400, 64)}), 96000, kBpm, kRate, kBar);
    ASSERT_EQ (r.outcome, mi::Outcome::ok);
    // The last note ends at tick 2400, 1.25 bars, so the loop is rounded up to two bars.
    ASSERT_EQ (r.loopLength, (std::int64_t) (2 * kBar)); // whole bars
    // Six bars hold three loops of two bars, each with both notes, hence six.
    const auto played = mi::repeatsIn (r.notes, r.loopLength, 96000, 96000 + 6 * (std::int64_t)kBar);
    ASSERT_EQ (played.size(), 6u);
    for (size_t i = 0; i < played.size(); ++i)
    {
        SCOPED_TRACE (i);
        // Copies come in time order, so i % 2 is the source note and i / 2 the loop. For i = 3
        // that is the second note, at 192,000, moved by one loop to 384,000.
        const auto& source = r.notes[i % 2];
        const auto loops = (std::int64_t) (i / 2);
        EXPECT_EQ (played[i].start, source.start + loops * r.loopLength);
        EXPECT_EQ (played[i].end - played[i].start, source.end - source.start);
        EXPECT_EQ (played[i].note, source.note);
        EXPECT_EQ ((played[i].start - r.loopStart) % r.loopLength, source.start - r.loopStart);
    }
    // A window in the middle of the song sees only the copies that overlap it.
    const auto mid = mi::repeatsIn (r.notes, r.loopLength, 96000 + 100 * (std::int64_t)kBar + 10,
                                    96000 + 100 * (std::int64_t)kBar + 20);
    // Bar 100 starts the 50th repeat. Its first note lasts 48,000 samples and covers the window,
    // while the second starts a bar later.
    ASSERT_EQ (mid.size(), 1u);
    EXPECT_EQ (mid[0].start, 96000 + 100 * (std::int64_t)kBar);
}

TEST_F (ChoirMidi, TunerListSwapsOnlyOnSuccess)
{
    // Not prepared: the worker stays idle, so the render request stays visible.
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    // The rate comes from the tuner because prepare is not called here; the test does not assume
    // 48 kHz.
    const double h = 60.0 / kBpm / kTpq * t.sampleRate(); // samples per tick
    juce::String message;
    ASSERT_TRUE (t.loadChoirMidi (write ("ok.mid", {note (0, 480, 60), note (480, 960, 62), note (960, 1920, 64)}),
                                  192000, kBpm, message, kBar));
    EXPECT_EQ (message, "3 notes");
    EXPECT_TRUE (t.fullRenderRequest.load());
    {
        // The lock is held only for this block and released before the next load.
        const juce::ScopedLock sl (t.midiLock);
        ASSERT_EQ (t.midiNotes.size(), 3u);
        EXPECT_EQ (t.midiNotes[2].start, 192000 + std::llround (960 * h));
        EXPECT_EQ (t.midiNotes[2].pass, -1);
    }
    EXPECT_EQ (t.midiNoteCount(), 3);
    EXPECT_EQ (t.midiLoopOffset.load(), 192000);
    EXPECT_EQ (t.midiLoopPeriod.load(), (std::int64_t)kBar); // two beats of notes: one bar

    struct Bad
    {
        // The first three refusals come from the file itself; the last file is readable but its
        // only note is never released.
        const char* name;
        juce::File file;
        const char *fr, *en;
    };
    auto junk = root.getChildFile ("junk.mid");
    junk.replaceWithText ("not a midi file");
    const Bad bad[] = {
        {"smpte", write ("smpte.mid", {note (0, 480, 60)}, 0), "MIDI en temps SMPTE : non pris en charge",
         "SMPTE-timed MIDI: not supported"},
        {"missing", root.getChildFile ("nope.mid"), "MIDI illisible", "MIDI file unreadable"},
        {"junk", junk, "MIDI illisible", "MIDI file unreadable"},
        {"no note", write ("empty.mid", {{{0, 60, 100, true}}}), "aucune note dans ce MIDI",
         "no note in this MIDI file"},
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.name);
        // The refused load asks for position 0 while the good one used 192,000, so a load that
        // changed the offset before failing would show below. Without the last argument the
        // message is French; with false it is English.
        EXPECT_FALSE (t.loadChoirMidi (b.file, 0, kBpm, message, kBar));
        // The French text is wrapped as UTF-8 because juce::String takes a plain char pointer as
        // ASCII.
        EXPECT_EQ (message, juce::String (juce::CharPointer_UTF8 (b.fr)));
        EXPECT_FALSE (t.loadChoirMidi (b.file, 0, kBpm, message, kBar, false));
        EXPECT_EQ (message, b.en);
        EXPECT_EQ (t.midiNoteCount(), 3);
        EXPECT_EQ (t.midiLoopOffset.load(), 192000);
    }

    // Lowered by hand, since the load above raised it; the request seen at the end must then come
    // from clearChoirMidi.
    t.fullRenderRequest = false;
    t.clearChoirMidi();
    EXPECT_EQ (t.midiNoteCount(), 0);
    EXPECT_EQ (t.midiLoopPeriod.load(), 0);
    // Clearing sets the period to 0 but leaves the offset where the last good load put it.
    EXPECT_EQ (t.midiLoopOffset.load(), 192000);
    EXPECT_TRUE (t.fullRenderRequest.load());
}
} // namespace

namespace
{
// A drop the plug-in state could not bring back whole is refused at the drop, with a word in
// both languages, rather than played whole and cut on the next load.
TEST_F (ChoirMidi, MoreNotesThanAStateKeepsAreRefusedAtTheDrop)
{
    std::vector<Ev> events;
    // One more than the limit, the smallest count that must be refused.
    const int notes = (int) mi::maxNotes + 1;
    for (int i = 0; i < notes; ++i)
    {
        // Note i sounds from tick 2i to 2i + 1, so notes never overlap and each pair counts as one
        // note.
        events.push_back ({ 2 * i, 60 + i % 12, 90, true });
        events.push_back ({ 2 * i + 1, 60 + i % 12, 0, false });
    }
    const auto f = write ("many.mid", { events });
    ASSERT_LE (f.getSize(), mi::maxFileBytes) << "refused for its notes, not its size";
    const auto r = mi::readChoirMidi (f, 0, kBpm, kRate, kBar);
    EXPECT_EQ (r.outcome, mi::Outcome::tooManyNotes);
    // The result holds no notes at all, not the first maxNotes of them.
    EXPECT_TRUE (r.notes.empty());
    EXPECT_NE (mi::message (r, false), mi::message (r, true));
    EXPECT_TRUE (mi::message (r, false).contains ("65,536"));

    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kRate);
    juce::String message;
    // A single good note goes in first, so the refusal below has a list it could have damaged.
    ASSERT_TRUE (t.loadChoirMidi (write ("few.mid", { note (0, 480, 60) }), 0, kBpm, message, kBar, false));
    EXPECT_FALSE (t.loadChoirMidi (f, 0, kBpm, message, kBar, false));
    EXPECT_EQ (message, mi::message (r, false));
    EXPECT_EQ (t.midiNoteCount(), 1) << "the notes before stay";
}

// The choir notes in a saved state are outside input: positions near the int64 limits, and a
// loop period far shorter than the notes it repeats (every note thousands of times per render,
// under the MIDI lock the state save also takes).
TEST_F (ChoirMidi, RestoredNotesAndLoopsAreBounded)
{
    // Each note is written as start:end:key, with semicolons between notes.
    juce::MemoryOutputStream text; // appending to a juce::String copies it each time
    for (int i = 0; i < (int) mi::maxNotes; ++i)
        text << (i > 0 ? ";" : "") << i << ":" << i + 1 << ":60";
    const auto dense = text.toString();
    struct Case
    {
        const char* name;
        juce::String notes, loop;
        std::int64_t period; // kept, or 0 when the loop is dropped
    };
    // The second number of the loop text is the period. The two-note cases differ only there:
    // 1,000 is far below the 190,000 samples the notes span and is dropped, 192,000 covers them
    // and is kept.
    const Case cases[] = {
        { "65,536 notes looping every sample", dense, "0:1", 0 },
        { "a period shorter than the notes", "0:96000:60;96000:190000:62", "0:1000", 0 },
        { "a drop's own loop", "0:96000:60;96000:190000:62", "0:192000", 192000 },
        { "notes at the int64 limits", "-9223372036854775808:9223372036854775807:60", "0:0", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so no notes or loop carry over from the one before.
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        juce::ValueTree state ("KavroOrvan");
        state.setProperty ("choir_midi", c.notes, nullptr);
        state.setProperty ("choir_midi_loop", c.loop, nullptr);
        t.restoreExtras (state);
        EXPECT_EQ (t.midiLoopPeriod.load(), c.period);
        // This also passes when the restore drops a note entirely; the rule is only that what
        // remains lies within kMaxPosition.
        for (const auto& n : t.choirMidiNotes())
        {
            EXPECT_LE (std::abs (n.start), trobe::editstate::kMaxPosition);
            EXPECT_LE (std::abs (n.end), trobe::editstate::kMaxPosition);
        }
        // A render's collection of the notes over ten minutes stays bounded.
        std::uint64_t key = 0;
        std::vector<TakeTuner::ChoirNote> got;
        TakeTuner::ChoirNoteSink sink { 0, 1.0 / 480.0, 60000.0, key, got };
        {
            // The caller takes midiLock around the collection, as for any direct read of the
            // notes.
            const juce::ScopedLock sl (t.midiLock);
            // Ten minutes are 28,800,000 samples. The kept loop of 192,000 repeats 150 times in
            // them, about 300 notes, while a period of one sample would repeat the dense list
            // millions of times.
            t.collectChoirNotes (0, (std::int64_t) (600 * kRate), sink);
        }
        EXPECT_LE (got.size(), mi::maxNotes);
    }
}
} // namespace
} // namespace choir_midi_import_test
