/*
 * Exercises CoreVoice, the main vocal chain, both as the main core and as a layer with stereo
 * output. A core is prepared first, then given its settings, then fed blocks in place; state
 * carries over between calls. Many tests run twins on the same seeded noise, one as the reference
 * for the other, which isolates the effect of mix, faults or silence. Others read the stages'
 * fields directly to see that settings arrive. The rest cover latency, silence gating, recovery
 * from non-finite values, finite output over a sweep, and freedom from allocation on the audio
 * path.
 */
#include "vocal/dsp/core_voice.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"
#include "alloc_counter.h"
#include "band_compare.h"
#include "vocal/dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace trobe::core_voice_test
{
namespace
{
// The default character's core settings on top of the parameter defaults.
CoreVoiceSettings signatureSettings()
{
    // Fields not set here keep the defaults of the struct, so these settings and a plain
    // CoreVoiceSettings exercise different chains.
    CoreVoiceSettings s;
    s.air = 0.13f;
    s.optoThr = -12.0f;
    s.grainClean = 1.0f;
    s.keepWarm = 1.0f;
    s.dsThr = -22.0f;
    s.natural = 1.0f;
    s.eqMud = 0.2f;
    return s;
}

// Prepares before applying the settings, which are worked out for the given rate, and passes null
// for the calibration gains. With light set the core is a layer core that never runs the crush
// bus.
std::unique_ptr<CoreVoice> makeCore (double fs, int block, const CoreVoiceSettings& s = signatureSettings(),
                                     bool light = false)
{
    auto c = std::make_unique<CoreVoice>();
    c->prepare (fs, block, light);
    c->updateFromParameters (s, fs, nullptr);
    return c;
}

// The seed fixes the sequence, so two calls with the same arguments give twins identical input,
// and different seeds give a later block fresh material.
std::vector<float> noise (int n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-level, level);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = u (rng);
    return x;
}

// Processes x in place and shortens the last block to what is left. The core keeps its state, so
// repeated calls act as one continuous stream.
void runBlocks (CoreVoice& c, std::vector<float>& x, int block, bool eqOn, bool coreOn, float mix)
{
    for (size_t i = 0; i < x.size(); i += (size_t) block)
        c.process (x.data() + i, (int) std::min<size_t> ((size_t) block, x.size() - i), eqOn, coreOn, mix);
}
} // namespace

TEST (CoreVoice, LatencyIsTheSumOfTheOversamplers)
{
    // Before prepare there is no oversampler delay to report, and the answer must be 0 rather than
    // something undefined.
    CoreVoice unprepared;
    EXPECT_EQ (unprepared.latencySamples(), 0);
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        auto c = makeCore (fs, 256);
        // Summed from the stages themselves, so the test still holds if one oversampler changes
        // its delay. The cached field and the method must agree on it.
        const int expected = c->tube.oversampler.latencySamples() + c->satStage.oversampler.latencySamples()
                             + c->vibeStage.oversampler.latencySamples();
        EXPECT_EQ (c->latencySamples(), expected);
        EXPECT_EQ (c->latency, expected);
        EXPECT_GT (expected, 0);
        // The ring has to hold the whole delay and a full block of 256 together, with a margin of
        // 68 samples, or a long block could overwrite dry samples still to be read.
        EXPECT_GE ((int) c->dryRing.size(), 256 + 68 + expected);
    }
}

TEST (CoreVoice, DryPathIsDelayedByExactlyTheLatency)
{
    // Mix 0 leaves only the dry path: the input, late by the reported latency, bit for bit.
    for (int block : { 1, 64, 512, 3000 }) // 3000 exceeds the prepared size and runs in pieces
    {
        SCOPED_TRACE (block);
        auto c = makeCore (48000.0, 512);
        const int lat = c->latencySamples();
        const auto in = noise (9000, 0.5f, 3);
        // The core stays switched on during the run, so the exact comparison also shows that
        // nothing of the wet chain leaks in at mix 0.
        auto x = in;
        runBlocks (*c, x, block, false, true, 0.0f);
        // The ring starts out empty, so exactly the first lat samples are zeros; the input follows
        // from there.
        for (int i = 0; i < lat; ++i)
            ASSERT_EQ (x[(size_t) i], 0.0f) << i;
        for (size_t i = (size_t) lat; i < x.size(); ++i)
            ASSERT_EQ (x[i], in[i - (size_t) lat]) << i;
    }
}

