#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/soft_limiter.h"
#include "tests/vocal/processor/voix_test_rig.h"

#include "alloc_counter.h"
#include "tests/foundation/link_test_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace voix_output_test
{
namespace
{
using trobe::test::setPlain;
using Head = trobe::test::PlayingHead;
constexpr double kFs = 48000.0;
constexpr int kBlock = 480;

// One instance with its transport; blocks of a sine at `hz` and amplitude `a` (0: silence).
struct Voice
{
    Head head;
    VoixProcessor p;
    juce::AudioBuffer<float> buf{2, kBlock};
    juce::MidiBuffer midi;
    std::int64_t phase = 0;

    Voice()
    {
        p.setPlayHead (&head);
        p.prepareToPlay (kFs, kBlock);
    }
    ~Voice() { p.setPlayHead (nullptr); }

    // Processes one block; returns the mean square of the left output.
    double block (float a, float hz)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = a * (float)std::sin (6.283185307179586 * hz * (double)(phase + i) / kFs);
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
        phase += kBlock;
        p.processBlock (buf, midi);
        head.samples += kBlock;
        double s = 0.0;
        for (int i = 0; i < kBlock; ++i)
            s += (double)buf.getSample (0, i) * buf.getSample (0, i);
        return s / kBlock;
    }

    // Level (dB) of the output over `seconds`, after `settle` seconds.
    double levelDb (float a, float hz, double settle, double seconds)
    {
        for (int b = 0; b < (int)(settle * kFs / kBlock); ++b)
            block (a, hz);
        double s = 0.0;
        const int blocks = (int)(seconds * kFs / kBlock);
        for (int b = 0; b < blocks; ++b)
            s += block (a, hz);
        return 10.0 * std::log10 (s / blocks + 1e-20);
    }
};

class VoixOutput : public trobe::linktest::LinkTest
{
};
} // namespace

TEST_F (VoixOutput, OutputGainMovesTheLevelByItsDecibels)
{
    struct Case
    {
        const char* name;
        float sortieDb;
    };
    const Case cases[] = {{"-12 dB", -12.0f}, {"-3 dB", -3.0f}, {"+4 dB", 4.0f}};
    Voice ref;
    setPlain (ref.p, "guard", 0.0f);
    const double base = ref.levelDb (0.01f, 1000.0f, 0.3, 0.2);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Voice v;
        setPlain (v.p, "guard", 0.0f);
        setPlain (v.p, "sortie", k.sortieDb);
        EXPECT_NEAR (v.levelDb (0.01f, 1000.0f, 0.3, 0.2) - base, k.sortieDb, 0.15);
    }
}

// The output trim learned by automatic mixing comes back with the project and moves the level
// by its decibels.
TEST_F (VoixOutput, RestoredOutputTrimMovesTheLevel)
{
    Voice ref;
    setPlain (ref.p, "guard", 0.0f);
    const double base = ref.levelDb (0.01f, 1000.0f, 0.3, 0.2);
    for (const float trimDb : {-4.0f, 3.0f})
    {
        SCOPED_TRACE (trimDb);
        Voice v;
        setPlain (v.p, "guard", 0.0f);
        juce::MemoryBlock blob;
        v.p.getStateInformation (blob);
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("learned", "-200,0,0,0,0,0,0,0," + juce::String (trimDb, 3) + ",0,0");
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        v.p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (v.levelDb (0.01f, 1000.0f, 0.3, 0.2) - base, trimDb, 0.15);
    }
}

TEST_F (VoixOutput, NoMixGivesTheDryInputTimesTheOutputGain)
{
    Voice v;
    setPlain (v.p, "guard", 0.0f);
    setPlain (v.p, "mix", 0.0f);
    setPlain (v.p, "sortie", -6.0f);
    for (int b = 0; b < 20; ++b) // past the 50 ms ramps
        v.block (0.05f, 700.0f);
    const float g = trobe::dbToGain (-6.0f);
    const int latency = v.p.getLatencySamples(); // the dry side lines up with the chain
    ASSERT_GT (latency, 0);
    for (int b = 0; b < 5; ++b)
    {
        const auto start = v.phase;
        v.block (0.05f, 700.0f);
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = 0.05f * (float)std::sin (6.283185307179586 * 700.0 * (double)(start + i - latency) / kFs);
            ASSERT_NEAR (v.buf.getSample (0, i), g * x, 1e-5f) << i;
            ASSERT_EQ (v.buf.getSample (1, i), v.buf.getSample (0, i));
        }
    }
}

