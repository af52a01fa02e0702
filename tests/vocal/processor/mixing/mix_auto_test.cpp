#include "foundation/build_speed.h"
#include "key/key_processor.h"
#include "platform/env.h"
#include "tests/foundation/link_test_blocks.h"
#include "tests/support/hand_play_head.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"
#include "tests/vocal/processor/mix_auto_rig.h"
#include "vocal/mixauto/mix_plans.h"
#include "vocal/render/layer_bounce.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace mix_auto_test
{
namespace
{
using trobe::test::Singer;
using trobe::test::changedIds;
using trobe::test::parameterValues;

// Link blocks of our own (the test main gives the data folder, journals and premaster request
// included, a private place).
class MixAuto : public trobe::linktest::LinkTest
{
protected:

    // The Kavro Key on the beat, as another process publishes it.
    void plantKey()
    {
        plantKeySlot (20, 7777, "Beat", 4, 0.8f);
        plantProdOwner (20, 7777);
        keyPlanted = true;
    }
    bool keyPlanted = false;

    // The Kavro Key's process keeps its slots alive however long this one takes to build its
    // Tavines (a heartbeat older than the link's window reads as a closed Kavro Key). The take
    // workers read these slots meanwhile: write as the link does.
    void keepKeyAlive()
    {
        if (! keyPlanted)
            return;
        const auto now = trobe::link::nowMs();
        std::atomic_ref<std::int64_t> (lb->slots[20].heartbeat).store (now);
        std::atomic_ref<std::int64_t> (pb->slots[20].heartbeat).store (now);
    }

    void runAll()
    {
        keepKeyAlive();
        VoixProcessor::mixAutoRunAll (false);
    }

    // Plays every singer one block at a time; every 100 ms of audio each gets its timer tick.
    // Stops once none listens or after `seconds` of audio.
    void play (std::vector<Singer*> singers, double seconds)
    {
        const int blocks = (int) (seconds * Singer::rate / Singer::blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            bool listening = false;
            for (auto* s : singers)
            {
                s->block();
                if (b % 10 == 9)
                    s->p->mixAutoPoll();
                keepKeyAlive();
                listening = listening || s->p->mixState().state.load() == 1;
            }
            if (! listening)
                return;
        }
    }
};

TEST_F (MixAuto, LiveCorrectionMovesOutputTowardsTheRoleTarget)
{
    Singer backs (1, 330.0f, 0.05f, "Backs");
    backs.p->setParam ("prod_place", 0.0f);
    const float target = backs.p->mixTargetLevel();
    backs.p->mixAutoRun();
    auto& m = backs.p->mixState();
    ASSERT_EQ (m.state.load(), 1);
    EXPECT_TRUE (m.liveMeasure.load()) << "no take: measured while the song plays";
    EXPECT_TRUE (backs.p->mixAutoListeningTimerRunning());
    play ({ &backs }, 40.0);
    ASSERT_EQ (m.state.load(), 2);
    EXPECT_FALSE (backs.p->mixAutoListeningTimerRunning());
    EXPECT_NEAR (m.meanOutDb.load() + 0.0f, target, 12.0f);
    const float sortie = backs.p->paramValue ("sortie");
    EXPECT_NE (sortie, 0.0f) << "a quiet voice is brought up to its role's level";
    ASSERT_NE (m.ledger.find ("sortie"), nullptr);
    EXPECT_EQ (m.ledger.find ("sortie")->before, 0.0f);
    EXPECT_FLOAT_EQ (sortie, trobe::mixmap::roundTo (sortie, 0.1f)) << "on a tenth of a dB";
    EXPECT_TRUE (backs.p->mixAutoTookPart());
}

TEST_F (MixAuto, BeatModeWithoutATakeEndsAtOnceWithTheOutputFromZero)
{
    plantKey();
    Singer lead (0, 220.0f, 0.1f, "Lead");
    keepKeyAlive();
    lead.p->mixAutoRun();
    auto& m = lead.p->mixState();
    EXPECT_EQ (m.state.load(), 2) << "nothing to hear: it ends at once";
    EXPECT_EQ (m.modeWord, "prod");
    EXPECT_EQ (m.outputBase, 0.0f);
    EXPECT_EQ (lead.p->paramValue ("prod_on"), 1.0f) << "the Lead's beat module goes on with a live Kavro Key";
    EXPECT_TRUE (lead.p->mixAutoReport (false, 1).contains ("no take to listen to, Output set from 0 dB by the plan"));
}

// The host stops mid-pass: nothing is measured, nothing moves; stopping keeps every value.
TEST_F (MixAuto, HostThatStopsLeavesEveryParameterWhereItWas)
{
    Singer backs (1, 330.0f, 0.05f, "Backs"), choir (4, 262.0f, 0.08f, "Choir");
    for (auto* s : { &backs, &choir })
        s->p->setParam ("prod_place", 0.0f);
    const auto before = std::make_pair (parameterValues (*backs.p), parameterValues (*choir.p));
    runAll();
    for (auto* s : { &backs, &choir })
        s->head.playing = false;
    play ({ &backs, &choir }, 30.0);
    EXPECT_EQ (backs.p->mixState().state.load(), 1);
    EXPECT_EQ (choir.p->mixState().state.load(), 1);
    EXPECT_EQ (VoixProcessor::mixAutoCounts().listening, 2);
    VoixProcessor::mixAutoStopAll();
    EXPECT_EQ (backs.p->mixState().state.load(), 0);
    EXPECT_EQ (changedIds (before.first, parameterValues (*backs.p)), juce::StringArray());
    EXPECT_EQ (changedIds (before.second, parameterValues (*choir.p)), juce::StringArray());
    EXPECT_TRUE (backs.p->mixAutoReport (false, 1).contains ("level: not heard"));
}

double steppingClock()
{
    static std::atomic<double> t { 0.0 };
    return t += 1.0; // every look at the clock is a second later
}

// An offline pass whose take never gets ready fails with "timeout": the Lead's ceilings set at
// its start go back and no plan moves anything.
TEST_F (MixAuto, FailedOfflinePassLeavesEveryParameterWhereItWas)
{
    trobe::test::ScopedEnv live ("KAVRO_MIX_LIVE", nullptr);
    Singer lead (0, 220.0f, 0.1f, "Lead");
    lead.p->setParam ("high_level", 3.0f);
    lead.p->setParam ("low_doubles", 1.5f);
    auto take = std::make_shared<trobe::TakeRecord>();
    take->samples.resize ((size_t) (8.0 * Singer::rate));
    for (size_t i = 0; i < take->samples.size(); ++i)
        take->samples[i] = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / Singer::rate);
    take->sampleRate = Singer::rate;
    lead.p->takeTuner()->publishTake (take, 0, 1.0);
    auto* bounce = lead.p->layerBounce();
    ASSERT_NE (bounce, nullptr);
    bounce->mixClock = &steppingClock;
    bounce->mixPollMs = 0;
    const auto before = parameterValues (*lead.p);

    lead.p->mixAutoRun();
    auto& m = lead.p->mixState();
    ASSERT_EQ (m.state.load(), 1);
    EXPECT_FALSE (m.liveMeasure.load()) << "a take is heard offline";
    EXPECT_EQ (lead.p->paramValue ("high_level"), 0.0f) << "the Lead's ceiling while it listens";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    while (! m.finished.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (m.finished.load());
    lead.p->mixAutoPoll();
    EXPECT_EQ (m.state.load(), 2);
    EXPECT_EQ (m.modeWord, "timeout");
    EXPECT_EQ (changedIds (before, parameterValues (*lead.p)), juce::StringArray());
    EXPECT_TRUE (lead.p->mixAutoReport (false, 1).contains ("level kept: take took too long to prepare"));
    EXPECT_TRUE (bounce->mixJournal().loadFileAsString().contains ("ECHEC timeout"));
}

// The instance closes while its offline pass runs: the close waits for the pass to see the stop
// and end by itself (its journal line says so), and the pass thread is never killed.
TEST_F (MixAuto, ClosingDuringAnOfflinePassEndsThePassByItsOwnStop)
{
    trobe::test::ScopedEnv live ("KAVRO_MIX_LIVE", nullptr);
    auto lead = std::make_unique<Singer> (0, 220.0f, 0.1f, "Lead");
    auto take = std::make_shared<trobe::TakeRecord>();
    take->samples.resize ((size_t) (8.0 * Singer::rate));
    for (size_t i = 0; i < take->samples.size(); ++i)
        take->samples[i] = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / Singer::rate);
    take->sampleRate = Singer::rate;
    lead->p->takeTuner()->publishTake (take, 0, 1.0);
    const auto journal = LayerBounce::mixJournal();
    journal.deleteFile();

    lead->p->mixAutoRun();
    ASSERT_EQ (lead->p->mixState().state.load(), 1);
    ASSERT_FALSE (lead->p->mixState().liveMeasure.load()) << "the pass runs offline, on its own thread";
    std::atomic<bool> closed { false };
    std::thread closer ([&] {
        lead.reset();
        closed = true;
    });
    ASSERT_TRUE (trobe::test::waitUntil ([&] { return closed.load(); }));
    closer.join();
    EXPECT_TRUE (journal.loadFileAsString().contains ("ECHEC stop")) << journal.loadFileAsString();
}

TEST_F (MixAuto, StoppedInstanceGetsNoPlanAndTheOthersFinish)
{
    Singer backs (1, 330.0f, 0.05f, "Backs"), choir (4, 262.0f, 0.08f, "Choir"), adlib (2, 392.0f, 0.06f, "Adlib");
    for (auto* s : { &backs, &choir, &adlib })
        s->p->setParam ("prod_place", 0.0f);
    runAll();
    choir.p->mixAutoStop();
    EXPECT_EQ (choir.p->mixState().state.load(), 0);
    play ({ &backs, &choir, &adlib }, 40.0);
    EXPECT_EQ (backs.p->mixState().state.load(), 2);
    EXPECT_EQ (adlib.p->mixState().state.load(), 2);
    EXPECT_FALSE (backs.p->mixState().inThisRun) << "the finish ran and handed out the plans";
    EXPECT_EQ (choir.p->mixState().state.load(), 0);
    EXPECT_TRUE (choir.p->mixState().ledger.empty());
}

// The whole project: a Lead, Backs, a Choir and Ad-libs singing generated voices with a Kavro
// Key on the beat. The run ends, every move is MIX AUTO's plan, the report speaks both
// languages, and putting back restores every parameter bit for bit as one undo step.
class MixAutoProject : public MixAuto
{
protected:
    void makeSingers()
    {
        plantKey();
        singers.push_back (std::make_unique<Singer> (0, 220.0f, 0.1f, "Lead"));
        singers.push_back (std::make_unique<Singer> (1, 330.0f, 0.05f, "Backs"));
        singers.push_back (std::make_unique<Singer> (4, 262.0f, 0.08f, "Choir"));
        singers.push_back (std::make_unique<Singer> (2, 392.0f, 0.03f, "Adlib"));
        singers[0]->p->setParam ("high_level", 2.0f); // over the Lead's ceiling
        for (size_t i = 1; i < singers.size(); ++i)
            singers[i]->p->setParam ("prod_place", 0.0f); // these measure their level live
        for (auto& s : singers)
            before.push_back (parameterValues (*s->p));
    }

    std::vector<Singer*> all()
    {
        std::vector<Singer*> v;
        for (auto& s : singers)
            if (s != nullptr)
                v.push_back (s.get());
        return v;
    }

    // Every move on the instance is in its ledger, and holds the value the ledger says.
    static void expectMovesFromTheLedger (const std::map<juce::String, float>& was, VoixProcessor& p)
    {
        for (const auto& id : changedIds (was, parameterValues (p)))
        {
            SCOPED_TRACE (id);
            const auto* entry = p.mixState().ledger.find (id);
            ASSERT_NE (entry, nullptr) << "moved without a ledger note";
            EXPECT_NEAR (p.paramValue (id), entry->after, 0.01f);
        }
    }

    void expectPutBackBitExact()
    {
        std::vector<std::map<juce::String, float>> applied;
        for (auto* s : all())
            applied.push_back (parameterValues (*s->p));
        VoixProcessor::mixAutoPutBackAll();
        size_t k = 0;
        for (size_t i = 0; i < singers.size(); ++i)
        {
            if (singers[i] == nullptr)
                continue;
            auto& p = *singers[i]->p;
            SCOPED_TRACE (p.linkName());
            EXPECT_EQ (changedIds (before[i], parameterValues (p)), juce::StringArray());
            EXPECT_EQ (p.mixState().state.load(), 0);
            EXPECT_FALSE (p.mixAutoTookPart());
            const bool moved = ! changedIds (before[i], applied[k]).isEmpty();
            EXPECT_EQ (p.undo(), moved) << "put back is one undo step";
            if (moved)
                EXPECT_EQ (changedIds (applied[k], parameterValues (p)), juce::StringArray());
            ++k;
        }
        EXPECT_FALSE (VoixProcessor::mixAutoCounts().anyReport);
    }

    std::vector<std::unique_ptr<Singer>> singers;
    std::vector<std::map<juce::String, float>> before;
};

TEST_F (MixAutoProject, FourVoicesRunToTheEndAndPutBackBitExactly)
{
    makeSingers();
    runAll();
    EXPECT_EQ (singers[0]->p->mixState().state.load(), 2) << "the Lead follows the beat";
    EXPECT_EQ (singers[0]->p->paramValue ("high_level"), 0.0f);
    EXPECT_EQ (VoixProcessor::mixAutoCounts().listening, 3);
    play (all(), 60.0);
    const auto counts = VoixProcessor::mixAutoCounts();
    EXPECT_EQ (counts.done, 4);
    EXPECT_EQ (counts.listening, 0);

    for (size_t i = 0; i < singers.size(); ++i)
    {
        auto& p = *singers[i]->p;
        SCOPED_TRACE (p.linkName());
        expectMovesFromTheLedger (before[i], p);
        const auto& plan = p.mixState().appliedPlan;
        const float panLoss = i > 0 && plan.panTarget > -9.0f ? plan.panLoss : 0.0f; // the Lead is never panned
        const float expected = trobe::mixmap::roundTo (
            std::clamp (p.mixState().outputBase + plan.levelChange - plan.chainLoss - panLoss, -18.0f, 6.0f), 0.1f);
        EXPECT_NEAR (p.paramValue ("sortie"), expected, 0.051f)
            << "output = base + the plan's level change, with what the chain takes made up";
        EXPECT_EQ (p.mixRoomHz(), plan.roomHz > 0.0f ? plan.roomHz : 2800.0f);
    }
    EXPECT_EQ (singers[0]->p->paramValue ("prod_on"), 1.0f);
    EXPECT_EQ (singers[0]->p->paramValue ("prod_mid_db"), singers[0]->p->mixState().appliedPlan.beatDipDb);

    const auto en = VoixProcessor::mixAutoReports (false), fr = VoixProcessor::mixAutoReports (true);
    ASSERT_EQ (en.size(), 4);
    ASSERT_EQ (fr.size(), 4);
    EXPECT_TRUE (en[0].startsWith ("Lead (Lead) : "));
    EXPECT_TRUE (en[1].startsWith ("Backs (Backs) : "));
    EXPECT_TRUE (fr[2].startsWith (juce::String (juce::CharPointer_UTF8 ("Choir (Ch\xc5\x93ur) : "))));
    EXPECT_TRUE (en[0].contains ("Beat module on"));
    EXPECT_TRUE (fr[0].contains (juce::String (juce::CharPointer_UTF8 ("Module Beat allum\xc3\xa9"))));
    EXPECT_TRUE (en[0].contains (juce::String (juce::CharPointer_UTF8 ("+12 +2.0 dB \xe2\x86\x92 0.0 dB"))));
    EXPECT_TRUE (fr[0].contains (juce::String (juce::CharPointer_UTF8 ("+12 +2,0 dB \xe2\x86\x92 0,0 dB"))));
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_TRUE (en[i].contains ("Track fader taken as 0 dB")) << en[i];
        EXPECT_TRUE (
            fr[i].contains (juce::String (juce::CharPointer_UTF8 ("fader de piste suppos\xc3\xa9 \xc3\xa0 0 dB"))))
            << fr[i];
    }

    expectPutBackBitExact();
}