TEST (CoreVoice, ParallelMixBlendsTheAlignedDryWithTheFullChain)
{
    // The wet path does not depend on the mix: a twin at mix 1 gives it.
    const float mixes[] = { 0.25f, 0.5f, 0.998f };
    // The last value lies just under 0.999, the point from which the dry path is dropped, so
    // blending must still be exact there.
    for (float mix : mixes)
    {
        SCOPED_TRACE (mix);
        auto blended = makeCore (48000.0, 256);
        // Its own core, since both chains carry state; running one core twice would let the first
        // pass alter the second.
        auto wet = makeCore (48000.0, 256);
        const int lat = blended->latencySamples();
        const auto in = noise (8192, 0.3f, 5);
        auto a = in, b = in;
        runBlocks (*blended, a, 256, true, true, mix);
        runBlocks (*wet, b, 256, true, true, 1.0f);
        // Starts at lat because earlier samples have no dry counterpart. A stride of 7 shares no
        // factor with the block of 256, so the checks still reach every position within a block.
        for (size_t i = (size_t) lat; i < in.size(); i += 7)
        {
            const float dry = in[i - (size_t) lat];
            // A linear blend in amplitude: at mix 0.25 the output is three quarters delayed dry
            // and one quarter wet.
            ASSERT_NEAR (a[i], dry + (b[i] - dry) * mix, 1e-5f) << i;
        }
    }

    // From 0.999 up the ring is not fed and the result is the full chain.
    auto full = makeCore (48000.0, 256);
    auto ref = makeCore (48000.0, 256);
    auto a = noise (4096, 0.3f, 6), b = a;
    runBlocks (*full, a, 256, true, true, 0.9995f);
    runBlocks (*ref, b, 256, true, true, 1.0f);
    EXPECT_EQ (a, b);
    // The write position has not moved, which confirms that the ring was left alone and not merely
    // mixed in at zero.
    EXPECT_EQ (full->dryWrite, 0);
}

TEST (CoreVoice, LongSilenceComesOutAsExactZeros)
{
    auto c = makeCore (48000.0, 512);
    auto x = noise (48000, 0.5f, 8);
    // At mix 0.6 both the dry ring and the wet chain hold sound, so both have to fall silent
    // afterwards.
    runBlocks (*c, x, 512, true, true, 0.6f);

    // The first 24,000 silent samples still run, so tails ring out.
    std::vector<float> quiet (24000, 0.0f);
    // 48 blocks of 500 make exactly 24,000, so the count lands on the limit with the last block
    // and the gate has not yet cut the tail.
    runBlocks (*c, quiet, 500, true, true, 0.6f);
    float tail = 0.0f;
    for (float v : quiet)
        tail = std::max (tail, std::abs (v));
    EXPECT_GT (tail, 0.0f);
    EXPECT_EQ (c->silentSamples, 24000);

    // Beyond that every block is exact zeros, and below 1e-7 counts as silence.
    std::vector<float> more (4096, 5e-8f);
    // The input is not zero but 5e-8, so exact zeros at the output prove that the gate writes them
    // and does not pass the input on.
    runBlocks (*c, more, 512, true, true, 0.6f);
    for (float v : more)
        ASSERT_EQ (v, 0.0f);
    // These two states must be cleared as well, or the first block after the silence would start
    // from an old value.
    EXPECT_EQ (c->dcX1, 0.0f);
    EXPECT_EQ (c->dcY1, 0.0f);

    // The first block with signal resets the count.
    std::vector<float> back (64, 0.1f);
    c->process (back.data(), 64, true, true, 1.0f);
    EXPECT_EQ (c->silentSamples, 0);
}

TEST (CoreVoice, NonFiniteInputDoesNotPoisonLaterBlocks)
{
    auto c = makeCore (48000.0, 256);
    // Both bad samples fall in one block, and mix 0.5 sends them towards the dry ring and the wet
    // chain alike.
    auto x = noise (256, 0.5f, 9);
    x[17] = std::numeric_limits<float>::quiet_NaN();
    x[90] = std::numeric_limits<float>::infinity();
    c->process (x.data(), 256, true, true, 0.5f);
    for (float v : x)
        ASSERT_TRUE (std::isfinite (v));
    // Then it sounds as a fresh core fed the same noise does: the last half, level for level.
    auto fresh = makeCore (48000.0, 256);
    // The same seed gives both cores identical noise, so any lasting difference in level comes
    // from the earlier bad block.
    auto y = noise (8192, 0.5f, 10), z = y;
    runBlocks (*c, y, 256, true, true, 0.5f);
    runBlocks (*fresh, z, 256, true, true, 0.5f);
    double recovered = 0.0, clean = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (y[i])) << i;
        // The first half is left out of the level, because the two cores have different histories
        // and their filters and detectors need time to converge.
        if (i >= y.size() / 2)
        {
            recovered += (double) y[i] * y[i];
            clean += (double) z[i] * z[i];
        }
    }
    // Guards the division below and rules out agreement between two silent outputs.
    ASSERT_GT (clean, 1.0e-6);
    // These are sums of squares, hence 10 * log10. Half a dB allows about 12 % difference in
    // energy; sample equality cannot be asked for after different histories.
    EXPECT_NEAR (10.0 * std::log10 (recovered / clean), 0.0, 0.5);
}