TEST_F (VoixOutput, LoudInputStaysUnderTheLimiterCeiling)
{
    Voice v;
    setPlain (v.p, "sortie", 6.0f);
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        v.block (1.0f, 220.0f);
        for (int ch = 0; ch < 2; ++ch)
            peak = std::max (peak, v.buf.getMagnitude (ch, 0, kBlock));
    }
    trobe::SoftLimiter lim;
    lim.prepare (kFs, -1.0f, 0.3f, 80.0f);
    EXPECT_LE (peak, lim.outputBound() + 1e-4f);
    EXPECT_GT (peak, 0.5f); // limited, not muted
}

// Two instances in one process share the link: the Backs dips under the Lead while it sings.
TEST_F (VoixOutput, BacksDuckUnderTheSingingLead)
{
    struct Case
    {
        float linkAmount, expectDb; // expected depth: scale 1 - 0.37 x, the dip barely touches 500 Hz
    };
    const Case cases[] = {{1.0f, -4.0f}, {0.5f, -1.8f}, {0.0f, 0.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.linkAmount);
        // The same 200 blocks twice, the Lead silent or singing in the last 100: the Backs' own
        // chain settles alike in both runs, so the difference is the dip alone.
        auto run = [&] (float leadLevel)
        {
            std::memset (&lb->slots, 0, sizeof (lb->slots));
            Voice lead, backs;
            EXPECT_GE (lead.p.ownLinkSlot(), 0);
            EXPECT_GE (backs.p.ownLinkSlot(), 0);
            setPlain (backs.p, "role", 1.0f);
            setPlain (backs.p, "link_amt", k.linkAmount);
            setPlain (backs.p, "guard", 0.0f);
            double level = 0.0;
            for (int b = 0; b < 200; ++b)
            {
                lead.block (b < 100 ? 0.0f : leadLevel, 300.0f);
                level = backs.block (0.02f, 500.0f);
            }
            return level;
        };
        const double quiet = run (0.0f), ducked = run (0.3f);
        EXPECT_NEAR (10.0 * std::log10 (ducked / quiet), k.expectDb, 0.5);
    }
}

TEST_F (VoixOutput, ThousandsOfBlocksWithParameterChangesAllocateNothing)
{
    Voice v;
    const char* ids[] = {"voice_pan", "s3_on", "s3_az", "mix", "sortie", "lvl_ride", "guard", "link_amt", "role"};
    const float values[][2] = {{-0.8f, 0.6f}, {0.0f, 1.0f}, {-90.0f, 45.0f}, {0.2f, 1.0f}, {-6.0f, 3.0f},
                               {0.0f, 0.8f},  {0.0f, 1.0f}, {0.0f, 1.0f},    {0.0f, 2.0f}};
    for (int b = 0; b < 4; ++b)
        v.block (0.1f, 440.0f);
    long allocations = 0;
    for (int b = 0; b < 3000; ++b)
    {
        const int k = b % 9;
        setPlain (v.p, ids[k], values[k][(b / 9) % 2]);
        trobe::test::AllocCounter counter;
        v.block (b % 50 < 25 ? 0.1f : 0.0f, 440.0f);
        allocations += counter.allocations();
    }
    EXPECT_EQ (allocations, 0);
}

