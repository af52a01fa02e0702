#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/note_fifo.h"

namespace
{
using trobe::TakeTuner;

// The tuner is never prepared here, so its worker stays idle and the test drains the recorded
// notes itself (it is their one reader).
class TakeMidiDrain : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
};

TEST_F (TakeMidiDrain, ARecordedPassTurnsALoopIntoPlainNotes)
{
    {
        const juce::ScopedLock sl (tuner->midiLock);
        tuner->midiNotes = { { 0, 480, 60, -1, 0 }, { 24000, 24480, 64, -1, 0 } };
    }
    tuner->midiLoopOffset.store (0);
    tuner->midiLoopPeriod.store (48000);
    // A pass from 150000 to about 210000 plays one note at 200000.
    constexpr int block = 500;
    for (std::int64_t pos = 150000; pos < 210000; pos += block)
    {
        juce::MidiBuffer midi;
        if (pos == 200000) midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8)100), 0);
        if (pos == 201000) midi.addEvent (juce::MidiMessage::noteOff (1, 67), 0);
        tuner->recordMidi (midi, block, true, pos);
    }
    tuner->drainRecordedMidi();
    // Repeats every 48000 up to what was heard; those from 150000 on belong to the new pass.
    std::vector<std::int64_t> starts;
    {
        const juce::ScopedLock sl (tuner->midiLock);
        for (const auto& n : tuner->midiNotes)
        {
            starts.push_back (n.start);
            if (n.start != 200000) EXPECT_EQ (n.pass, -1);
        }
    }
    EXPECT_EQ (starts, (std::vector<std::int64_t> { 0, 24000, 48000, 72000, 96000, 120000, 144000, 200000 }));
    EXPECT_EQ (tuner->midiLoopPeriod.load(), 0);
}

TEST (NoteFifo, AFullFifoDropsRecordsAndDrainsWhatItHoldsInOrder)
{
    trobe::NoteFifo<int, 1024> fifo;
    int accepted = 0;
    for (int i = 0; i < 1100; ++i)
        accepted += fifo.push (i) ? 1 : 0;
    EXPECT_EQ (accepted, 1023);
    EXPECT_EQ (fifo.size(), 1023);
    int expected = 0;
    bool inOrder = true;
    fifo.drain ([&] (int v) { inOrder = inOrder && v == expected++; });
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (expected, 1023);
    EXPECT_EQ (fifo.size(), 0);
    EXPECT_TRUE (fifo.push (5)) << "room again after the drain";
}
} // namespace
