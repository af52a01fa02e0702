/*
 * Builds several VoixProcessor instances in one process and checks what they share: the locked
 * instance list, the choice of key source, the key copied from one to another, and the counts
 * summed over them all. The fixture creates each instance through one helper that sets its role
 * and key, and owns it, so destroying it there is what takes it off the list. Key plug-ins are
 * simulated by planting slots in the link blocks, and emptying a slot stands for deleting that
 * plug-in. Totals are mostly compared with a baseline read before a test adds its own instances.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/foundation/link_test_blocks.h"
#include "vocal/processor/instance_registry.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"

namespace
{
// Several Tavine instances of one process, each with a role and a key set by hand.
class Registry : public trobe::linktest::LinkTest
{
protected:
    // Owns the instances. Growing the vector moves the pointers and not the processors, so
    // references returned by add() stay valid until their entry is erased or cleared.
    std::vector<std::unique_ptr<VoixProcessor>> procs;

    VoixProcessor& add (int role, int key = 0, bool offline = false)
    {
        procs.push_back (std::make_unique<VoixProcessor> (offline));
        auto& p = *procs.back();
        set (p, "role", (float) role);
        set (p, "key", (float) key);
        return p;
    }
    // Takes a plain value, such as role 3, and converts it to the 0 to 1 scale the host call
    // expects. The id must exist, since the lookup is used unchecked.
    static void set (VoixProcessor& p, const char* id, float v)
    {
        auto* rp = p.tree()->getParameter (id);
        rp->setValueNotifyingHost (rp->convertTo0to1 (v));
    }
    static float plain (VoixProcessor& p, const char* id) { return p.tree()->getRawParameterValue (id)->load(); }
    static int listed()
    {
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        return VoixProcessor::instances().size();
    }
};
} // namespace

TEST_F (Registry, ListsNormalInstancesInOrderUntilDestroyed)
{
    // Counts are taken relative to this, so instances already listed in the process do not matter.
    const int before = listed();
    auto& a = add (0);
    add (1, 0, true); // offline copies are never listed
    auto& c = add (3);
    ASSERT_EQ (listed(), before + 2);
    {
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        const auto& list = VoixProcessor::instances();
        EXPECT_EQ (list[list.size() - 2], &a);
        EXPECT_EQ (list.getLast(), &c);
    }
    // Destroys the first instance, so its reference must not be used after this line.
    procs.erase (procs.begin());
    EXPECT_EQ (listed(), before + 1);
    EXPECT_FALSE (VoixProcessor::instances().contains (nullptr));
    procs.clear();
    EXPECT_EQ (listed(), before);
}

// A choice is offered to every other instance; one with its own source, or with "none" chosen,
// keeps its state.
TEST_F (Registry, ChosenSourceIsOfferedToTheOthers)
{
    auto& chooser = add (0);
    auto& plain1 = add (1);
    auto& own = add (2);
    auto& refused = add (3);
    own.setKeySource ("Beat B");
    refused.selectKeySource ({}); // the user chose "none"
    EXPECT_TRUE ((bool) refused.tree()->state.getProperty ("key_none"));

    chooser.setKeySource ("Beat A");
    chooser.selectKeySource ("Beat A");
    EXPECT_FALSE ((bool) chooser.tree()->state.getProperty ("key_none"));
    EXPECT_EQ (plain1.getKeySource(), "Beat A");
    // The adopted name marks a source taken from another instance. One that set its own, like
    // "Beat B" below, has none.
    EXPECT_EQ (plain1.adoptedKeySource, "Beat A");
    EXPECT_EQ (own.getKeySource(), "Beat B");
    EXPECT_TRUE (own.adoptedKeySource.isEmpty());
    EXPECT_TRUE (refused.getKeySource().isEmpty());

    // An empty offer is no offer.
    auto& late = add (1);
    late.receiveKeySource ({});
    EXPECT_TRUE (late.getKeySource().isEmpty());
}

TEST_F (Registry, LeadSourceIsPreferredAndOtherwiseTheOnlyKeyPlugin)
{
    plantKeySlot (3, 300, "Backs beat", 4, 0.8f);
    plantKeySlot (4, 400, "Lead beat", 4, 0.8f);
    auto& backs = add (1);
    auto& lead = add (0);
    backs.setKeySource ("Backs beat");
    lead.setKeySource ("Lead beat");
    {
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        // Backs was added first and both sources are live, so "Lead beat" has to win by role and
        // not by list order.
        EXPECT_EQ (VoixProcessor::findKeySource (VoixProcessor::instances()), "Lead beat");
    }
    lead.setKeySource ({});
    {
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        EXPECT_EQ (VoixProcessor::findKeySource (VoixProcessor::instances()), "Backs beat");
    }
    // The Lead's key plug-in was deleted: the name the Lead keeps is handed on to nobody.
    lead.setKeySource ("Lead beat");
    plantSlot (4, 0, 0);
    {
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        EXPECT_EQ (VoixProcessor::findKeySource (VoixProcessor::instances()), "Backs beat");
    }
    // With no instance naming a source, the cases below depend on the planted slots alone.
    lead.setKeySource ({});
    backs.setKeySource ({});

    struct Case
    {
        const char* name;
        int keys;
        const char* expected;
    };
    for (const auto& c : { Case { "no key plug-in", 0, "" }, Case { "exactly one", 1, "Kavro Key 1" },
                           Case { "two of them", 2, "" } })
    {
        SCOPED_TRACE (c.name);
        // Wipes the slots of the previous case and of the steps above. A leftover "Backs beat"
        // would count as a further key plug-in.
        std::memset (&lb->slots, 0, sizeof (lb->slots));
        // A named slot that is no key plug-in must not be picked, so zero keys still gives an
        // empty name.
        plantSlot (4, 40, 0, 0, "a vocal");
        // One key fills slot 7 and gives "Kavro Key 1". Two fill slots 7 and 8, and as neither is
        // preferred the answer is empty.
        for (int k = 0; k < c.keys; ++k)
            plantKeySlot (7 + k, 70 + k, k == 0 ? "Kavro Key 1" : "Kavro Key 2", 3, 0.5f);
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        EXPECT_EQ (VoixProcessor::findKeySource (VoixProcessor::instances()), juce::String (c.expected));
    }
}

TEST_F (Registry, FollowingTakesTheSharedSource)
{
    plantKeySlot (6, 600, "Beat", 4, 0.8f);
    auto& lead = add (0);
    auto& backs = add (1);
    lead.setKeySource ("Beat");
    backs.followSharedKeySource();
    EXPECT_EQ (backs.getKeySource(), "Beat");
    EXPECT_EQ (backs.adoptedKeySource, "Beat");
    EXPECT_TRUE (backs.keySourceAlive());

    // Its key plug-in deleted, "Beat" is a name and no source: a new instance does not take it,
    // and the ones that keep it no longer count as hearing the beat.
    plantSlot (6, 0, 0);
    EXPECT_FALSE (backs.keySourceAlive());
    // The lead still holds the name "Beat" here, so the late instance gets nothing because the
    // slot is gone, not because nobody names a source.
    auto& late = add (2);
    late.followSharedKeySource();
    EXPECT_TRUE (late.getKeySource().isEmpty());

    auto& refused = add (2);
    refused.selectKeySource ({});
    refused.followSharedKeySource();
    EXPECT_TRUE (refused.getKeySource().isEmpty());
}

TEST_F (Registry, CopyKeyFromLeadOrElseTheLastKeyedInstance)
{
    struct Member
    {
        int role, key;
    };
    struct Case
    {
        const char* name;
        std::vector<Member> others;
        bool found;
        int key;
    };
    // Key 0 means no key set. Keys 3 on role 1 and 5 on role 0 give 5, the lead's; 3 and then 7
    // with no lead give 7, the last one added.
    const Case cases[] = {
        { "lead after backs", { { 1, 3 }, { 0, 5 } }, true, 5 },
        { "no lead: the last one", { { 1, 3 }, { 3, 7 } }, true, 7 },
        { "lead without a key is skipped", { { 0, 0 }, { 2, 4 } }, true, 4 },
        { "nobody set a key", { { 0, 0 }, { 1, 0 } }, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Instances of the previous case would still be listed and could hand over their keys.
        procs.clear();
        for (const auto& m : c.others)
        {
            auto& p = add (m.role, m.key);
            set (p, "scale", 2.0f);
            set (p, "notes", 1234.0f);
        }
        // Added last with key 0, so the copying instance cannot be its own source, and its key is
        // still 0 when nothing is found.
        auto& me = add (4);
        EXPECT_EQ (me.copyKeyFromLead(), c.found);
        EXPECT_EQ (plain (me, "key"), (float) c.key);
        if (c.found)
        {
            EXPECT_EQ (plain (me, "scale"), 2.0f);
            EXPECT_EQ (plain (me, "notes"), 1234.0f);
        }
    }
    VoixProcessor offline (true);
    EXPECT_FALSE (offline.copyKeyFromLead());
}

TEST_F (Registry, SetParamSnapsAndAlwaysNotifies)
{
    auto& p = add (0);
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } counter;
    auto* role = p.tree()->getParameter ("role");
    role->addListener (&counter);
    p.setParam ("role", 2.7f);
    EXPECT_EQ (plain (p, "role"), 3.0f);
    p.setParam ("role", 3.0f); // equal: still set
    // Setting 2.7 snaps to 3 and notifies once; setting 3 again changes nothing but still
    // notifies, which makes 2.
    EXPECT_EQ (counter.changes, 2);
    // An unknown id must be ignored without disturbing the calls after it.
    p.setParam ("no_such_param", 1.0f);
    p.setParam ("sortie", 100.0f);
    EXPECT_EQ (plain (p, "sortie"), 6.0f);
    // The processor outlives this local listener, so it has to be detached before the scope ends.
    role->removeListener (&counter);
}

TEST_F (Registry, MixAutoCountsOverEveryInstance)
{
    const auto base = VoixProcessor::mixAutoCounts();
    auto& a = add (0);
    auto& b = add (1);
    auto& c = add (2);
    add (3);
    // State 2 counts as done and state 1 as listening. Of the four instances that gives one done
    // and two listening, and only c counts as measuring live.
    a.mixState().state = 2;
    b.mixState().state = 1;
    c.mixState().state = 1;
    c.mixState().liveMeasure = true;
    a.mixState().liveMeasure = true; // finished: not counted as measuring
    auto counts = VoixProcessor::mixAutoCounts();
    EXPECT_EQ (counts.instances - base.instances, 4);
    EXPECT_EQ (counts.done - base.done, 1);
    EXPECT_EQ (counts.listening - base.listening, 2);
    EXPECT_EQ (counts.measuringLive - base.measuringLive, 1);
    // This is a flag and not a count, so no baseline can be subtracted: it expects that no listed
    // instance has a report yet.
    EXPECT_FALSE (counts.anyReport);
    b.mixState().reportAvailable = true;
    EXPECT_TRUE (VoixProcessor::mixAutoCounts().anyReport);
}

TEST_F (Registry, OverviewCountsLeadsKeyReferencesAndLiveSources)
{
    plantKeySlot (9, 900, "Beat", 4, 0.8f);
    plantProdOwner (9, 900);
    plantKeySlot (10, 1000, "Old beat", 4, 0.8f);
    pb->slots[10].owner = 1000;
    // A heartbeat 5000 ms old makes this source count as no longer live, while its slot and name
    // remain.
    pb->slots[10].heartbeat = trobe::link::nowMs() - 5000; // its key plug-in went away

    const auto base = VoixProcessor::instanceOverview();
    auto& lead = add (0);
    auto& backs = add (1);
    add (0);
    add (4, 0, true); // offline: not listed
    lead.setKeySource ("Beat");
    backs.setKeySource ("Old beat");
    // A snapshot that later checks still use. Both names count as references, but only "Beat" has
    // a fresh source, hence 2 against 1.
    const auto o = VoixProcessor::instanceOverview();
    EXPECT_EQ (o.instances - base.instances, 3);
    EXPECT_EQ (o.leads - base.leads, 2);
    EXPECT_EQ (o.withKeyReference - base.withKeyReference, 2);
    EXPECT_EQ (o.withLiveKeySource - base.withLiveKeySource, 1);
    // "Old beat" is deleted from its track: the name Backs keeps hears no beat.
    plantSlot (10, 1000, 5000, trobe::link::roleKey, "Old beat");
    EXPECT_EQ (VoixProcessor::instanceOverview().withKeyReference - base.withKeyReference, 1);
    EXPECT_EQ (o.withTakes - base.withTakes, 0);

    // The takes counted are the ones the take views show: a take tuned before its render plays,
    // and a vocal file analysed and waiting for playback to line it up, which counts apart too.
    lead.takeTuner()->publishRender (nullptr, std::make_shared<trobe::TakeTuner::View>());
    lead.takeTuner()->renderReady = true;
    backs.takeTuner()->publishRender (nullptr, std::make_shared<trobe::TakeTuner::View>());
    backs.takeTuner()->importAligning = true;
    const auto withTakes = VoixProcessor::instanceOverview();
    // Both takes have a view and no render. Lead counts through its ready flag and Backs through
    // aligning, which alone adds to the takes to line up.
    EXPECT_EQ (withTakes.withTakes - base.withTakes, 2);
    EXPECT_EQ (withTakes.takesToLineUp - base.takesToLineUp, 1);
    backs.takeTuner()->importAligning = false;
}
