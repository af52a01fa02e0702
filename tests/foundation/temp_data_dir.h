#pragma once

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "foundation/texts.h"
#include "platform/worker_thread.h"
#include "tests/support/scoped_env.h"

namespace trobe::test
{
// Points KAVRO_DATA_DIR at a fresh folder "<tmp>/kavro_test_N/Kavro" for one test, so nothing
// touches the real home, and clears the language cache and switches around it. The previous
// values (the test main's private folder) come back afterwards.
class TempDataDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        waitForStragglers();
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kavro_test_" + juce::String (juce::Random::getSystemRandom().nextInt64()),
                                             "");
        ASSERT_TRUE (root.createDirectory().wasOk());
        data = root.getChildFile ("Kavro");
        dataDir = std::make_unique<ScopedEnv> ("KAVRO_DATA_DIR", data.getFullPathName().toStdString());
        lang = std::make_unique<ScopedEnv> ("KAVRO_LANG", nullptr);
        theme = std::make_unique<ScopedEnv> ("KAVRO_THEME", nullptr);
        LanguageCache::instance().forget();
    }

    void TearDown() override
    {
        waitForStragglers();
        theme.reset();
        lang.reset();
        dataDir.reset();
        LanguageCache::instance().forget();
        root.deleteRecursively();
    }

    // A thread that outlived its instance's close (a worker the close did not wait for) runs on
    // until it ends by itself and may still look up the environment and the data folder: the
    // fixture waits for it before it changes either.
    static void waitForStragglers()
    {
        EXPECT_TRUE (platform::WorkerThread::waitForStragglers (60000)) << "a closed instance's thread never ended";
    }

    static void writeText (const juce::File& f, const juce::String& text)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    juce::File root, data;

private:
    std::unique_ptr<ScopedEnv> dataDir, lang, theme;
};
} // namespace trobe::test
