#include "hosted_plugin_fixture.h"

#include "test_signals.h"

using namespace trobe;

using PluginProcess = test::HostedPlugin;

// Both plug-ins run headless at the usual rates and block sizes: output finite and bounded,
// silence stays (near) silent, latency as reported is sane.
TEST_F (PluginProcess, SilenceAndASungPhraseAtEveryRateAndBlockSize)
{
    for (const auto& b : test::kBundles)
        for (double rate : {44100.0, 48000.0})
        {
            const auto phrase = testsig::toBuffer (testsig::sungPhrase (rate).audio, 2);
            const auto quiet = testsig::toBuffer (testsig::silence (rate, 1.0), 2);
            for (int block : {64, 512})
            {
                SCOPED_TRACE (juce::String (b.name) + " " + juce::String (rate) + " Hz, block " + juce::String (block));
                auto p = load (b, rate, block);
                ASSERT_NE (p, nullptr);
                testsig::prepare (*p, rate, block);
                EXPECT_GE (p->getLatencySamples(), 0);
                EXPECT_LT (p->getLatencySamples(), (int)rate);

                const auto silentOut = testsig::processInBlocks (*p, quiet, block);
                ASSERT_EQ (silentOut.getNumSamples(), quiet.getNumSamples());
                EXPECT_TRUE (testsig::allFinite (silentOut));
                EXPECT_LT (testsig::peakDb (silentOut), -40.0f);

                const auto out = testsig::processInBlocks (*p, phrase, block);
                ASSERT_EQ (out.getNumChannels(), 2);
                ASSERT_EQ (out.getNumSamples(), phrase.getNumSamples());
                EXPECT_TRUE (testsig::allFinite (out));
                EXPECT_LT (testsig::peakDb (out), 12.0f);
                EXPECT_GT (testsig::rmsDb (out), -60.0f);
                p->releaseResources();
            }
        }
}

TEST_F (PluginProcess, BlocksOfOddSizesAfterPreparingForLargerOnes)
{
    // hosts may hand any block up to the prepared size, including single samples
    const double rate = 48000.0;
    const auto phrase = testsig::toBuffer (testsig::sungPhrase (rate).audio, 2);
    for (const auto& b : test::kBundles)
    {
        SCOPED_TRACE (b.name);
        auto p = load (b, rate, 512);
        ASSERT_NE (p, nullptr);
        testsig::prepare (*p, rate, 512);
        juce::AudioBuffer<float> part (2, 4000);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, phrase, ch, 12000, 4000);
        for (int block : {1, 7, 333, 512})
        {
            const auto out = testsig::processInBlocks (*p, part, block);
            EXPECT_TRUE (testsig::allFinite (out)) << block;
            EXPECT_LT (testsig::peakDb (out), 12.0f) << block;
        }
        p->releaseResources();
    }
}
