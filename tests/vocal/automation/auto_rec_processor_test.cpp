#include <gtest/gtest.h>

#include "vocal/automation/auto_rec.h"
#include "tests/vocal/processor/voix_test_rig.h"

namespace auto_rec_processor_test
{
namespace
{
using Head = trobe::test::PlayingHead;

int laneOf (const AutoRec& rec, const char* id)
{
    for (int i = 0; i < rec.laneCount(); ++i)
        if (rec.lanes[(size_t) i].param->getParameterID() == id)
            return i;
    return -1;
}
} // namespace

// The processor hands the recorder its transport every block: a lane drawn on the reverb mix
// moves the parameter with the song while the host plays, and leaves it alone when stopped.
TEST (AutoRecInProcessor, ALaneMovesItsParameterWithTheSong)
{
    VoixProcessor p (true);
    Head head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    auto& rec = *p.autoRec();
    const int lane = laneOf (rec, "rev_mix");
    ASSERT_GE (lane, 0);
    rec.setLanePoints (lane, { { 0.0, 0.0f, 0.0f }, { 8.0, 1.0f, 0.0f } }, false);
    auto* param = rec.lanes[(size_t) lane].param;

    juce::AudioBuffer<float> buf (2, 480);
    juce::MidiBuffer midi;
    auto play = [&] (double seconds)
    {
        for (int done = 0; done < (int) (seconds * 48000.0); done += 480)
        {
            buf.clear();
            p.processBlock (buf, midi);
            head.samples += 480;
        }
    };
    play (2.0); // to beat 4; the last block started at beat 3.98
    EXPECT_NEAR (param->getValue(), 3.98f / 8.0f, 1.0e-4f);
    EXPECT_NEAR (rec.beat.load(), 3.98, 1.0e-9);

    head.playing = false;
    param->setValueNotifyingHost (0.9f);
    play (0.5);
    EXPECT_NEAR (param->getValue(), 0.9f, 1.0e-6f);
    EXPECT_FALSE (rec.playing.load());
    p.setPlayHead (nullptr);
}
} // namespace auto_rec_processor_test
