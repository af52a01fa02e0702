/*
 * Runs audio through the hosted bundles and checks the output against limits or, under bypass,
 * against the input itself. Each run loads an instance, prepares it for a rate and block size,
 * feeds it with testsig::processInBlocks and releases it. The output must have as many samples as
 * the input, since the bypass test compares the two sample by sample.
 */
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
            // Both inputs depend on the rate alone, so they are built once here and shared by the
            // two block sizes.
            const auto phrase = testsig::toBuffer (testsig::sungPhrase (rate).audio, 2);
            const auto quiet = testsig::toBuffer (testsig::silence (rate, 1.0), 2);
            for (int block : {64, 512})
            {
                SCOPED_TRACE (juce::String (b.name) + " " + juce::String (rate) + " Hz, block " + juce::String (block));
                auto p = load (b, rate, block);
                ASSERT_NE (p, nullptr);
                testsig::prepare (*p, rate, block);
                EXPECT_GE (p->getLatencySamples(), 0);
                // Below `rate` samples means less than one second of latency.
                EXPECT_LT (p->getLatencySamples(), (int)rate);

                // Silence has to go first: after the phrase, Tavine's 4 s tail could still sound
                // through this one second and break the -40 dB limit.
                const auto silentOut = testsig::processInBlocks (*p, quiet, block);
                ASSERT_EQ (silentOut.getNumSamples(), quiet.getNumSamples());
                EXPECT_TRUE (testsig::allFinite (silentOut));
                EXPECT_LT (testsig::peakDb (silentOut), -40.0f);

                const auto out = testsig::processInBlocks (*p, phrase, block);
                ASSERT_EQ (out.getNumChannels(), 2);
                ASSERT_EQ (out.getNumSamples(), phrase.getNumSamples());
                EXPECT_TRUE (testsig::allFinite (out));
                EXPECT_LT (testsig::peakDb (out), 12.0f);
                // The lower limit catches an output that is finite and below the peak limit only
                // because it is muted.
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
        // 4000 samples are no multiple of 7, 333 or 512: 12 blocks of 333 make 3996 and leave 4
        // over. The excerpt starts at sample 12000, a quarter of a second into the phrase.
        juce::AudioBuffer<float> part (2, 4000);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, phrase, ch, 12000, 4000);
        // One instance takes all four sizes without being prepared again, so state left by one
        // block size carries into the next.
        for (int block : {1, 7, 333, 512})
        {
            const auto out = testsig::processInBlocks (*p, part, block);
            EXPECT_TRUE (testsig::allFinite (out)) << block;
            EXPECT_LT (testsig::peakDb (out), 12.0f) << block;
        }
        p->releaseResources();
    }
}

// Bypass crossfades to the untouched input within 30 ms (1,323 samples at 44.1 kHz) and
// stays there, channel for channel.
TEST_F (PluginProcess, BypassGivesTheDryInputAfterItsCrossfade)
{
    for (const auto& b : test::kBundles)
        for (double rate : {44100.0, 48000.0})
            for (int block : {64, 512})
            {
                SCOPED_TRACE (juce::String (b.name) + " " + juce::String (rate) + " Hz, block " + juce::String (block));
                const auto voice = testsig::sungPhrase (rate).audio;
                // Voice on the left and tone on the right make swapped or summed channels show up
                // as an error. The tone is given the voice's length because the copies below read
                // in.getNumSamples() values from both.
                const auto tone = testsig::sine (rate, 330.0, (double)voice.size() / rate, 0.25f);
                juce::AudioBuffer<float> in (2, (int)voice.size());
                in.copyFrom (0, 0, voice.data(), in.getNumSamples());
                in.copyFrom (1, 0, tone.data(), in.getNumSamples());

                auto p = load (b, rate, block);
                ASSERT_NE (p, nullptr);
                auto* bypass = testsig::findParameter (*p, "bypass");
                ASSERT_NE (bypass, nullptr);
                juce::String error;
                // Bypass is set before prepare, yet the check still allows for a full crossfade
                // from the first sample.
                ASSERT_TRUE (testsig::setPlainValue (*bypass, "1", error)) << error;
                testsig::prepare (*p, rate, block);
                const auto out = testsig::processInBlocks (*p, in, block);

                // Under the host's delay compensation the bypass path must be late by the
                // latency the plug-in reports, like its processed path.
                const int latency = p->getLatencySamples();
                if (juce::String (b.name) == "Tavine")
                    EXPECT_GT (latency, 0) << "the core's oversamplers";
                // At 48 kHz the crossfade takes 0.03 x 48000 = 1440 samples, and the latency comes
                // on top. Starting there also keeps i - latency from going below zero in the loop.
                const int settled = (int)std::floor (0.03 * rate) + latency;
                float worst = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = settled; i < in.getNumSamples(); ++i)
                        worst = std::max (worst, std::abs (out.getSample (ch, i) - in.getSample (ch, i - latency)));
                // The largest error over both channels is checked once, so a failure gives one
                // message instead of one per sample.
                EXPECT_LT (worst, 1e-6f);
                p->releaseResources();
            }
}