TEST (CoreVoice, AFaultInsideTheChainIsContained)
{
    // A stage whose state went non-finite: that block comes out silent and the chain starts over.
    struct Case
    {
        const char* name;
        void (*poison) (CoreVoice&);
    };
    // Each entry spoils the state of another stage directly, which a bad input could not do since
    // the input is cleaned first. The lambdas capture nothing, so they convert to plain function
    // pointers.
    const Case cases[] = {
        { "colour peak", [] (CoreVoice& c) { c.colourPeak.s2 = std::numeric_limits<float>::quiet_NaN(); } },
        { "cut filter", [] (CoreVoice& c) { c.lowCut1.s1 = std::numeric_limits<float>::infinity(); } },
        { "learner", [] (CoreVoice& c) { c.learner.gain[4] = std::numeric_limits<float>::quiet_NaN(); } },
        { "air exciter", [] (CoreVoice& c) { c.airStage.outputShelf.s1 = std::numeric_limits<float>::infinity(); } },
    };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.name);
        auto c = makeCore (48000.0, 256);
        auto warm = noise (256 * 8, 0.3f, 30);
        // Eight blocks of ordinary noise first, so the stages are running with real state when the
        // fault appears.
        runBlocks (*c, warm, 256, true, true, 0.7f);
        cs.poison (*c);
        auto x = noise (256, 0.3f, 31);
        c->process (x.data(), 256, true, true, 0.7f);
        // The dry part of mix 0.7 is silenced too: the block is dropped whole, not only its wet
        // share.
        for (float v : x)
            ASSERT_EQ (v, 0.0f);
        auto y = noise (256 * 8, 0.3f, 32);
        runBlocks (*c, y, 256, true, true, 0.7f);
        float peak = 0.0f;
        for (float v : y)
        {
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, std::abs (v));
        }
        // Finite output alone would also be met by a core that stays muted; the peak shows that
        // sound has returned.
        EXPECT_GT (peak, 0.01f);
    }
}