TEST_F (MixAutoProject, OneInstanceRemovedMidwayTheRunStillEnds)
{
    makeSingers();
    runAll();
    play (all(), 2.0);
    ASSERT_EQ (singers[2]->p->mixState().state.load(), 1);
    singers[2].reset(); // the choir's track is deleted while it listens
    before[2].clear();
    play (all(), 60.0);
    const auto counts = VoixProcessor::mixAutoCounts();
    EXPECT_EQ (counts.instances, 3);
    EXPECT_EQ (counts.done, 3);
    for (auto* s : all())
        EXPECT_FALSE (s->p->mixState().inThisRun) << "the finish ran without the removed instance";
    EXPECT_EQ (VoixProcessor::mixAutoReports (false).size(), 3);
    expectPutBackBitExact();
}
} // namespace
} // namespace mix_auto_test

namespace mix_in_mix_test
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms

// One voice of a song: a buzzy vowel at `hz` whose phrases last `on` seconds every `period`
// seconds from `offset`, with as many more singers on `stacked` pitches as a stacked part has.
// The same audio is its take and its track's input.
struct Voice
{
    int role;
    const char* name;
    float hz, amplitude;
    double period, on, offset;
    std::vector<float> stacked = {};
    float hissDb = 0.0f; // a recording's hiss this far under the phrases' level; 0: none
};

