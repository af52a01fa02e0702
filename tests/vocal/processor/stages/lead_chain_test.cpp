#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "tests/support/alloc_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/test_signals.h"
#include "vocal/processor/voix_processor.h"

namespace lead_chain_test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

struct Setting
{
    const char* id;
    float value;
};

void set (VoixProcessor& p, const char* id, float value)
{
    auto* param = p.tree()->getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Quiet chain: every send, layer and effect off, so one module at a time can be heard; the live
// tuner too (with no take it runs live, its read head lagging the input by a few milliseconds).
void quietChain (VoixProcessor& p)
{
    for (const auto& s : std::initializer_list<Setting> { { "tune_on", 0.0f }, { "rev_on", 0.0f }, { "dly_on", 0.0f }, { "dbl_on", 0.0f },
                                                          { "mod_on", 0.0f }, { "high_on", 0.0f }, { "low_on", 0.0f },
                                                          { "choir_on", 0.0f }, { "vb_on", 0.0f }, { "fx_on", 0.0f },
                                                          { "space_on", 0.0f }, { "rev_l1", 0.0f }, { "rev_l2", 0.0f },
                                                          { "rev_l3", 0.0f }, { "rev_l4", 0.0f }, { "sec_lift", 0.0f },
                                                          { "in_auto", 0.0f }, { "bg_level", 0.0f } })
        set (p, s.id, s.value);
}

// A 20 ms 1 kHz burst at -12 dBFS, then silence; the output of both channels, summed to mono.
std::vector<float> burstResponse (VoixProcessor& p, int blocks)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    int t = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i, ++t)
        {
            const float x = t < 960 ? 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t / rate) : 0.0f;
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
        p.processBlock (buf, midi);
        for (int i = 0; i < block; ++i)
            out.push_back (0.5f * (buf.getSample (0, i) + buf.getSample (1, i)));
    }
    return out;
}

double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = std::max (0, from); i < std::min ((int) x.size(), to); ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}
} // namespace

// Each module switched on alone against the quiet chain: where its energy must appear.
TEST (LeadChain, EachModuleAloneChangesTheOutputWhereItShould)
{
    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        int from, to;  // samples where the module must add energy
        double minRatio; // energy with the module over energy without
    };
    // 120 BPM (no play head): one beat is 24,000 samples; the burst ends at 960.
    const Case cases[] = {
        { "echo one beat", { { "dly_on", 1.0f }, { "dly_time", 3.0f }, { "dly_mix", 0.5f }, { "dly_fb", 0.3f } }, 24000 + 200, 24000 + 1200, 100.0 },
        { "echo a third of a beat", { { "dly_on", 1.0f }, { "dly_time", 6.0f }, { "dly_mix", 0.5f }, { "dly_fb", 0.3f } }, 8000 + 200, 8000 + 1200, 100.0 },
        { "main reverb tail", { { "rev_on", 1.0f }, { "rev_mix", 0.5f }, { "rev_time", 2.0f } }, 4800, 24000, 100.0 },
        { "short layer reverb", { { "rev_on", 1.0f }, { "rev_mix", 0.5f }, { "rev_l1", 1.0f } }, 1500, 6000, 10.0 },
        { "space bus tail", { { "space_on", 1.0f }, { "space_mix", 1.0f } }, 4800, 24000, 10.0 },
        { "doubles repeat the burst a few ms late", { { "dbl_on", 1.0f }, { "dbl_level", 0.0f } }, 1000, 4800, 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor quiet, module;
        for (auto* p : { &quiet, &module })
        {
            quietChain (*p);
            p->prepareToPlay (rate, block);
        }
        for (const auto& s : c.settings)
            set (module, s.id, s.value);
        const auto a = burstResponse (quiet, 120);
        const auto b = burstResponse (module, 120);
        for (auto v : b)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_GT (energy (b, c.from, c.to), c.minRatio * energy (a, c.from, c.to) + 1.0e-9);
    }
}