TEST (CoreVoice, SettingsReachTheStages)
{
    constexpr double fs = 48000.0;
    // One core serves the whole table, so a value left over from an earlier case would show up in
    // a later one.
    auto c = makeCore (fs, 256);
    struct Case
    {
        const char* name;
        void (*edit) (CoreVoiceSettings&);
        void (*check) (const CoreVoice&);
    };
    // An entry edits default settings and then looks at what the core made of them. Indices are
    // truncated and held to the last choice, gains are turned into factors, and small or disabled
    // EQ points are skipped.
    const Case cases[] = {
        { "ratio index 3 is 20:1", [] (CoreVoiceSettings& s) { s.fetRatio = 3.0f; },
          [] (const CoreVoice& v) { EXPECT_FLOAT_EQ (v.punch.ratio, 20.0f); } },
        { "ratio index above 3 is 20:1", [] (CoreVoiceSettings& s) { s.fetRatio = 7.0f; },
          [] (const CoreVoice& v) { EXPECT_FLOAT_EQ (v.punch.ratio, 20.0f); } },
        { "ratio index 1.9 truncates to 8:1", [] (CoreVoiceSettings& s) { s.fetRatio = 1.9f; },
          [] (const CoreVoice& v) { EXPECT_FLOAT_EQ (v.punch.ratio, 8.0f); } },
        { "safety net thirds the drive past 14 dB",
          [] (CoreVoiceSettings& s)
          {
              // 14 + (20 - 14) / 3 = 16 dB, a drive factor of about 6.31 in place of 10.
              s.preDrive = 20.0f;
              s.guard = 1.0f;
          },
          [] (const CoreVoice& v) { EXPECT_NEAR (v.tube.drive, std::pow (10.0f, 16.0f / 20.0f), 1e-3f); } },
        { "no safety net: full drive",
          [] (CoreVoiceSettings& s)
          {
              s.preDrive = 20.0f;
              s.guard = 0.0f;
          },
          [] (const CoreVoice& v) { EXPECT_NEAR (v.tube.drive, 10.0f, 1e-3f); } },
        { "tube output gain brings 1 back to 1",
          [] (CoreVoiceSettings& s) { s.preDrive = 6.0f; },
          [] (const CoreVoice& v)
          {
              // The bias of 0.18 shifts an input of 1 to 1.18 before the drive, and the offset
              // takes tanh (0.18 g) away again. At 6 dB g is about 2, the difference about 0.638,
              // and the gain must be about 1.57.
              const double g = v.tube.drive;
              EXPECT_NEAR ((std::tanh (1.18 * g) - std::tanh (0.18 * g)) * v.tube.gain, 1.0, 1e-5);
          } },
        { "natural forces the clean shaper and pre-filters",
          [] (CoreVoiceSettings& s)
          {
              // The two switches are set against each other on purpose: natural has to win over a
              // grainClean of 0.
              s.natural = 1.0f;
              s.grainClean = 0.0f;
          },
          [] (const CoreVoice& v)
          {
              EXPECT_TRUE (v.tube.shelvesAroundShaper);
              EXPECT_FLOAT_EQ (v.satStage.preFilterHz, 4500.0f);
              EXPECT_FLOAT_EQ (v.airStage.scale, 0.25f);
              EXPECT_FLOAT_EQ (v.satStage.blend, 0.8f);
          } },
        { "gritty: no pre-filter",
          [] (CoreVoiceSettings& s)
          {
              // With both switches off the shelves leave the shaper, the saturator's pre-filter
              // goes to 0 and the air scale returns to 1, undoing what the case before set on this
              // same core.
              s.natural = 0.0f;
              s.grainClean = 0.0f;
          },
          [] (const CoreVoice& v)
          {
              EXPECT_FALSE (v.tube.shelvesAroundShaper);
              EXPECT_FLOAT_EQ (v.satStage.preFilterHz, 0.0f);
              EXPECT_FLOAT_EQ (v.airStage.scale, 1.0f);
          } },
        { "crush 1 is 0 dB, 0.5 is -20 dB",
          [] (CoreVoiceSettings& s) { s.crush = 0.5f; },
          [] (const CoreVoice& v) { EXPECT_NEAR (v.crushGain, 0.1f, 1e-4f); } },
        { "bell at 0.05 dB after the EQ mix is skipped",
          [] (CoreVoiceSettings& s)
          {
              // 0.1 dB times the mix of 0.5 leaves 0.05 dB, which is skipped, while the 0.06 dB of
              // the next case runs. The decision is made on the gain after the mix.
              s.points[2].gainDb = 0.1f;
              s.eqMix = 0.5f;
          },
          [] (const CoreVoice& v) { EXPECT_FALSE (v.pointOn[2]); } },
        { "bell at 0.06 dB runs",
          [] (CoreVoiceSettings& s) { s.points[2].gainDb = 0.06f; },
          [] (const CoreVoice& v) { EXPECT_TRUE (v.pointOn[2]); } },
        { "a cut runs at any gain",
          [] (CoreVoiceSettings& s)
          {
              // A cut shapes the sound without a gain, so the gain test must not skip it. Slope
              // index 5 is expected to give 8 filter sections.
              s.points[0].type = 3.0f;
              s.points[0].slope = 5.0f;
          },
          [] (const CoreVoice& v)
          {
              EXPECT_TRUE (v.pointOn[0]);
              EXPECT_EQ (v.pointSections[0], 8);
          } },
        { "a switched-off point stays off",
          [] (CoreVoiceSettings& s)
          {
              // The gain is large enough to run, so only the switch can be what keeps the point
              // off.
              s.points[4].gainDb = 6.0f;
              s.points[4].on = 0.0f;
          },
          [] (const CoreVoice& v) { EXPECT_FALSE (v.pointOn[4]); } },
        { "auditioning a low cut uses Q 0.9",
          [] (CoreVoiceSettings& s)
          {
              // The Q of 5 is ignored for a cut, and the audition band uses the fixed 0.9.
              s.points[1].type = 3.0f;
              s.points[1].q = 5.0f;
              s.auditionPoint = 1;
          },
          [] (const CoreVoice& v)
          {
              // 220 Hz is the default frequency of point 1, so this reference has to follow if
              // that default changes. Checking one coefficient in each of the two bands shows that
              // both get the same design.
              Biquad ref;
              ref.design (BiquadType::bandPass, 48000.0, 220.0, 0.9, 0.0);
              EXPECT_TRUE (v.auditionOn);
              EXPECT_FLOAT_EQ (v.auditionBand[0].b0, ref.b0);
              EXPECT_FLOAT_EQ (v.auditionBand[1].a2, ref.a2);
          } },
        { "auditioning a bell with Q 20 uses Q 12",
          [] (CoreVoiceSettings& s)
          {
              s.points[3].q = 20.0f;
              s.auditionPoint = 3;
          },
          [] (const CoreVoice& v)
          {
              // Built with the limited Q of 12 at 1500 Hz, the default frequency of point 3.
              Biquad ref;
              ref.design (BiquadType::bandPass, 48000.0, 1500.0, 12.0, 0.0);
              EXPECT_FLOAT_EQ (v.auditionBand[0].b0, ref.b0);
          } },
        { "no held point: no audition",
          [] (CoreVoiceSettings& s) { s.auditionPoint = 6; },
          [] (const CoreVoice& v) { EXPECT_FALSE (v.auditionOn); } },
    };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.name);
        // Settings start from the defaults in each pass; only the core is carried over.
        CoreVoiceSettings s;
        cs.edit (s);
        c->updateFromParameters (s, fs, nullptr);
        cs.check (*c);
    }
}

