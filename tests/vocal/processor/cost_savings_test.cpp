#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tests/support/band_compare.h"
#include "tests/support/test_signals.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "vocal/processor/voix_processor.h"

// The work the processor saves where nobody hears it (the chain after the bypass fade, voices fed
// only silence, a reverb layer of a few percent) against the same renders with the savings off.
namespace cost_savings_test
{
namespace
{
namespace ts = trobe::testsig;

constexpr double rate = 48000.0;
constexpr int block = 128;

// Every effect and every voice on: the most state there is to sleep and wake.
const char* const everything[] = { "rev_on", "dly_on", "mod_on",  "fx_on",    "space_on", "s3_on",
                                   "high_on", "low_on", "dbl_on", "choir_on", "vb_on" };

struct Render
{
    std::vector<float> left, right;
    std::vector<bool> resting; // per block: the chain rested after it
    int latency = 0;

    std::vector<float> span (int channel, double from, double to) const
    {
        const auto& x = channel == 0 ? left : right;
        const auto a = std::min (x.size(), (size_t) (from * rate)), b = std::min (x.size(), (size_t) (to * rate));
        return { x.begin() + (long) a, x.begin() + (long) b };
    }
};

// Renders `input` on both channels through a playing processor with the modules of `on`
// switched on; `atBlock` may change parameters before the block starting at `sample`.
Render render (bool skip, const std::vector<float>& input, const std::function<void (VoixProcessor&, int)>& atBlock,
               std::span<const char* const> on = everything)
{
    VoixProcessor p;
    p.setSkipIdleWork (skip);
    for (const auto* id : on)
        trobe::test::setPlain (p, id, 1.0f);
    trobe::test::PlayingHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, block);
    Render out;
    out.latency = p.getLatencySamples();
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= (int) input.size(); start += block)
    {
        atBlock (p, start);
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, input.data() + start, block);
        p.processBlock (buf, midi);
        head.samples += block;
        out.left.insert (out.left.end(), buf.getReadPointer (0), buf.getReadPointer (0) + block);
        out.right.insert (out.right.end(), buf.getReadPointer (1), buf.getReadPointer (1) + block);
        out.resting.push_back (p.chainResting());
    }
    return out;
}

std::vector<float> phrase (double seconds)
{
    const auto one = ts::sungPhrase (rate, 3).audio;
    std::vector<float> x;
    while (x.size() < (size_t) (seconds * rate))
        x.insert (x.end(), one.begin(), one.end());
    x.resize ((size_t) (seconds * rate));
    return x;
}

// A phrase of `first` seconds, `gap` seconds of silence, a phrase of `second` seconds.
std::vector<float> phraseGapPhrase (double first, double gap, double second)
{
    auto input = phrase (first);
    input.insert (input.end(), (size_t) (gap * rate), 0.0f);
    const auto after = phrase (second);
    input.insert (input.end(), after.begin(), after.end());
    return input;
}

// No hall layer, so that no reverb is shared and only what rests could differ.
void noHall (VoixProcessor& p, int sample)
{
    if (sample == 0)
        trobe::test::setPlain (p, "rev_l3", 0.0f);
}

// Largest step between neighbouring samples: a click shows as a step the music does not make.
float largestStep (const std::vector<float>& x)
{
    float step = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace

// Bypassed from 1 s to 3 s: once the fade is over the sleeping chain gives exactly what the
// running one gave (the input, delayed by the reported latency); it comes back without a click,
// and comes back: once awake it colours the voice as much as the chain that never slept.
TEST (IdleWork, BypassedChainSleepsAndWakesWithoutAClick)
{
    const auto input = phrase (9.0);
    auto script = [] (VoixProcessor& p, int sample)
    {
        if (sample == (int) (1.0 * rate))
            trobe::test::setPlain (p, "bypass", 1.0f);
        if (sample == (int) (3.0 * rate))
            trobe::test::setPlain (p, "bypass", 0.0f);
    };
    const auto full = render (false, input, script);
    const auto slept = render (true, input, script);
    auto dry = [&] (double from, double to)
    {
        Render d;
        for (auto* x : { &d.left, &d.right })
            for (size_t i = (size_t) (from * rate); i < (size_t) (to * rate); ++i)
                x->push_back (input[i - (size_t) slept.latency]);
        return d;
    };

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto a = full.span (ch, 1.1, 3.0), b = slept.span (ch, 1.1, 3.0);
        EXPECT_LT (ts::nullDepthDb (a, b), -60.0);
        // The dry path as it was: the input, latency-compensated.
        EXPECT_LT (ts::nullDepthDb (dry (1.1, 3.0).span (ch, 0.0, 2.0), b), -120.0);

        // The return: no step larger than the running chain's own return makes.
        const auto backFull = full.span (ch, 2.95, 3.4), backSlept = slept.span (ch, 2.95, 3.4);
        EXPECT_LE (largestStep (backSlept), 1.25f * largestStep (backFull) + 1.0e-4f);

        // Awake: as far from the dry voice as the chain that never slept (within 3 dB).
        const auto d = dry (5.5, 9.0).span (ch, 0.0, 3.5);
        EXPECT_NEAR (ts::nullDepthDb (d, slept.span (ch, 5.5, 9.0)), ts::nullDepthDb (d, full.span (ch, 5.5, 9.0)), 3.0);
    }
}

