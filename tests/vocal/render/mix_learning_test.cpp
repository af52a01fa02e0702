#include "vocal/mixauto/portrait_meter.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"

#include "test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace mix_learning_test
{
namespace
{
constexpr double kFs = 48000.0;

// The take worker builds and renders on its own thread; the bounce's instance hand-off needs this
// thread, which is the message thread.
bool waitFor (const std::function<bool()>& done)
{
    for (int i = 0; i < 6000 && ! done(); ++i)
        juce::Thread::sleep (10);
    return done();
}

// A clock for the pass that moves a quarter second a look until 2 s, then a millisecond a look:
// the tuner counts as settled after a few polls however many looks the owner's render took, and
// no time limit of the pass is reached.
double settlingClock()
{
    static double t = 0.0;
    t += t < 2.0 ? 0.25 : 0.001;
    return t;
}

// A clock for passes run one after another: a millisecond a look, so the tuner settles and no
// time limit of the pass is reached.
double creepingClock()
{
    static double t = 0.0;
    return t += 0.001;
}

struct Owner
{
    explicit Owner (int role)
    {
        p->setParam ("role", (float) role);
        p->setRateAndBufferSizeDetails (kFs, 512);
        p->prepareToPlay (kFs, 512);
        p->setParam ("eq_on", 0.0f);
        auto& t = *p->takeTuner();
        EXPECT_TRUE (t.buildTake (trobe::testsig::sungPhrase (kFs).audio, 0));
        EXPECT_TRUE (waitFor ([&] {
            return t.status.load() == 4 && t.renderReady.load() && t.publishedRender() != nullptr && t.choirProgress.load() < 0.0f
                   && t.sceneProgress.load() < 0.0f && ! t.fullRenderRequest.load();
        })) << "the take renders";
    }
    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
};

// The pass over a rendered take learns a portrait, chooses Passages from it, corrects the output
// on the offline copy only, and journals the outcome.
TEST (MixLearning, LearnsTheVoiceAndCorrectsTheLevelOnItsCopy)
{
    Owner owner (1);
    auto& bounce = *owner.p->layerBounce();
    bounce.mixClock = &settlingClock;
    bounce.mixPollMs = 1;
    auto instance = bounce.prepareMixInstance();
    ASSERT_NE (instance, nullptr);
    const float ownerSortie = owner.p->paramValue ("sortie");

    std::atomic<bool> abort { false };
    float output = 99.0f, passages = -1.0f;
    juce::String status = "x";
    trobe::mixmap::Portrait portrait;
    const bool ok = bounce.learnMix (*instance, -23.6f, -1.0f, abort, output, status, true, portrait, passages);
    ASSERT_TRUE (ok) << status;
    EXPECT_TRUE (status.isEmpty());
    EXPECT_TRUE (portrait.valid);
    EXPECT_GT (portrait.values[trobe::mixmap::Portrait::meanLevelAt], -80.0f);
    const float spread = portrait.values[trobe::mixmap::Portrait::spreadAt];
    EXPECT_EQ (passages, trobe::mixmap::passagesAmount (1, spread));
    EXPECT_NEAR (instance->paramValue ("lvl_ride"), passages, 0.01f);
    EXPECT_GE (output, -18.0f);
    EXPECT_LE (output, 6.0f);
    EXPECT_FLOAT_EQ (output, trobe::mixmap::roundTo (output, 0.1f));
    EXPECT_NEAR (instance->paramValue ("sortie"), output, 0.05f);
    EXPECT_EQ (owner.p->paramValue ("sortie"), ownerSortie) << "the owner's parameters are MIX AUTO's to set";
    const auto journal = LayerBounce::mixJournal().loadFileAsString();
    EXPECT_TRUE (journal.contains ("OK Sortie ")) << journal;
    EXPECT_TRUE (journal.contains ("portrait : "));
}

TEST (MixLearning, NoTakeOrAbortEndsWithItsWord)
{
    VoixProcessor lonely;
    lonely.prepareToPlay (kFs, 512);
    EXPECT_EQ (lonely.layerBounce()->prepareMixInstance(), nullptr) << "no take: the pass is live";

    VoixProcessor offline (true);
    std::atomic<bool> abort { true };
    float output = 0.0f, passages = -1.0f;
    juce::String status;
    trobe::mixmap::Portrait portrait;
    EXPECT_FALSE (lonely.layerBounce()->learnMix (offline, -17.5f, -1.0f, abort, output, status, true, portrait, passages));
    EXPECT_EQ (status, "notake");
    EXPECT_EQ (passages, -1.0f) << "nothing measured, nothing written";
    EXPECT_TRUE (LayerBounce::mixJournal().loadFileAsString().contains ("ECHEC notake"));

    Owner owner (0);
    auto& bounce = *owner.p->layerBounce();
    auto instance = bounce.prepareMixInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_FALSE (bounce.learnMix (*instance, -17.5f, -1.0f, abort, output, status, true, portrait, passages));
    EXPECT_EQ (status, "stop");
}

// A target the output's range or the peak ceiling can't give: the pass names the limit that held
// the voice and the level it reaches, on the side of the target the voice stays on. A reachable
// target is reached with no limit named.
TEST (MixLearning, ALimitThatHoldsTheLevelIsNamedWithTheLevelReached)
{
    using PassLevel = trobe::mixmap::PassLevel;
    struct Case
    {
        const char* name;
        float targetDb;
        std::vector<int> limits; // any of these
    };
    const Case cases[] = {
        {"reachable", -23.6f, {PassLevel::none}},
        {"40 dB under the voice", -63.6f, {PassLevel::floor}},
        {"40 dB over the voice", 16.4f, {PassLevel::peak, PassLevel::ceiling}},
    };
    Owner owner (1);
    auto& bounce = *owner.p->layerBounce();
    bounce.mixClock = &creepingClock;
    bounce.mixPollMs = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = bounce.prepareMixInstance();
        ASSERT_NE (instance, nullptr);
        std::atomic<bool> abort{false};
        float output = 0.0f, passages = -1.0f;
        juce::String status;
        trobe::mixmap::Portrait portrait;
        ASSERT_TRUE (bounce.learnMix (*instance, c.targetDb, -1.0f, abort, output, status, true, portrait, passages))
            << status;
        const auto& held = bounce.mixLevel;
        EXPECT_NE (std::find (c.limits.begin(), c.limits.end(), held.limit), c.limits.end()) << held.limit;
        EXPECT_EQ (held.targetDb, c.targetDb);
        if (held.limit == PassLevel::none)
            EXPECT_NEAR (held.reachDb, c.targetDb, 1.5f);
        else if (held.limit == PassLevel::floor)
            EXPECT_GT (held.reachDb, c.targetDb + 10.0f) << "still far too loud at the floor";
        else
            EXPECT_LT (held.reachDb, c.targetDb - 10.0f) << "still far too quiet";
        if (held.limit == PassLevel::floor) EXPECT_EQ (output, -18.0f);
        if (held.limit == PassLevel::ceiling) EXPECT_EQ (output, 6.0f);
    }
}
} // namespace
} // namespace mix_learning_test
