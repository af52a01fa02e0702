#include "../foundation/link_test_blocks.h"

#include "key/key_processor.h"
#include "vocal/dsp/dynamics/loudness_meter.h"
#include "alloc_counter.h"
#include "hand_play_head.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using trobe::linktest::LinkTest;
using KeyLinkTest = LinkTest;
namespace tl = trobe::link;

namespace
{
using TestPlayHead = trobe::test::HandPlayHead;

struct Rig
{
    std::unique_ptr<KeyProcessor> proc = std::make_unique<KeyProcessor>();
    TestPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int block;
    double phase[4] {};

    Rig (double fs, int blockSize, bool playing) : block (blockSize)
    {
        head.fs = fs;
        head.playing = playing;
        proc->setPlayConfigDetails (2, 2, fs, blockSize);
        proc->setPlayHead (&head);
        proc->prepareToPlay (fs, blockSize);
        buffer.setSize (2, blockSize);
    }

    // Fills the block with a triad (MIDI notes) and processes it.
    // `seeInput` (optional) sees the block before it is processed.
    void chordBlock (const std::vector<int>& notes, float gain = 0.2f,
                     const std::function<void (const juce::AudioBuffer<float>&)>& seeInput = {})
    {
        for (int i = 0; i < block; ++i)
        {
            float x = 0.0f;
            for (size_t k = 0; k < notes.size(); ++k)
            {
                phase[k] += juce::MathConstants<double>::twoPi * 440.0 * std::pow (2.0, (notes[k] - 69) / 12.0) / head.fs;
                x += gain * (float) std::sin (phase[k]);
            }
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        if (seeInput)
            seeInput (buffer);
        run();
    }

    void run()
    {
        proc->processBlock (buffer, midi);
        if (head.playing)
            head.sample += block;
    }
};
} // namespace

TEST (KeyProcessor, FreshInstanceShowsNothingYet)
{
    KeyProcessor p;
    EXPECT_EQ (p.keyCode.load(), -1);
    EXPECT_EQ (p.chordCode.load(), -1);
    EXPECT_EQ (p.keyConfidence.load(), 0.0f);
    EXPECT_EQ (p.lowPassHz.load(), 20000.0f);
    EXPECT_EQ (p.highPassHz.load(), 20.0f);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getName(), "Kavro Key");
    EXPECT_EQ (p.linkRole(), 1);
    EXPECT_EQ (p.productCode(), "KEY");
}

TEST (KeyProcessor, ParametersAndTheInitPreset)
{
    KeyProcessor p;
    const char* ids[] = { "voix_hz", "bypass", "duck", "duck_depth", "pm_on", "pm_queue", "pm_qlen", "pm_eclat" };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, ids[i]);

    ASSERT_EQ (p.factoryPresets().size(), 1u);
    EXPECT_STREQ (p.factoryPresets()[0].nameEn, "Init");
    auto& t = *p.tree();
    for (auto* id : { "pm_on", "pm_queue", "pm_qlen", "pm_eclat", "duck_depth" })
        t.getParameter (id)->setValueNotifyingHost (0.9f);
    p.applyPreset (0);
    EXPECT_EQ (t.getRawParameterValue ("pm_on")->load(), 0.0f);
    EXPECT_EQ (t.getRawParameterValue ("pm_queue")->load(), 0.0f);
    EXPECT_FLOAT_EQ (t.getRawParameterValue ("pm_qlen")->load(), 0.3f);
    EXPECT_EQ (t.getRawParameterValue ("pm_eclat")->load(), 0.0f);
    EXPECT_FLOAT_EQ (t.getRawParameterValue ("duck_depth")->load(), 0.9f); // kept by every preset
}

TEST (KeyProcessor, AChosenLinkNameWinsOverTheTrackName)
{
    KeyProcessor p;
    juce::AudioProcessor::TrackProperties props;
    props.name = "Beat";
    p.updateTrackProperties (props);
    EXPECT_EQ (p.instanceName(), "Beat / Kavro Key");

    p.tree()->state.setProperty ("link_name", "Drums", nullptr);
    props.name = "Renamed";
    p.updateTrackProperties (props);
    EXPECT_EQ (p.instanceName(), "Beat / Kavro Key");
}