// Voice, four seconds of silence, voice: the harmony layers' doubles and width shifters rest
// through the silence, and the output is the one of layers that ran all along.
TEST (IdleWork, SilentLayersRestAndComeBackUnchanged)
{
    const auto input = phraseGapPhrase (2.0, 4.0, 3.0);
    const auto full = render (false, input, noHall);
    const auto rested = render (true, input, noHall);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        EXPECT_LT (ts::nullDepthDb (full.span (ch, 0.0, 9.0), rested.span (ch, 0.0, 9.0)), -60.0);
    }
}

// Voice, eight seconds of silence, voice: long enough for the live reverbs' tails (main, layers,
// space, creative, choir hall) to fall under -100 dB, clear themselves and rest until the voice
// comes back. What they dropped is inaudible and the voice returns into the same reverbs.
TEST (IdleWork, ReverbsRestThroughLongSilenceAndComeBackUnchanged)
{
    const auto input = phraseGapPhrase (2.0, 8.0, 2.0);
    const auto full = render (false, input, noHall);
    const auto rested = render (true, input, noHall);
    struct Window
    {
        const char* name;
        double from, to;
    };
    const Window windows[] = { { "whole render", 0.0, 12.0 }, { "voice back", 10.0, 12.0 } };
    for (const auto& w : windows)
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (w.name);
            SCOPED_TRACE (ch);
            EXPECT_LT (ts::nullDepthDb (full.span (ch, w.from, w.to), rested.span (ch, w.from, w.to)), -60.0);
        }
}

// The default character holds its hall layer at 2 % beside the lush one at 6 %: the lush
// reverb carries both, and neither the whole render nor the tail after the phrase moves by half
// a decibel in any third-octave band.
TEST (SharedReverb, TinyReverbLayerRidesOnItsNeighbourWithinHalfADecibel)
{
    auto input = phrase (4.0);
    input.insert (input.end(), (size_t) (4.0 * rate), 0.0f);
    auto none = [] (VoixProcessor&, int) {};
    const auto own = render (false, input, none, {});
    const auto shared = render (true, input, none, {});
    struct Window
    {
        const char* name;
        double from, to;
    };
    const Window windows[] = { { "whole render", 0.0, 8.0 }, { "tail", 4.2, 7.0 } };
    for (const auto& w : windows)
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (w.name);
            SCOPED_TRACE (ch);
            double worstHz = 0.0;
            const double worst = ts::maxBandDifferenceDb (own.span (ch, w.from, w.to), shared.span (ch, w.from, w.to),
                                                          rate, 60.0, &worstHz);
            EXPECT_LT (worst, 0.5) << "at " << worstHz << " Hz";
        }
}

// Voice, ten seconds of silence, voice, everything on: a second after the last tail has gone
// under -140 dBFS the whole chain rests (its output exact silence), and the voice comes back
// into the sound of the chain that never rested, without a click.
TEST (IdleWork, SilentChainRestsAndWakesIntoTheSameSound)
{
    const auto input = phraseGapPhrase (2.0, 10.0, 3.0);
    const auto full = render (false, input, noHall);
    const auto rested = render (true, input, noHall);
    auto restingAt = [&] (double seconds) { return (bool) rested.resting[(size_t) (seconds * rate) / block]; };
    EXPECT_FALSE (restingAt (1.9));
    EXPECT_FALSE (restingAt (8.0)); // the reverbs and echoes still ring
    EXPECT_TRUE (restingAt (11.5));
    EXPECT_FALSE (restingAt (12.5)); // the phrase opens with a breath of silence
    EXPECT_FALSE (full.resting[(size_t) (11.5 * rate) / block]);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        for (auto x : rested.span (ch, 11.6, 11.99))
            ASSERT_EQ (x, 0.0f);
        for (auto x : full.span (ch, 11.6, 11.99))
            ASSERT_LT (std::abs (x), 1.0e-7f);
        EXPECT_LT (ts::nullDepthDb (full.span (ch, 0.0, 15.0), rested.span (ch, 0.0, 15.0)), -55.0);
        double worstHz = 0.0;
        EXPECT_LT (ts::maxBandDifferenceDb (full.span (ch, 12.0, 15.0), rested.span (ch, 12.0, 15.0), rate, 60.0, &worstHz),
                   0.5)
            << "at " << worstHz << " Hz";
        EXPECT_LE (largestStep (rested.span (ch, 11.95, 12.4)), 1.25f * largestStep (full.span (ch, 11.95, 12.4)) + 1.0e-4f);
    }
}

