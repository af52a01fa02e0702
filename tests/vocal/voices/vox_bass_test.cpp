#include "vocal/voices/vox_bass.h"

#include "tests/support/test_signals.h"
#include "tests/vocal/voices/voice_measure.h"
#include "vocal/voices/bass_follower.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace vox_bass_test
{
using trobe::VoxBass;
using trobe::VoxBassSettings;

namespace
{
constexpr double fs = 48000.0;

struct Run
{
    std::vector<float> l, r;
    std::vector<float> stems[VoxBass::numStems];
};

// The lead (a sung note) through the bass follower into the vox bass, block by block; the
// dropped-voice sources are the lead itself.
Run play (VoxBass& bass, const std::vector<float>& lead, float leadHz, const VoxBassSettings& s, bool withStems,
          double tailSeconds = 0.0)
{
    trobe::BassFollower follower;
    follower.prepare (fs);
    const int block = 256;
    std::vector<float> lanes[6];
    for (auto& l : lanes)
        l.resize (block);
    trobe::VoiceBlock vb;
    vb.pitch = lanes[0].data();
    vb.pitch2 = lanes[1].data();
    for (int k = 0; k < 4; ++k)
        vb.lanes[k] = lanes[2 + k].data();
    const std::vector<float> pitch ((size_t)block, leadHz);
    const size_t total = lead.size() + (size_t)(tailSeconds * fs);
    Run run;
    run.l.resize (total);
    run.r.resize (total);
    float* stemPointers[VoxBass::numStems]{};
    if (withStems)
        for (int k = 0; k < VoxBass::numStems; ++k)
            run.stems[k].resize (total);
    for (size_t pos = 0; pos + block <= total; pos += block)
    {
        if (pos + block <= lead.size())
            follower.process (lead.data() + pos, pitch.data(), lead.data() + pos, lead.data() + pos, block, s.reg,
                              s.form != 0, vb);
        else
            vb.clear (block);
        if (withStems)
            for (int k = 0; k < VoxBass::numStems; ++k)
                stemPointers[k] = run.stems[k].data() + pos;
        bass.process (vb, block, s, run.l.data() + pos, run.r.data() + pos, withStems ? stemPointers : nullptr);
    }
    return run;
}

VoxBassSettings following()
{
    VoxBassSettings s;
    s.form = 0;
    s.reg = 1;
    s.thresh = -40.0f;
    s.gap = 0.0f;
    s.room = 0.0f;
    return s;
}
} // namespace

// The synthesised bass plays the sung note in the register: a sung A3 in "Normal" sounds A1
// (55 Hz) and in "High" A2; the sub carries the fundamental.
TEST (VoxBass, FollowsTheLeadTwoOctavesDownInItsRegister)
{
    struct Case
    {
        const char* name;
        int reg;
        double hz;
    };
    const Case cases[] = {{"normal", 1, 55.0}, {"high", 2, 110.0}};
    const auto lead = trobe::testsig::sine (fs, 220.0, 1.5, 0.2f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = following();
        s.reg = c.reg;
        VoxBass bass;
        bass.prepare (fs);
        const auto run = play (bass, lead, 220.0f, s, true);
        const int from = (int)(0.7 * fs), length = 8192;
        const auto& sub = run.stems[0];
        const double got = trobe::test::framePitch (sub, from, length, fs, c.hz);
        ASSERT_GT (got, 0.0);
        EXPECT_NEAR (trobe::test::cents (got, c.hz), 0.0, 10.0);
        EXPECT_GT (trobe::test::energyOf (run.l, from, from + length), 1e-3);
    }
}

// The six stems add up to the output on each side, with every part sounding: both forms, the
// gap filler with its exhale, the room and the ducking, without and with the tone stage (whose
// 20 Hz low cut, run on each stem apart, rounds a little differently in float).
TEST (VoxBass, StemsAddUpToTheOutput)
{
    const auto voice = trobe::testsig::sungPhrase (fs).audio;
    const std::vector<float> lead (voice.begin(), voice.begin() + (long)(2.0 * fs));
    for (float tone : {0.0f, 0.4f})
    {
        SCOPED_TRACE (tone);
        auto s = following();
        s.form = 2;
        s.gap = 0.8f;
        s.gapAir = 0.8f;
        s.room = 0.6f;
        s.tone = tone;
        s.talk = 0.5f;
        s.fat = 0.5f;
        s.leadAudible = true;
        s.lowLayerSounding = true;
        VoxBass bass;
        bass.prepare (fs);
        const auto run = play (bass, lead, 220.0f, s, true, 1.0);
        double err = 0.0, level = 0.0;
        bool everyStem[6]{};
        for (size_t i = 0; i < run.l.size(); ++i)
            for (int side = 0; side < 2; ++side)
            {
                float sum = 0.0f;
                for (int k = 0; k < 6; ++k)
                {
                    const float v = run.stems[k + 6 * side][i];
                    sum += v;
                    everyStem[k] = everyStem[k] || std::abs (v) > 1e-4f;
                }
                const float out = side == 0 ? run.l[i] : run.r[i];
                err += std::abs (sum - out);
                level += std::abs (out);
            }
        EXPECT_LT (err / level, tone == 0.0f ? 1e-4 : 1e-3);
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE (everyStem[k]) << "stem " << k;
    }
}

// What keeps parts silent: "Dropped voice" has no synthesised bass, a 0 dB threshold never
// opens the gate, and once the analysis stops the tails ring out and the engine goes quiet.
TEST (VoxBass, SilentPartsAndRingingOut)
{
    const auto lead = trobe::testsig::sine (fs, 220.0, 1.0, 0.2f);
    {
        SCOPED_TRACE ("dropped voice only");
        auto s = following();
        s.form = 1;
        VoxBass bass;
        bass.prepare (fs);
        const auto run = play (bass, lead, 220.0f, s, true);
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ (trobe::test::energyOf (run.stems[1 + 6 * side], 0, (int)run.l.size()), 0.0);
        EXPECT_GT (trobe::test::energyOf (run.stems[3], 0, (int)run.l.size()), 1e-3);
    }
    {
        SCOPED_TRACE ("0 dB threshold");
        auto s = following();
        s.thresh = 0.0f;
        VoxBass bass;
        bass.prepare (fs);
        const auto run = play (bass, lead, 220.0f, s, false);
        EXPECT_EQ (trobe::test::energyOf (run.l, 0, (int)run.l.size()), 0.0);
    }
    {
        SCOPED_TRACE ("rings out");
        auto s = following();
        s.gap = 0.5f;
        s.room = 0.5f;
        VoxBass bass;
        bass.prepare (fs);
        auto run = play (bass, lead, 220.0f, s, false, 0.2);
        EXPECT_TRUE (bass.isRinging());
        s.gap = 0.0f;
        s.room = 0.0f;
        run = play (bass, {}, 0.0f, s, false, 30.0);
        EXPECT_FALSE (bass.isRinging());
        const int n = (int)run.l.size();
        EXPECT_GT (trobe::test::energyOf (run.l, 0, (int)fs), 0.0);
        EXPECT_EQ (trobe::test::energyOf (run.l, n - 256, n), 0.0);
    }
}

// The overrides of the tuning values: empty items keep their value, items past the block are
// ignored, and text that is not a number reads as 0.
TEST (VoxBass, TuningOverridesFromTheEnvironment)
{
    setenv ("KAVRO_VB_K", ",,0.5,x,2,9,9", 1);
    VoxBass bass;
    const float before[5] = {bass.tuning[0], bass.tuning[1], bass.tuning[2], bass.tuning[3], bass.tuning[4]};
    bass.prepare (fs);
    unsetenv ("KAVRO_VB_K");
    EXPECT_EQ (bass.tuning[0], before[0]);
    EXPECT_EQ (bass.tuning[1], before[1]);
    EXPECT_FLOAT_EQ (bass.tuning[2], 0.5f);
    EXPECT_EQ (bass.tuning[3], 0.0f);
    EXPECT_FLOAT_EQ (bass.tuning[4], 2.0f);
    EXPECT_FLOAT_EQ (bass.tuning[5], 420.0f);
}

// A threshold at 0 dB never opens the gate, but a gate opened under a manual threshold stays
// open while the voice keeps the same bass note, and shuts when the note changes.
TEST (VoxBass, AnOpenGateFollowsTheSameNoteOnceTheThresholdIsRaised)
{
    trobe::BassFollower follower;
    follower.prepare (fs);
    VoxBass bass;
    bass.prepare (fs);
    const int block = 256;
    std::vector<float> lanes[6];
    for (auto& l : lanes)
        l.resize (block);
    trobe::VoiceBlock vb;
    vb.pitch = lanes[0].data();
    vb.pitch2 = lanes[1].data();
    for (int k = 0; k < 4; ++k)
        vb.lanes[k] = lanes[2 + k].data();
    std::vector<float> l (block), r (block);
    auto s = following();
    s.soft = 0.0f;
    s.release = 20.0f; // ms
    auto sing = [&] (double hz, double seconds)
    {
        const auto lead = trobe::testsig::sine (fs, hz, seconds, 0.2f);
        const std::vector<float> pitch ((size_t)block, (float)hz);
        double e = 0.0;
        for (size_t pos = 0; pos + block <= lead.size(); pos += block)
        {
            follower.process (lead.data() + pos, pitch.data(), nullptr, nullptr, block, s.reg, false, vb);
            bass.process (vb, block, s, l.data(), r.data(), nullptr);
            e = trobe::test::energyOf (l, 0, block);
        }
        return e; // of the last block
    };
    EXPECT_GT (sing (220.0, 0.5), 1e-4) << "manual threshold: sounding";
    s.thresh = 0.0f;
    EXPECT_GT (sing (220.0, 0.5), 1e-4) << "same note: still open";
    EXPECT_LT (sing (330.0, 0.5), 1e-8) << "a new note shuts it";
}

// The follower and the bass resting on silence as the processor rests them, against the same
// pair processing that silence: rests come once the bass has fallen silent, its envelopes fall
// on while resting, the ducking glides where the low layer comes and goes, and the voice comes
// back onto the same samples. While the note still sounds neither rests. Denormals flush as in
// the processor.
TEST (VoxBass, RestOnSilenceMovesOnAsProcessingIt)
{
    const juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        const char* name;
        int form;
        float tone, soft;
    };
    const Case cases[] = {{"following bass", 0, 0.0f, 0.0f}, {"dropped voice", 1, 0.0f, 0.0f},
                          {"both, tone stage, slow release", 2, 0.4f, 0.3f}};
    const auto lead = trobe::testsig::sine (fs, 220.0, 1.5, 0.2f);
    const std::vector<float> pitch (lead.size(), 220.0f), silence (256, 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = following();
        s.form = c.form;
        s.tone = c.tone;
        s.soft = c.soft;
        s.leadAudible = true;
        struct Pair
        {
            trobe::BassFollower follower;
            VoxBass bass;
            std::vector<float> lanes[6], l = std::vector<float> (256), r = std::vector<float> (256);
            trobe::VoiceBlock vb;
            bool rested = false;
        };
        Pair ran, rests;
        for (auto* p : {&ran, &rests})
        {
            p->follower.prepare (fs);
            p->bass.prepare (fs);
            for (auto& l : p->lanes)
                l.resize (256);
            p->vb.pitch = p->lanes[0].data();
            p->vb.pitch2 = p->lanes[1].data();
            for (int k = 0; k < 4; ++k)
                p->vb.lanes[k] = p->lanes[2 + k].data();
        }
        auto run = [&] (Pair& p, const float* x, const float* hz, int n, bool mayRest)
        {
            p.rested = mayRest && p.follower.rest (n, s.reg, s.form != 0, p.vb);
            if (!p.rested) p.follower.process (x, hz, x, x, n, s.reg, s.form != 0, p.vb);
            p.rested = p.rested && p.bass.rest (n, s, p.l.data(), p.r.data());
            if (!p.rested) p.bass.process (p.vb, n, s, p.l.data(), p.r.data(), nullptr);
        };
        auto same = [&] (int n, float within)
        {
            for (int i = 0; i < n; ++i)
                if (!(std::abs (ran.l[(size_t)i] - rests.l[(size_t)i]) <= within &&
                      std::abs (ran.r[(size_t)i] - rests.r[(size_t)i]) <= within))
                    return false;
            return true;
        };
        for (size_t pos = 0; pos + 256 <= lead.size(); pos += 256)
        {
            run (ran, lead.data() + pos, pitch.data() + pos, 256, false);
            run (rests, lead.data() + pos, pitch.data() + pos, 256, pos >= (size_t)fs);
            ASSERT_FALSE (rests.rested) << "the note still sounds at " << pos;
            ASSERT_TRUE (same (256, 0.0f));
        }
        // Silence (blocks of 115.5 samples on average): the pair rests within five seconds and
        // stays at rest.
        int restedBlocks = 0;
        const int lengths[] = {128, 77, 256, 1};
        for (int k = 0; k < 3000; ++k)
        {
            const int n = lengths[k % 4];
            if (k == 2400) s.lowLayerSounding = true;
            if (k == 2600) s.lowLayerSounding = false;
            run (ran, silence.data(), silence.data(), n, false);
            run (rests, silence.data(), silence.data(), n, true);
            ASSERT_TRUE (same (n, 1e-20f)) << k;
            restedBlocks += rests.rested ? 1 : 0;
            if (k >= 2200) ASSERT_TRUE (rests.rested) << k;
        }
        // Unbroken since block 2200 (200 rounds of the four lengths): the run the alignment rings trust.
        EXPECT_GE (rests.bass.restedRun(), 200 * (128 + 77 + 256 + 1));
        EXPECT_GT (restedBlocks, 800);
        // The voice again: the same sound, to rounding (the filters' circling states the rest left
        // alone are 600 dB down).
        double energy = 0.0, error = 0.0;
        for (size_t pos = 0; pos + 256 <= lead.size(); pos += 256)
        {
            run (ran, lead.data() + pos, pitch.data() + pos, 256, false);
            run (rests, lead.data() + pos, pitch.data() + pos, 256, false); // the voice wakes the chain
            for (size_t i = 0; i < 256; ++i)
            {
                energy += (double)ran.l[i] * ran.l[i] + (double)ran.r[i] * ran.r[i];
                error += ((double)ran.l[i] - rests.l[i]) * ((double)ran.l[i] - rests.l[i]) +
                         ((double)ran.r[i] - rests.r[i]) * ((double)ran.r[i] - rests.r[i]);
            }
        }
        EXPECT_LT (error, 1.0e-12 * energy);
        EXPECT_GT (energy, 1.0);
    }
}
} // namespace vox_bass_test