TEST (CoreVoice, EqPointShapesASineByItsDesignGain)
{
    // Learner at rest (no match, no tame, no tone moves), core off: only the points act.
    struct Case
    {
        const char* name;
        int point;
        float freq, gain, q, type, eqMix;
        double probeHz, expectedDb, tolDb;
    };
    // A gain is scaled in dB by the EQ mix, so 6 dB at 0.5 gives 3 dB. The notch has no exact
    // target: its tolerance of 40 marks the entry as an upper bound only.
    const Case cases[] = {
        { "bell +6 dB at 1 kHz", 3, 1000.0f, 6.0f, 1.0f, 0.0f, 1.0f, 1000.0, 6.0, 0.15 },
        { "bell at half EQ mix", 3, 1000.0f, 6.0f, 1.0f, 0.0f, 0.5f, 1000.0, 3.0, 0.15 },
        { "notch at 2 kHz", 4, 2000.0f, 0.0f, 4.0f, 5.0f, 1.0f, 2000.0, -40.0, 40.0 }, // below -40 dB
        { "low cut: -3 dB at its corner", 0, 200.0f, 0.0f, 0.7071f, 3.0f, 1.0f, 200.0, -3.01, 0.2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CoreVoiceSettings s;
        // Both learner amounts are set to 0, as a gain that adapts to the sine would add to the
        // point being measured.
        s.eqMatch = s.eqTame = 0.0f;
        s.eqMix = c.eqMix;
        auto& p = s.points[(size_t) c.point];
        p.freqHz = c.freq;
        p.gainDb = c.gain;
        p.q = c.q;
        p.type = c.type;
        auto core = makeCore (48000.0, 512, s);
        auto x = test::sine (c.probeHz, 48000.0, 24000, 0.2f);
        runBlocks (*core, x, 512, true, false, 1.0f);
        // Measures the second quarter second, after the filter's transient, and divides by the
        // input amplitude of 0.2 to get the gain.
        const double db = test::toDb (test::toneAmplitude (x, c.probeHz, 48000.0, 12000, 24000) / 0.2);
        // For the notch the depth depends on rounding, so the test only asks for less than -40 dB.
        if (c.tolDb >= 40.0)
            EXPECT_LT (db, c.expectedDb);
        else
            EXPECT_NEAR (db, c.expectedDb, c.tolDb);
    }
}

TEST (CoreVoice, CrushSwitchedOffFadesOverOneBlock)
{
    auto on = signatureSettings();
    on.crush = 1.0f;
    auto c = makeCore (48000.0, 256, on);
    auto x = noise (256 * 20, 0.3f, 12);
    // Twenty blocks let the gain used by the audio path arrive at the target of 1 before the bus
    // is switched off.
    runBlocks (*c, x, 256, true, true, 1.0f);
    EXPECT_NEAR (c->crushGainPrev, 1.0f, 1e-3f);

    auto off = signatureSettings();
    c->updateFromParameters (off, 48000.0, nullptr);
    // The target drops as soon as the settings are applied, while crushGainPrev still holds the
    // gain of the last block.
    EXPECT_EQ (c->crushGain, 0.0f);
    auto y = noise (256, 0.3f, 13);
    c->process (y.data(), 256, true, true, 1.0f);
    // One block has ramped from the old gain to 0. A jump at the block edge instead would click.
    EXPECT_EQ (c->crushGainPrev, 0.0f);

    // A layer core never runs the bus.
    auto layer = makeCore (48000.0, 256, on, true);
    // The settings ask for full crush, so a gain of 0 here comes from the light mode and not from
    // the parameter.
    EXPECT_FALSE (layer->fullMode);
    EXPECT_EQ (layer->crushGain, 0.0f);
}

TEST (CoreVoice, LayerPlacement)
{
    auto c = std::make_unique<CoreVoice>();
    c->prepareLayer (48000.0, 256, 9.0f);
    // 9 ms at 48 kHz is 0.009 * 48000 = 432 samples.
    EXPECT_EQ (c->maxDelaySamples, 432);
    struct Case
    {
        float pan, doubles, width;
        float left, right, dryGain, doublesAmount;
    };
    // Pan keeps the power constant: 1 and 1 in the centre, 1.4142 and 0 at a side, and -3 is held
    // to -1. Above 1, doubles take the dry signal down by 2 - doubles and rise towards 1.4142: at
    // 1.5 the dry gain is 0.5 and the amount 1 + 0.5 * 0.4142 = 1.2071.
    const Case cases[] = {
        { 0.0f, 0.5f, 0.3f, 1.0f, 1.0f, 1.0f, 0.5f },
        { -1.0f, 1.0f, 0.0f, 1.4142f, 0.0f, 1.0f, 1.0f },
        { 1.0f, 2.0f, 0.0f, 0.0f, 1.4142f, 0.0f, 1.4142f },
        { -3.0f, 1.5f, 0.6f, 1.4142f, 0.0f, 0.5f, 1.2071f },
    };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (testing::Message() << "pan " << cs.pan << ", doubles " << cs.doubles);
        c->setLayerPanWidth (cs.pan, cs.doubles, cs.width);
        EXPECT_NEAR (c->panLeft, cs.left, 1e-4f);
        EXPECT_NEAR (c->panRight, cs.right, 1e-4f);
        EXPECT_NEAR (c->dryGain, cs.dryGain, 1e-5f);
        EXPECT_NEAR (c->doublesAmount, cs.doublesAmount, 1e-4f);
        EXPECT_FLOAT_EQ (c->widthAmount, cs.width);
    }
    // Doubles at 2 spread every tap fully to its side.
    c->setLayerPanWidth (0.0f, 2.0f, 0.0f);
    EXPECT_NEAR (c->doubles.taps[0].gainRight, 0.0f, 1e-6f);           // pan -0.8 -> -1
    EXPECT_NEAR (c->doubles.taps[1].gainLeft, 0.0f, 1e-6f);            // pan +0.8 -> +1
    // At full spread tap 0 keeps its own level of -4 dB, a factor of about 0.631, on the left.
    EXPECT_NEAR (c->doubles.taps[0].gainLeft, dbToGain (-4.0f), 1e-5f);
}

