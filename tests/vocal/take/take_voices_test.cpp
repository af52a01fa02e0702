#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/engine/synthetic_take.h"
#include "vocal/engine/vbass_track.h"
#include "vocal/processor/voix_processor.h"

namespace take_voices_test
{
// What the host plays reaches the generated layers of a take render: MIDI notes played to the
// instance and chords heard on the beat drive the generated choir; the vox-bass track follows
// the take's notes.
namespace
{
using trobe::TakeTuner;
constexpr double kFs = 24000.0;
constexpr int kBlock = 256;

class TakeVoices : public trobe::test::TempDataDir
{
protected:
    static void setParam (VoixProcessor& p, const char* id, float plain)
    {
        auto* param = p.tree()->getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    static bool waitFor (const std::function<bool()>& done, int ms = 60000)
    {
        for (int i = 0; i < ms / 10 && !done(); ++i)
            juce::Thread::sleep (10);
        return done();
    }

    // A steady choir of four sopranos (or the one lit section).
    static void steadyChoir (VoixProcessor& p, int harmony, int section)
    {
        setParam (p, "choir_on", 1.0f);
        setParam (p, "ch_harmony", (float)harmony);
        setParam (p, "ch_singers", 0.0f);
        setParam (p, "ch_words", 2.0f);
        for (const auto* id : {"ch_human", "ch_vib", "ch_detune", "ch_timing", "ch_breath"})
            setParam (p, id, 0.0f);
        const char* const sections[4] = {"ch_s", "ch_a", "ch_t", "ch_b"};
        for (int k = 0; k < 4; ++k)
            setParam (p, sections[k], k == section ? 1.0f : 0.0f);
    }

    // Host blocks from 0 to `seconds`, playing, with MIDI note-ons and note-offs at the times given.
    static void playHost (TakeTuner& t, double seconds, const std::vector<std::tuple<double, double, int>>& notes)
    {
        const auto end = (std::int64_t) (seconds * kFs);
        for (std::int64_t pos = 0; pos < end; pos += kBlock)
        {
            juce::MidiBuffer midi;
            for (const auto& [on, off, note] : notes)
                for (const auto [at, status] : {std::pair{on, 0x90}, std::pair{off, 0x80}})
                {
                    const auto s = (std::int64_t) (at * kFs);
                    if (s >= pos && s < pos + kBlock)
                        midi.addEvent (juce::MidiMessage ((int)status, note, status == 0x90 ? 100 : 0), (int)(s - pos));
                }
            t.recordMidi (midi, kBlock, true, pos);
            t.recordTrackHarmony (pos, kBlock, kFs, chordAt ? chordAt ((double)pos / kFs) : -1);
        }
        juce::MidiBuffer none;
        t.recordMidi (none, kBlock, false, end);
    }

    static inline std::function<int (double)> chordAt;

    void TearDown() override
    {
        chordAt = nullptr;
        TempDataDir::TearDown();
    }
};

TEST_F (TakeVoices, MidiNotesPlayedByTheHostAreSungByTheChoir)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    steadyChoir (p, 7, 0);
    t.prepare (kFs);
    // The worker drains the notes the "audio thread" (this one) records.
    playHost (t, 3.0, {{0.4, 1.3, 55}, {1.8, 2.8, 62}});
    ASSERT_TRUE (waitFor ([&] { return t.midiNoteCount() == 2; }, 5000));

