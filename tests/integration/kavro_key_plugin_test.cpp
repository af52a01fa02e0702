/*
 * Loads the built Kavro Key bundle through the hosting fixture and checks what a host sees of it:
 * parameters, tail, latency, saved state and audio. Each test loads its own instance; the state
 * test loads two, so that one writes the blob and the other restores it.
 */
#include "hosted_plugin_fixture.h"

using trobe::test::HostedPlugin;
using trobe::test::kBundles;

namespace
{
// Relies on the order of kBundles, where Kavro Key is the second entry.
const trobe::test::Bundle& keyBundle() { return kBundles[1]; }

// The XML inside a state blob written by the plug-in ("VC2!", length, text).
std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& blob)
{
    // Gives null when the blob lacks JUCE's header, which the caller asserts on.
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}
} // namespace

using KavroKeyHosted = HostedPlugin;

TEST_F (KavroKeyHosted, ParametersTailAndLatency)
{
    auto p = load (keyBundle());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    const auto ids = trobe::testsig::parameterIds (*p);
    // The comparison covers order and count, so adding or moving a parameter has to be matched
    // here.
    const juce::StringArray expected { "voix_hz", "bypass", "duck", "duck_depth", "pm_on", "pm_queue", "pm_qlen", "pm_eclat" };
    EXPECT_EQ (ids, expected);

    struct Case { const char* id; const char* name; float def; };
    // Defaults are normalised values from 0 to 1, as JUCE parameters report them.
    const Case cases[] = {
        { "pm_on", "Premaster", 0.0f },
        { "pm_queue", "Premaster 808 tail", 0.0f },
        { "pm_qlen", "Premaster tail length", 0.3f },
        { "pm_eclat", "Premaster sparkle", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* param = trobe::testsig::findParameter (*p, c.id);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getName (64), c.name);
        EXPECT_NEAR (param->getDefaultValue(), c.def, 1e-6f);
    }
    trobe::testsig::prepare (*p, 48000.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 0);
}

TEST_F (KavroKeyHosted, StateRoundTripUnderItsOwnRoot)
{
    auto a = load (keyBundle());
    ASSERT_NE (a, nullptr);
    juce::String error;
    // Both values set here differ from the defaults, 0.3 and 0, so the second instance can only
    // get them from the blob.
    ASSERT_TRUE (trobe::testsig::setPlainValue (*trobe::testsig::findParameter (*a, "pm_qlen"), "0.8", error)) << error;
    ASSERT_TRUE (trobe::testsig::setPlainValue (*trobe::testsig::findParameter (*a, "pm_on"), "1", error)) << error;
    const auto blob = trobe::testsig::componentState (*a);
    auto xml = stateXml (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KavroKey"));

    auto b = load (keyBundle());
    ASSERT_NE (b, nullptr);
    trobe::testsig::setComponentState (*b, blob);
    EXPECT_NEAR (trobe::testsig::findParameter (*b, "pm_qlen")->getValue(), 0.8f, 1e-5f);
    EXPECT_EQ (trobe::testsig::findParameter (*b, "pm_on")->getValue(), 1.0f);
}

TEST_F (KavroKeyHosted, TheBeatPassesThroughUntouchedWithoutAController)
{
    auto p = load (keyBundle());
    ASSERT_NE (p, nullptr);
    trobe::testsig::prepare (*p, 44100.0, 512);
    juce::AudioBuffer<float> in (2, 44100);
    juce::Random rng (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (ch, i, rng.nextFloat() * 0.5f - 0.25f);
    const auto out = trobe::testsig::processInBlocks (*p, in, 512);
    ASSERT_TRUE (trobe::testsig::allFinite (out));
    // Equality is exact and index for index, so a delay of one sample or a gain near 1 would fail.
    // A step of 97 shares no factor with 512 and so lands at varying offsets within the blocks.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); i += 97)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
}
