/*
 * Saves and restores plug-in state between instances and feeds Tavine blobs it must ignore.
 * change() moves the base parameters to the values in kChanged, and textOf() reads them back as
 * the host shows them.
 */
#include "hosted_plugin_fixture.h"

using namespace trobe;

namespace
{
struct Setting
{
    const char* id;
    const char* plain;
    const char* text;
};
// Every value differs from its default, so a restore that does nothing cannot pass.
const Setting kChanged[] = {
    {"voix_hz", "231.4", "231.4 Hz"},
    {"bypass", "1", "On"},
    {"duck", "1", "On"},
    {"duck_depth", "0.25", "25 %"},
};

// A missing id yields a text that matches no expected value, so the comparison fails without a
// null pointer being used.
juce::String textOf (juce::AudioPluginInstance& p, const char* id)
{
    auto* param = testsig::findParameter (p, id);
    return param != nullptr ? param->getCurrentValueAsText() : "(missing)";
}

// The ASSERT macros return without a value, so this helper has to be void.
void change (juce::AudioPluginInstance& p)
{
    for (const auto& s : kChanged)
    {
        auto* param = testsig::findParameter (p, s.id);
        ASSERT_NE (param, nullptr);
        juce::String error;
        ASSERT_TRUE (testsig::setPlainValue (*param, s.plain, error)) << error;
    }
}
} // namespace

using PluginState = test::HostedPlugin;

TEST_F (PluginState, StateSavedFromOneInstanceRestoresIntoASecond)
{
    for (const auto& b : test::kBundles)
    {
        SCOPED_TRACE (b.name);
        auto first = load (b);
        ASSERT_NE (first, nullptr);
        change (*first);
        const auto blob = testsig::componentState (*first);
        // The header alone takes 8 bytes, four of magic and four of length, so a real state must
        // be longer.
        ASSERT_GT (blob.getSize(), 8u);
        EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0); // JUCE's binary XML
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), b.stateTag);

        auto second = load (b);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (textOf (*second, "voix_hz"), "196.6 Hz"); // fresh instance starts at the defaults
        testsig::setComponentState (*second, blob);
        for (const auto& s : kChanged)
        {
            SCOPED_TRACE (s.id);
            EXPECT_EQ (textOf (*second, s.id), s.text);
        }
        // and the restored instance saves the same values again
        auto third = load (b);
        ASSERT_NE (third, nullptr);
        // The third instance gets the second's state, not the first's blob, so this tests saving
        // after a restore.
        testsig::setComponentState (*third, testsig::componentState (*second));
        for (const auto& s : kChanged)
            EXPECT_EQ (textOf (*third, s.id), s.text) << s.id;
    }
}

TEST_F (PluginState, ForeignOrBrokenBlobsChangeNothing)
{
    auto key = load (test::kBundles[1]);
    ASSERT_NE (key, nullptr);
    change (*key);
    const auto keyBlob = testsig::componentState (*key);

    auto truncated = keyBlob;
    // Nine bytes keep the whole header and just one byte of the text it announces.
    truncated.setSize (9);
    const char junk[] = "VC2!\xff\xff\xff\x7f<KavroOrvan";
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        {"the other plug-in's state", keyBlob},
        {"cut after the header", truncated},
        {"length field past the end", juce::MemoryBlock (junk, sizeof (junk) - 1)},
        {"not a state at all", juce::MemoryBlock ("hello world", 11)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each blob gets a new instance, so one case cannot affect the next.
        auto tavine = load (test::kBundles[0]);
        ASSERT_NE (tavine, nullptr);
        testsig::setComponentState (*tavine, c.blob);
        // The key plug-in's blob holds 231.4 Hz, On and 25 % under the same ids, so accepting it
        // would show here.
        EXPECT_EQ (textOf (*tavine, "voix_hz"), "196.6 Hz");
        EXPECT_EQ (textOf (*tavine, "bypass"), "Off");
        EXPECT_EQ (textOf (*tavine, "duck_depth"), "60 %");
    }
}
