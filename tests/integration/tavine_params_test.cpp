/*
 * Loads the built plug-in through JUCE's VST3 hosting classes and checks the parameter list a host
 * receives. One instance is created for the whole suite and shared by the tests, which only read
 * from it, so they can run in any order. The first test ties each position in the list to a line
 * of the checked-in identifier file, and the later ones rely on those positions or look a
 * parameter up by identifier. Inserting or moving a parameter therefore means updating the
 * identifier file, the counts and the indices together.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin_host.h"

#include <fstream>
#include <set>

// Tavine's parameters as a VST3 host sees them: count, order, hashed identifiers, names,
// defaults and value texts.

namespace
{
// Null stands for two failures, no plug-in type found in the bundle or no instance created from
// the first one, so each test asserts on the pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> loadTavine()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TAVINE_VST3);
    if (types.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}

// One identifier per line, in host order; blank lines add no entry. A file that cannot be opened
// gives an empty list, which the caller's size check turns into a failure.
std::vector<juce::String> checkedInIds()
{
    std::vector<juce::String> ids;
    std::ifstream in (TROBE_TEST_DATA "/param_ids.txt");
    for (std::string line; std::getline (in, line);)
        if (! line.empty())
            ids.emplace_back (line);
    return ids;
}

// The VST3 wrapper's parameter id: the identifier's hash with the top bit cleared.
juce::String vst3Id (const juce::String& id)
{
    // The cast comes before the mask so the number prints unsigned: a hash of -1 becomes
    // 0xffffffff, then 0x7fffffff, and the text is "2147483647".
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

class TavineHosted : public ::testing::Test
{
protected:
    // The raw static pointer takes over ownership here and holds it until TearDownTestSuite
    // deletes the instance.
    static void SetUpTestSuite() { plugin = loadTavine().release(); }
    static void TearDownTestSuite()
    {
        delete plugin;
        plugin = nullptr;
    }
    static juce::AudioPluginInstance* plugin;
};
juce::AudioPluginInstance* TavineHosted::plugin = nullptr;
} // namespace

TEST_F (TavineHosted, ParametersInHostOrderWithTheirIdentifiers)
{
    ASSERT_NE (plugin, nullptr);
    const auto ids = checkedInIds();
    // Both sizes are asserted before the loop, so one index is valid in the identifiers and the
    // parameters alike.
    ASSERT_EQ (ids.size(), 332u);

    auto params = plugin->getParameters();
    // the plug-in names its own bypass, so the wrapper adds none
    ASSERT_EQ (params.size(), 332);
    std::set<juce::String> seen;
    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (ids[(size_t) i].toStdString());
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), vst3Id (ids[(size_t) i]));
        EXPECT_TRUE (seen.insert (p->getParameterID()).second) << "two identifiers hash to one VST3 id";
    }
    EXPECT_EQ (plugin->getBypassParameter(), params[1]);
}

TEST_F (TavineHosted, NamesDefaultsAndTexts)
{
    ASSERT_NE (plugin, nullptr);
    auto params = plugin->getParameters();
    ASSERT_GE (params.size(), 332);

    struct Case
    {
        int index;
        const char* name;
        const char* defaultText;
        bool automatable;
    };
    // Trailing spaces belong to the expected texts, as in "0.55 ", because the comparison is
    // exact.
    const Case cases[] = {
        { 1, "Bypass", "Off", true },
        { 3, "Duck depth", "60 %", true },
        { 14, "Custom notes", "2741", true },
        { 31, "Low cut", "105 Hz", true },
        { 55, "Reverb size", "0.55 ", true },
        { 67, "Echo time", "1/4", true },
        { 72, "High doubles", "35 %", true },
        { 74, "High pan", "-0.35 ", true },
        { 122, "EQ point 1 shape", "Low shelf", true },
        { 156, "Voice role", "Lead", true },
        { 239, "Zuz ezuv threshold", "-18 dB", true },
        { 241, "Zuz ezuv release", "Auto", true },
        { 249, "Voice pan", "C", true },
        { 265, "FL fader", "0.0000000", false },
        { 281, "Sit on the beat", "On", false },
        { 328, "Lead pitch", "0 st", true },
        { 331, "Low up front", "0 %", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* p = params[c.index];
        EXPECT_EQ (p->getName (100), c.name);
        // Formatting the default rather than the current value checks the default and its text
        // conversion in one step.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), c.defaultText);
        EXPECT_EQ (p->isAutomatable(), c.automatable);
    }
}

TEST_F (TavineHosted, StartsOnTheSignatureCharacter)
{
    ASSERT_NE (plugin, nullptr);
    auto params = plugin->getParameters();
    ASSERT_GE (params.size(), 332);
    EXPECT_EQ (params[49]->getCurrentValueAsText(), "31 %");   // rev_mix
    EXPECT_EQ (params[50]->getCurrentValueAsText(), "1.80 s"); // rev_time
    EXPECT_EQ (params[28]->getCurrentValueAsText(), "6.0 dB"); // pre_drive, not in the character
}

// A parameter the host has not touched reads as untouched: its value is exactly its default,
// and no text reads as a signed zero ("-0.0 dB" on the ensemble colours, whose default is the
// centre of their control, normalised exactly 0.5).
TEST_F (TavineHosted, UntouchedParametersReadExactlyTheirDefault)
{
    ASSERT_NE (plugin, nullptr);
    for (auto* p : plugin->getParameters())
    {
        SCOPED_TRACE (p->getName (100));
        const auto text = p->getText (p->getValue(), 100);
        // Stripping the unit leaves a number to test: "-0.0 dB" becomes "-0.0", equals zero and
        // fails, while "-0.35 " stays below zero and passes.
        EXPECT_FALSE (text.startsWith ("-0") && text.trimCharactersAtEnd (" dBHz%st").getFloatValue() == 0.0f) << text;
    }
    for (const char* id : { "mix_col_lo", "mix_col_mid", "mix_col_pres", "mix_col_air" })
    {
        SCOPED_TRACE (id);
        auto* p = trobe::testsig::findParameter (*plugin, id);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getValue(), 0.5f);
        EXPECT_EQ (p->getDefaultValue(), 0.5f);
        EXPECT_EQ (p->getText (0.5f, 100), "0.0 dB");
    }
}