TEST (KeyProcessor, PremasterRequestIdFollowsPreparationOnly)
{
    KeyProcessor p;
    p.timerCallback();
    EXPECT_FALSE (p.tree()->state.hasProperty ("pm_req")); // both read as 0: nothing written

    p.tree()->state.setProperty ("pm_req", (juce::int64) 1234567890123, nullptr);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.premasterRequestId(), 1234567890123);
    p.tree()->state.setProperty ("pm_req", (juce::int64) 5, nullptr);
    p.timerCallback();
    EXPECT_EQ ((juce::int64) p.tree()->state.getProperty ("pm_req"), 1234567890123);
}

TEST (KeyProcessor, StateRoundTripKeepsParametersAndProperties)
{
    juce::MemoryBlock blob;
    {
        KeyProcessor a;
        a.tree()->getParameter ("pm_qlen")->setValueNotifyingHost (0.75f);
        a.tree()->state.setProperty ("link_name", "Drums", nullptr);
        a.getStateInformation (blob);
    }
    KeyProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_NEAR (b.tree()->getRawParameterValue ("pm_qlen")->load(), 0.75f, 1e-6f);
    EXPECT_EQ (b.tree()->state.getProperty ("link_name").toString(), "Drums");
}

TEST_F (KeyLinkTest, KeyIsPublishedEveryHalfSecondOnBlockBoundaries)
{
    Rig rig (44100.0, 512, false);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    EXPECT_EQ (lb->slots[slot].role, tl::roleKey);
    lb->slots[slot].confidence = 0.77f; // a marker the first publication overwrites
    for (int b = 0; b < 43; ++b)
        rig.chordBlock ({ 48, 60, 64, 67 });
    EXPECT_EQ (lb->slots[slot].confidence, 0.77f);
    rig.chordBlock ({ 48, 60, 64, 67 });
    EXPECT_NE (lb->slots[slot].confidence, 0.77f);
    EXPECT_EQ (lb->slots[slot].keyCode, -1); // fewer than 9 tracker frames yet
}

TEST_F (KeyLinkTest, TheBeatsKeyReachesTheLinkSlot)
{
    Rig rig (44100.0, 512, false);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    // Offline, every frame is analysed as it is processed: no thread to wait for.
    rig.proc->setNonRealtime (true);
    rig.proc->prepareToPlay (44100.0, 512);
    // A minor: i - iv - V - i, two bars each at 120 BPM.
    const std::vector<std::vector<int>> chords { { 45, 57, 60, 64 }, { 50, 62, 65, 69 }, { 52, 64, 68, 71 }, { 45, 57, 60, 64 } };
    for (int cycle = 0; cycle < 3; ++cycle)
        for (const auto& c : chords)
            for (int b = 0; b < 172; ++b)
                rig.chordBlock (c);
    EXPECT_EQ (rig.proc->keyCode.load(), 9 + 12);
    EXPECT_EQ (lb->slots[slot].keyCode, 9 + 12);
    EXPECT_GT (lb->slots[slot].confidence, 0.3f);
}