std::vector<float> sing (const Voice& v, double seconds)
{
    std::vector<float> out ((size_t) (seconds * kRate), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double s = (double) i / kRate;
        const double inPhrase = std::fmod (s - v.offset + 100.0 * v.period, v.period);
        if (s < v.offset || inPhrase >= v.on)
            continue;
        // Soft phrase edges and a slow vibrato, as a singer's; each singer of a stack with a
        // vibrato of its own.
        const double edge = std::min ({ 1.0, inPhrase / 0.04, (v.on - inPhrase) / 0.04 });
        double x = 0.0;
        for (size_t singer = 0; singer <= v.stacked.size(); ++singer)
        {
            const double hz = singer == 0 ? v.hz : v.stacked[singer - 1];
            // The phase is the integral of a frequency hz (1 + 0.01 sin (2 pi rate s + phase)).
            const double rate = 5.0 + 0.37 * (double) singer, phase = 1.9 * (double) singer;
            const double twoPi = 2.0 * juce::MathConstants<double>::pi;
            const double theta = twoPi * hz * s - hz * 0.01 / rate * std::cos (twoPi * rate * s + phase);
            for (int h = 1; h <= 8; ++h)
                x += std::sin (h * (theta + phase)) / h;
        }
        out[i] = (float) (v.amplitude * edge * x);
    }
    if (v.hissDb < 0.0f)
    {
        // White hiss under the whole take, pre-roll and rests included; the phrases' mean square
        // is the amplitude's times that of the buzz (sum of 1/h^2 over 2, per singer).
        double buzz = 0.0;
        for (int h = 1; h <= 8; ++h)
            buzz += 0.5 / (h * h);
        const double sungRms = v.amplitude * std::sqrt (buzz * (double) (1 + v.stacked.size()));
        const double hissRms = sungRms * std::pow (10.0, v.hissDb / 20.0);
        std::mt19937 rng ((std::uint32_t) (v.hz * 100.0f));
        std::normal_distribution<double> noise (0.0, hissRms);
        for (auto& x : out)
            x += (float) noise (rng);
    }
    return out;
}

