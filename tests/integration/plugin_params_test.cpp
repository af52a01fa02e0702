/*
 * Checks the parameters as a host sees them: their order, names and texts, and how typed text
 * becomes a value. Cases sit in tables, and the tests find each parameter by id with
 * testsig::findParameter and write it with testsig::setPlainValue. That call returns false and
 * fills an error string when it refuses a text, and the refusal checks also require the old value
 * to stay.
 */
#include "hosted_plugin_fixture.h"

using namespace trobe;

using PluginParams = test::HostedPlugin;

// The four base parameters lead both plug-ins' lists, as the host sees them.
TEST_F (PluginParams, BaseParametersComeFirstWithNamesAndDefaults)
{
    struct Case
    {
        int index;
        const char* id;
        const char* name;
        const char* defaultText;
        bool discrete;
    };
    const Case cases[] = {
        {0, "voix_hz", "Voice (Hz)", "196.6 Hz", false},
        {1, "bypass", "Bypass", "Off", true},
        {2, "duck", "Duck", "Off", true},
        {3, "duck_depth", "Duck depth", "60 %", false},
    };
    for (const auto& b : test::kBundles)
    {
        auto p = load (b);
        ASSERT_NE (p, nullptr);
        const auto ids = testsig::parameterIds (*p);
        // These two asserts guard the loop below: ids is as long as the parameter list, which has
        // at least 4 entries, so ids[0] to ids[3] exist.
        ASSERT_GE (p->getParameters().size(), 4);
        ASSERT_EQ (ids.size(), p->getParameters().size());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (b.name) + ": " + c.id);
            auto* param = testsig::findParameter (*p, c.id);
            ASSERT_NE (param, nullptr);
            EXPECT_EQ (param->getParameterIndex(), c.index);
            EXPECT_EQ (ids[c.index], c.id);
            EXPECT_EQ (param->getName (64), c.name);
            EXPECT_EQ (param->getCurrentValueAsText(), c.defaultText);
            // The line above reads the live value and this one formats the declared default. Both
            // must give the same text, so a new instance has to start at its defaults.
            EXPECT_EQ (param->getText (param->getDefaultValue(), 64), c.defaultText);
            EXPECT_EQ (param->isDiscrete(), c.discrete);
            EXPECT_TRUE (param->isAutomatable());
        }
        // the host's bypass switch is the plug-in's own `bypass`
        ASSERT_NE (p->getBypassParameter(), nullptr);
        // Index 1 is the row of `bypass` in the table above.
        EXPECT_EQ (p->getBypassParameter()->getParameterIndex(), 1);
    }
}

TEST_F (PluginParams, ValueTextsAndPlainValuesThroughTheHost)
{
    struct Case
    {
        const char* id;
        const char* plain; // as a user types it
        const char* text;  // what the host then shows
        // A position is never negative, so -1 can mark a row whose position is left out of the
        // check.
        float normalised;  // where the control sits, -1 = not checked
    };
    // The rows run in order on one instance, so each starts from the value the last one left:
    // `1000` follows `200`, and `off` follows `1`, so both have to move the control. Evenly spread
    // over 60 to 800, 200 Hz would sit at 140 / 740 = 0.19, so the expected 0.5 needs a skewed
    // range. `0.604` shows as 60 % but must stay 0.604, since rounding belongs to the text alone.
    const Case cases[] = {
        {"voix_hz", "196.6", "196.6 Hz", -1.0f}, {"voix_hz", "60", "60.0 Hz", 0.0f},
        {"voix_hz", "800", "800.0 Hz", 1.0f},    {"voix_hz", "200", "200.0 Hz", 0.5f}, // centre 200 sits mid-control
        {"voix_hz", "1000", "800.0 Hz", 1.0f},                                         // clamped to the range
        {"duck_depth", "0.604", "60 %", 0.604f}, {"duck_depth", "0", "0 %", 0.0f},
        {"duck_depth", "1", "100 %", 1.0f},      {"bypass", "1", "On", 1.0f},
        {"bypass", "off", "Off", 0.0f},          {"duck", "on", "On", 1.0f},
    };
    for (const auto& b : test::kBundles)
    {
        auto p = load (b);
        ASSERT_NE (p, nullptr);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (b.name) + ": " + c.id + "=" + c.plain);
            auto* param = testsig::findParameter (*p, c.id);
            ASSERT_NE (param, nullptr);
            juce::String error;
            ASSERT_TRUE (testsig::setPlainValue (*param, c.plain, error)) << error;
            EXPECT_EQ (param->getCurrentValueAsText(), c.text);
            if (c.normalised >= 0.0f) EXPECT_NEAR (param->getValue(), c.normalised, 1e-4f);
        }
    }
}

TEST_F (PluginParams, TextsThatAreNotPlainValuesAreRefused)
{
    struct Case
    {
        const char* id;
        const char* text;
    };
    // duck_depth takes a fraction, so its own display text `60 %` is refused. A switch refuses
    // `2`, whereas voix_hz clamps a number beyond its range.
    const Case cases[] = {
        {"voix_hz", "loud"}, {"voix_hz", ""}, {"duck_depth", "60 %"}, {"bypass", "2"}, {"bypass", "maybe"},
    };
    auto p = load (test::kBundles[0]);
    ASSERT_NE (p, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.text);
        auto* param = testsig::findParameter (*p, c.id);
        ASSERT_NE (param, nullptr);
        const auto before = param->getValue();
        juce::String error;
        EXPECT_FALSE (testsig::setPlainValue (*param, c.text, error));
        EXPECT_TRUE (error.isNotEmpty());
        // The comparison is exact because a refused text must leave the value untouched, not
        // merely close.
        EXPECT_EQ (param->getValue(), before);
    }
    // An unknown id gives null, which is what the null checks after each lookup rely on.
    EXPECT_EQ (testsig::findParameter (*p, "no_such_id"), nullptr);
}

// Lists take their item index or item name; Tavine's role and voice-count lists serve as
// examples (the second has numbers for item names).
TEST_F (PluginParams, ListsTakeAnItemIndexOrAnItemName)
{
    struct Case
    {
        const char* id;
        const char* plain;
        const char* text; // nullptr: refused, value unchanged
    };
    // A number is taken as an index even where the item names are numbers: `3` on mod_taps picks
    // the item named 8, and `16` is refused. Fractions are refused, not rounded, and `choir` shows
    // that names match without regard to case.
    const Case cases[] = {
        {"role", "2", "Ad-libs"}, {"role", "0", "Lead"},       {"role", "choir", "Choir"}, {"role", "Backs", "Backs"},
        {"role", "5", nullptr},   {"role", "1.5", nullptr},    {"role", "-1", nullptr},    {"role", "Soprano", nullptr},
        {"mod_taps", "3", "8"},   {"mod_taps", "16", nullptr}, {"mod_taps", "0", "2"},
    };
    auto p = load (test::kBundles[0]);
    ASSERT_NE (p, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.plain);
        auto* param = testsig::findParameter (*p, c.id);
        ASSERT_NE (param, nullptr);
        const auto before = param->getValue();
        juce::String error;
        const bool ok = testsig::setPlainValue (*param, c.plain, error);
        EXPECT_EQ (ok, c.text != nullptr) << error;
        if (c.text != nullptr)
            EXPECT_EQ (param->getCurrentValueAsText(), c.text);
        else
            EXPECT_EQ (param->getValue(), before);
    }
}