TEST_F (KeyLinkTest, BeatCodesAndLevelsAreWrittenPerIndexWhilePlaying)
{
    const double fs = 44100.0;
    Rig rig (fs, 512, true);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    EXPECT_EQ (rig.proc->chordLatency(), 19661);
    rig.chordBlock ({ 43, 55, 59, 62 });
    EXPECT_EQ (pb->slots[slot].owner, 0); // the first block is inside the chord latency
    // The same beat through a loudness meter run directly: the published level is its value.
    trobe::LoudnessMeter meter;
    trobe::kWeightingDesign (meter, fs);
    std::map<std::int64_t, float> measured;
    for (int b = 0; b < 600; ++b)
    {
        const auto start = rig.head.sample;
        rig.chordBlock ({ 43, 55, 59, 62 }, 0.2f, [&] (const juce::AudioBuffer<float>& in) {
            for (int i = 0; i < rig.block; ++i)
                if (meter.process (start + i, in.getSample (0, i), in.getSample (1, i)))
                    measured[meter.lastBlockIndex] = meter.lastMeanSquare;
        }); // G major
    }
    int code = -2;
    float level = -1.0f;
    const std::int64_t lastIndex = (rig.head.sample - 1) / 512;
    ASSERT_TRUE (tl::readBeatCode (slot, lastIndex - rig.proc->chordLatency() / 512, code));
    EXPECT_EQ (code, 7);
    ASSERT_TRUE (tl::readBeatLevel (slot, lastIndex - 1, level));
    ASSERT_EQ (measured.count (lastIndex - 1), 1u);
    EXPECT_GT (level, 1.0e-3f);
    EXPECT_NEAR (level, measured[lastIndex - 1], 1.0e-6f * measured[lastIndex - 1]);
}

TEST_F (KeyLinkTest, NothingIsWrittenToTheProdSlotWhileStopped)
{
    Rig rig (48000.0, 512, false);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    for (int b = 0; b < 200; ++b)
        rig.chordBlock ({ 43, 55, 59, 62 });
    EXPECT_EQ (pb->slots[slot].owner, 0);
    EXPECT_FALSE (tl::isProdAlive (slot));
}

// The host stops its transport for longer than the link's liveness window: the beat written
// while playing stays readable, because the timer keeps the heartbeat of the slot the Key holds
// (and of no slot it does not hold).
TEST_F (KeyLinkTest, AStoppedTransportKeepsTheBeatItWrote)
{
    Rig rig (48000.0, 512, true);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    for (int b = 0; b < 150; ++b)
        rig.chordBlock ({ 43, 55, 59, 62 }); // G major
    ASSERT_EQ (pb->slots[slot].owner, (std::int64_t) rig.proc->instanceId());
    const std::int64_t written = (rig.head.sample - 1 - rig.proc->chordLatency()) / 512;
    rig.head.playing = false;
    for (int b = 0; b < 20; ++b)
        rig.chordBlock ({ 43, 55, 59, 62 });
    auto silentFor = [&] (std::int64_t ms) { std::atomic_ref<std::int64_t> (pb->slots[slot].heartbeat).store (tl::nowMs() - ms); };

    silentFor (10000);
    ASSERT_FALSE (tl::isProdAlive (slot));
    rig.proc->keepLinkSlot(); // the timer's work
    EXPECT_TRUE (tl::isProdAlive (slot));
    int code = -2;
    EXPECT_TRUE (tl::readBeatCode (slot, written, code));
    EXPECT_EQ (code, 7);

    // A slot another instance took over is left to lapse.
    std::atomic_ref<std::int64_t> (pb->slots[slot].owner).store (999);
    silentFor (10000);
    rig.proc->keepLinkSlot();
    EXPECT_FALSE (tl::isProdAlive (slot));
    EXPECT_EQ (pb->slots[slot].owner, 999);
}

TEST_F (KeyLinkTest, ALiveForeignProdOwnerIsNeverRobbed)
{
    Rig rig (48000.0, 512, true);
    const int slot = rig.proc->ownLinkSlot();
    plantProdOwner (slot, 999);
    for (int b = 0; b < 100; ++b)
        rig.chordBlock ({ 43, 55, 59, 62 });
    EXPECT_EQ (pb->slots[slot].owner, 999);
}

