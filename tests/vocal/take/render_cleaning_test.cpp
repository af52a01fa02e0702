/*
 * Runs trobe::runCleaningStage on takes whose content is known in advance and compares the cleaned
 * audio and the removed layers with values worked out by hand. Take owns the audio, layers, marks
 * and fixes; its input() wraps them in a CleanInput of pointers, which a test adjusts before the
 * run. The crackle, breath and zone tests probe single samples of that synthetic second, while the
 * noise and background tests use room and sung signals with a pitch lane built from their known
 * f0. The last test sets the shared abort slot, which has to be cleared before the stage can run
 * again.
 */
#include <gtest/gtest.h>

#include "../engine/take_faults.h"
#include "vocal/engine/level_measures.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/take/render_cleaning.h"

#include <atomic>

#include <cmath>

namespace render_cleaning_test
{
namespace
{
using trobe::CleanInput;
using trobe::TakeEdits;
// One second at this rate is 200 breath blocks of 240 samples (5 ms) or 100 pitch frames of 480
// (10 ms); the mask and f0 lengths in Take rest on that.
constexpr double kFs = 48000.0;
constexpr int kN = 48000;

// One second: a sine voice layer, a steady breath layer, breath marks 1 over blocks 50..99
// and 2 over blocks 120..159, one crackle fix at sample 10000. The take starts at host 1000.
struct Take
{
    // The layers are kept beside their sum so that a test can predict each one's share: a breath
    // gain of 0.1 leaves 0.01 of breath plus the untouched voice.
    std::vector<float> voice = trobe::testsig::sine (kFs, 220.0, 1.0, 0.3f);
    std::vector<float> breath = std::vector<float> (kN, 0.1f);
    std::vector<float> samples;
    trobe::clean::BreathMask mask = trobe::clean::BreathMask (200, 0);
    std::vector<trobe::clean::Fix> fixes;
    std::vector<float> f0 = std::vector<float> (100, 0.0f);
    std::vector<std::uint8_t> keep;

    Take()
    {
        samples.resize (kN);
        for (int i = 0; i < kN; ++i)
            samples[(size_t)i] = voice[(size_t)i] + breath[(size_t)i];
        // The end is exclusive: blocks 50 to 99 are samples 12000 to 23999.
        std::fill (mask.begin() + 50, mask.begin() + 100, 1);
        std::fill (mask.begin() + 120, mask.begin() + 160, 2);
        // Covers samples 10000 to 10009 in block 41, which has no breath mark, so breath lowering
        // does not disturb the crackle checks.
        fixes.push_back ({10000, std::vector<float> (10, 0.2f)});
    }