struct TakeSinger
{
    trobe::test::HandPlayHead head;
    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::vector<float> audio;
    std::vector<float> singing; // the take without its hiss: where the voice sings, for the levels
    const std::vector<float>* sidechain = nullptr; // the beat on the sidechain bus, when routed
    // Per 10 ms step of the last play: output power and the singing's power.
    std::vector<double> outSteps, inSteps;
    std::vector<float> outLeft; // the last play's left output, for the summed voices

    TakeSinger (const Voice& v, double seconds, double bpm = 120.0, const std::vector<float>* beat = nullptr)
        : audio (sing (v, seconds)), sidechain (beat)
    {
        auto clean = v;
        clean.hissDb = 0.0f;
        singing = v.hissDb < 0.0f ? sing (clean, seconds) : audio;
        head.bpm = bpm;
        head.fs = kRate;
        p->setParam ("role", (float) v.role);
        p->setPlayHead (&head);
        if (sidechain != nullptr)
        {
            p->getBus (true, 1)->enable (true);
            buffer.setSize (4, kBlock);
        }
        p->setRateAndBufferSizeDetails (kRate, kBlock);
        p->prepareToPlay (kRate, kBlock);
        p->setLinkName (juce::String (v.name) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 Tavine")));
        EXPECT_TRUE (p->takeTuner()->buildTake (audio, 0));
    }
    ~TakeSinger() { p->setPlayHead (nullptr); }

    // What the message thread's timers do every second: keep the link slot, find the partners.
    void timers()
    {
        p->keepLinkSlot();
        p->resolveMixPartners();
    }

    bool takeReady() const
    {
        const auto& t = *p->takeTuner();
        return t.status.load() == 4 && t.renderReady.load() && t.publishedRender() != nullptr
               && t.choirProgress.load() < 0.0f && t.sceneProgress.load() < 0.0f && ! t.fullRenderRequest.load();
    }

    void block()
    {
        const auto t = head.sample;
        for (int i = 0; i < kBlock; ++i)
        {
            const auto k = (size_t) (t + i);
            const float x = k < audio.size() ? audio[k] : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
            if (sidechain != nullptr)
            {
                const float b = k < sidechain->size() ? (*sidechain)[k] : 0.0f;
                buffer.setSample (2, i, b);
                buffer.setSample (3, i, b);
            }
        }
        p->processBlock (buffer, midi);
        // A block is one 10 ms step.
        double o = 0.0, d = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = buffer.getSample (0, i), y = buffer.getSample (1, i);
            const auto k = (size_t) (t + i);
            const float in = k < singing.size() ? singing[k] : 0.0f;
            o += 0.5 * ((double) x * x + (double) y * y);
            d += (double) in * in;
            outLeft.push_back (x);
        }
        outSteps.push_back (o / kBlock);
        inSteps.push_back (d / kBlock);
        head.sample += kBlock;
    }

    // Mean output level (dB) over the voiced 10 ms steps after `skip` seconds, as the listening
    // capture measures it. Voiced: the singing within 30 dB of its loudest step, whatever its
    // level; never the hiss alone.
    double levelDb (double skip) const
    {
        const double loudest = inSteps.empty() ? 0.0 : *std::max_element (inSteps.begin(), inSteps.end());
        double sum = 0.0;
        int n = 0;
        for (size_t i = (size_t) (skip * 100.0); i < outSteps.size(); ++i)
            if (inSteps[i] > 0.001 * loudest && inSteps[i] > 0.0)
            {
                sum += outSteps[i];
                ++n;
            }
        return n > 0 ? 10.0 * std::log10 (sum / n + 1e-12) : -120.0;
    }
};

