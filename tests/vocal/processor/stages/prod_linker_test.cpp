#include <gtest/gtest.h>

#include <thread>

#include "vocal/processor/stages/prod_linker.h"

namespace
{
// A normal instance; the test thread is JUCE's message thread, so changes made here count as
// the user's and changes made from another thread as the host's automation.
class ProdLinkerTest : public ::testing::Test
{
protected:
    VoixProcessor proc { false };

    void SetUp() override
    {
        ASSERT_NE (proc.prodLinkerInstance(), nullptr);
        pump();
    }

    float plain (const char* id) { return proc.tree()->getRawParameterValue (id)->load(); }
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    // As the host would: from its own thread.
    void automate (const char* id, float v)
    {
        std::thread t ([&] { setPlain (id, v); });
        t.join();
    }
    void pump() { proc.prodLinkerInstance()->handleUpdateNowIfNeeded(); }
    void userSets (const char* id, float v)
    {
        setPlain (id, v);
        pump();
    }
};
} // namespace

TEST (ProdLinkerLife, OnlyNormalInstancesHaveOne)
{
    VoixProcessor offline (true);
    EXPECT_EQ (offline.prodLinkerInstance(), nullptr);
    // A normal instance's linker leaves with it: nothing fires into a dead processor.
    auto p = std::make_unique<VoixProcessor> (false);
    auto* hp = p->tree()->getParameter ("prod_hp");
    hp->setValueNotifyingHost (0.5f);
    p.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    SUCCEED();
}

TEST_F (ProdLinkerTest, LinkedCornersKeepTheirRatio)
{
    userSets ("prod_link", 0.0f);
    userSets ("prod_hp", 100.0f);
    userSets ("prod_lp", 5000.0f);
    userSets ("prod_link", 1.0f);

    userSets ("prod_hp", 200.0f);
    EXPECT_NEAR (plain ("prod_lp"), 10000.0f, 1.0f);
    userSets ("prod_lp", 1000.0f);
    EXPECT_NEAR (plain ("prod_hp"), 20.0f, 0.5f);

    // A follower pushed beyond its range is clamped.
    userSets ("prod_hp", 500.0f); // x25: low-pass 25 kHz, clamped to 20 kHz
    EXPECT_NEAR (plain ("prod_lp"), 20000.0f, 1.0f);
}

TEST_F (ProdLinkerTest, UnlinkedCornersMoveAlone)
{
    userSets ("prod_link", 0.0f);
    userSets ("prod_hp", 100.0f);
    userSets ("prod_lp", 5000.0f);
    userSets ("prod_hp", 200.0f);
    EXPECT_NEAR (plain ("prod_lp"), 5000.0f, 1.0f);
}

TEST_F (ProdLinkerTest, HostAutomationIsNeverLinked)
{
    userSets ("prod_link", 0.0f);
    userSets ("prod_hp", 100.0f);
    userSets ("prod_lp", 5000.0f);
    userSets ("prod_link", 1.0f);
    userSets ("prod_trem_link", 1.0f);

    automate ("prod_hp", 200.0f);
    pump();
    EXPECT_NEAR (plain ("prod_lp"), 5000.0f, 1.0f);
    automate ("prod_trem", 30.0f);
    pump();
    EXPECT_NEAR (plain ("trem_depth"), 11.0f, 0.01f);

    // What automation set is remembered: the next user move links from there.
    userSets ("prod_hp", 400.0f);
    EXPECT_NEAR (plain ("prod_lp"), 10000.0f, 1.0f);
}

TEST_F (ProdLinkerTest, TremoloLinkCopiesDepthAndRhythmBothWays)
{
    userSets ("trem_depth", 10.0f);
    userSets ("trem_rate", 3.0f); // 1/16
    userSets ("prod_trem_link", 1.0f);
    // Switching the link on copies the vocal tremolo to the beat.
    EXPECT_NEAR (plain ("prod_trem"), 10.0f, 0.5f);
    EXPECT_EQ (plain ("prod_trem_rate"), 3.0f);

    struct Case
    {
        const char* name;
        const char* id;
        float value;
        const char* follower;
        float expected;
    };
    const Case cases[] = {
        { "vocal depth to beat", "trem_depth", 15.0f, "prod_trem", 15.0f },
        { "beat depth to vocal, capped at 24 dB", "prod_trem", 30.0f, "trem_depth", 24.0f },
        { "vocal rhythm to beat", "trem_rate", 1.0f, "prod_trem_rate", 1.0f },
        { "beat rhythm to vocal", "prod_trem_rate", 4.0f, "trem_rate", 4.0f },
        { "1/64 has no beat rhythm", "trem_rate", 7.0f, "prod_trem_rate", 4.0f },
        { "free has no beat rhythm", "trem_rate", 8.0f, "prod_trem_rate", 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        userSets (c.id, c.value);
        EXPECT_NEAR (plain (c.follower), c.expected, 0.5f);
    }

    userSets ("prod_trem_link", 0.0f);
    userSets ("trem_depth", 3.0f);
    EXPECT_NEAR (plain ("prod_trem"), 30.0f, 0.5f); // unlinked: the beat keeps its own depth
}
