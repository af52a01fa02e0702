/*
 * Runs a VoixProcessor over a sung phrase for 500 blocks of 480 samples while its settings move.
 * The switches are set before prepareToPlay; then the loop moves a parameter now and then, copies
 * a stretch of the phrase to both channels and processes it in place. Allocations, lock waits and
 * a tracked-pitch flag accumulate over the blocks and are judged at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/alloc_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/test_signals.h"
#include "vocal/processor/voix_processor.h"

namespace live_voices_test
{
namespace
{
void set (VoixProcessor& p, const char* id, float plain)
{
    auto* param = p.tree()->getParameter (id);
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}
} // namespace

// Every generated voice on (layers, choir, vox bass in both forms, doubles, modulation, 3D
// placement on a placed role) over a sung phrase, with their settings moving between blocks:
// the audio thread never allocates or waits on a lock, and the output stays finite.
TEST (LiveVoices, EveryVoiceOnWithMovingSettingsStaysRealTimeSafe)
{
    const double rate = 48000.0;
    const int block = 480;
    VoixProcessor p;
    set (p, "role", 1.0f); // Backs: 3D placement acts
    for (const auto* id : {"clean_on", "take_on"})
        set (p, id, 0.0f);
    for (const auto* id : {"high_on", "low_on", "choir_on", "vb_on", "dbl_on", "mod_on", "s3_on", "s3_beat", "fx_on"})
        set (p, id, 1.0f);
    set (p, "vb_form", 2.0f);
    p.prepareToPlay (rate, block);

    const auto voice = trobe::testsig::sungPhrase (rate).audio;
    struct Moving
    {
        const char* id;
        float lo, hi;
    };
    const Moving moving[] = {
        {"ch_harmony", 0, 7}, {"ch_singers", 0, 3}, {"vb_form", 0, 2},     {"vb_reg", 0, 4},       {"vb_gap", 0, 1},
        {"vb_room", 0, 1},    {"s3_az", -180, 180}, {"s3_motion", 0, 1},   {"s3_shape", 0, 3},     {"mod_type", 0, 6},
        {"mod_taps", 0, 5},   {"dbl_voices", 0, 1}, {"dbl_detune", 0, 30}, {"high_form", -12, 12},
    };
    std::mt19937 rng (5);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    long allocations = 0, lockWaits = 0;
    bool tracked = false;
    for (int b = 0; b < 500; ++b)
    {
        if (b % 5 == 4)
        {
            // The entries take turns: b = 4 moves index 0, b = 9 index 1, so the 100 moves go
            // through the 14 entries seven times and start an eighth.
            const auto& m = moving[(size_t)(b / 5) % std::size (moving)];
            set (p, m.id, std::uniform_real_distribution<float> (m.lo, m.hi) (rng));
        }
        // The phrase repeats; the remainder by size minus block keeps at + block inside the data,
        // as long as the phrase is longer than one block.
        const size_t at = (size_t)b * block % (voice.size() - block);
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, voice.data() + at, block);
        {
            // The counters live only around processBlock, so what set and the checks allocate or
            // lock stays out of the sums.
            trobe::test::AllocCounter counter;
            trobe::test::LockCounter locks;
            p.processBlock (buf, midi);
            allocations += counter.allocations();
            lockWaits += locks.waits();
        }
        // Rules out a pass in which no pitch was ever found.
        tracked = tracked || p.leadChain().harmony.trackedPitch() > 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (buf.getSample (ch, i))) << b;
    }
    EXPECT_TRUE (tracked) << "the voices followed the phrase";
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
}
} // namespace live_voices_test
