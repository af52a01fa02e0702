#include <gtest/gtest.h>

#include <set>

#include "tests/vocal/processor/voix_test_rig.h"

namespace characters_test
{
namespace
{
using trobe::test::setPlain;
using Preset = trobe::ProcessorBase::FactoryPreset;

const std::set<juce::String> kKept { "voix_hz", "bypass", "duck", "duck_depth", "role", "link_amt", "out_pan" };

// What the processor's own hooks may move after the base has laid a character down
// (role switch, MIDI harmony, natural/guard, automatic EQ points): left out of the
// exact after-apply checks so these stay true once the hooks are complete.
bool movedByHooks (const juce::String& id)
{
    static const std::set<juce::String> ids { "role",     "ch_harmony", "natural",  "guard",       "adl_alt",
                                              "tune_on",  "s3_on",      "s3_mix",   "hp_freq",     "lp_freq",
                                              "eq_presence", "eq_air",  "fet_thr",  "opto_thr",    "ds_range",
                                              "rev_mix",  "space_level", "dly_on",  "dly_mix",     "sortie",
                                              "breaths",  "bg_level",   "clicks" };
    return ids.count (id) > 0 || id.startsWith ("pq");
}

float plain (VoixProcessor& p, const juce::String& id) { return p.tree()->getRawParameterValue (id)->load(); }

} // namespace

TEST (Characters, ThirtyOneWithNineHiddenAndBothNames)
{
    const auto& list = VoixProcessor::characters();
    ASSERT_EQ (list.size(), 31u);
    int hidden = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (list[i].nameEn);
        hidden += list[i].hidden;
        EXPECT_GT (std::strlen (list[i].nameEn), 0u);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (list[i].nameFr, 64));
        EXPECT_GT (std::strlen (list[i].nameFr), 0u);
        // the hidden ones are exactly the ones without a group
        EXPECT_EQ (list[i].hidden, VoixProcessor::characterRole ((int) i) < 0);
    }
    EXPECT_EQ (hidden, 9);
    EXPECT_STREQ (list[0].nameEn, "Signature");
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (list[9].nameFr)), juce::String (juce::CharPointer_UTF8 ("Ch\xc5\x93ur Gospel")));
}

// Every entry names a parameter of the layout, with a plain value that the parameter can hold as
// it stands (inside the range, a whole index for choices, 0 or 1 for switches), and no character
// touches what presets must keep.
TEST (Characters, EveryEntryIsALegalValueOfAKnownParameter)
{
    VoixProcessor proc (true);
    const auto& list = proc.factoryPresets();
    for (const auto& c : list)
        for (const auto& v : c.values)
        {
            SCOPED_TRACE (std::string (c.nameEn) + " / " + v.id);
            auto* rp = proc.tree()->getParameter (v.id);
            ASSERT_NE (rp, nullptr) << "unknown identifier";
            EXPECT_FLOAT_EQ (rp->getNormalisableRange().snapToLegalValue (v.value), v.value);
            EXPECT_EQ (kKept.count (v.id), 0u);
        }
}

TEST (Characters, RolesGroupTheMenu)
{
    VoixProcessor proc (true);
    EXPECT_EQ (proc.roleNames (false), juce::StringArray ({ "LEAD", "BACKS", "AD-LIBS", "PAD", "CHOIR" }));
    EXPECT_EQ (proc.roleNames (true).joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("LEAD|BACKS|AD-LIBS|NAPPE|CH\xc5\x92UR")));

    struct Case
    {
        int index, role;
    };
    for (auto c : { Case { 0, 0 }, Case { 1, -1 }, Case { 2, 1 }, Case { 7, 3 }, Case { 9, 4 }, Case { 17, -1 },
                    Case { 19, 2 }, Case { 22, 0 }, Case { 28, 1 }, Case { 30, 0 }, Case { -1, -1 }, Case { 31, -1 } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (proc.presetRole (c.index), c.role);
    }

    // Lead, Backs, Ad-libs, Pad, Choir; index order within a role; hidden ones left out
    const std::vector<int> menu { 0, 4, 15, 16, 20, 21, 22, 29, 30, 2, 3, 26, 27, 28, 19, 23, 24, 25, 7, 18, 9, 10 };
    EXPECT_EQ (proc.factoryPresetOrder(), menu);
}

class CharacterApply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // kept parameters away from their defaults
        setPlain (proc, "voix_hz", 300.0f);
        setPlain (proc, "bypass", 1.0f);
        setPlain (proc, "duck", 1.0f);
        setPlain (proc, "duck_depth", 0.2f);
        setPlain (proc, "link_amt", 0.1f);
        setPlain (proc, "role", 3.0f);
    }
    VoixProcessor proc { true };
};

TEST_F (CharacterApply, EveryCharacterLaysItsListOverTheDefaults)
{
    const auto& list = proc.factoryPresets();
    float role = 3.0f;
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& c = list[(size_t) i];
        SCOPED_TRACE (c.nameEn);
        proc.applyPreset (i);
        EXPECT_EQ (proc.currentPresetIndex(), i);

        for (auto* q : proc.getParameters())
        {
            auto* rp = dynamic_cast<juce::RangedAudioParameter*> (q);
            const auto id = rp->getParameterID();
            if (kKept.count (id) > 0 || movedByHooks (id))
                continue;
            float want = rp->convertFrom0to1 (rp->getDefaultValue());
            for (const auto& v : c.values) // the last entry for an identifier wins
                if (id == v.id)
                    want = v.value;
            EXPECT_NEAR (plain (proc, id), want, 1.0e-4f * std::max (1.0f, std::abs (want))) << id;
        }
        EXPECT_NEAR (plain (proc, "voix_hz"), 300.0f, 1.0e-3f);
        EXPECT_EQ (plain (proc, "bypass"), 1.0f);
        EXPECT_EQ (plain (proc, "duck"), 1.0f);
        EXPECT_NEAR (plain (proc, "duck_depth"), 0.2f, 1.0e-6f);
        EXPECT_NEAR (plain (proc, "link_amt"), 0.1f, 1.0e-6f);
        // Backs and Ad-libs characters take their own role; any other keeps the role it found.
        const auto group = proc.presetRole (i);
        if (group == 1 || group == 2)
            role = (float) group;
        EXPECT_EQ (plain (proc, "role"), role);
    }
}

TEST_F (CharacterApply, EdgeCharacters)
{
    proc.applyPreset (25); // "Back Room" lists rev_duck twice: 10.5 then 5
    EXPECT_NEAR (plain (proc, "rev_duck"), 5.0f, 1.0e-4f);

    proc.applyPreset (17); // "Original Signature": an empty list puts everything back
    EXPECT_NEAR (plain (proc, "rev_duck"), 10.0f, 1.0e-4f);
    EXPECT_NEAR (plain (proc, "rev_time"), 4.0f, 1.0e-4f);
    EXPECT_EQ (plain (proc, "rev_front"), 0.0f);

    proc.applyPreset (1); // hidden "Solo Mic" still applies by index
    EXPECT_EQ (proc.currentPresetIndex(), 1);
    EXPECT_EQ (plain (proc, "space_on"), 0.0f);

    proc.applyPreset (29); // "Pitched Round" shifts the lead by an octave
    EXPECT_EQ (plain (proc, "lead_shift"), 12.0f);
    EXPECT_EQ (proc.tree()->getParameter ("lead_shift")->getCurrentValueAsText(), "+12 st");

    proc.applyPreset (31); // out of range: nothing happens
    proc.applyPreset (-1);
    EXPECT_EQ (proc.currentPresetIndex(), 29);
}
} // namespace characters_test