// The space bus's width: 0 folds its tail to mono, 100 keeps its stereo. The quiet chain
// itself is centred, so any side signal is the space bus's.
TEST (LeadChain, SpaceBusWidthSetsItsStereo)
{
    for (const float width : { 0.0f, 100.0f })
    {
        SCOPED_TRACE (width);
        VoixProcessor p;
        quietChain (p);
        set (p, "space_on", 1.0f);
        set (p, "space_mix", 1.0f);
        set (p, "space_width", width);
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buf (2, block);
        juce::MidiBuffer midi;
        double mid = 0.0, side = 0.0;
        for (int b = 0, t = 0; b < 60; ++b)
        {
            for (int i = 0; i < block; ++i, ++t)
                for (int ch = 0; ch < 2; ++ch)
                    buf.setSample (ch, i, t < 960 ? 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t / rate) : 0.0f);
            p.processBlock (buf, midi);
            if (b < 10)
                continue; // the tail only
            for (int i = 0; i < block; ++i)
            {
                const double l = buf.getSample (0, i), r = buf.getSample (1, i);
                mid += 0.25 * (l + r) * (l + r);
                side += 0.25 * (l - r) * (l - r);
            }
        }
        ASSERT_GT (mid, 1.0e-8);
        if (width == 0.0f)
            EXPECT_LT (side, 1.0e-6 * mid);
        else
            EXPECT_GT (side, 0.05 * mid);
        EXPECT_EQ (p.choirMeter(), 0.0f); // no choir on: its meter stays down
    }
}

// 3D placement acts for every role but the Lead, and for the Choir role only while the choir
// stage is not placing its sections (no section lanes here): s3_on changes the output or not.
TEST (LeadChain, PlacementFollowsTheRoleAndTheChoirStage)
{
    struct Case
    {
        const char* name;
        float role;
        bool places;
    };
    const Case cases[] = { { "Lead", 0.0f, false }, { "Backs", 1.0f, true }, { "Choir without sections", 4.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> outs[2];
        for (int on = 0; on < 2; ++on)
        {
            VoixProcessor p;
            set (p, "role", c.role);
            quietChain (p);
            set (p, "s3_on", (float) on);
            set (p, "s3_az", 0.8f);
            set (p, "s3_mix", 1.0f);
            p.prepareToPlay (rate, block);
            juce::AudioBuffer<float> buf (2, block);
            juce::MidiBuffer midi;
            for (int b = 0, t = 0; b < 40; ++b)
            {
                for (int i = 0; i < block; ++i, ++t)
                    for (int ch = 0; ch < 2; ++ch)
                        buf.setSample (ch, i, 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t / rate));
                p.processBlock (buf, midi);
                for (int i = 0; i < block; ++i)
                    outs[on].push_back (buf.getSample (0, i) - buf.getSample (1, i));
            }
        }
        double diff = 0.0, level = 0.0;
        for (size_t i = 0; i < outs[0].size(); ++i)
        {
            diff += std::abs (outs[1][i] - outs[0][i]);
            level += 0.2 * std::abs (std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (double) i / rate));
        }
        if (c.places)
            EXPECT_GT (diff, 0.01 * level);
        else
            EXPECT_EQ (diff, 0.0);
    }
}

// The automatic input gain brings a steady voice towards -27.9 dB.
TEST (LeadChain, AutomaticInputGainMeasuresTheLiveVoice)
{
    VoixProcessor p;
    quietChain (p);
    set (p, "in_auto", 1.0f);
    set (p, "in_trim", 0.0f);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    const float amplitude = 0.1f * std::sqrt (2.0f); // -20 dB RMS
    for (int b = 0, t = 0; b < 200; ++b)
    {
        for (int i = 0; i < block; ++i, ++t)
            for (int ch = 0; ch < 2; ++ch)
                buf.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t / rate));
        p.processBlock (buf, midi);
    }
    EXPECT_NEAR (p.autoGainDb(), -7.9f, 0.2f);
    EXPECT_NEAR (p.savedAutoGainDb(), -7.9f, 0.2f);
}

