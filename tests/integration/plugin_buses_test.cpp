/*
 * Checks the audio buses that the built plug-ins offer a host: their names and defaults, the
 * layouts they accept, and that accepted layouts carry sound. Each test walks kBundles, so a
 * bundle added there is covered as well and must meet the same rules. The layout test only asks,
 * while the processing test applies a layout, prepares, runs the audio and releases, in that
 * order.
 */
#include "hosted_plugin_fixture.h"

#include "test_signals.h"

using namespace trobe;
using Set = juce::AudioChannelSet;

using PluginBuses = test::HostedPlugin;

TEST_F (PluginBuses, ThreeBusesWithTheirNamesAndDefaults)
{
    for (const auto& b : test::kBundles)
    {
        SCOPED_TRACE (b.name);
        auto p = load (b);
        ASSERT_NE (p, nullptr);
        // Asserted and not just expected, because the getBus calls below would return null for a
        // missing bus.
        ASSERT_EQ (p->getBusCount (true), 2);
        ASSERT_EQ (p->getBusCount (false), 1);
        EXPECT_EQ (p->getBus (true, 0)->getName(), "Entree");
        EXPECT_EQ (p->getBus (true, 1)->getName(), "Sidechain");
        EXPECT_EQ (p->getBus (false, 0)->getName(), "Sortie");
        EXPECT_EQ (p->getChannelLayoutOfBus (true, 0), Set::stereo());
        EXPECT_EQ (p->getChannelLayoutOfBus (false, 0), Set::stereo());
        EXPECT_FALSE (p->getBus (true, 1)->isEnabled()); // sidechain off by default
    }
}

TEST_F (PluginBuses, AcceptedAndRefusedLayouts)
{
    struct Case
    {
        const char* name;
        Set in, sidechain, out;
        bool accepted;
    };
    // The output has to be stereo; the input and the sidechain may each be mono or stereo, and the
    // sidechain may also be off. Each refused row breaks one of these rules alone, so a failure
    // points to the rule.
    const Case cases[] = {
        {"stereo in, no sidechain", Set::stereo(), Set::disabled(), Set::stereo(), true},
        {"mono in, no sidechain", Set::mono(), Set::disabled(), Set::stereo(), true},
        {"stereo in, mono sidechain", Set::stereo(), Set::mono(), Set::stereo(), true},
        {"stereo in, stereo sidechain", Set::stereo(), Set::stereo(), Set::stereo(), true},
        {"mono in, stereo sidechain", Set::mono(), Set::stereo(), Set::stereo(), true},
        {"3-channel sidechain", Set::stereo(), Set::createLCR(), Set::stereo(), false},
        {"mono out", Set::stereo(), Set::disabled(), Set::mono(), false},
        {"5.1 out", Set::stereo(), Set::disabled(), Set::create5point1(), false},
        {"5.1 in", Set::create5point1(), Set::disabled(), Set::stereo(), false},
    };
    for (const auto& b : test::kBundles)
    {
        auto p = load (b);
        ASSERT_NE (p, nullptr);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (b.name) + ": " + c.name);
            juce::AudioProcessor::BusesLayout layout;
            // A disabled sidechain still takes its place in the list: the layout names both input
            // buses.
            layout.inputBuses = {c.in, c.sidechain};
            layout.outputBuses = {c.out};
            EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted);
        }
    }
}

TEST_F (PluginBuses, AcceptedLayoutsProcessFiniteAudio)
{
    struct Case
    {
        const char* name;
        Set in, sidechain;
    };
    const Case cases[] = {
        {"mono in", Set::mono(), Set::disabled()},
        {"stereo in, mono sidechain", Set::stereo(), Set::mono()},
        {"mono in, stereo sidechain", Set::mono(), Set::stereo()},
    };
    const double rate = 48000.0;
    const auto voice = testsig::toBuffer (testsig::sungPhrase (rate).audio, 1);
    // Built to the length of the voice, so the sidechain lasts as long as the input.
    const auto beat = testsig::toBuffer (testsig::sine (rate, 55.0, (double)voice.getNumSamples() / rate, 0.5f), 2);
    for (const auto& b : test::kBundles)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (b.name) + ": " + c.name);
            // A fresh instance per case, since setBusesLayout changes the one it is called on.
            auto p = load (b, rate, 256);
            ASSERT_NE (p, nullptr);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses = {c.in, c.sidechain};
            layout.outputBuses = {Set::stereo()};
            ASSERT_TRUE (p->setBusesLayout (layout));
            EXPECT_EQ (p->getChannelCountOfBus (true, 0), c.in.size());
            // Set::disabled() has size 0, so this check also holds for the case without a
            // sidechain.
            EXPECT_EQ (p->getChannelCountOfBus (true, 1), c.sidechain.size());
            testsig::prepare (*p, rate, 256);
            const auto out = testsig::processInBlocks (*p, voice, 256, &beat);
            ASSERT_EQ (out.getNumChannels(), 2);
            EXPECT_TRUE (testsig::allFinite (out));
            // Loose limits, about 4 and 0.001 in linear level: they catch a runaway output and
            // silence, which allFinite would let pass.
            EXPECT_LT (testsig::peakDb (out), 12.0f);
            EXPECT_GT (testsig::rmsDb (out), -60.0f); // the voice gets through
            p->releaseResources();
        }
}