bool waitFor (const std::function<bool()>& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

struct UserSong;

class MixAutoInTheMix : public trobe::linktest::LinkTest
{
protected:
    // SET EVERYTHING on a song as a user has it (below); `check` sees the singers after it.
    // `before`, when given, sees the singers as their instances are set up, before the run.
    void setEverything (const UserSong& song,
                        const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& check,
                        const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& before = {});

    // What every instance's message-thread timer does in a host, every half second of wall
    // clock while this thread plays, waits or bounces (the tests run no message loop): a link
    // slot left for longer than the link's liveness window is dropped, and a render or a bounce
    // would then hear a project without it. Set by setEverything for its song.
    std::function<void()> hostTimers;
    double hostTimersRan = 0.0;
    void runHostTimers()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (hostTimers && now - hostTimersRan >= 500.0)
        {
            hostTimersRan = now;
            hostTimers();
        }
    }

    void keepKeyAlive()
    {
        const auto now = trobe::link::nowMs();
        std::atomic_ref<std::int64_t> (lb->slots[20].heartbeat).store (now);
        std::atomic_ref<std::int64_t> (pb->slots[20].heartbeat).store (now);
    }

    // Plays every singer together from the song's start, each with its message-thread timers.
    // `key`, when given, is the Kavro Key on the beat, called before the voices each block.
    void playTogether (std::vector<std::unique_ptr<TakeSinger>>& singers, double seconds,
                       const std::function<void (std::int64_t)>& key = {})
    {
        for (auto& s : singers)
        {
            s->head.sample = 0;
            s->outSteps.clear();
            s->inSteps.clear();
            s->outLeft.clear();
        }
        const int blocks = (int) (seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            if (key) key ((std::int64_t)b * kBlock);
            for (auto& s : singers)
            {
                if (b % 100 == 0)
                    s->timers();
                s->block();
            }
            if (!key) keepKeyAlive();
            runHostTimers();
        }
    }
};

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Four voices with takes, as the guide's SET EVERYTHING runs them; then the whole song plays
// with every instance live. Each voice, measured in the full mix as the listening pass measures
// a level, lands within 1.5 dB of where its plan puts it (its role target with the plan's own
// cuts and lifts), unless the output's range held it, which the report then says in both
// languages. A Lead in beat mode with nothing to hear: its report says its output comes from 0 dB.
TEST_F (MixAutoInTheMix, EachVoiceLandsWhereItsPlanPutsItInTheFullMix)
{
    struct Song
    {
        const char* name;
        bool key;         // a Kavro Key on the beat: the Lead's level follows the beat
        float linkAmount; // link_amt of the backing voices
        std::vector<Voice> voices;
    };
    const Song songs[] = {
        { "the project with a Kavro Key", true, 0.6f,
          { { 0, "Lead", 220.0f, 0.1f, 2.0, 1.5, 0.0 },
            { 1, "Backs", 330.0f, 0.05f, 2.0, 1.5, 0.0 },
            { 4, "Choir", 262.0f, 0.08f, 4.0, 3.0, 1.0 },
            { 2, "Adlib", 392.0f, 0.03f, 2.0, 0.8, 1.2 } } },
        { "every voice on its role target, full room for the lead", false, 1.0f,
          { { 0, "Lead", 196.0f, 0.08f, 3.0, 2.5, 0.0 },
            { 1, "Backs", 294.0f, 0.02f, 3.0, 2.5, 0.2 },
            { 1, "Backs 2", 247.0f, 0.03f, 6.0, 4.0, 0.5 },
            { 2, "Adlib", 440.0f, 0.05f, 3.0, 0.6, 2.45 } } },
        { "quiet backing voices in and out of the lead's phrases", false, 0.8f,
          { { 0, "Lead", 262.0f, 0.12f, 4.0, 2.0, 0.0 },
            { 4, "Choir", 196.0f, 0.01f, 4.0, 3.5, 0.5 },
            { 3, "Pad", 131.0f, 0.02f, 8.0, 7.5, 0.0 },
            { 2, "Adlib", 523.0f, 0.02f, 2.0, 1.0, 1.0 } } },
    };
    const double seconds = 12.0;
    for (const auto& song : songs)
    {
        SCOPED_TRACE (song.name);
        if (song.key)
        {
            plantKeySlot (20, 7777, "Beat", 4, 0.8f);
            plantProdOwner (20, 7777);
        }
        std::vector<std::unique_ptr<TakeSinger>> singers;
        for (const auto& v : song.voices)
            singers.push_back (std::make_unique<TakeSinger> (v, seconds));
        for (auto& s : singers)
        {
            if (! song.key || s->p->paramValue ("role") != 0.0f)
                s->p->setParam ("prod_place", 0.0f);
            if (s->p->paramValue ("role") != 0.0f)
                s->p->setParam ("link_amt", song.linkAmount);
        }
        ASSERT_TRUE (waitFor (
            [&]
            {
                for (auto& s : singers)
                    s->timers();
                return std::all_of (singers.begin(), singers.end(), [] (auto& s) { return s->takeReady(); });
            },
            300.0));

        VoixProcessor::mixAutoRunAll (false);
        ASSERT_TRUE (waitFor (
            [&]
            {
                keepKeyAlive();
                bool listening = false;
                for (auto& s : singers)
                {
                    s->timers();
                    s->p->mixAutoPoll();
                    listening = listening || s->p->mixState().state.load() == 1;
                }
                return ! listening;
            },
            600.0));
        // The song once through lets the chain's own adaptive stages settle, as a listener
        // would hear it on the second play; that play is measured.
        playTogether (singers, seconds);
        playTogether (singers, seconds);

        for (auto& s : singers)
        {
            auto& p = *s->p;
            SCOPED_TRACE (p.linkName());
            const auto& m = p.mixState();
            ASSERT_EQ (m.state.load(), 2);
            const auto en = p.mixAutoReport (false, 1), fr = p.mixAutoReport (true, 1);
            if (m.modeWord == "prod")
            {
                EXPECT_TRUE (en.contains ("no take to listen to")) << en;
                continue;
            }
            ASSERT_TRUE (m.modeWord.isEmpty()) << "the offline pass heard the take: " << m.modeWord;
            // Where the plan puts the voice, and what the output's range kept from it.
            const float aim = p.mixTargetLevel() + m.appliedPlan.levelChange;
            const float held = p.paramValue ("sortie") - m.wantedOutput;
            const double level = s->levelDb (2.0);
            EXPECT_NEAR (level, aim + held, 1.5) << "aim " << aim << " dB, held " << held << " dB";
            if (m.outputHeld)
            {
                const bool floor = held > 0.0f;
                EXPECT_TRUE (en.contains (floor ? "Output at its floor -18.0 dB" : "Output at its ceiling +6.0 dB"))
                    << en;
                EXPECT_TRUE (fr.contains (floor ? utf8 ("Sortie \xc3\xa0 son plancher -18,0 dB")
                                                : utf8 ("Sortie \xc3\xa0 son plafond +6,0 dB")))
                    << fr;
                EXPECT_TRUE (en.contains ("in the mix the voice reaches " + VoixProcessor::formatDb (false, aim + held)))
                    << en;
            }
            else
                EXPECT_NEAR (level, aim, 1.5);
        }
        VoixProcessor::mixAutoPutBackAll();
        singers.clear();
        if (song.key)
        {
            trobe::link::releaseSlot (20, 7777);
            trobe::link::releaseProdSlot (20, 7777);
        }
    }
}

// A song as a user brings it: a beat in a key and tempo, four takes recorded at a level of their
// own, sung from the first bar or after a pre-roll, the beat on Tavine's sidechain or not.
struct UserSong
{
    std::uint32_t seed = 0;
    int tonic = 0;
    bool minor = false;
    double bpm = 120.0;
    float takeDb = 0.0f; // the takes' level against a normal recording
    float hissDb = 0.0f; // the takes' hiss under their singing; 0: none
    bool sidechain = false, preRoll = false;

    static UserSong from (std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        UserSong g;
        g.seed = seed;
        g.tonic = (int)(rng() % 12);
        g.minor = rng() % 2 == 1;
        g.bpm = 80.0 + (double)(rng() % 41);
        const float levels[] = {0.0f, 8.0f, -20.0f, -30.0f}; // normal, hot, quiet, far too quiet
        g.takeDb = levels[rng() % 4];
        g.sidechain = rng() % 2 == 1;
        g.preRoll = rng() % 2 == 1;
        return g;
    }

    double bar() const { return 4.0 * 60.0 / bpm; }
    static float midiHz (int note) { return 440.0f * std::pow (2.0f, (float)(note - 69) / 12.0f); }