// Thousands of blocks with every module on, parameter changes and character switches between
// them: the audio thread never allocates and never waits on a lock.
TEST (LeadChain, NoAllocationOrLockWhileProcessingWithChangesBetweenBlocks)
{
    VoixProcessor p;
    p.prepareToPlay (rate, 256);
    const int characters = (int) p.factoryPresets().size();
    // A character sets its own switches, so every module goes back on after each switch.
    auto everyModuleOn = [&p]
    {
        for (const auto* id : { "rev_on", "dly_on", "dbl_on", "mod_on", "high_on", "low_on", "choir_on", "vb_on", "fx_on",
                                "space_on", "trem_on" })
            set (p, id, 1.0f);
    };
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    juce::AudioBuffer<float> buf (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    const char* moved[] = { "rev_mix", "dly_mix", "core_mix", "in_trim", "dbl_level", "mod_mix", "sec_lift", "fx_grain",
                            "rev_time", "dly_time", "sortie", "trem_depth" };
    long allocations = 0, lockWaits = 0;
    for (int b = 0; b < 3000; ++b)
    {
        if (b % 250 == 0)
        {
            p.applyPreset ((b / 250) % characters);
            everyModuleOn();
        }
        if (b % 7 == 0)
        {
            auto* param = p.tree()->getParameter (moved[(size_t) (b / 7) % std::size (moved)]);
            ASSERT_NE (param, nullptr);
            param->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buf.setSample (ch, i, noise (rng));
        {
            trobe::test::AllocCounter counter;
            trobe::test::LockCounter locks;
            p.processBlock (buf, midi);
            allocations += counter.allocations();
            lockWaits += locks.waits();
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buf.getSample (ch, i)));
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
}

// Every character, hidden ones too, on the sung phrase: the output stays finite and bounded and
// the voice still comes through.
TEST (LeadChain, EveryCharacterGivesAFiniteBoundedOutput)
{
    auto voice = trobe::testsig::sungPhrase (rate).audio;
    voice.resize ((size_t) (2.0 * rate)); // opening notes and the breath gap
    const int characters = (int) VoixProcessor::characters().size();
    ASSERT_GT (characters, 0);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    for (int c = 0; c < characters; ++c)
    {
        SCOPED_TRACE (VoixProcessor::characters()[(size_t) c].nameEn);
        VoixProcessor p;
        p.applyPreset (c);
        p.prepareToPlay (rate, block);
        float peak = 0.0f;
        double power = 0.0;
        for (int start = 0; start + block <= (int) voice.size(); start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buf.copyFrom (ch, 0, voice.data() + start, block);
            p.processBlock (buf, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float x = buf.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (x)) << "sample " << start + i;
                    peak = std::max (peak, std::abs (x));
                    power += (double) x * x;
                }
        }
        EXPECT_LT (peak, 4.0f); // +12 dBFS
        EXPECT_GT (power, 0.0);
    }
}

// An offline render instance with a stem capture: after every block the stem lanes sum to the
// block's output, whatever ran; with every layer and send off the lead lane is the output.
TEST (LeadChain, StemLanesSumToTheOutputOfTheWholeChain)
{
    struct Case
    {
        const char* name;
        bool everyModule; // else the quiet chain
    };
    const Case cases[] = { { "every module on", true }, { "every layer off", false } };
    auto voice = trobe::testsig::sungPhrase (rate).audio;
    voice.resize ((size_t) (2.0 * rate));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p (true);
        if (c.everyModule)
            for (const auto* id : { "rev_on", "dly_on", "dbl_on", "mod_on", "high_on", "low_on", "choir_on", "vb_on",
                                    "fx_on", "space_on", "trem_on" })
                set (p, id, 1.0f);
        else
            quietChain (p);
        p.prepareToPlay (rate, 512);
        auto capture = std::make_unique<trobe::StemCapture>(); // large: on the heap, as the renderer keeps it
        capture->prepareDsp (rate, p.coreLatency() + 16);
        p.setStemCapture (capture.get());
        p.prepareToPlay (rate, 512);

        juce::AudioBuffer<float> buf (2, 512);
        juce::MidiBuffer midi;
        double outputEnergy = 0.0, otherLaneEnergy = 0.0;
        // block lengths that change, as a renderer's last block does
        for (int start = 0, k = 0; start < (int) voice.size(); ++k)
        {
            const int n = std::min ((int) voice.size() - start, k % 5 == 4 ? 77 : 512);
            buf.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buf.copyFrom (ch, 0, voice.data() + start, n);
            p.processBlock (buf, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float out = buf.getSample (ch, i);
                    float sum = 0.0f;
                    for (int lane = 0; lane < trobe::StemCapture::kLanes; ++lane)
                    {
                        const float v = capture->readLane (lane, ch)[i];
                        ASSERT_TRUE (std::isfinite (v)) << "lane " << lane;
                        sum += v;
                        if (lane > 0)
                            otherLaneEnergy += (double) v * v;
                    }
                    ASSERT_NEAR (sum, out, 1.0e-5f + 1.0e-5f * std::abs (out)) << "sample " << start + i;
                    if (! c.everyModule)
                        ASSERT_NEAR (capture->readLane (0, ch)[i], out, 1.0e-6f + 1.0e-6f * std::abs (out));
                    outputEnergy += (double) out * out;
                }
            start += n;
        }
        EXPECT_GT (outputEnergy, 1.0);
        if (! c.everyModule)
            EXPECT_EQ (otherLaneEnergy, 0.0);
    }
}

