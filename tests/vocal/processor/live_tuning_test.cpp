#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/alloc_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/test_signals.h"
#include "vocal/processor/voix_processor.h"

namespace live_tuning_test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

void set (VoixProcessor& p, const char* id, float value)
{
    auto* param = p.tree()->getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Mean frequency from the first to the last rising zero crossing of x.
double crossingHz (const std::vector<float>& x)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double)(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    return count > 1 ? rate * (count - 1) / (last - first) : 0.0;
}
} // namespace

// The live tuner inside the chain: a voice sung 30 cents sharp of A3 comes out on A3 when the
// real-time tuning is on, untouched when it is off, and the tuned blocks neither allocate nor
// wait on a lock.
TEST (LiveTuning, TheChainTunesTheLiveVoice)
{
    struct Case
    {
        const char* name;
        float tuneOn;
        double cents; // of the output against A3
    };
    const Case cases[] = {{"tuning on", 1.0f, 0.0}, {"tuning off", 0.0f, 30.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p;
        for (const auto* id : {"rev_on", "dly_on", "dbl_on", "mod_on", "high_on", "low_on", "choir_on", "vb_on",
                               "fx_on", "space_on", "in_auto", "take_on", "clean_on"})
            set (p, id, 0.0f);
        set (p, "tune_on", c.tuneOn);
        set (p, "tune", 1.0f);
        set (p, "speed", 2.0f);
        p.prepareToPlay (rate, block);

        const auto in = trobe::testsig::sine (rate, trobe::testsig::midiToHz (57.3), 1.5, 0.1f);
        juce::AudioBuffer<float> buf (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        long allocations = 0, lockWaits = 0;
        for (size_t b = 0; (b + 1) * block <= in.size(); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buf.copyFrom (ch, 0, in.data() + b * block, block);
            {
                trobe::test::AllocCounter counter;
                trobe::test::LockCounter locks;
                p.processBlock (buf, midi);
                allocations += counter.allocations();
                lockWaits += locks.waits();
            }
            if (b * block >= (size_t)(0.9 * rate))
                out.insert (out.end(), buf.getReadPointer (0), buf.getReadPointer (0) + block);
        }
        EXPECT_NEAR (1200.0 * std::log2 (crossingHz (out) / trobe::testsig::midiToHz (57.0)), c.cents, 2.0);
        EXPECT_NEAR (p.leadChain().tuneGain, c.tuneOn, 1.0e-3f);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (lockWaits, 0);
    }
}

// A fresh instance (cleaning on, no take) tunes live, and a key set by hand holds from the very
// first block, however fast the host renders: G sung 45 cents sharp lands on G# in A major, on
// G when the scale is chromatic, and on G# among custom notes F and G#.
TEST (LiveTuning, AKeySetByHandTunesFromTheFirstBlock)
{
    struct Case
    {
        const char* name;
        float key, scale, notes, midi; // key 10 = A; scale 1 major, 3 chromatic, 4 custom
    };
    const Case cases[] = {
        { "A major", 10.0f, 1.0f, 0.0f, 68.0f },
        { "A chromatic", 10.0f, 3.0f, 0.0f, 67.0f },
        { "custom F and G#, key left on Auto", 0.0f, 4.0f, (float) ((1 << 5) | (1 << 8)), 68.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p;
        for (const auto* id : { "rev_on", "dly_on", "dbl_on", "mod_on", "high_on", "low_on", "choir_on", "vb_on",
                                "fx_on", "space_on", "in_auto" })
            set (p, id, 0.0f);
        set (p, "tune", 1.0f);
        set (p, "speed", 2.0f);
        set (p, "key", c.key);
        set (p, "scale", c.scale);
        set (p, "notes", c.notes);
        p.prepareToPlay (rate, block);

        const auto in = trobe::testsig::sine (rate, trobe::testsig::midiToHz (67.45), 0.6, 0.1f);
        juce::AudioBuffer<float> buf (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (size_t b = 0; (b + 1) * block <= in.size(); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buf.copyFrom (ch, 0, in.data() + b * block, block);
            p.processBlock (buf, midi);
            if (b * block >= (size_t) (0.3 * rate))
                out.insert (out.end(), buf.getReadPointer (0), buf.getReadPointer (0) + block);
        }
        EXPECT_NEAR (1200.0 * std::log2 (crossingHz (out) / trobe::testsig::midiToHz (c.midi)), 0.0, 5.0);
    }
}
} // namespace live_tuning_test