    // Lead on the tonic and Backs on the third in phrases of whole bars; the Choir three singers
    // on the chord's tones, two whole bars on and two off; sparse Ad-libs an octave over, half a
    // bar in every four.
    std::vector<Voice> voices() const
    {
        const int root = 57 + tonic % 12, third = minor ? 3 : 4;
        const float gain = std::pow (10.0f, takeDb / 20.0f);
        const double start = preRoll ? 2.0 * bar() : 0.0;
        std::vector<Voice> v {
            {0, "Lead", midiHz (root), 0.1f * gain, 2.0 * bar(), 1.5 * bar(), start},
            {1, "Backs", midiHz (root + third), 0.05f * gain, 2.0 * bar(), 1.5 * bar(), start},
            {4, "Choir", midiHz (root - 5), 0.05f * gain, 4.0 * bar(), 2.0 * bar(), start + bar(),
             {midiHz (root), midiHz (root + third)}},
            {2, "Adlib", midiHz (root + 12), 0.03f * gain, 4.0 * bar(), 0.5 * bar(), start + 1.25 * bar()}};
        for (auto& voice : v)
            voice.hissDb = hissDb;
        return v;
    }

    // A kick on every beat and the key's chord held under it.
    std::vector<float> beat (double seconds) const
    {
        std::vector<float> out ((size_t)(seconds * kRate), 0.0f);
        const double beatLength = 60.0 / bpm;
        const int chord[3] = {45 + tonic, 45 + tonic + (minor ? 3 : 4), 45 + tonic + 7};
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double)i / kRate, inBeat = std::fmod (t, beatLength);
            double x =
                0.5 * std::exp (-inBeat / 0.08) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * inBeat);
            for (int n : chord)
                x += 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * midiHz (n) * t);
            out[i] = (float)x;
        }
        return out;
    }

    juce::String name() const
    {
        return "song " + juce::String ((int)seed) + ": " + juce::String (tonic) + (minor ? "m" : "M") + " " +
               juce::String (bpm) + " BPM, takes " + juce::String (takeDb) + " dB" +
               (hissDb < 0.0f ? ", hiss " + juce::String (-hissDb) + " dB under" : "") +
               (sidechain ? ", beat on the sidechain" : "") + (preRoll ? ", after a pre-roll" : ", from the first bar");
    }
};

// The songs, split once into the half the mix was built on and the half held out.
std::vector<UserSong> userSongs (bool heldOut)
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t k = 0; k < 8; ++k)
        seeds.push_back (7100 + k);
    std::shuffle (seeds.begin(), seeds.end(), std::mt19937 (20571));
    std::vector<UserSong> songs;
    for (size_t k = heldOut ? 4 : 0; k < (heldOut ? 8u : 4u); ++k)
        songs.push_back (UserSong::from (seeds[k]));
    return songs;
}

// A song set by SET EVERYTHING as a user has it: a live Kavro Key on the beat, "Sit on the
// beat" on everywhere (the default), the takes at their own level. The host sits stopped while
// the takes render and while MIX AUTO listens, as a user clicks it: the Kavro Key stays live by
// its timer alone. After the run the song plays twice; `check` sees the singers after the
// second play.
void MixAutoInTheMix::setEverything (const UserSong& song,
                                     const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& check,
                                     const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& before)
{
    const double seconds = 8.0 * song.bar() + (song.preRoll ? 2.0 * song.bar() : 0.0);
    const auto beat = song.beat (seconds);
    trobe::test::HandPlayHead keyHead;
    keyHead.bpm = song.bpm;
    keyHead.fs = kRate;
    auto key = std::make_unique<KeyProcessor>();
    key->setPlayConfigDetails (2, 2, kRate, kBlock);
    key->setPlayHead (&keyHead);
    key->prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> keyBuffer (2, kBlock);
    juce::MidiBuffer keyMidi;
    auto playKey = [&] (std::int64_t at)
    {
        keyHead.sample = at;
        for (int i = 0; i < kBlock; ++i)
        {
            const auto j = (size_t)(at + i);
            const float b = j < beat.size() ? beat[j] : 0.0f;
            keyBuffer.setSample (0, i, b);
            keyBuffer.setSample (1, i, b);
        }
        key->processBlock (keyBuffer, keyMidi);
        if ((at / kBlock) % 100 == 0) key->keepLinkSlot(); // its own timer's work in a host
    };
    // The Kavro Key has heard the song before the voices are set.
    for (std::int64_t at = 0; at < (std::int64_t)beat.size(); at += kBlock)
        playKey (at);

    std::vector<std::unique_ptr<TakeSinger>> singers;
    for (const auto& v : song.voices())
        singers.push_back (std::make_unique<TakeSinger> (v, seconds, song.bpm, song.sidechain ? &beat : nullptr));
    hostTimers = [&]
    {
        key->keepLinkSlot();
        for (auto& s : singers)
            s->p->keepLinkSlot();
    };
    struct StopTimers
    {
        std::function<void()>& timers;
        ~StopTimers() { timers = {}; }
    } stopTimers { hostTimers }; // before the instances go
    for (auto& s : singers)
        ASSERT_GT (s->p->paramValue ("prod_place"), 0.5f) << "Sit on the beat is on by default";
    if (before) before (singers);
    ASSERT_TRUE (waitFor (
        [&]
        {
            runHostTimers(); // the host sits stopped
            for (auto& s : singers)
                s->timers();
            return std::all_of (singers.begin(), singers.end(), [] (auto& s) { return s->takeReady(); });
        },
        300.0));
    // Every voice plays once with the song, so the key source and the beat are known.
    playTogether (singers, seconds, playKey);

    VoixProcessor::mixAutoRunAll (false);
    ASSERT_TRUE (waitFor (
        [&]
        {
            runHostTimers();
            bool listening = false;
            for (auto& s : singers)
            {
                s->timers();
                s->p->mixAutoPoll();
                listening = listening || s->p->mixState().state.load() == 1;
            }
            return !listening;
        },
        600.0));
    playTogether (singers, seconds, playKey);
    playTogether (singers, seconds, playKey);
    check (singers);
    VoixProcessor::mixAutoPutBackAll();
    singers.clear();
    key->setPlayHead (nullptr);
}

