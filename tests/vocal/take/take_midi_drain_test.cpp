#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"

namespace
{
using trobe::TakeTuner;
using Note = TakeTuner::MidiNote;

// The tuner is never prepared here, so its worker stays idle and the test drains the fifo
// itself (it has one reader).
class TakeMidiDrain : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
    }

    static Note note (std::int64_t start, std::int64_t end, int number, int pass, std::int64_t passStart)
    {
        Note n;
        n.start = start;
        n.end = end;
        n.note = number;
        n.pass = pass;
        n.passStart = passStart;
        return n;
    }

    std::vector<std::int64_t> starts()
    {
        const juce::ScopedLock sl (tuner->midiLock);
        std::vector<std::int64_t> s;
        for (const auto& n : tuner->midiNotes)
            s.push_back (n.start);
        return s;
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
};

TEST_F (TakeMidiDrain, NotesArriveSortedAndANewPassOverwritesWhatItPlayedOver)
{
    tuner->drainRecordedMidi();
    EXPECT_FALSE (tuner->midiChanged.load()) << "nothing waiting, nothing changes";

    // An older pass and a note from a file.
    {
        const juce::ScopedLock sl (tuner->midiLock);
        tuner->midiNotes = { note (1000, 2000, 60, -1, 0), note (50000, 60000, 62, 1, 0),
                             note (90000, 95000, 64, 1, 0) };
    }
    // Pass 2 started at 40000 and was heard up to 80000: the notes it covers starting in
    // [40000, 80000) go, the one after stays.
    ASSERT_TRUE (tuner->pushRecordedNote (note (70000, 72000, 67, 2, 40000)));
    ASSERT_TRUE (tuner->pushRecordedNote (note (45000, 47000, 65, 2, 40000)));
    EXPECT_FALSE (tuner->pushRecordedNote (note (5000, 5000, 60, 2, 40000))) << "an empty note is not recorded";
    tuner->midiHeardEnd.store (80000);
    tuner->drainRecordedMidi();
    EXPECT_EQ (starts(), (std::vector<std::int64_t> { 1000, 45000, 70000, 90000 }));
    EXPECT_EQ (tuner->midiNoteCount(), 4);
    EXPECT_TRUE (tuner->midiChanged.load());
}

TEST_F (TakeMidiDrain, ARecordedPassTurnsALoopIntoPlainNotes)
{
    {
        const juce::ScopedLock sl (tuner->midiLock);
        tuner->midiNotes = { note (0, 480, 60, -1, 0), note (24000, 24480, 64, -1, 0) };
    }
    tuner->midiLoopOffset.store (0);
    tuner->midiLoopPeriod.store (48000);
    ASSERT_TRUE (tuner->pushRecordedNote (note (200000, 201000, 67, 1, 150000)));
    tuner->midiHeardEnd.store (210000);
    tuner->drainRecordedMidi();
    // Repeats every 48000 up to what was heard; those from 150000 on belong to the new pass.
    EXPECT_EQ (starts(), (std::vector<std::int64_t> { 0, 24000, 48000, 72000, 96000, 120000, 144000, 200000 }));
    EXPECT_EQ (tuner->midiLoopPeriod.load(), 0);
    const juce::ScopedLock sl (tuner->midiLock);
    for (const auto& n : tuner->midiNotes)
        if (n.start != 200000)
            EXPECT_EQ (n.pass, -1);
}

TEST_F (TakeMidiDrain, AFullFifoDropsNotesAndDrainsWhatItHolds)
{
    int accepted = 0;
    for (int i = 0; i < 1100; ++i)
        accepted += tuner->pushRecordedNote (note (i * 100, i * 100 + 50, 60, 1, 0)) ? 1 : 0;
    EXPECT_EQ (accepted, 1023);
    tuner->midiHeardEnd.store (200000);
    tuner->drainRecordedMidi();
    EXPECT_EQ (tuner->midiNoteCount(), 1023);
    EXPECT_TRUE (tuner->pushRecordedNote (note (300000, 300100, 60, 1, 0))) << "room again after the drain";
}
} // namespace
