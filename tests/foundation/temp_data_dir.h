#pragma once

#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "foundation/texts.h"

namespace trobe::test
{
// Points KAVRO_DATA_DIR at a fresh folder "<tmp>/kavro_test_N/Kavro" for one test, so nothing
// touches the real home, and clears the language cache and switches around it.
class TempDataDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kavro_test_" + juce::String (juce::Random::getSystemRandom().nextInt64()),
                                             "");
        ASSERT_TRUE (root.createDirectory().wasOk());
        data = root.getChildFile ("Kavro");
        setenv ("KAVRO_DATA_DIR", data.getFullPathName().toRawUTF8(), 1);
        unsetenv ("KAVRO_LANG");
        unsetenv ("KAVRO_THEME");
        LanguageCache::instance().forget();
    }

    void TearDown() override
    {
        unsetenv ("KAVRO_DATA_DIR");
        unsetenv ("KAVRO_LANG");
        unsetenv ("KAVRO_THEME");
        LanguageCache::instance().forget();
        root.deleteRecursively();
    }

    static void writeText (const juce::File& f, const juce::String& text)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    juce::File root, data;
};
} // namespace trobe::test