// An offline render instance with a stem capture: the lanes always sum to the output, and
// with every layer off the whole output is in lane 0.
TEST_F (VoixOutput, StemLanesSumToTheOutput)
{
    struct Case
    {
        const char* name;
        float mix, sortie;
    };
    const Case cases[] = {{"plain", 1.0f, 0.0f}, {"half mix, loud", 0.5f, 6.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        VoixProcessor p (true);
        auto stems = std::make_unique<trobe::StemCapture>();
        stems->prepareDsp (kFs, 64);
        p.setStemCapture (stems.get());
        p.prepareToPlay (kFs, kBlock);
        setPlain (p, "mix", k.mix);
        setPlain (p, "sortie", k.sortie);
        for (const char* layer : {"space_on", "choir_on", "vb_on", "high_on", "low_on", "dbl_on", "rev_on", "dly_on", "fx_on"})
            setPlain (p, layer, 0.0f);
        juce::AudioBuffer<float> buf (2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const float x = 0.5f * (float)std::sin (0.031 * (b * kBlock + i));
                buf.setSample (0, i, x);
                buf.setSample (1, i, 0.8f * x);
            }
            p.processBlock (buf, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                {
                    float s = 0.0f;
                    for (int lane = 1; lane < trobe::StemCapture::kLanes; ++lane)
                        s += stems->readLane (lane, ch)[i];
                    ASSERT_EQ (s, 0.0f) << "no layer is on";
                    ASSERT_NEAR (stems->readLane (0, ch)[i], buf.getSample (ch, i), 1e-6f);
                }
        }
        EXPECT_GT (stems->outputEnergy, 0.0);
    }
}

namespace
{
// Every send, layer and effect off, so the output stage is heard alone.
void quietChain (VoixProcessor& p)
{
    for (const char* id : {"rev_on", "dly_on", "dbl_on", "mod_on", "high_on", "low_on", "choir_on", "vb_on", "fx_on",
                           "space_on", "rev_l1", "rev_l2", "rev_l3", "rev_l4", "sec_lift", "in_auto", "bg_level",
                           "guard", "lvl_ride"})
        setPlain (p, id, 0.0f);
}
} // namespace

TEST_F (VoixOutput, TremoloAQuarterBeatAt120BpmSwingsAt8Hz)
{
    Voice v;
    quietChain (v.p);
    setPlain (v.p, "trem_on", 1.0f);
    setPlain (v.p, "trem_rate", 3.0f);
    setPlain (v.p, "trem_depth", 18.0f);
    setPlain (v.p, "trem_low", 20.0f);
    for (int b = 0; b < 50; ++b)
        v.block (0.05f, 2000.0f);

    // Energy of 3 ms windows (six cycles of the tone) over one second; its troughs come every
    // 6000 samples (48 kHz / 8 Hz).
    std::vector<double> energy;
    for (int b = 0; b < 100; ++b)
    {
        v.block (0.05f, 2000.0f);
        for (int w = 0; w < kBlock / 144 * 144; w += 144)
        {
            double e = 0.0;
            for (int i = w; i < w + 144; ++i)
                e += (double)v.buf.getSample (0, i) * v.buf.getSample (0, i);
            energy.push_back (e);
        }
    }
    const double top = *std::max_element (energy.begin(), energy.end());
    std::vector<double> troughs;
    for (size_t k = 8; k + 8 < energy.size(); ++k)
        if (energy[k] < 0.1 * top && energy[k] == *std::min_element (energy.begin() + (long)k - 8, energy.begin() + (long)k + 9))
            troughs.push_back ((double)k); // the lowest window of its neighbourhood: one per cycle
    ASSERT_GE (troughs.size(), 6u);
    const double windowsPerCycle = (troughs.back() - troughs.front()) / (double)(troughs.size() - 1);
    // Windows of 144 samples; blocks of 480 hold three whole windows (432 samples) each.
    EXPECT_NEAR (windowsPerCycle * 144.0 * 480.0 / 432.0, 6000.0, 150.0);
}

TEST_F (VoixOutput, ListeningCapturePublishesAfterSixVoicedSeconds)
{
    Voice v;
    quietChain (v.p);
    auto& mix = v.p.mixState();
    mix.captureReset = 1;
    mix.captureState = 1;
    const int blocks = (int)(5.9 * kFs / kBlock);
    for (int b = 0; b < blocks; ++b)
        v.block (0.1f, 300.0f);
    EXPECT_EQ (mix.captureState.load(), 1);
    EXPECT_GT (mix.captureProgress.load(), 0.95f);
    for (int b = 0; b < 20; ++b)
        v.block (0.1f, 300.0f);
    ASSERT_EQ (mix.captureState.load(), 2);
    EXPECT_NEAR (mix.meanDryDb.load(), -20.0f - 3.01f, 0.1f);
    EXPECT_TRUE (std::isfinite (mix.meanOutDb.load()));
    EXPECT_GE (mix.peak995Db.load(), mix.meanOutDb.load() + 2.5f) << "a sine's peak stands 3 dB over its mean";
    EXPECT_EQ (mix.perSecondCount.load(), 6);
}

TEST_F (VoixOutput, RestoredGuardActsAtOnceWithAtLeast250Steps)
{
    Voice a;
    juce::MemoryBlock blob;
    a.p.getStateInformation (blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("learned", "0,6.000,90.00,0.01,0.01,10,2.000,0.001,0,3.000,50");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    Voice v;
    v.p.setStateInformation (edited.getData(), (int)edited.getSize());
    setPlain (v.p, "guard", 1.0f);
    v.block (0.0f, 100.0f);
    const auto levels = v.p.publishedLevels.load();
    EXPECT_EQ (levels.guardCount, 250);
    EXPECT_NEAR (levels.guardCutDb, 6.0f, 0.01f);
    EXPECT_FLOAT_EQ (levels.guardHintHz, 90.0f);
    EXPECT_FLOAT_EQ (levels.levellingDb, 0.0f) << "no ride: the correction is dropped";
    EXPECT_EQ (levels.mixCount, 50);
}

TEST_F (VoixOutput, ThousandsOfBlocksWithEveryOutputFeatureAllocateNothing)
{
    Voice v;
    for (const auto& [id, value] : {std::pair {"trem_on", 1.0f}, {"trem_depth", 12.0f}, {"mix_col_pres", 3.0f},
                                    {"mix_col_low", -4.0f}, {"mix_ds_h", 0.6f}, {"mix_ds_s", 0.8f},
                                    {"mix_ds_live", 1.0f}, {"lvl_ride", 0.5f}, {"guard", 1.0f}})
        setPlain (v.p, id, value);
    v.p.mixState().captureState = 1;
    for (int b = 0; b < 4; ++b)
        v.block (0.1f, 440.0f);
    long allocations = 0;
    for (int b = 0; b < 3000; ++b)
    {
        if (b % 100 == 0)
        {
            setPlain (v.p, "trem_rate", (float)((b / 100) % 9));
            setPlain (v.p, "trem_low", 100.0f + (float)(b % 700));
            setPlain (v.p, "mix_col_low_hz", (float)(b % 3) * 60.0f);
            v.p.mixState().captureReset = 1;
        }
        trobe::test::AllocCounter counter;
        v.block (b % 50 < 25 ? 0.1f : 0.0f, 440.0f + (float)(b % 7) * 900.0f);
        allocations += counter.allocations();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (v.p.mixState().captureState.load(), 1) << "reset every 100 blocks, never finished";
}

// Notches chosen by automatic mixing act only under another singing instance, for a live
// instance that is not the Lead.
// The host may process the Backs before or after its Lead in each block: either way the Backs
// ducks while the Lead sings (its second bar at 120 BPM) and not a bar later, when the Lead is
// silent. A voice does not sing again what it sang a bar ago.
TEST_F (VoixOutput, BacksDuckWhileTheLeadSingsWhicheverTheHostProcessesFirst)
{
    std::vector<float> depths[2];
    for (const bool backsFirst : {false, true})
    {
        SCOPED_TRACE (backsFirst ? "the Backs first" : "the Lead first");
        std::memset (&lb->slots, 0, sizeof (lb->slots));
        Voice lead, backs;
        setPlain (backs.p, "role", 1.0f);
        setPlain (backs.p, "link_amt", 1.0f);
        auto& depth = depths[backsFirst ? 1 : 0];
        for (int b = 0; b < 600; ++b) // 200 blocks a bar
        {
            const float sings = b >= 200 && b < 250 ? 0.3f : 0.0f;
            if (! backsFirst)
                lead.block (sings, 300.0f);
            backs.block (0.02f, 500.0f);
            if (backsFirst)
                lead.block (sings, 300.0f);
            depth.push_back (backs.p.leadDuckingAmount());
        }
        EXPECT_GT (*std::min_element (depth.begin() + 205, depth.begin() + 250), 0.8f) << "while the Lead sings";
        EXPECT_LT (*std::max_element (depth.begin() + 300, depth.end()), 0.01f) << "the bars after";
    }
    for (int b = 0; b < 600; ++b)
        ASSERT_NEAR (depths[1][(size_t) b], depths[0][(size_t) std::max (0, b - 1)], 0.05f) << "one block late at most, block " << b;
}

TEST_F (VoixOutput, PeerNotchesActUnderAnotherSingingInstanceOnly)
{
    struct Case
    {
        const char* name;
        float role;
        bool ownSlot;
        float leadLevel;
        bool acts;
    };
    const Case cases[] = {
        {"Backs under a singing peer", 1.0f, false, 0.3f, true},
        {"the peer is silent", 1.0f, false, 0.0f, false},
        {"this instance is the Lead", 0.0f, false, 0.3f, false},
        {"the entry names this instance", 1.0f, true, 0.3f, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        std::memset (&lb->slots, 0, sizeof (lb->slots));
        Voice peer, v;
        setPlain (v.p, "role", k.role);
        setPlain (v.p, "link_amt", 1.0f);
        auto& e = v.p.mixState().notches[0];
        e.slot = k.ownSlot ? v.p.ownLinkSlot() : peer.p.ownLinkSlot();
        e.hz = 2500.0f;
        e.gainDb = 4.0f;
        e.depthDb = 3.0f;
        float most = 0.0f;
        for (int b = 0; b < 60; ++b)
        {
            peer.block (k.leadLevel, 300.0f);
            v.block (0.05f, 500.0f);
            most = std::max (most, v.p.peerNotchingAmount());
        }
        if (k.acts)
            EXPECT_GT (most, 0.9f);
        else
            EXPECT_EQ (most, 0.0f);
    }
}

// While a take is being captured (take mode, no take yet) the output fades to the dry input, and
// back to the chain once the take is there.
TEST_F (VoixOutput, DryMonitorWhileATakeIsCaptured)
{
    Voice v;
    setPlain (v.p, "clean_on", 1.0f);
    setPlain (v.p, "rec_mon", 0.0f);
    setPlain (v.p, "sortie", -6.0f);
    auto* t = v.p.takeTuner();
    for (int b = 0; b < 10; ++b)
        v.block (0.1f, 700.0f);
    EXPECT_FALSE (v.p.dryMonitoring());

    t->autoCaptureArmed = 1;
    t->captureState = 1;
    for (int b = 0; b < 10; ++b) // past the 50 ms fade
        v.block (0.1f, 700.0f);
    EXPECT_TRUE (v.p.dryMonitoring());
    const auto start = v.phase;
    const int latency = v.p.getLatencySamples();
    v.block (0.1f, 700.0f);
    for (int i = 0; i < kBlock; ++i)
    {
        const float x = 0.1f * (float)std::sin (6.283185307179586 * 700.0 * (double)(start + i - latency) / kFs);
        ASSERT_NEAR (v.buf.getSample (0, i), x, 1e-6f) << i;
        ASSERT_NEAR (v.buf.getSample (1, i), x, 1e-6f) << i;
    }

    t->captureState = 4;
    t->takePresent = 1;
    for (int b = 0; b < 10; ++b)
        v.block (0.1f, 700.0f);
    EXPECT_FALSE (v.p.dryMonitoring());
    const double out = v.block (0.1f, 700.0f);
    EXPECT_GT (std::abs (10.0 * std::log10 (out / 0.005)), 1.0) << "the chain's own level again, not the dry's";
}

// With the space bus in its own stem, a running tremolo reaches every lane through the lanes'
// own crossovers and gain curves: the stems still sum to the output with next to nothing left
// over for lane 0 to absorb.
TEST_F (VoixOutput, TremoloReachesTheStemLanes)
{
    VoixProcessor p (true);
    auto stems = std::make_unique<trobe::StemCapture>();
    stems->prepareDsp (kFs, 64);
    p.setStemCapture (stems.get());
    p.prepareToPlay (kFs, kBlock);
    for (const char* layer : {"choir_on", "vb_on", "high_on", "low_on", "dbl_on", "guard", "lvl_ride"})
        setPlain (p, layer, 0.0f);
    setPlain (p, "space_on", 1.0f);
    setPlain (p, "trem_on", 1.0f);
    setPlain (p, "trem_depth", 18.0f);
    setPlain (p, "trem_rate", 8.0f);
    juce::AudioBuffer<float> buf (2, kBlock);
    juce::MidiBuffer midi;
    double spaceEnergy = 0.0;
    for (int b = 0; b < 100; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = 0.2f * (float)std::sin (0.057 * (b * kBlock + i));
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
        if (b == 50)
            stems->residualEnergy = stems->outputEnergy = 0.0;
        p.processBlock (buf, midi);
        for (int i = 0; i < kBlock; ++i)
            spaceEnergy += (double)stems->readLane (trobe::StemCapture::space, 0)[i] * stems->readLane (trobe::StemCapture::space, 0)[i];
        if (b >= 3) // after the 30 ms fade-in
            ASSERT_EQ (stems->readGain (trobe::StemCapture::gTremMix)[kBlock - 1], 1.0f);
    }
    EXPECT_GT (spaceEnergy, 1e-4) << "the space stem carries the bus";
    EXPECT_LT (stems->residualEnergy, 1e-6 * stems->outputEnergy);
}
} // namespace voix_output_test