TEST (CoreVoice, InactiveLayerWritesZerosAndComesBackClean)
{
    auto c = std::make_unique<CoreVoice>();
    c->prepareLayer (48000.0, 256, 14.0f);
    c->updateFromParameters (signatureSettings(), 48000.0, nullptr);
    c->setLayerPanWidth (0.3f, 0.8f, 0.6f);
    std::vector<float> l (256), r (256);

    auto x = noise (256, 0.5f, 14);
    const auto kept = x;
    c->processLayer (x.data(), l.data(), r.data(), 256, true, false);
    // The core works in place, so an unchanged x shows that an inactive layer skips it; only the
    // two outputs are written.
    EXPECT_EQ (x, kept); // not even the core ran
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (l[(size_t) i] == 0.0f && r[(size_t) i] == 0.0f);
    EXPECT_TRUE (c->buffersCleared);

    // Active: stereo out, rings cleared once.
    float peak = 0.0f;
    // Forty blocks are about 213 ms, far more than the 14 ms of maximum delay, so the doubles have
    // time to be heard.
    for (int b = 0; b < 40; ++b)
    {
        auto y = noise (256, 0.5f, 20u + (unsigned) b);
        c->processLayer (y.data(), l.data(), r.data(), 256, true, true);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]));
            peak = std::max ({ peak, std::abs (l[(size_t) i]), std::abs (r[(size_t) i]) });
        }
    }
    // Active processing fills the rings again, so the flag has to fall; otherwise the next
    // inactive stretch would leave old sound in them.
    EXPECT_FALSE (c->buffersCleared);
    EXPECT_GT (peak, 0.01f);
}