// Each voice after SET EVERYTHING, on the song's second play: within 1.5 dB of its plan level in
// the full mix (the Lead included), unless a limit held it, which its report then says in both
// languages; the voices summed stay under full scale. `half` names the song's half in the figures.
void expectEachVoiceOnItsPlan (const UserSong& song, std::vector<std::unique_ptr<TakeSinger>>& singers,
                               const char* half, bool figures)
{
    double peak = 0.0;
    for (size_t i = 0; i < singers[0]->outLeft.size(); ++i)
    {
        double sum = 0.0;
        for (auto& s : singers)
            sum += s->outLeft[i];
        peak = std::max (peak, std::abs (sum));
    }
    EXPECT_LT (peak, 1.0) << "the voices together stay under full scale";
    if (figures)
        std::fprintf (stderr, "%s: summed voices peak %.1f dBFS\n", song.name().toRawUTF8(),
                      20.0 * std::log10 (peak + 1e-12));

    for (auto& s : singers)
    {
        auto& p = *s->p;
        SCOPED_TRACE (p.linkName());
        const auto& m = p.mixState();
        ASSERT_EQ (m.state.load(), 2);
        ASSERT_TRUE (m.modeWord.isEmpty()) << "its take was heard: " << m.modeWord;
        EXPECT_TRUE (p.hasKeySource()) << "the Kavro Key is its key source";
        const float aim = p.mixTargetLevel() + m.appliedPlan.levelChange;
        const float passMiss =
            m.passLevel.limit != 0 ? m.passLevel.reachDb - m.passLevel.targetDb : 0.0f;
        const float outputMiss = m.outputHeld ? p.paramValue ("sortie") - m.wantedOutput : 0.0f;
        const double level = s->levelDb (2.0);
        if (figures)
            std::fprintf (stderr,
                          "  %s %-6s plan %6.1f  held %+5.1f  in the mix %6.1f  (%+.2f)"
                          "  pass alone %+.2f  chain loss %.1f  pan %.1f\n",
                          half,
                          p.linkName().upToFirstOccurrenceOf (" ", false, false).toRawUTF8(), aim,
                          passMiss + outputMiss, level, level - aim - passMiss - outputMiss,
                          m.passLevel.reachDb - m.passLevel.targetDb, m.appliedPlan.chainLoss, m.appliedPlan.panLoss);
        EXPECT_NEAR (level, aim + passMiss + outputMiss, 1.5) << "plan " << aim << " dB";
        if (std::abs (passMiss + outputMiss) >= 0.05f)
        {
            const auto reach = "in the mix the voice reaches " +
                               VoixProcessor::formatDb (false, aim + passMiss + outputMiss);
            EXPECT_TRUE (p.mixAutoReport (false, 1).contains (reach)) << p.mixAutoReport (false, 1);
            EXPECT_TRUE (p.mixAutoReport (true, 1).contains (
                utf8 ("dans le mix la voix arrive \xc3\xa0 ") +
                VoixProcessor::formatDb (true, aim + passMiss + outputMiss)));
        }
    }
}

// The songs a test of the whole mix runs: the tuning half's first by default. TROBE_MIX_SONGS=n
// runs n songs of each half, the held-out one included, and prints each voice against its plan.
struct AskedSong
{
    UserSong song;
    const char* half;
};

bool printsFigures() { return trobe::platform::envString ("TROBE_MIX_SONGS").isNotEmpty(); }

std::vector<AskedSong> askedSongs()
{
    const int perHalf = juce::jlimit (1, 4, trobe::platform::envString ("TROBE_MIX_SONGS").getIntValue());
    std::vector<AskedSong> asked;
    for (const bool heldOut : {false, true})
    {
        if (heldOut && !printsFigures()) break;
        const auto songs = userSongs (heldOut);
        for (int k = 0; k < perHalf; ++k)
            asked.push_back ({songs[(size_t)k], heldOut ? "held" : "tune"});
    }
    return asked;
}

