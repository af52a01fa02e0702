/*
 * Renders the same input through each listed stage twice, once with wide lanes switched off and
 * once with them on, and requires equal output. Each case is a name and a render function that
 * builds its stage from scratch, so the two runs share nothing but the global wide-lanes switch.
 * The test sets that switch before calling render, compares the two results value by value, and
 * then checks against the dry input that the stage really changed the signal. A new stage is
 * covered by adding a case whose render is repeatable.
 */
#include "vocal/dsp/lane_width.h"

#include "tests/support/test_signals.h"
#include "vocal/dsp/colour/air_exciter.h"
#include "vocal/dsp/colour/saturator.h"
#include "vocal/dsp/filters/eq_learner.h"
#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/pitch/layer_doubles.h"
#include "vocal/voices/bass_follower.h"
#include "vocal/voices/harmony_layers.h"
#include "vocal/voices/layer_tracker.h"
#include "vocal/voices/voice_tuner.h"
#include "vocal/voices/vox_bass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lane_width_test
{
namespace ts = trobe::testsig;

namespace
{
// Sung phrase, then sibilant noise and a near-silent tail, so every stage crosses its quiet and
// loud paths; blocks of uneven sizes, so the eight-float loops end at every remainder.
std::vector<float> input (double rate)
{
    // The resize fixes the phrase at two seconds whatever length it came with, cutting it or
    // filling up with zeros, so the noise parts start at a known place.
    auto x = ts::sungPhrase (rate, 3).audio;
    x.resize ((size_t) (2.0 * rate));
    const auto hiss = ts::sibilantNoise (rate, 0.5, -14.0f, 4);
    x.insert (x.end(), hiss.begin(), hiss.end());
    const auto tail = ts::whiteNoise (rate, 0.2, -115.0f, 5);
    x.insert (x.end(), tail.begin(), tail.end());
    return x;
}

void inBlocks (std::vector<float>& x, const std::function<void (float*, int)>& process)
{
    // The sizes run 1, 8, 57, 400, 256, 266 and so on: each is the previous one times 7, modulo
    // 509, plus 1. The sequence restarts on every call, so both renders see the same blocks.
    int size = 1;
    for (size_t start = 0; start < x.size();)
    {
        // The last block is cut to what is left, so every sample is processed, unlike a loop over
        // whole blocks.
        const int n = std::min ((int) (x.size() - start), size);
        process (x.data() + start, n);
        start += (size_t) n;
        size = size * 7 % 509 + 1; // 1 .. 509, never in step with a vector width
    }
}

struct Case
{
    std::string name;
    // Called once per lane setting. It must create the stage inside and return the same floats for
    // the same setting; state kept between calls would show up as a false mismatch.
    std::function<std::vector<float>()> render;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    // The rate becomes part of the case name, and the test looks for "32000" in that name to
    // choose the dry signal. A case at 32 kHz must keep that text in its name.
    for (const double rate : { 48000.0, 32000.0 }) // the EQ learner decimates its analysis at 48 kHz only
        for (const bool builtIn : { false, true })
            c.push_back ({ "EQ learner " + std::to_string ((int) rate) + (builtIn ? " built-in reference" : ""),
                           [rate, builtIn]
                           {
                               // Loop variables are captured by value because render runs long
                               // after the loop that created it has ended.
                               auto x = input (rate);
                               auto e = std::make_unique<trobe::EqLearner>();
                               e->prepare (rate, builtIn);
                               e->setAmounts (0.8f, 0.6f, 1.0f, 1.5f, 2.0f, 0.5f, 0.3f);
                               inBlocks (x, [&e] (float* p, int n) { e->process (p, n); });
                               return x;
                           } });
    for (const float preFilterHz : { 0.0f, 2500.0f })
        c.push_back ({ "saturator, pre-filter " + std::to_string ((int) preFilterHz),
                       [preFilterHz]
                       {
                           auto x = input (48000.0);
                           trobe::Saturator s;
                           s.drive = 6.0f;
                           s.blend = 0.4f;
                           s.amount = 0.8f;
                           // The blocks from inBlocks have at most 509 samples, so they stay below
                           // the 512 given here.
                           s.prepare (48000.0, 512);
                           s.setPreFilter (preFilterHz);
                           inBlocks (x, [&s] (float* p, int n) { s.process (p, n); });
                           return x;
                       } });
    c.push_back ({ "air exciter",
                   []
                   {
                       auto x = input (48000.0);
                       trobe::AirExciter a;
                       a.prepare (48000.0);
                       a.set (0.9f, 0.7f, 1.2f);
                       inBlocks (x, [&a] (float* p, int n) { a.process (p, n); });
                       return x;
                   } });
    c.push_back ({ "live tuner",
                   []
                   {
                       const auto x = input (48000.0);
                       trobe::VoiceTuner t;
                       t.prepare (48000.0);
                       std::vector<float> y;
                       for (const float v : x)
                       {
                           // push reports when a new target is due, and the target is updated
                           // before the same sample is fed and rendered. The locked pitch goes
                           // into the output too, so a difference in pitch tracking is caught even
                           // where the audio would hide it.
                           if (t.push (v))
                           {
                               t.updateTarget (0xAB5, 1.0f, 5.0f, 0.0f);
                               y.push_back (t.lockedPitch());
                           }
                           t.feed (v);
                           y.push_back (t.render());
                       }
                       return y;
                   } });
    for (const int taps : { 4, 3 })
        c.push_back ({ "layer doubles, " + std::to_string (taps) + " taps",
                       [taps]
                       {
                           auto x = input (48000.0);
                           auto d = std::make_unique<trobe::LayerDoubles>();
                           d->prepare (48000.0, (int) (0.06 * 48000.0), 0.045f * 48000.0f);
                           d->setTone (0.0f, 1.5f);
                           const float delays[] = { 11, 19, 27, 34 }, cents[] = { 7, -8, 12, -12 };
                           // All four voices are set in both cases, and activeTaps alone decides
                           // how many run, so the case with 3 covers a group with one voice left
                           // out. Even voices get -0.6 and odd ones 0.6.
                           for (int t = 0; t < 4; ++t)
                               d->setVoice (t, delays[t], -6.0f, t % 2 == 0 ? -0.6f : 0.6f, cents[t]);
                           d->activeTaps = taps;
                           std::vector<float> y;
                           for (const float v : x)
                           {
                               // Cleared for each sample, so nothing from the previous one can
                               // carry over into the output.
                               float l = 0.0f, r = 0.0f;
                               d->process (v, l, r);
                               y.push_back (l);
                               y.push_back (r);
                           }
                           return y;
                       } });
    c.push_back ({ "grain shifter",
                   []
                   {
                       auto x = input (48000.0);
                       trobe::GrainShifter up, down;
                       up.prepare (0.04f * 48000.0f);
                       down.prepare (0.04f * 48000.0f);
                       // The ratios lie about 6 cents above and below 1, so the two shifters drift
                       // in opposite directions. Both get the same sample, and their outputs are
                       // interleaved.
                       up.ratio = 1.0035f;
                       down.ratio = 0.9965f;
                       std::vector<float> y;
                       for (const float v : x)
                       {
                           y.push_back (up.process (v));
                           y.push_back (down.process (v));
                       }
                       return y;
                   } });
    c.push_back ({ "harmony layers",
                   []
                   {
                       const auto x = input (48000.0);
                       auto h = std::make_unique<trobe::HarmonyLayers>();
                       h->prepare (48000.0);
                       h->setFormants (0.0f, 0.0f);
                       h->setVoiceShift (2, -7.0f);
                       // Slot 4 is set up by writing its fields directly, while slot 2 goes
                       // through setVoiceShift, so the active slots do not all run at the same
                       // shift.
                       h->slots[4].note = 64.0f;
                       h->slots[4].ratio = 1.0f;
                       std::vector<float> y;
                       // The array is not initialised, so only slots in the mask passed to process
                       // may be read; slot 3 is not in it and is left out of the sums below.
                       float out[trobe::HarmonyLayers::numVoices];
                       for (const float v : x)
                       {
                           h->process (v, 0x17u, out); // slots 0, 1, 2 and 4
                           y.push_back (out[0] + out[2]);
                           y.push_back (out[1] + out[4]);
                       }
                       return y;
                   } });
    for (const int form : { 0, 2 }) // the synthesised bass; and with the lead dropped
        c.push_back ({ "bass follower and vox bass, form " + std::to_string (form),
                       [form]
                       {
                           const auto x = input (48000.0);
                           trobe::BassFollower follower;
                           follower.prepare (48000.0);
                           auto bass = std::make_unique<trobe::VoxBass>();
                           bass->prepare (48000.0);
                           trobe::VoxBassSettings s;
                           s.form = form;
                           s.thresh = -40.0f;
                           s.gap = 0.4f;
                           s.leadAudible = true;
                           constexpr int block = 256;
                           std::vector<float> lanes[6], pitch (block, 220.0f), l (block), r (block), y;
                           for (auto& lane : lanes)
                               lane.resize (block);
                           // The block holds raw pointers into the lane vectors: 0 and 1 are the
                           // two pitch lanes and 2 to 5 the four others. The vectors are sized
                           // before this and must not be resized while vb is in use.
                           trobe::VoiceBlock vb;
                           vb.pitch = lanes[0].data();
                           vb.pitch2 = lanes[1].data();
                           for (int k = 0; k < 4; ++k)
                               vb.lanes[k] = lanes[2 + k].data();
                           // Only whole blocks are run: an input of 129600 samples gives 506
                           // blocks of 256 and leaves 64 samples unused.
                           for (size_t pos = 0; pos + block <= x.size(); pos += block)
                           {
                               // The follower goes first because the bass takes the same vb in the
                               // next call. The input serves as all three audio arguments, next to
                               // a constant pitch of 220.
                               follower.process (x.data() + pos, pitch.data(), x.data() + pos, x.data() + pos, block,
                                                 s.reg, form != 0, vb);
                               bass->process (vb, block, s, l.data(), r.data(), nullptr);
                               for (int i = 0; i < block; ++i)
                               {
                                   y.push_back (l[(size_t) i]);
                                   y.push_back (r[(size_t) i]);
                               }
                           }
                           // Two silent renders would match perfectly, so each one must reach a
                           // peak above 0.001, or -60 dB, to count. The check sits inside render
                           // and so applies to both lane settings.
                           float peak = 0.0f;
                           for (const float v : y)
                               peak = std::max (peak, std::abs (v));
                           EXPECT_GT (peak, 1.0e-3f); // the bass sounded
                           return y;
                       } });
    c.push_back ({ "layer tracker",
                   []
                   {
                       const auto x = input (48000.0);
                       trobe::LayerTracker t;
                       t.prepare (48000.0);
                       std::vector<float> y;
                       for (const float v : x)
                           if (t.push (v))
                           {
                               // Output is written only when push returns true, so the number of
                               // values depends on the tracker as well. An unlocked state is
                               // stored as -1, which makes a difference in locking visible as a
                               // mismatch.
                               y.push_back (t.isLocked() ? t.lockedPitch() : -1.0f);
                               y.push_back (t.periodSamples());
                           }
                       return y;
                   } });
    return c;
}
} // namespace

// Every stage with an eight-float form gives the floats of its four-float form, bit for bit.
TEST (LaneWidth, EightFloatFormsGiveTheFourFloatFormsSamples)
{
    if (! trobe::processorHasWideLanes())
        GTEST_SKIP() << "no eight-float registers here: both runs would take the same path";
    // The switch is global to the process, and a failed ASSERT leaves the test early. The
    // destructor puts the old setting back on every way out; the object must be created before the
    // first setWideLanes call, as it reads the setting then.
    struct Restore
    {
        bool wide = trobe::wideLanes();
        ~Restore() { trobe::setWideLanes (wide); }
    } restore;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        // The switch is set before render, which also builds and prepares the stage, so the whole
        // run from construction on sees one setting.
        trobe::setWideLanes (false);
        const auto narrow = c.render();
        trobe::setWideLanes (true);
        // If the switch did not take effect, both runs would use the same path and agree without
        // testing anything.
        ASSERT_TRUE (trobe::wideLanes());
        const auto wide = c.render();
        // Must stop the test on failure, because the loop below indexes narrow with the length of
        // wide.
        ASSERT_EQ (wide.size(), narrow.size());
        // Differences are counted instead of asserted one by one, so a broken stage gives one
        // failure with a total. A NaN differs even from itself and counts as a mismatch.
        int mismatches = 0, moved = 0;
        for (size_t i = 0; i < wide.size(); ++i)
            mismatches += wide[i] != narrow[i] ? 1 : 0;
        const auto dry = input (c.name.find ("32000") != std::string::npos ? 32000.0 : 48000.0);
        // Some stages return two values per input sample and the tracker fewer than one, so the
        // comparison stops at the shorter length.
        for (size_t i = 0; i < std::min (dry.size(), narrow.size()); ++i)
            moved += narrow[i] != dry[i] ? 1 : 0;
        EXPECT_EQ (mismatches, 0);
        // The limit follows the output size: 129600 mono values need more than 32400 changed,
        // while a stereo result of 259200 needs more than 64800 among the first 129600.
        EXPECT_GT (moved, (int) narrow.size() / 4); // the stage did work on the signal
    }
}
} // namespace lane_width_test
