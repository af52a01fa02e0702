#pragma once

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "plugin_host.h"
#include "scoped_env.h"

namespace trobe::test
{
struct Bundle
{
    const char* path;
    const char* name;
    const char* stateTag; // root of the parameter tree in the state blob
};

inline const Bundle kBundles[] = {{TAVINE_VST3, "Tavine", "KavroOrvan"}, {KAVRO_KEY_VST3, "Kavro Key", "KavroKey"}};

// Loads the built bundles as a host does, with KAVRO_DATA_DIR pointed at an empty folder so
// no user file (voice profile, settings) changes what the plug-ins start with.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kavro_host_" + juce::String (juce::Random::getSystemRandom().nextInt64()),
                                             "");
        ASSERT_TRUE (root.createDirectory().wasOk());
        dataDir = std::make_unique<ScopedEnv> ("KAVRO_DATA_DIR",
                                               root.getChildFile ("Kavro").getFullPathName().toStdString());
    }

    void TearDown() override
    {
        for (const auto& b : kBundles)
            testsig::releaseFactoryHost (b.path); // this test's instances are gone: so is their host context
        dataDir.reset();
        root.deleteRecursively();
    }

    static std::unique_ptr<juce::AudioPluginInstance> load (const Bundle& b, double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto p = testsig::loadPlugin (b.path, rate, block, error);
        EXPECT_NE (p, nullptr) << error;
        return p;
    }

    juce::File root;
    std::unique_ptr<ScopedEnv> dataDir;
};
} // namespace trobe::test