TEST_F (MixAutoInTheMix, WithAUsersDefaultsEachVoiceLandsOnItsPlan)
{
    for (const auto& [song, half] : askedSongs())
    {
        SCOPED_TRACE (song.name() + " (" + half + ")");
        setEverything (song, [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                       { expectEachVoiceOnItsPlan (song, singers, half, printsFigures()); });
    }
}

// Takes recorded 40 dB under a normal level, and takes whose hiss sits only 18 dB under their
// singing, at a normal level and 40 dB down: each voice still lands on its plan where it sings,
// or its report says what held it, and the voices together stay under full scale.
TEST_F (MixAutoInTheMix, QuietAndHissyTakesLandOnTheirPlan)
{
    struct Case
    {
        float takeDb, hissDb;
    };
    for (const auto c : {Case {-40.0f, 0.0f}, Case {-40.0f, -18.0f}, Case {0.0f, -18.0f}})
    {
        auto song = userSongs (false)[0];
        song.takeDb = c.takeDb;
        song.hissDb = c.hissDb;
        SCOPED_TRACE (song.name());
        setEverything (song, [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                       { expectEachVoiceOnItsPlan (song, singers, "quiet", printsFigures()); });
    }
}

// A voice whose plan wants its output under the output's floor (its FL fader raised 14 dB, so
// its level there is 14 dB under its role's): the output's floor holds it, and its report names
// the level the voice reaches in the mix, within 0.5 dB of where it is measured.
TEST_F (MixAutoInTheMix, AVoiceHeldAtItsFloorIsReportedWhereItIs)
{
    for (const auto& [song, half] : askedSongs())
    {
        SCOPED_TRACE (song.name() + " (" + half + ")");
        setEverything (
            song,
            [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
            {
                expectEachVoiceOnItsPlan (song, singers, "floor", printsFigures());
                auto& p = *singers[1]->p;
                const auto& m = p.mixState();
                const float passMiss = m.passLevel.limit != 0 ? m.passLevel.reachDb - m.passLevel.targetDb : 0.0f;
                const float outputMiss = m.outputHeld ? p.paramValue ("sortie") - m.wantedOutput : 0.0f;
                EXPECT_GT (passMiss + outputMiss, 1.0f) << "the floor holds the Backs over its plan";
                EXPECT_TRUE (m.passLevel.limit == trobe::mixmap::PassLevel::floor ||
                             (m.outputHeld && p.paramValue ("sortie") == -18.0f))
                    << "the output's floor held it, in the listening pass or in the plan";
                EXPECT_NEAR (singers[1]->levelDb (2.0), p.mixTargetLevel() + m.appliedPlan.levelChange + passMiss + outputMiss,
                             0.5)
                    << "the level its report names";
            },
            [] (std::vector<std::unique_ptr<TakeSinger>>& singers)
            {
                singers[1]->p->setParam ("fl_fader", 14.0f);
            });
    }
}

// Every setting a run decided for one voice (the values it moved, the output base, the Passages
// amount, the pass's reached level) and the voice's level in the mix on the second play.
struct RunFigures
{
    std::map<juce::String, float> settings;
    double mixDb = 0.0;
};

RunFigures runFigures (TakeSinger& s)
{
    const auto& m = s.p->mixState();
    RunFigures f;
    for (const auto& [id, e] : m.ledger.entries)
        f.settings[id] = e.after;
    f.settings["(output base)"] = m.outputBase;
    f.settings["(passages)"] = m.passagesAmount;
    f.settings["(pass reaches)"] = m.passLevel.reachDb;
    f.settings["(plan level change)"] = m.appliedPlan.levelChange;
    f.mixDb = s.levelDb (2.0);
    return f;
}

// The same song and settings, set five times in one process (twice in the sanitizers' builds)
// while the take workers and the Kavro Key's analysis run at their own pace: every run decides
// the same settings, and every voice lands at the same level in the mix. The song's takes render
// with the Kavro Key's key only once it is sure of it, mid-play: the plan must not depend on
// when that render landed.
TEST_F (MixAutoInTheMix, TheSameSongFiveTimesGivesTheSameMix)
{
    const auto song = userSongs (false)[3]; // takes at their normal level, no sidechain, from bar one
    SCOPED_TRACE (song.name());
    // The sanitizers' builds (4-20 times slower) compare two runs, or this test alone would take
    // most of their hour.
    const int count = trobe::build::slowdown > 1.0 ? 2 : 5;
    std::vector<std::vector<RunFigures>> runs;
    for (int r = 0; r < count; ++r)
        setEverything (song,
                       [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                       {
                           runs.emplace_back();
                           for (auto& s : singers)
                               runs.back().push_back (runFigures (*s));
                       });
    ASSERT_EQ (runs.size(), (size_t) count);
    const auto& first = runs[0];
    ASSERT_EQ (first.size(), 4u);
    for (size_t r = 1; r < runs.size(); ++r)
    {
        SCOPED_TRACE ("run " + juce::String ((int) r + 1));
        ASSERT_EQ (runs[r].size(), first.size());
        for (size_t v = 0; v < first.size(); ++v)
        {
            SCOPED_TRACE ("voice " + juce::String ((int) v));
            const auto& a = first[v];
            const auto& b = runs[r][v];
            for (const auto& [id, value] : a.settings)
            {
                ASSERT_EQ (b.settings.count (id), 1u) << id << " set in the first run only";
                EXPECT_NEAR (b.settings.at (id), value, 0.05f) << id;
            }
            // The same render through the same settings measures the same, however busy the
            // machine: a few thousandths of a dB are enough to tip a correction step.
            EXPECT_NEAR (b.settings.at ("(pass reaches)"), a.settings.at ("(pass reaches)"), 0.005f);
            EXPECT_EQ (b.settings.size(), a.settings.size()) << "a setting moved in this run only";
            EXPECT_NEAR (b.mixDb, a.mixDb, 0.2) << "the voice's level in the mix";
        }
    }
}

// A bounced file's two channels, added into `left` and `right` from sample 0.
bool addWav (const juce::File& f, std::vector<double>& left, std::vector<double>& right)
{
    auto stream = f.createInputStream();
    if (stream == nullptr) return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr) return false;
    juce::AudioBuffer<float> buf (2, (int)reader->lengthInSamples);
    reader->read (&buf, 0, buf.getNumSamples(), 0, true, true);
    left.resize (std::max (left.size(), (size_t)buf.getNumSamples()));
    right.resize (left.size());
    for (int i = 0; i < buf.getNumSamples(); ++i)
    {
        left[(size_t)i] += buf.getSample (0, i);
        right[(size_t)i] += buf.getSample (1, i);
    }
    return true;
}

// Bounced inside the project (four voices on the link after SET EVERYTHING, a live Kavro Key,
// the Lead and the Backs singing from the song's first sample): each voice's stems sum to its
// Mix file, its first half second sung included. The stems' copy of the instance starts from the
// same state as the Mix's, with the learned levels and the plan the project gave it. The host
// sits stopped between the two bounces for longer than the link's liveness window, as a user
// does (and as a slow machine's bounce takes): the project the stems hear is the Mix's.
TEST_F (MixAutoInTheMix, StemsSumToTheMixInAProjectFromTheFirstSample)
{
    const auto songs = userSongs (false);
    const auto song = *std::find_if (songs.begin(), songs.end(), [] (const UserSong& g) { return !g.preRoll; });
    SCOPED_TRACE (song.name());
    setEverything (
        song,
        [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
        {
            for (auto& s : singers)
            {
                SCOPED_TRACE (s->p->linkName());
                auto& b = *s->p->layerBounce();
                const int mixKey = -1, stemsKey = 11;
                std::vector<double> mixL, mixR, sumL, sumR;
                for (const int key : {mixKey, stemsKey})
                {
                    if (key == stemsKey) // stopped a second past the link's liveness window
                        waitFor ([&] { runHostTimers(); return false; }, trobe::link::aliveMs / 1000.0 + 1.0);
                    // Both files from the same take render: the owner's is finished.
                    ASSERT_TRUE (waitFor ([&] { runHostTimers(); return s->takeReady(); }, 60.0));
                    b.request (key, true);
                    ASSERT_TRUE (waitFor (
                        [&]
                        {
                            runHostTimers();
                            b.serviceMessageThread(); // this thread is the message thread
                            return b.stateOf (key) >= 1 || b.messageOf (key).isNotEmpty();
                        },
                        300.0));
                    ASSERT_EQ (b.messageOf (key), "");
                    const auto files = b.lastFilesOf (key); // this render's, current or not
                    ASSERT_FALSE (files.isEmpty());
                    for (const auto& f : files)
                        ASSERT_TRUE (key == mixKey ? addWav (f, mixL, mixR) : addWav (f, sumL, sumR));
                }
                ASSERT_EQ (sumL.size(), mixL.size());
                auto residualDb = [&] (size_t from, size_t to)
                {
                    double diff = 0.0, ref = 0.0;
                    for (size_t i = from; i < std::min (to, mixL.size()); ++i)
                    {
                        diff += (sumL[i] - mixL[i]) * (sumL[i] - mixL[i]) + (sumR[i] - mixR[i]) * (sumR[i] - mixR[i]);
                        ref += mixL[i] * mixL[i] + mixR[i] * mixR[i];
                    }
                    return 10.0 * std::log10 ((diff + 1e-30) / (ref + 1e-30));
                };
                EXPECT_LT (residualDb (0, mixL.size()), -60.0);
                const auto sung =
                    (size_t)(std::find_if (mixL.begin(), mixL.end(), [] (double x) { return std::abs (x) > 1.0e-4; }) -
                             mixL.begin());
                EXPECT_LT (residualDb (sung, sung + (size_t)(kRate / 2)), -60.0) << "the voice's first half second";
            }
        });
}
} // namespace
} // namespace mix_in_mix_test