// A layer fed silence for seconds stops its doubles and width shifters once their rings hold
// only zeros, and the voice that follows comes out as if they had run through the silence.
TEST (CoreVoice, QuietLayerRestsAndComesBackAsIfItHadRun)
{
    const double fs = 48000.0;
    const int block = 128;
    auto makeLayer = [&] (bool skip)
    {
        auto c = std::make_unique<CoreVoice>();
        c->prepareLayer (fs, block, 14.0f);
        c->updateFromParameters (signatureSettings(), fs, nullptr);
        c->setLayerPanWidth (0.3f, 0.8f, 0.6f);
        // With this off the layer computes through the silence as well and serves as the reference
        // for the resting one.
        c->skipQuiet = skip;
        return c;
    };
    auto resting = makeLayer (true), running = makeLayer (false);

    // Voice, 3 s of silence, voice again (the second stretch starts at an odd offset in block).
    const int voiced = (int) fs, quiet = 3 * (int) fs + 37;
    // The tone and the noise are added once and used for both voiced stretches, so the second one
    // meets rings that have been through the silence.
    auto voice = test::sine (220.0, fs, voiced, 0.3f);
    const auto hiss = noise (voiced, 0.02f, 7);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] += hiss[i];
    std::vector<float> in;
    in.insert (in.end(), voice.begin(), voice.end());
    in.insert (in.end(), (size_t) quiet, 0.0f);
    in.insert (in.end(), voice.begin(), voice.end());

    std::vector<float> outRest, outRun;
    std::vector<float> l (block), r (block);
    int writeBefore = -1, writeAfter = -1;
    for (auto* c : { resting.get(), running.get() })
    {
        auto& out = c == resting.get() ? outRest : outRun;
        for (size_t start = 0; start < in.size(); start += block)
        {
            const int n = (int) std::min<size_t> (block, in.size() - start);
            std::vector<float> x (in.begin() + (long) start, in.begin() + (long) start + n);
            c->processLayer (x.data(), l.data(), r.data(), n, true, true);
            for (int i = 0; i < n; ++i)
            {
                // Left and right are interleaved, so one null comparison covers both channels.
                out.push_back (l[(size_t) i]);
                out.push_back (r[(size_t) i]);
            }
            // start moves in steps of 128, so the two positions compared here must be multiples of
            // it: 48000 + 96000 = 144000 is 1125 blocks, and 48000 + 144000 - 256 = 191744 is
            // 1498. Otherwise the snapshots would keep their -1.
            if (c == resting.get() && start == (size_t) (voiced + 2 * (int) fs))
                writeBefore = c->doubles.line.write;
            if (c == resting.get() && start == (size_t) (voiced + 3 * (int) fs - 2 * block))
                writeAfter = c->doubles.line.write;
        }
    }
    EXPECT_EQ (writeBefore, writeAfter) << "the doubles still ran through the silence";
    // -60 dB is a residue of about a thousandth in amplitude, so the layer that rested has to come
    // back in step with the one that ran.
    EXPECT_LT (testsig::nullDepthDb (outRun, outRest), -60.0);
}