// A bounce renders its mix and its stems on separate offline instances: with the default
// character's reverbs (a hall layer at 2 % beside a louder one) the mix is its stems' sum.
TEST (LeadChain, BouncedMixIsTheSumOfItsStems)
{
    auto voice = trobe::testsig::sungPhrase (rate).audio;
    voice.resize ((size_t) (3.0 * rate));
    auto renderWith = [&voice] (bool withStems)
    {
        VoixProcessor p (true);
        p.prepareToPlay (rate, 512);
        auto capture = std::make_unique<trobe::StemCapture>();
        if (withStems)
        {
            capture->prepareDsp (rate, p.coreLatency() + 16);
            p.setStemCapture (capture.get());
            p.prepareToPlay (rate, 512);
        }
        std::vector<float> out;
        juce::AudioBuffer<float> buf (2, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start + 512 <= (int) voice.size(); start += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                buf.copyFrom (ch, 0, voice.data() + start, 512);
            p.processBlock (buf, midi);
            for (int i = 0; i < 512; ++i)
            {
                float sum = buf.getSample (0, i);
                if (withStems)
                {
                    sum = 0.0f;
                    for (int lane = 0; lane < trobe::StemCapture::kLanes; ++lane)
                        sum += capture->readLane (lane, 0)[i];
                }
                out.push_back (sum);
            }
        }
        return out;
    };
    const auto mix = renderWith (false), stems = renderWith (true);
    ASSERT_EQ (mix.size(), stems.size());
    double error = 0.0, energy = 0.0;
    for (size_t i = 0; i < mix.size(); ++i)
    {
        error += ((double) mix[i] - stems[i]) * ((double) mix[i] - stems[i]);
        energy += (double) mix[i] * mix[i];
    }
    ASSERT_GT (energy, 1.0);
    EXPECT_LT (10.0 * std::log10 (error / energy + 1.0e-30), -60.0);
}

