#include "tests/foundation/link_test_blocks.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"
#include "tests/vocal/processor/mix_auto_rig.h"
#include "vocal/mixauto/mix_plans.h"
#include "vocal/render/layer_bounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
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
