#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/alloc_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/test_signals.h"
#include "vocal/processor/voix_processor.h"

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

// Quiet chain: every send, layer and effect off, so one module at a time can be heard.
void quietChain (VoixProcessor& p)
{
    for (const auto& s : std::initializer_list<Setting> { { "rev_on", 0.0f }, { "dly_on", 0.0f }, { "dbl_on", 0.0f },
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
        { "doubles add level while fading in over 50 ms", { { "dbl_on", 1.0f }, { "dbl_level", 0.0f } }, 100, 900, 1.2 },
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