// A controller in another process drives the beat module; when it falls silent the beat
// comes back unfiltered.
TEST_F (KeyLinkTest, AControllerInAnotherProcessFiltersTheBeatUntilItFallsSilent)
{
    const double fs = 48000.0;
    Rig rig (fs, 480, true);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    ASSERT_TRUE (tl::claimProdSlot (slot, (std::int64_t) rig.proc->instanceId()));

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        tl::ProdControl c;
        c.on = true;
        c.hpHz = 2000.0f;
        c.lpHz = 4000.0f;
        c.dip = 0.5f;
        c.tremDepthDb = 24.0f;
        c.tremPeriodBeats = 0.25f;
        c.tremShape = 1.0f;
        _exit (tl::writeControl (slot, 4242, -1, c) ? 0 : 1); // one control, then silence

    }

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    auto noiseBlock = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rig.block; ++i)
                rig.buffer.setSample (ch, i, noise (rng));
        const float in = rig.buffer.getRMSLevel (0, 0, rig.block);
        rig.run();
        return std::pair { in, rig.buffer.getRMSLevel (0, 0, rig.block) };
    };

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    ASSERT_EQ (std::atomic_ref<std::int64_t> (pb->slots[slot].controller).load(), 4242);
    auto heartbeat = [&] (std::int64_t ms) { std::atomic_ref<std::int64_t> (pb->slots[slot].controllerHeartbeat).store (ms); };
    double inSum = 0.0, outSum = 0.0;
    for (int b = 0; b < 100; ++b) // one second of beat while the controller is active
    {
        heartbeat (tl::nowMs()); // a live controller's writes keep this fresh, however slow this machine is
        const auto [in, out] = noiseBlock();
        if (b >= 30)
        {
            inSum += in;
            outSum += out;
        }
    }
    EXPECT_TRUE (rig.proc->beatModuleActive.load());
    EXPECT_GT (rig.proc->highPassHz.load(), 1000.0f);
    EXPECT_LT (outSum / inSum, 0.5); // band-limited and chopped

    // The controller's last write, planted past the 1,500 ms it is trusted for.
    heartbeat (tl::nowMs() - tl::controlStaleMs - 100);
    for (int b = 0; b < 100; ++b)
        noiseBlock();
    EXPECT_FALSE (rig.proc->beatModuleActive.load());
    EXPECT_LT (rig.proc->highPassHz.load(), 21.0f);
    inSum = outSum = 0.0;
    for (int b = 0; b < 50; ++b)
    {
        const auto [in, out] = noiseBlock();
        inSum += in;
        outSum += out;
    }
    EXPECT_NEAR (outSum / inSum, 1.0, 0.02);
}

TEST (KeyProcessor, MonoInputFeedsBothOutputs)
{
    KeyProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    for (int i = 0; i < 256; ++i)
        b.setSample (0, i, 0.25f);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    EXPECT_FLOAT_EQ (b.getSample (1, 100), 0.25f);
}

TEST_F (KeyLinkTest, ProcessingAllocatesNothingWhilePlayingUnderControl)
{
    Rig rig (48000.0, 256, true);
    const int slot = rig.proc->ownLinkSlot();
    ASSERT_GE (slot, 0);
    tl::ProdControl c;
    c.on = true;
    c.hpHz = 300.0f;
    c.tremDepthDb = 12.0f;
    const std::vector<int> chord { 43, 55, 59, 62 };
    for (int b = 0; b < 20; ++b) // warm up: the prod slot is taken on the first beat write
        rig.chordBlock (chord);
    trobe::test::AllocCounter counter;
    for (int b = 0; b < 3000; ++b)
    {
        if (b % 100 == 0)
            tl::writeControl (slot, 777, (rig.head.sample / 512) + 1, c);
        rig.chordBlock (chord);
    }
    EXPECT_EQ (counter.allocations(), 0);
}

// A state loaded before the first preparation (a project opening) keeps its request id even
// when the timer runs before the host prepares; the preparation adopts it.
TEST (KeyProcessor, TimerBeforePreparationKeepsTheLoadedRequestId)
{
    juce::MemoryBlock blob;
    {
        KeyProcessor src;
        src.tree()->state.setProperty ("pm_req", (juce::int64) 987654321, nullptr);
        src.getStateInformation (blob);
    }
    KeyProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    p.timerCallback();
    EXPECT_EQ ((juce::int64) p.tree()->state.getProperty ("pm_req"), 987654321);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.premasterRequestId(), 987654321);
}

