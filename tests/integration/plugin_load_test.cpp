#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle (const char* path)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    if (types.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}
} // namespace

TEST (PluginLoad, BothBundlesLoadWithTheirNames)
{
    struct Case { const char* path; const char* name; };
    for (auto c : { Case { TAVINE_VST3, "Tavine" }, Case { KAVRO_KEY_VST3, "Kavro Key" } })
    {
        SCOPED_TRACE (c.name);
        auto p = loadBundle (c.path);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName(), c.name);
    }
}
