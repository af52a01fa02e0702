/*
 * Runs freshly loaded instances through their starting values, their saved state, and preparing
 * and processing at each pairing of three sample rates and four block sizes. Link slots are
 * visible across instances, so the second test keeps one instance alive at a time and looks at the
 * slot list both while it lives and after it is gone.
 */
#include "hosted_plugin_fixture.h"

#include "test_signals.h"
#include "tests/foundation/link_test_blocks.h"

namespace tavine_processor_test
{
using namespace trobe;

// The hosted plug-ins share this program's own link blocks (KAVRO_SHM_PREFIX), never the user's.
using TavineProcessorHosted = test::HostedPlugin;

namespace
{
const test::Bundle& tavine() { return test::kBundles[0]; }

// The prefix includes the space, so only names such as "Tavine 1" match. The result is a snapshot
// and has to be fetched again after an instance comes or goes.
std::vector<link::SlotInfo> tavineSlots()
{
    std::vector<link::SlotInfo> found;
    for (auto& s : link::listSlots (-1))
        if (s.name.startsWith ("Tavine "))
            found.push_back (s);
    return found;
}
} // namespace

TEST_F (TavineProcessorHosted, AFreshInstanceStartsOnTheSignatureCharacter)
{
    auto p = load (tavine());
    ASSERT_NE (p, nullptr);
    struct Case
    {
        const char* id;
        float normalised;
    };
    // Signature's own values and what its hooks force (natural and guard on, Lead role)
    for (auto c : { Case { "rev_mix", 0.31f }, Case { "fx_far", 0.6f }, Case { "tune", 1.0f }, Case { "natural", 1.0f },
                    Case { "guard", 1.0f }, Case { "keep_warm", 1.0f }, Case { "role", 0.0f } })
    {
        SCOPED_TRACE (c.id);
        auto* param = testsig::findParameter (*p, c.id);
        ASSERT_NE (param, nullptr);
        // Values are normalised, and the tolerance leaves room for float rounding in the
        // conversion to and from plain values.
        EXPECT_NEAR (param->getValue(), c.normalised, 1.0e-5f);
    }
    const auto blob = testsig::componentState (*p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    // The fallback of -1 makes a missing attribute fail instead of passing as preset 0.
    EXPECT_EQ (xml->getIntAttribute ("preset", -1), 0);
}

TEST_F (TavineProcessorHosted, PreparesAtEveryRateAndBlockSizeAndClaimsANamedSlot)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // the first two seconds of the phrase: its opening notes and a breath gap
        auto voice = testsig::sungPhrase (rate).audio;
        voice.resize ((size_t) (2.0 * rate));
        const auto phrase = testsig::toBuffer (voice, 2);
        for (int block : { 32, 128, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            {
                // The inner scope destroys the instance before the slot list is read again below;
                // widening it would break that check and the next round's count of one.
                auto p = load (tavine(), rate, block);
                ASSERT_NE (p, nullptr);
                testsig::prepare (*p, rate, block);
                EXPECT_GE (p->getLatencySamples(), 0);
                // The bound is a tenth of a second, 4800 samples at 48 kHz.
                EXPECT_LT (p->getLatencySamples(), (int) (0.1 * rate));

                const auto slots = tavineSlots();
                ASSERT_EQ (slots.size(), 1u) << "one instance, one slot";
                // Slot indices count from zero and names from one, so index 0 is "Tavine 1".
                EXPECT_EQ (slots[0].name, "Tavine " + juce::String (slots[0].index + 1));

                const auto out = testsig::processInBlocks (*p, phrase, block);
                ASSERT_EQ (out.getNumSamples(), phrase.getNumSamples());
                EXPECT_TRUE (testsig::allFinite (out));
                EXPECT_LT (testsig::peakDb (out), 12.0f);
                // The floor catches an output that is finite and below the peak limit only because
                // it is silent.
                EXPECT_GT (testsig::rmsDb (out), -60.0f);
                p->releaseResources();
            }
            EXPECT_TRUE (tavineSlots().empty()) << "the slot goes with the instance";
        }
    }
}
} // namespace tavine_processor_test