// JUCE's wrapper may run the timer on a message thread of its own while the host prepares on
// another: both at once, many times (ThreadSanitizer reports any unguarded field they share).
TEST (KeyProcessor, TimerAndPreparationOnTwoThreads)
{
    KeyProcessor p;
    p.tree()->state.setProperty ("pm_req", (juce::int64) 42, nullptr);
    p.prepareToPlay (44100.0, 512);
    std::atomic<bool> done { false };
    std::thread host ([&]
                      {
                          for (int i = 0; i < 40; ++i)
                              p.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 256 + i);
                          done = true;
                      });
    int ticks = 0;
    while (! done.load() || ticks < 40)
    {
        p.timerCallback();
        ++ticks;
    }
    host.join();
    EXPECT_EQ (p.premasterRequestId(), 42);
    EXPECT_EQ ((juce::int64) p.tree()->state.getProperty ("pm_req"), 42);
}

// At preparation the key plug-in adopts its saved key source and takes its saved link name as
// its instance name, as Tavine does: a project loaded before preparation comes back whole.
TEST_F (KeyLinkTest, PreparationAdoptsTheSavedKeySourceAndName)
{
    const char* source = "Lead \xc2\xb7 Tavine";
    plantSlot (11, 5151, 0, tl::roleLead, source);
    juce::MemoryBlock blob;
    {
        KeyProcessor src;
        src.tree()->state.setProperty ("link_name", "Beat bus", nullptr);
        src.setKeySource (juce::String (juce::CharPointer_UTF8 (source)));
        src.getStateInformation (blob);
    }
    KeyProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.keySourceName(), juce::String (juce::CharPointer_UTF8 (source)));
    EXPECT_TRUE (p.hasKeySource());
    EXPECT_EQ (p.keySourceSlot(), 11);
    EXPECT_EQ (p.linkName(), "Beat bus");
    EXPECT_EQ (p.instanceName(), "Beat bus");
    ASSERT_GE (p.ownLinkSlot(), 0);
    EXPECT_STREQ (lb->slots[p.ownLinkSlot()].name, "Beat bus");
}

// Rendered faster than real time (offline), every 2048-sample frame is analysed in order on
// the processing thread: none is skipped, the key is found, and every run gives the same result.
TEST_F (KeyLinkTest, OfflineRenderAnalysesEveryFrame)
{
    const std::vector<std::vector<int>> chords { { 45, 57, 60, 64 }, { 50, 62, 65, 69 }, { 52, 64, 68, 71 }, { 45, 57, 60, 64 } };
    struct Outcome
    {
        trobe::HarmonyTracker::Result r;
        int code = -2;
    };
    const auto render = [&]
    {
        Rig rig (44100.0, 512, false);
        rig.proc->setNonRealtime (true);
        rig.proc->prepareToPlay (44100.0, 512);
        int blocks = 0;
        for (int cycle = 0; cycle < 2; ++cycle)
            for (const auto& c : chords)
                for (int b = 0; b < 172; ++b, ++blocks)
                    rig.chordBlock (c); // as fast as the machine goes: no pause for any thread
        Outcome o { rig.proc->harmonyTracker().result(), -2 };
        EXPECT_EQ (o.r.frames, blocks * 512 / trobe::HarmonyTracker::hop);
        const int slot = rig.proc->ownLinkSlot();
        if (slot >= 0)
            o.code = lb->slots[slot].keyCode;
        return o;
    };
    const auto first = render();
    EXPECT_EQ (first.code, 9 + 12);
    EXPECT_EQ (first.r.tonic, 9);
    EXPECT_TRUE (first.r.minor);
    const auto second = render();
    EXPECT_EQ (second.r.frames, first.r.frames);
    EXPECT_EQ (second.r.confidence, first.r.confidence);
    EXPECT_EQ (second.r.tuningCents, first.r.tuningCents);
    EXPECT_EQ (second.code, first.code);
}
