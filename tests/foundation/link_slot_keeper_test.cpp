#include "link_test_blocks.h"
#include "test_processor.h"

#include <gtest/gtest.h>

#include <set>

using trobe::test::TestProcessor;
namespace tl = trobe::link;

namespace
{
constexpr double kFs = 44100.0;

// An instance listed with the key role, as Kavro Key is.
class KeyLike : public TestProcessor
{
public:
    KeyLike() : TestProcessor ("Kavro Key", "KavroKey") {}
    int linkRole() const override { return tl::roleKey; }
};

std::int64_t idOf (const trobe::ProcessorBase& p) { return (std::int64_t) p.instanceId(); }

void oneBlock (trobe::ProcessorBase& p, float level = 0.5f)
{
    juce::AudioBuffer<float> in (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (in.getWritePointer (ch), level, 512);
    p.updateTransportAndLink (in, nullptr, 512);
}

// Message loop for `ms`: the instances' timers run, nobody processes audio.
void idle (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

class LinkSlotKeeper : public trobe::linktest::LinkTest
{
};
} // namespace

// A slow project load (3.5 s between two preparations, no audio in between) and a host pause
// of 4.5 s while another instance loads: the heartbeat lives on through the instances' timers,
// so nobody takes a live slot and the key stays visible to every reader.
TEST_F (LinkSlotKeeper, SlotsOutliveSlowLoadsAndPauses)
{
    KeyLike key;
    key.prepareToPlay (kFs, 512);
    const int keySlot = key.claimLinkSlot();
    ASSERT_GE (keySlot, 0);
    key.setLinkName ("Beat \xc2\xb7 Key");
    ASSERT_TRUE (tl::writeKey (keySlot, idOf (key), 9 + 12, 0.8f, 3.0f));

    TestProcessor first;
    first.prepareToPlay (kFs, 512);
    ASSERT_GE (first.claimLinkSlot(), 0);
    oneBlock (key);
    oneBlock (first);

    idle (3500);
    TestProcessor second;
    second.prepareToPlay (kFs, 512);
    second.claimLinkSlot();
    idle (1000);
    TestProcessor third;
    third.prepareToPlay (kFs, 512);
    third.claimLinkSlot();

    std::set<int> slots;
    for (const trobe::ProcessorBase* p : { (trobe::ProcessorBase*) &key, (trobe::ProcessorBase*) &first,
                                          (trobe::ProcessorBase*) &second, (trobe::ProcessorBase*) &third })
    {
        SCOPED_TRACE (p->getName().toStdString() + " in slot " + std::to_string (p->ownLinkSlot()));
        EXPECT_TRUE (tl::holdsSlot (p->ownLinkSlot(), idOf (*p)));
        slots.insert (p->ownLinkSlot());
    }
    EXPECT_EQ (slots.size(), 4u);
    EXPECT_EQ (key.ownLinkSlot(), keySlot);

    const auto k = tl::findKey ("Beat \xc2\xb7 Key");
    ASSERT_TRUE (k.found);
    EXPECT_EQ (k.tonic, 9);
    EXPECT_TRUE (k.minor);
    EXPECT_FLOAT_EQ (k.confidence, 0.8f);
}

// A slot taken over while the instance was silent (its heartbeat went stale): the instance
// stops writing there at once, and its keeper claims a free slot and names it; the new holder
// keeps its slot untouched.
TEST_F (LinkSlotKeeper, LostSlotIsLeftAloneAndAnotherClaimed)
{
    TestProcessor p;
    p.prepareToPlay (kFs, 512);
    const int lost = p.claimLinkSlot();
    ASSERT_GE (lost, 0);
    p.setLinkName ("Lead \xc2\xb7 Tavine");

    plantSlot (lost, 4711, 0, tl::roleLead, "Thief");
    oneBlock (p, 0.9f);
    EXPECT_EQ (p.ownLinkSlot(), -1);
    EXPECT_EQ (lb->slots[lost].owner, 4711);
    EXPECT_EQ (lb->slots[lost].peakPos, -1); // no peaks written into another's slot
    EXPECT_STREQ (lb->slots[lost].name, "Thief");

    p.setLinkName ("Renamed"); // no slot now: the name waits for the next claim
    EXPECT_STREQ (lb->slots[lost].name, "Thief");

    p.keepLinkSlot();
    const int again = p.ownLinkSlot();
    ASSERT_GE (again, 0);
    EXPECT_NE (again, lost);
    EXPECT_TRUE (tl::holdsSlot (again, idOf (p)));
    EXPECT_STREQ (lb->slots[again].name, "Renamed");
    oneBlock (p, 0.9f);
    EXPECT_EQ (p.ownLinkSlot(), again);
    EXPECT_NEAR (tl::readPeak (again, -1, 0), 0.9f, 1.0e-6f);
}

// Every slot live at preparation: no slot, and none taken from a live instance. Once one is
// free, the keeper claims it; until then it keeps trying and takes nothing.
TEST_F (LinkSlotKeeper, NoFreeSlotIsClaimedLater)
{
    for (int i = 0; i < tl::numSlots; ++i)
        plantSlot (i, 1000 + i, 0, 0, "busy");
    TestProcessor p;
    p.prepareToPlay (kFs, 512);
    EXPECT_EQ (p.claimLinkSlot(), -1);
    p.keepLinkSlot();
    EXPECT_EQ (p.ownLinkSlot(), -1);
    for (int i = 0; i < tl::numSlots; ++i)
        EXPECT_EQ (lb->slots[i].owner, 1000 + i);

    lb->slots[17].heartbeat = tl::nowMs() - 5000; // that instance died
    p.setLinkName ("Late");
    p.keepLinkSlot();
    EXPECT_EQ (p.ownLinkSlot(), 17);
    EXPECT_STREQ (lb->slots[17].name, "Late");
}

// The holder-checked writers never write into a slot another instance holds.
TEST_F (LinkSlotKeeper, CheckedWritersNeedTheSlot)
{
    plantSlot (4, 1234, 0, tl::roleKey, "Other");
    tl::writeKey (4, 5, 0.5f, 0.0f);
    const float peaks[64] = { 0.7f };
    EXPECT_FALSE (tl::writeKey (4, 999, 7, 0.9f, 10.0f));
    EXPECT_FALSE (tl::publishPeaks (4, 999, -1, peaks, 64));
    EXPECT_FALSE (tl::touchSlot (4, 999));
    EXPECT_EQ (lb->slots[4].keyCode, 5);
    EXPECT_FLOAT_EQ (lb->slots[4].confidence, 0.5f);
    EXPECT_EQ (lb->slots[4].peakPos, -1);

    EXPECT_TRUE (tl::writeKey (4, 1234, 7, 0.9f, 10.0f));
    EXPECT_TRUE (tl::publishPeaks (4, 1234, -1, peaks, 64));
    EXPECT_EQ (lb->slots[4].keyCode, 7);
    EXPECT_GE (lb->slots[4].peakPos, 0);
}