    const auto take = trobe::test::syntheticTake (kFs, {{64.0f, 1.3}, {60.0f, 1.4}});
    const int before = t.choirRenders.load();
    ASSERT_TRUE (t.buildTake (take.signal.audio, 0));
    ASSERT_TRUE (waitFor ([&] { return t.choirRenders.load() > before && t.publishedRender()->choirLeft != nullptr; }));
    const auto r = t.publishedRender();
    ASSERT_EQ (r->choirLeft->size(), take.signal.audio.size());
    const auto pitch = trobe::test::trackRendered (*r->choirLeft, kFs);
    EXPECT_NEAR (trobe::test::medianPitch (pitch, 60, 110), 55.0, 0.3);
    EXPECT_NEAR (trobe::test::medianPitch (pitch, 200, 260), 62.0, 0.3);
}

TEST_F (TakeVoices, ChordsHeardOnTheBeatChooseTheChoirsChords)
{
    // One long E in C major. Alone it takes E minor (altos on B); with the host playing A minor
    // underneath the altos sing C.
    const auto take = trobe::test::syntheticTake (kFs, {{64.0f, 2.0}});
    for (const bool withChords : {false, true})
    {
        SCOPED_TRACE (withChords);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        steadyChoir (p, 5, 1);
        setParam (p, "key", 1.0f);   // C
        setParam (p, "scale", 1.0f); // major
        t.prepare (kFs);
        t.chordsWanted = 1;
        chordAt = [&] (double) { return withChords ? 21 : -1; };
        playHost (t, 2.6, {});
        const int before = t.choirRenders.load();
        ASSERT_TRUE (t.buildTake (take.signal.audio, 0));
        ASSERT_TRUE (
            waitFor ([&] { return t.choirRenders.load() > before && t.publishedRender()->choirLeft != nullptr; }));
        EXPECT_NEAR (t.harmonyCoverage.load(), 1.0f, 0.01f);
        const auto pitch = trobe::test::trackRendered (*t.publishedRender()->choirLeft, kFs);
        EXPECT_NEAR (trobe::test::medianPitch (pitch, 60, 180), withChords ? 60.0 : 59.0, 0.3);
    }
}

// The choir timbre switch reaches the generated choir: with the talk box on the altos' synthesiser
// sings the planned note through the take, and switching back renders the resynthesised choir.
TEST_F (TakeVoices, TheTalkBoxTimbreSingsTheGeneratedChoir)
{
    const auto take = trobe::test::syntheticTake (kFs, {{64.0f, 2.0}});
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    steadyChoir (p, 5, 1);
    setParam (p, "key", 1.0f);   // C
    setParam (p, "scale", 1.0f); // major
    setParam (p, "ch_talk", 1.0f);
    setParam (p, "ch_sv_robot", 1.0f);
    t.prepare (kFs);
    int before = t.choirRenders.load();
    ASSERT_TRUE (t.buildTake (take.signal.audio, 0));
    ASSERT_TRUE (waitFor ([&] { return t.choirRenders.load() > before && t.publishedRender()->choirLeft != nullptr; }));
    const auto talk = t.publishedRender()->choirLeft;
    ASSERT_EQ (talk->size(), take.signal.audio.size());
    // E alone takes E minor: the altos sing B.
    EXPECT_NEAR (trobe::test::medianPitch (trobe::test::trackRendered (*talk, kFs), 60, 180), 59.0, 0.3);

    before = t.choirRenders.load();
    setParam (p, "ch_talk", 0.0f);
    ASSERT_TRUE (waitFor ([&] { return t.choirRenders.load() > before; }));
    const auto voices = t.publishedRender()->choirLeft;
    ASSERT_NE (voices, nullptr);
    EXPECT_NE (*voices, *talk);
    EXPECT_NEAR (trobe::test::medianPitch (trobe::test::trackRendered (*voices, kFs), 60, 180), 59.0, 0.3);
}

TEST_F (TakeVoices, TheVoxBassTrackFollowsTheLeadsNotes)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    setParam (p, "vb_on", 1.0f);
    setParam (p, "vb_reg", 1.0f);
    setParam (p, "tune_on", 0.0f);
    t.prepare (kFs);
    const auto take = trobe::test::syntheticTake (kFs, {{57.0f, 0.8}, {62.0f, 0.8}, {55.0f, 0.8}});
    ASSERT_TRUE (t.buildTake (take.signal.audio, 0));
    const auto r = t.publishedRender();
    ASSERT_NE (r->bass, nullptr);
    const auto& bass = *r->bass;
    ASSERT_EQ (bass.bass.size(), r->take->midi.size());
    // One phrase: its median note 57 goes to the "Normal" register's centre, 36.5 (-24), and
    // every note of it keeps that octave rule.
    for (const auto& n : take.notes)
    {
        const int mid = (n.first + n.last) / 2;
        const double lead = std::round (trobe::test::medianPitch (take.f0, mid - 10, mid + 10));
        EXPECT_FLOAT_EQ (bass.octaveOffset[(size_t)mid], -24.0f);
        EXPECT_FLOAT_EQ (bass.bass[(size_t)mid], (float)(lead - 24.0));
    }
}

TEST_F (TakeVoices, AChoirFinishedAfterTheTakeWasDeletedDoesNotBringItBack)
{
    // The worker builds and renders; the take is deleted while its choir is being sung. The
    // finished choir must not publish the deleted take again, not even for one cycle.
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    steadyChoir (p, 5, 0);
    setParam (p, "ch_singers", 3.0f); // 16 singers: a pass long enough to delete during it
    for (const auto* id : {"ch_s", "ch_a", "ch_t", "ch_b"})
        setParam (p, id, 1.0f);
    t.prepare (kFs);
    juce::Thread::sleep (300); // the worker drops the parameter requests while it has no take
    const auto take = trobe::test::syntheticTake (kFs, {{64.0f, 3.0}, {60.0f, 3.0}, {62.0f, 2.0}});
    const int before = t.choirRenders.load();
    t.requestBuild (take.signal.audio, 0);
    ASSERT_TRUE (waitFor ([&] { return t.choirProgress.load() >= 0.0f; }, 60000));
    ASSERT_EQ (t.choirRenders.load(), before);
    t.clearTake();
    ASSERT_TRUE (waitFor ([&] { return t.choirProgress.load() < 0.0f && t.analysedTake() == nullptr; }));
    juce::Thread::sleep (300);
    EXPECT_EQ (t.choirRenders.load(), before);
    EXPECT_EQ (t.publishedRender(), nullptr);
}
} // namespace
} // namespace take_voices_test