namespace
{
// Blocks of a steady input (a sine of `amplitude`, 0 for silence) through the processor.
void run (VoixProcessor& p, int blocks, float amplitude = 0.0f, double hz = 220.0)
{
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buf.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (b * block + i) / rate));
        p.processBlock (buf, midi);
    }
}

// Plays at a fixed tempo and metre from sample 0.
class Head : public juce::AudioPlayHead
{
public:
    Head (double bpm, int beatsPerBar) : bpm (bpm), beats (beatsPerBar) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { beats, 4 });
        info.setTimeInSamples (0);
        info.setPpqPosition (0.0);
        return info;
    }
    double bpm;
    int beats;
};
} // namespace

// The input stage's gain and noise floor from what the take tuner knows of the take.
TEST (LeadChain, InputGainAndNoiseFloorFollowTheTake)
{
    struct Case
    {
        const char* name;
        float inAuto, trim, cleanOn, takeDb, floorDb, bgMute;
        float gainDb, thresholdDb, slope, depthDb;
    };
    // bg_level -12 dB: depth 12 unless muted.
    const Case cases[] = {
        { "take at -20 dB", 1, 0, 1, -20, -100, 0, -7.9f, -47.9f, 1.0f, 12.0f },
        { "take at -60 dB: clamped", 1, 0, 1, -60, -100, 0, 24.0f, -47.9f, 1.0f, 12.0f },
        { "automatic gain off: trim alone", 0, -3, 1, -20, -100, 0, 0.0f, -50.9f, 1.0f, 12.0f },
        { "take mode off: the take's level is not used", 1, 0, 0, -20, -70, 0, 0.0f, -47.9f, 1.0f, 12.0f },
        { "quiet take floor leaves the threshold", 1, 0, 1, -30, -70, 0, 2.1f, -47.9f, 1.0f, 12.0f },
        { "loud take floor raises threshold and slope", 1, 0, 1, -20, -40, 0, -7.9f, -39.9f, 1.0f + 8.0f / 3.0f, 12.0f },
        { "floor muted", 1, 0, 1, -20, -100, 1, -7.9f, -47.9f, 1.0f, 90.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p;
        quietChain (p);
        set (p, "in_auto", c.inAuto);
        set (p, "in_trim", c.trim);
        set (p, "clean_on", c.cleanOn);
        set (p, "bg_level", -12.0f);
        set (p, "bg_mute", c.bgMute);
        p.prepareToPlay (rate, block);
        p.takeTuner()->takeLevelDb.store (c.takeDb);
        p.takeTuner()->takeNoiseDb.store (c.floorDb);
        run (p, 5);
        const auto& chain = p.leadChain();
        EXPECT_NEAR (p.autoGainDb(), c.gainDb, 1.0e-4f);
        EXPECT_NEAR (chain.gateThresholdDb, c.thresholdDb, 1.0e-4f);
        EXPECT_NEAR (chain.gateSlope, c.slope, 1.0e-4f);
        EXPECT_NEAR (chain.gateDepthDb, c.depthDb, 1.0e-4f);
    }
}

// A gain measured on the live voice is saved with the state, comes back in a new instance before
// it hears anything, and shows in the status line.
TEST (LeadChain, MeasuredInputGainRoundTripsThroughTheState)
{
    VoixProcessor p;
    quietChain (p);
    set (p, "in_auto", 1.0f);
    p.prepareToPlay (rate, block);
    run (p, 200, 0.1f * std::sqrt (2.0f)); // -20 dB RMS
    ASSERT_NEAR (p.autoGainDb(), -7.9f, 0.2f);
    EXPECT_TRUE (p.statusText (false).joinIntoString ("|").contains ("INPUT -7.9 dB"));

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    VoixProcessor q;
    q.setStateInformation (blob.getData(), (int) blob.getSize());
    q.prepareToPlay (rate, block);
    run (q, 2); // silence: nothing to measure
    EXPECT_NEAR (q.autoGainDb(), p.autoGainDb(), 0.01f);
}

// One block of NaN from the host must not leave the chain's filters and reverbs silent.
TEST (LeadChain, NonFiniteInputBlockDoesNotSilenceTheChain)
{
    VoixProcessor p;
    set (p, "rev_on", 1.0f);
    p.prepareToPlay (rate, block);
    run (p, 10, 0.1f);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            buf.setSample (ch, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f);
    p.processBlock (buf, midi);

    double power = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buf.setSample (ch, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (b * block + i) / rate));
        p.processBlock (buf, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE (std::isfinite (buf.getSample (ch, i)));
                if (b >= 10)
                    power += (double) buf.getSample (ch, i) * buf.getSample (ch, i);
            }
    }
    EXPECT_GT (power / (20.0 * block), 1.0e-5);
}

