/*
 * Checks what a host learns from the bundles in test::kBundles without sending them any audio:
 * identity, MIDI and editor flags, and tail length. These tests go through the fixture's load. The
 * refusal test calls testsig::loadPlugin directly, to read the error text that goes with a null
 * result.
 */
#include "hosted_plugin_fixture.h"

using namespace trobe;

using PluginLoad = test::HostedPlugin;

TEST_F (PluginLoad, BothBundlesLoadWithTheirNames)
{
    for (const auto& b : test::kBundles)
    {
        SCOPED_TRACE (b.name);
        auto p = load (b);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName(), b.name);
        EXPECT_EQ (p->getPluginDescription().manufacturerName, "Kavro");
        EXPECT_FALSE (p->acceptsMidi());
        EXPECT_FALSE (p->producesMidi());
        EXPECT_TRUE (p->hasEditor());
    }
}

TEST_F (PluginLoad, TailAsTheHostSeesIt)
{
    // Tavine rings out (reverbs, echoes) for 4 s; the key plug-in adds nothing after its input
    const double tails[] = {4.0, 0.0};
    // k pairs a bundle with its tail, so tails must keep the order of kBundles.
    for (size_t k = 0; k < std::size (test::kBundles); ++k)
        for (double rate : {44100.0, 48000.0})
        {
            SCOPED_TRACE (juce::String (test::kBundles[k].name) + " at " + juce::String (rate));
            auto p = load (test::kBundles[k], rate);
            ASSERT_NE (p, nullptr);
            testsig::prepare (*p, rate, 512);
            // The tolerance is one sample, about 0.0000227 s at 44.1 kHz, so a tail rounded to
            // whole samples still matches.
            EXPECT_NEAR (p->getTailLengthSeconds(), tails[k], 1.0 / rate);
            p->releaseResources();
        }
}

TEST_F (PluginLoad, WhatIsNotABundleIsRefusedWithAReason)
{
    const auto notBundle = root.getChildFile ("fake.vst3");
    ASSERT_TRUE (notBundle.replaceWithText ("not a plug-in"));
    // The folders exist but hold no library, so this case gets past the missing-path check and
    // must fail on the bundle's content.
    const auto emptyBundle = root.getChildFile ("Empty.vst3/Contents/x86_64-linux");
    ASSERT_TRUE (emptyBundle.createDirectory().wasOk());
    struct Case
    {
        const char* name;
        juce::String path;
        const char* says;
    };
    const Case cases[] = {
        {"missing path", root.getChildFile ("Nowhere.vst3").getFullPathName(), "no such plug-in"},
        {"plain file", notBundle.getFullPathName(), "not a loadable VST3 bundle"},
        {"bundle without library", root.getChildFile ("Empty.vst3").getFullPathName(), "not a loadable VST3 bundle"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        EXPECT_EQ (testsig::loadPlugin (c.path, 48000.0, 512, error), nullptr);
        EXPECT_TRUE (error.contains (c.says)) << error;
    }
}