// At rest the meters still fall to what silence shows: the output and choir meters to nothing,
// the post-core peak to its floor, each where the running chain's meters are. Sit-on-the-beat's
// meter counts the silent blocks without filtering them, and it and the beat module publish
// what the running chain's publish.
TEST (IdleWork, MetersReadSilenceWhileTheChainRests)
{
    auto input = phrase (1.5);
    input.insert (input.end(), (size_t) (11.0 * rate), 0.0f);
    struct Meters
    {
        float wet = -1.0f, choir = -1.0f, postCore = 0.0f;
        bool resting = false;
        float sitGainDb = 1.0f, sitRatioDb = 1.0f, voiceHold = -1.0f, blockLoudness = -1.0f;
        int sitState = -1, beatStatus = -1;
        std::int64_t loudnessIndex = -2;
        int loudnessCount = -1;
        bool meterFiltersAtRest = false;
    };
    auto readAtEnd = [&] (bool skip)
    {
        Meters m;
        const int last = (int) input.size() / block * block - block;
        render (skip, input,
                [&] (VoixProcessor& p, int sample)
                {
                    noHall (p, sample);
                    if (sample != last)
                        return;
                    auto& sit = p.sitState();
                    m = { p.wetMeter.load(),
                          p.choirMeter(),
                          p.postCorePeakDb(),
                          p.chainResting(),
                          sit.publishedGainDb.load(),
                          sit.ratioDb.load(),
                          sit.vocalHold,
                          sit.meter.lastMeanSquare,
                          sit.placeState.load(),
                          p.beatModule().status.load(),
                          sit.meter.lastBlockIndex,
                          sit.meter.count,
                          sit.meter.filtersQuiet() };
                });
        return m;
    };
    const auto full = readAtEnd (false), rested = readAtEnd (true);
    EXPECT_TRUE (rested.resting);
    EXPECT_FALSE (full.resting);
    EXPECT_EQ (rested.wet, 0.0f);
    EXPECT_LT (rested.choir, 1.0e-6f);
    EXPECT_LT (full.choir, 1.0e-6f);
    EXPECT_EQ (rested.postCore, full.postCore);

    EXPECT_TRUE (rested.meterFiltersAtRest);
    EXPECT_EQ (rested.loudnessIndex, full.loudnessIndex);
    EXPECT_GT (rested.loudnessIndex, (std::int64_t) (12.0 * rate) / 512 - 4);
    EXPECT_EQ (rested.loudnessCount, full.loudnessCount);
    EXPECT_LT (rested.blockLoudness, 1.0e-14f);
    EXPECT_LT (full.blockLoudness, 1.0e-14f);
    EXPECT_EQ (rested.voiceHold, full.voiceHold);
    EXPECT_EQ (rested.sitGainDb, full.sitGainDb);
    EXPECT_EQ (rested.sitRatioDb, full.sitRatioDb);
    EXPECT_EQ (rested.sitState, full.sitState);
    EXPECT_EQ (rested.beatStatus, full.beatStatus);
}

// Each voice alone through voice, ten seconds of silence, voice: the resting voices keep their
// grain lattice, rings and follower's frames moving, the choir its delays and gain glides, the
// vox bass its follower's frames and peak, its envelopes and ducking glide (with the low layer
// coming and going), the doubler and modulation their drift and phases, so the return sounds as
// the voice that never rested, within half a decibel in every band and without a click. Voices
// left where they stopped came back up to 3.6 dB off.
TEST (IdleWork, RestingVoicesComeBackIntoTheSameSound)
{
    const auto input = phraseGapPhrase (2.0, 10.0, 3.0);
    struct Case
    {
        const char* name;
        std::vector<const char*> on;
    };
    const Case cases[] = { { "high layer", { "high_on" } },
                           { "low layer", { "low_on" } },
                           { "choir", { "choir_on" } },
                           { "vox bass", { "vb_on" } },
                           { "vox bass, dropped voice", { "vb_on", "vb_form" } },
                           { "vox bass with the low layer", { "vb_on", "low_on" } },
                           { "layers and choir", { "high_on", "low_on", "choir_on", "dbl_on" } },
                           { "both layers, full doubles and width",
                             { "high_on", "low_on", "high_doubles", "low_doubles", "high_width", "low_width" } },
                           { "doubler and modulation", { "dbl_on", "mod_on" } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto full = render (false, input, noHall, c.on);
        const auto rested = render (true, input, noHall, c.on);
        ASSERT_TRUE (rested.resting[(size_t) (11.5 * rate) / block]);
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (ch);
            double worstHz = 0.0;
            EXPECT_LT (ts::maxBandDifferenceDb (full.span (ch, 12.0, 15.0), rested.span (ch, 12.0, 15.0), rate, 60.0,
                                                &worstHz),
                       0.5)
                << "at " << worstHz << " Hz";
            EXPECT_LE (largestStep (rested.span (ch, 11.95, 12.4)), 1.25f * largestStep (full.span (ch, 11.95, 12.4)) + 1.0e-4f);
        }
    }
}
} // namespace cost_savings_test