// The real-time tuning runs in live mode (cleaning off, or no take yet) and fades out within its
// 20 ms smoothing when the take carries the tuned voice or the role is Choir.
TEST (LeadChain, RealtimeTuningFollowsTheMode)
{
    struct Case
    {
        const char* name;
        float cleanOn, takeOn, role;
        bool take; // a take exists
        float gain; // tuning gain after 200 ms
    };
    const Case cases[] = {
        { "live mode", 0, 1, 0, true, 1.0f },
        { "take mode, tuning taken by the take", 1, 1, 0, true, 0.0f },
        { "take mode, no take yet: live", 1, 1, 0, false, 1.0f },
        { "take mode, take tuning off", 1, 0, 0, true, 1.0f },
        { "Choir role", 0, 1, 4, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p;
        quietChain (p);
        set (p, "tune_on", 1.0f);
        set (p, "take_on", c.takeOn);
        set (p, "clean_on", 0.0f);
        p.prepareToPlay (rate, block);
        run (p, 20, 0.1f); // live: the tuning comes in
        ASSERT_NEAR (p.leadChain().tuneGain, 1.0f, 1.0e-3f);
        p.takeTuner()->takePresent = c.take ? 1 : 0;
        set (p, "clean_on", c.cleanOn);
        set (p, "role", c.role);
        run (p, 20, 0.1f);
        EXPECT_NEAR (p.leadChain().tuneGain, c.gain, 1.0e-3f);
    }
}

// Modulation synced to the host: the cycle counts bars of the host's metre.
TEST (LeadChain, ModulationSyncFollowsTempoAndMetre)
{
    struct Case
    {
        const char* name;
        float sync;
        double bpm;
        int beatsPerBar;
        float rateHz;
    };
    const Case cases[] = {
        { "free rate", 0, 120, 4, 2.0f },
        { "one bar of 3/4 at 90 BPM", 3, 90, 3, 0.5f },
        { "four bars of 4/4 at 120 BPM", 1, 120, 4, 0.125f },
        { "quarter beat, tempo floor 40 BPM", 7, 30, 4, 40.0f / 60.0f / 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Head head (c.bpm, c.beatsPerBar);
        VoixProcessor p;
        quietChain (p);
        set (p, "mod_on", 1.0f);
        set (p, "mod_rate", 2.0f);
        set (p, "mod_sync", c.sync);
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);
        run (p, 3, 0.1f);
        const auto& s = p.leadChain().modSettings;
        EXPECT_NEAR (s.rate, c.rateHz, 1.0e-4f);
        EXPECT_EQ (s.phaseLocked, c.sync > 0);
        p.setPlayHead (nullptr);
    }
}

//==============================================================================
// Section lift over the beat-level timeline (20 ms cells; 960 samples at 48 kHz)

namespace
{
// 30 s of beat at -30 dB, then 30 s at -10 dB, then nothing heard.
float twoSections (std::int64_t cell) { return cell < 0 || cell >= 3000 ? -1000.0f : (cell < 1500 ? -30.0f : -10.0f); }

// Plays from cell `from` to cell `to` in blocks of n samples.
void play (trobe::SectionLift& lift, std::int64_t from, std::int64_t to, int n)
{
    for (std::int64_t pos = from * 960; pos / 960 < to; pos += n)
        lift.update (pos / 960, twoSections, n, rate);
}
} // namespace

TEST (SectionLift, CountsEveryCellAndLiftsTheLoudSection)
{
    {
        SCOPED_TRACE ("fewer than 500 cells heard: no lift");
        trobe::SectionLift lift;
        play (lift, 1500, 1990, block); // loud, but only 488 cells
        EXPECT_LT (lift.total, 500);
        EXPECT_EQ (lift.loud, 0.0f);
        EXPECT_EQ (lift.quiet, 0.0f);
    }
    {
        SCOPED_TRACE ("blocks of 68 cells still read every cell");
        trobe::SectionLift lift;
        play (lift, 0, 1400, 65536);
        EXPECT_EQ (lift.total, lift.cursor);
        EXPECT_GT (lift.total, 1300);
    }
    {
        SCOPED_TRACE ("after the quiet half, the loud half lifts");
        trobe::SectionLift lift;
        play (lift, 0, 2600, block);
        // Quartiles at the two bins' centres; the local level sits 0.975 spreads above the middle.
        EXPECT_NEAR (lift.quantileDb (0.25), -29.75f, 1.0e-4f);
        EXPECT_NEAR (lift.quantileDb (0.75), -9.75f, 1.0e-4f);
        EXPECT_NEAR (lift.loud, 0.975f, 0.005f);
        EXPECT_EQ (lift.quiet, 0.0f);
    }
}

TEST (SectionLift, CursorFollowsJumpsOfThePlayHead)
{
    struct Case
    {
        const char* name;
        std::int64_t jumpTo;
        std::int64_t cursor; // after one block at the new place
        int newCells;        // cells counted by that block
    };
    // Before the jump the play head is at cell 1000 and the cursor at 999.
    const Case cases[] = {
        { "back 100 cells: restart", 900, 899, 1 },
        { "back 20 cells: wait for the play head", 980, 999, 0 },
        { "ahead 300 cells: read them all", 1300, 1299, 300 },
        { "ahead 800 cells: restart", 1800, 1799, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::SectionLift lift;
        play (lift, 0, 1001, block);
        ASSERT_EQ (lift.cursor, 999);
        const int before = lift.total;
        lift.update (c.jumpTo, twoSections, block, rate);
        EXPECT_EQ (lift.cursor, c.cursor);
        EXPECT_EQ (lift.total - before, c.newCells);
    }
}

// An offline instance's stems: each effect of the lead chain lands in its own lane, and only there
// among the lead chain's lanes.
TEST (LeadChain, EachEffectFillsItsOwnStemLane)
{
    using Stem = trobe::StemCapture;
    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        std::vector<int> lanes;
    };
    // The layer reverbs are fed in proportion to the main send, so the main reverb sounds with them.
    const Case cases[] = {
        { "main reverb", { { "rev_on", 1.0f }, { "rev_mix", 0.5f } }, { Stem::reverb } },
        { "plate layer reverb", { { "rev_on", 1.0f }, { "rev_mix", 0.5f }, { "rev_l2", 1.0f } }, { Stem::reverb, Stem::reverbPlate } },
        { "echo", { { "dly_on", 1.0f }, { "dly_mix", 0.5f }, { "dly_time", 6.0f } }, { Stem::delay } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p (true);
        quietChain (p);
        for (const auto& s : c.settings)
            set (p, s.id, s.value);
        auto capture = std::make_unique<Stem>();
        capture->prepareDsp (rate, p.coreLatency() + 16);
        p.setStemCapture (capture.get());
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buf (2, block);
        juce::MidiBuffer midi;
        std::array<double, Stem::kLanes> energy {};
        for (int b = 0; b < 60; ++b)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buf.setSample (ch, i, b < 4 ? 0.2f * (float) std::sin (0.05 * (b * block + i)) : 0.0f);
            p.processBlock (buf, midi);
            for (int lane = 0; lane < Stem::kLanes; ++lane)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        energy[(size_t) lane] += (double) capture->readLane (lane, ch)[i] * capture->readLane (lane, ch)[i];
        }
        for (int lane = Stem::creativeFilter; lane <= Stem::creativeReverse; ++lane)
        {
            if (std::find (c.lanes.begin(), c.lanes.end(), lane) != c.lanes.end())
                EXPECT_GT (energy[(size_t) lane], 1.0e-4) << "lane " << lane;
            else
                EXPECT_EQ (energy[(size_t) lane], 0.0) << "lane " << lane;
        }
    }
}

// The debug line crosses from the audio thread by a sequence lock: a reader either gets one whole
// line or is told to try again, never a mix of two.
TEST (GapLine, ReaderNeverSeesATornLine)
{
    trobe::GapLine line;
    std::array<float, trobe::GapLine::count> v {};
    unsigned version = 0;
    EXPECT_TRUE (line.read (v, version));
    EXPECT_EQ (version, 0u); // nothing published yet

    std::atomic<bool> done { false }, stop { false };
    std::thread writer ([&]
                        {
                            for (int k = 1; k <= 200000 && ! stop; ++k)
                            {
                                std::array<float, trobe::GapLine::count> w;
                                w.fill ((float) k);
                                line.publish (w);
                            }
                            done = true;
                        });
    // A torn line is recorded and ends the loop: the writer is still joined and the failure shown.
    bool torn = false;
    while (! done && ! torn)
        if (line.read (v, version))
            torn = std::any_of (v.begin(), v.end(), [&] (float x) { return x != v[0]; });
    stop = torn;
    writer.join();
    ASSERT_FALSE (torn) << "a line mixed two publications";
    ASSERT_TRUE (line.read (v, version));
    EXPECT_EQ (v[7], 200000.0f);
    EXPECT_EQ (version, 400000u);
}

// Listening to the space alone: the lead leaves the mix but still feeds the space bus.
TEST (LeadChain, SoloSpaceKeepsFeedingTheSpaceBus)
{
    double energyWith[2] {};
    for (int spaceOn = 0; spaceOn < 2; ++spaceOn)
    {
        VoixProcessor p;
        quietChain (p);
        set (p, "solo", 4.0f);
        set (p, "space_on", (float) spaceOn);
        set (p, "space_mix", 1.0f);
        p.prepareToPlay (rate, block);
        run (p, 10); // the lead gain ramps to 0 first
        const auto out = burstResponse (p, 60);
        energyWith[spaceOn] = energy (out, 0, (int) out.size());
    }
    EXPECT_LT (energyWith[0], 1.0e-6);                         // no lead, no space: silence
    EXPECT_GT (energyWith[1], 1.0e4 * energyWith[0] + 1.0e-3); // the space bus hears the lead
}

// A hot voice through the core: the Punch and Smooth reductions show in the status line.
TEST (LeadChain, CoreReductionsReachTheStatusLine)
{
    VoixProcessor p;
    quietChain (p);
    set (p, "core_on", 1.0f);
    set (p, "in_trim", 12.0f);
    p.prepareToPlay (rate, block);
    run (p, 100, 0.7f);
    const auto lines = p.statusText (false);
    bool sawFet = false, sawOpto = false;
    for (const auto& line : lines)
    {
        if (line.startsWith ("FET "))
            sawFet = line.startsWith ("FET -") && line != "FET -0.0 dB";
        if (line.startsWith ("OPTO "))
            sawOpto = line.startsWith ("OPTO -") && line != "OPTO -0.0 dB";
    }
    EXPECT_TRUE (sawFet) << lines.joinIntoString (" | ");
    EXPECT_TRUE (sawOpto) << lines.joinIntoString (" | ");
}
} // namespace lead_chain_test