    // The result points into this Take, which has to outlive it. Without layers the cleaning flag
    // is off too.
    CleanInput input (bool layers = true) const
    {
        CleanInput in;
        in.samples = &samples;
        if (layers)
        {
            in.voice = &voice;
            in.breath = &breath;
        }
        in.breaths = &mask;
        in.fixes = &fixes;
        in.f0 = &f0;
        in.takeStart = 1000;
        in.sampleRate = kFs;
        in.cleaning = layers;
        // Decided at the moment of the call: a test that fills keep afterwards has to set
        // in.keepMask itself.
        in.keepMask = keep.empty() ? nullptr : &keep;
        in.settings.cleanOn = 1.0f;
        return in;
    }
};

// The centre of a block is as far from a change of mark as a probe can get: block 75 gives sample
// 18120.
int blockMiddle (int block)
{
    return block * 240 + 120;
}
} // namespace

// At -30 dB the share is 1 - 10^(-30/20) = 0.968, so 0.194 of the 0.2 goes. Both ends of the scale
// snap: -60 dB counts as a full repair instead of 0.999 and -0.4 dB as none instead of 0.045,
// differences the 1e-6 tolerance would catch.
TEST (RenderCleaning, CrackleAmountsFollowSettingsAdjustmentsAndKeeps)
{
    struct Case
    {
        const char* name;
        std::function<void (Take&, CleanInput&)> setup;
        float amount; // expected share of the fix taken off
    };
    const Case cases[] = {
        {"clicks at -30 dB, no layers", [] (Take&, CleanInput& in) { in.settings.clicks = -30.0f; },
         1.0f - std::pow (10.0f, -1.5f)},
        {"clicks at -60 dB repair fully", [] (Take&, CleanInput& in) { in.settings.clicks = -60.0f; }, 1.0f},
        {"clicks at -0.4 dB repair nothing", [] (Take&, CleanInput& in) { in.settings.clicks = -0.4f; }, 0.0f},
        {"ck_mute repairs fully", [] (Take&, CleanInput& in) { in.settings.ckMute = 1.0f; }, 1.0f},
        {"clean_on off repairs nothing",
         [] (Take&, CleanInput& in)
         {
             in.settings.clicks = -60.0f;
             in.settings.cleanOn = 0.0f;
         },
         0.0f},
        {"a crackle adjustment sets the amount",
         [] (Take&, CleanInput& in) {
             // Adjustments lie in host samples: with the take starting at 1000, this range covers
             // take samples 9000 to 11000 and so the whole fix.
             in.mods.push_back ({1, 1000 + 9000, 1000 + 11000, 0.25f});
         },
         0.25f},
        {"a fix in a keep stays",
         [] (Take& t, CleanInput& in)
         {
             // Muting asks for the full repair, so a result of zero can only come from the keep.
             in.settings.ckMute = 1.0f;
             t.keep.assign (kN, 0);
             std::fill (t.keep.begin() + 10004, t.keep.begin() + 10006, 1); // its middle sample
             in.keepMask = &t.keep;
         },
         0.0f},
        {"a repair zone reaches into a keep",
         [] (Take& t, CleanInput& in)
         {
             in.settings.ckMute = 1.0f;
             t.keep.assign (kN, 1);
             in.keepMask = &t.keep;
             in.mods.push_back ({4, 1000 + 9000, 1000 + 11000, 0.6f});
         },
         0.6f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs its own Take, since a setup may fill keep.
        Take t;
        auto in = t.input (false);
        c.setup (t, in);
        const auto r = trobe::runCleaningStage (in);
        EXPECT_NEAR (t.samples[10005] - r.work[10005], 0.2f * c.amount, 1e-6f);
        // Sample 9000 lies inside the adjusted ranges above but outside the fix: an adjustment
        // alone changes no audio.
        EXPECT_EQ (r.work[9000], t.samples[9000]);
        ASSERT_EQ (r.removedCrackle.size(), (size_t)kN);
        EXPECT_FLOAT_EQ (r.removedCrackle[10005], 0.2f) << "the removed layer holds the full repair";
    }
}

TEST (RenderCleaning, BreathMarksLowerTheirLayersAndKeepsProtect)
{
    struct Case
    {
        const char* name;
        bool keepMarkTwo;
        float brMute;
    };
    for (const auto& c :
         {Case{"breaths at -20 dB", false, 0.0f}, Case{"a keep over mark 2", true, 0.0f}, Case{"muted", false, 1.0f}})
    {
        SCOPED_TRACE (c.name);
        Take t;
        auto in = t.input();
        in.settings.breaths = -20.0f;
        in.settings.brMute = c.brMute;
        if (c.keepMarkTwo)
        {
            t.keep.assign (kN, 0);
            std::fill (t.keep.begin() + 120 * 240, t.keep.begin() + 160 * 240, 1);
            in.keepMask = &t.keep;
        }
        const auto r = trobe::runCleaningStage (in);
        // -20 dB is a gain of 10^(-20/20) = 0.1; brMute overrides that level with 0.
        const float R = c.brMute > 0.5f ? 0.0f : 0.1f;
        // Samples 4920, 18120 and 33720: before the first mark, inside mark 1 and inside mark 2.
        const int free = blockMiddle (20), one = blockMiddle (75), two = blockMiddle (140);
        EXPECT_NEAR (r.work[(size_t)free], t.samples[(size_t)free], 1e-5f);
        EXPECT_NEAR (r.work[(size_t)one], R * t.breath[(size_t)one] + t.voice[(size_t)one], 1e-4f)
            << "mark 1: breath only";
        if (c.keepMarkTwo)
            EXPECT_NEAR (r.work[(size_t)two], t.samples[(size_t)two], 1e-4f);
        else
            EXPECT_NEAR (r.work[(size_t)two], R * t.samples[(size_t)two], 1e-4f) << "mark 2: both layers";
        // 50 + 40 marked blocks of 5 ms give 0.45 s in all three cases: neither a keep nor the
        // level changes the count.
        EXPECT_NEAR (r.breathSeconds, 0.45f, 1e-5f);
        // The removed layer holds the full breath of 0.1 even at -20 dB, where the work loses only
        // 0.09.
        EXPECT_NEAR (r.removedBreath[(size_t)one], t.breath[(size_t)one], 1e-4f);
        EXPECT_NEAR (r.removedBreath[(size_t)free], 0.0f, 1e-6f);
    }
}

TEST (RenderCleaning, AdjustedBreathBlocksAndLevelZones)
{
    struct Case
    {
        const char* name;
        TakeEdits::ZoneInfo zone;
        int probe;
        float gain; // expected work / take at the probe
    };
    // The probe lies in block 145, under mark 2, so these gains hold only while the breath level
    // stays at its default. -48 dB counts as silence, where plain conversion would leave 0.004;
    // +10 dB would be a gain of 3.16 but is capped at 10^(6/20), about 2.
    const Case cases[] = {
        {"level zone at -48 dB mutes", {1000 + 30000, 1000 + 40000, 0, -48.0f}, 35000, 0.0f},
        {"level zone at +10 dB is held to +6", {1000 + 30000, 1000 + 40000, 0, 10.0f}, 35000, std::pow (10.0f, 0.3f)},
        {"a zone of 32 samples is ignored", {1000 + 35000 - 16, 1000 + 35000 + 16, 0, -48.0f}, 35000, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Take t;
        auto in = t.input();
        in.zones = {c.zone};
        const auto r = trobe::runCleaningStage (in);
        EXPECT_NEAR (r.work[(size_t)c.probe], c.gain * t.samples[(size_t)c.probe], 1e-4f);
    }

    Take t;
    auto in = t.input();
    // Both probes lie under mark 1. Blocks 60 to 69 follow their own level in place of the general
    // -20 dB, so block 65 loses its breath while block 85 keeps a tenth of it.
    in.settings.breaths = -20.0f;
    in.mods.push_back ({0, 1000 + 60 * 240, 1000 + 70 * 240, -60.0f}); // these breath blocks removed
    const auto r = trobe::runCleaningStage (in);
    EXPECT_NEAR (r.work[(size_t)blockMiddle (65)], t.voice[(size_t)blockMiddle (65)], 1e-4f);
    EXPECT_NEAR (r.work[(size_t)blockMiddle (85)],
                 0.1f * t.breath[(size_t)blockMiddle (85)] + t.voice[(size_t)blockMiddle (85)], 1e-4f);
}

TEST (RenderCleaning, NoiseLayerAndCleanMix)
{
    const auto sig = trobe::testfaults::roomTake (kFs);
    // One pitch value per 480-sample frame, read at the frame's middle; std::min keeps the read in
    // range when the last frame is cut short.
    std::vector<float> lane;
    for (size_t k = 0; k * 480 < sig.truth.f0Hz.size(); ++k)
        lane.push_back (sig.truth.f0Hz[std::min (k * 480 + 240, sig.truth.f0Hz.size() - 1)]);
    const trobe::clean::BreathMask mask;
    // The inputs point at sig, lane and mask, which have to stay alive until the stage has run.
    auto inputFor = [&] (float bgLevel, float mix)
    {
        CleanInput in;
        in.samples = &sig.audio;
        in.f0 = &lane;
        in.breaths = &mask;
        in.sampleRate = kFs;
        in.cleaning = true;
        in.settings.bgLevel = bgLevel;
        in.settings.cleanMix = mix;
        return in;
    };
    const auto pause = (size_t)(4.75 * kFs);

    auto r = trobe::runCleaningStage (inputFor (0.0f, 1.0f));
    EXPECT_TRUE (r.hasNoise);
    EXPECT_EQ (r.work, sig.audio) << "at 0 dB nothing is lowered";
    EXPECT_FLOAT_EQ (r.noise[pause], sig.audio[pause]) << "yet the noise layer says what would go";

    r = trobe::runCleaningStage (inputFor (-120.0f, 1.0f));
    EXPECT_NEAR (r.work[pause], 0.0f, 1e-7f);
    const auto half = trobe::runCleaningStage (inputFor (-120.0f, 0.5f));
    // Half mix is the mean of the untouched and the fully cleaned sample. The stride of 997 shares
    // no factor with the 480-sample frames, so the checks fall at changing places within them.
    for (size_t i = 0; i < sig.audio.size(); i += 997)
        ASSERT_NEAR (half.work[i], 0.5f * (sig.audio[i] + r.work[i]), 1e-6f) << i;

    // No value differs from 0 dB: at 0 dB the noise layer is still worked out, without a value
    // there is none.
    auto none = inputFor (0.0f, 1.0f);
    none.settings.bgLevel.reset();
    EXPECT_FALSE (trobe::runCleaningStage (none).hasNoise);
}

// The room's background is measured where only the room is left: the room's own noise under a
// sung take; under a take that sings little (0.4 s in 12 s); under singing that sits
// only 8 dB over it, where the floor reduction keeps everything. With digital silence between the
// phrases what is left is the voice's own faintest bits, too far under the singing to take a sung
// step from it, or silence itself. A take without pitched singing has nothing to tell the room by.
TEST (RenderCleaning, TheRoomsBackgroundIsMeasuredWhereNoVoiceIs)
{
    struct Case
    {
        const char* name;
        trobe::testsig::Signal take;
        float noiseDb = 0.0f; // the room's noise under the take; 0: digital silence
        bool pitched = true;
    };
    // One short phrase at `levelDb` in 12 s of pink room noise at `noiseDb`.
    auto sparse = [] (float levelDb, float noiseDb)
    {
        trobe::testsig::VoiceOptions o;
        o.sampleRate = kFs;
        // Starts at 5 s and lasts 0.4 s; the tail of 6.6 s completes the 12 s.
        o.notes = { { 5.0, 0.4, 62.0f, trobe::testsig::Vowel::a, levelDb } };
        o.tailSec = 6.6;
        auto take = trobe::testsig::sungVoice (o);
        const auto noise = trobe::testsig::pinkNoise (kFs, (double)take.audio.size() / kFs, noiseDb, 17);
        for (size_t i = 0; i < take.audio.size() && i < noise.size(); ++i)
            take.audio[i] += noise[i];
        return take;
    };
    // The room take carries pink noise at -66 dB; without it, digital silence.
    const auto room = trobe::testfaults::roomTake (kFs);
    auto silent = room;
    // Has to repeat the room take's noise exactly: only then does the subtraction cancel it, down
    // to rounding, instead of adding a second noise.
    const auto roomNoise = trobe::testsig::pinkNoise (kFs, (double)room.audio.size() / kFs, -66.0f, 3 + 100);
    for (size_t i = 0; i < silent.audio.size() && i < roomNoise.size(); ++i)
        silent.audio[i] -= roomNoise[i];
    const Case cases[] = {
        { "room noise", room, -66.0f },
        { "digital silence", silent, 0.0f },
        { "a take that sings little", sparse (-20.0f, -50.0f), -50.0f },
        { "singing 8 dB over the room", sparse (-40.0f, -48.0f), -48.0f },
        { "no pitched singing", room, -66.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& audio = c.take.audio;
        // The unpitched case uses the same room audio with a lane of zeros, so the lane alone
        // makes the difference.
        std::vector<float> lane;
        for (size_t k = 0; k * 480 < c.take.truth.f0Hz.size(); ++k)
            lane.push_back (c.pitched ? c.take.truth.f0Hz[std::min (k * 480 + 240, c.take.truth.f0Hz.size() - 1)] : 0.0f);
        const trobe::clean::BreathMask mask;
        CleanInput in;
        in.samples = &audio;
        in.f0 = &lane;
        in.breaths = &mask;
        in.sampleRate = kFs;
        in.cleaning = true;
        in.settings.bgLevel = 0.0f;
        const auto r = trobe::runCleaningStage (in);
        // Digital silence has no level to hit, only a bound: the background has to be more than 36
        // dB under the active level.
        if (! c.pitched)
            EXPECT_EQ (r.backgroundDb, trobe::backgroundNone);
        else if (c.noiseDb >= 0.0f)
            EXPECT_LT (r.backgroundDb + 6.0f, trobe::clean::activeLevelDb (audio, kFs) - 30.0f);
        else
            EXPECT_NEAR (r.backgroundDb, c.noiseDb, 1.0);
    }
}

TEST (RenderCleaning, AnAbortedWorkerStopsTheStage)
{
    Take t;
    auto in = t.input();
    in.zones = {{1000 + 30000, 1000 + 40000, 1, 1.0f}};
    std::atomic<bool> abort{true};
    trobe::tune::setAbortSlot (&abort);
    EXPECT_THROW (trobe::runCleaningStage (in), trobe::tune::Cancelled);
    // The slot holds the address of a local, so it is cleared before abort goes out of scope. The
    // same input then runs through, which shows that the flag alone stopped it.
    trobe::tune::setAbortSlot (nullptr);
    EXPECT_NO_THROW (trobe::runCleaningStage (in));
}
} // namespace render_cleaning_test