// A layer resting under its core's gate skips the core's passes, but only while what comes in
// would have stayed under the gate: a sample at -130 dBFS wakes it in that very block, one
// at -146 dBFS does not, and a non-finite sample counts as the silence it becomes.
TEST (CoreVoice, RestingLayerWakesOnTheFirstSampleAboveItsGate)
{
    const double fs = 48000.0;
    const int block = 128;
    struct Case
    {
        const char* name;
        float sample;
        bool staysAtRest;
    };
    // The gate sits at 1e-7, or -140 dBFS. 5e-8 is about -146 and stays under it, 3e-7 is about
    // -130 and must open it.
    const Case cases[] = { { "under the gate", 5.0e-8f, true },
                           { "above the gate", 3.0e-7f, false },
                           { "non-finite", std::numeric_limits<float>::quiet_NaN(), true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto c = std::make_unique<CoreVoice>();
        c->prepareLayer (fs, block, 14.0f);
        c->updateFromParameters (signatureSettings(), fs, nullptr);
        c->setLayerPanWidth (0.3f, 0.8f, 0.6f);
        std::vector<float> l (block), r (block);
        auto voice = noise ((int) fs, 0.3f, 5);
        // The length of 144000 samples is exactly 1125 blocks of 128. The loop below always passes
        // a full block, so a length that is not a multiple would read past the end.
        voice.resize ((size_t) (3 * fs), 0.0f); // a second of voice, two of silence
        for (size_t start = 0; start < voice.size(); start += block)
            c->processLayer (voice.data() + start, l.data(), r.data(), block, true, true);
        // Both counters must be past their limits first: the core's gate has closed and the
        // doubles and shifters have come to rest. Without this the wake-up check would say
        // nothing.
        ASSERT_GT (c->silentSamples, CoreVoice::kSilenceSamples);
        ASSERT_GT (c->quietRun, c->quietNeeded);

        const int silentBefore = c->silentSamples;
        std::vector<float> x (block, 0.0f);
        // The sample sits in the middle of the block, so looking only at the first or last samples
        // would miss it.
        x[70] = k.sample;
        c->processLayer (x.data(), l.data(), r.data(), block, true, true);
        EXPECT_EQ (c->silentSamples > silentBefore, k.staysAtRest);
        if (k.staysAtRest)
        {
            EXPECT_EQ (c->silentSamples, silentBefore + block);
            // x itself must be zero too, so the small or non-finite sample may not survive in the
            // buffer of a resting layer.
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (x[(size_t) i] == 0.0f && l[(size_t) i] == 0.0f && r[(size_t) i] == 0.0f) << i;
        }
        else
        {
            EXPECT_EQ (c->silentSamples, 0);
            EXPECT_EQ (c->quietRun, 0); // the core's tail of the sample reaches the layer's output
        }
    }
}

TEST (CoreVoice, FiniteOnSweep)
{
    for (bool layer : { false, true })
    {
        SCOPED_TRACE (layer ? "layer core" : "main core");
        test::expectFiniteOnSweep (
            [layer] (double fs, int block)
            {
                auto s = signatureSettings();
                s.crush = 0.6f;
                s.ds2 = 0.7f;
                s.points[3].gainDb = 9.0f;
                auto c = std::shared_ptr<CoreVoice> (new CoreVoice());
                if (layer)
                    c->prepareLayer (fs, block, 9.0f);
                else
                    c->prepare (fs, block, false);
                c->updateFromParameters (s, fs, nullptr);
                c->setLayerPanWidth (-0.4f, 1.5f, 0.7f);
                // Allocated once for the largest block and shared by copies of the returned
                // function, so the layer writes to storage that outlives this factory.
                auto l = std::make_shared<std::vector<float>> ((size_t) block), r = std::make_shared<std::vector<float>> ((size_t) block);
                return [c, layer, l, r] (float* x, int n)
                {
                    if (layer)
                    {
                        c->processLayer (x, l->data(), r->data(), n, true, true);
                        // The sweep looks at one buffer, so the channels are summed into it; a NaN
                        // or infinity in either one leaves the sum non-finite.
                        for (int i = 0; i < n; ++i)
                            x[i] = (*l)[(size_t) i] + (*r)[(size_t) i];
                    }
                    else
                    {
                        c->process (x, n, true, true, 0.7f);
                    }
                };
            });
    }
}

TEST (CoreVoice, ProcessingAllocatesNothing)
{
    {
        // Without this check a counter that is not hooked in would read 0 and the test would pass
        // for nothing. The count is read while p is alive, after exactly one allocation.
        test::AllocCounter probe; // the counting hook is linked in and sees this thread
        auto p = std::make_unique<int> (3);
        ASSERT_EQ (probe.allocations(), 1);
    }

    constexpr double fs = 48000.0;
    constexpr int block = 128;
    auto main = std::make_unique<CoreVoice>();
    main->prepare (fs, block, false);
    auto layer = std::make_unique<CoreVoice>();
    layer->prepareLayer (fs, block, 9.0f);
    std::vector<float> x ((size_t) block), l ((size_t) block), r ((size_t) block);
    std::mt19937 rng (15);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    float calibration[8] = { 1, -1, 0.5f, 0, 0, 2, -2, 0 };

    // Created after the buffers and both cores, so that only work inside the loop is counted.
    test::AllocCounter counter;
    for (int b = 0; b < 3000; ++b)
    {
        // The settings change 60 times in 3000 blocks, so designing filters and switching stages
        // must not allocate either.
        if (b % 50 == 0) // parameter moves between blocks
        {
            auto s = signatureSettings();
            s.crush = (b / 50) % 3 == 0 ? 0.0f : 0.7f;
            s.fetRatio = (float) ((b / 50) % 4);
            s.points[b / 50 % 6].gainDb = 4.0f;
            s.points[0].type = (float) ((b / 50) % 6);
            s.points[0].slope = (float) ((b / 100) % 6);
            // Runs from -2 to 6 and so passes through valid points and values beyond both ends.
            s.auditionPoint = (b / 50) % 9 - 2;
            s.natural = (float) ((b / 150) % 2);
            main->updateFromParameters (s, fs, calibration);
            layer->updateFromParameters (s, fs, calibration);
            layer->setLayerPanWidth ((b % 7) / 3.5f - 1.0f, (b % 5) * 0.5f, 0.6f);
            layer->frontTarget = (b % 3) * 0.5f;
        }
        // A silent stretch of 400 blocks is 51,200 samples, more than twice the 24,000 after which
        // the gate closes, so the closing and the return are both counted.
        const bool silent = (b / 400) % 3 == 2; // long enough for the silence gate to close
        for (auto& v : x)
            v = silent ? 0.0f : u (rng);
        // The mix alternates between 0.6, which feeds the dry ring, and 1.0, which bypasses it.
        main->process (x.data(), block, true, true, b % 2 ? 1.0f : 0.6f);
        for (auto& v : x)
            v = silent ? 0.0f : u (rng);
        layer->processLayer (x.data(), l.data(), r.data(), block, true, (b / 300) % 4 != 3);
    }
    EXPECT_EQ (counter.allocations(), 0);
    // Frees are checked on their own, since releasing memory can also stall the audio thread.
    EXPECT_EQ (counter.frees(), 0);
}
} // namespace trobe::core_voice_test
