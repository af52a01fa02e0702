/*
 * Checks what changing a voice's role does to its parameters, and which level each role aims for.
 * switchRole takes the old and the new role and moves each switched parameter by its own law,
 * starting from the current value, so what the user changed must survive and a trip back to the
 * Lead must restore everything. The fixture reads and writes parameters in plain units and works
 * out expected values from the role and character tables. The RoleLevels tests cover the sit
 * target, which also depends on a lead level shared by all instances in the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/clock.h"
#include "vocal/processor/voix_processor.h"

namespace
{
const char* const kSwitched[] = { "hp_freq", "lp_freq", "eq_presence", "eq_air",  "fet_thr",
                                  "opto_thr", "ds_range", "rev_mix",   "space_level", "dly_on",
                                  "dly_mix",  "sortie",   "breaths",   "bg_level",    "clicks" };
// Extras belong to particular roles: entering the role sets them and leaving it puts them back, as
// ChoirAndAdlibExtras checks.
const char* const kExtras[] = { "adl_alt", "tune_on", "s3_on", "s3_mix" };

class Roles : public ::testing::Test
{
protected:
    VoixProcessor proc { true };

    // The id must exist in the tree, since the pointer is dereferenced at once.
    juce::RangedAudioParameter& param (const char* id) { return *proc.tree()->getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    float defaultOf (const char* id) { return param (id).convertFrom0to1 (param (id).getDefaultValue()); }
    void setPlain (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    // The role's listed value, or the parameter default when the role does not list it.
    float roleValue (int role, const char* id)
    {
        for (const auto& v : VoixProcessor::roleDefaults (role))
            if (juce::String (v.id) == id)
                return v.value;
        return defaultOf (id);
    }

    // The value character 0 gives (the base of the max/min/override modes).
    float characterValue (const char* id)
    {
        // A value the character does not list falls back to the parameter's default. The current
        // value is not read, so the result is the same before and after a switch.
        float base = defaultOf (id);
        for (const auto& v : VoixProcessor::characters()[0].values)
            if (juce::String (v.id) == id)
                base = v.value;
        return base;
    }

    // The role parameter is set as well, but the old role has to be passed to switchRole, because
    // by then the parameter already holds the new one.
    void switchTo (int from, int to)
    {
        setPlain ("role", (float) to);
        proc.switchRole (from, to);
    }

    std::map<juce::String, float> snapshot()
    {
        std::map<juce::String, float> m;
        for (auto* id : kSwitched)
            m[id] = plain (id);
        for (auto* id : kExtras)
            m[id] = plain (id);
        return m;
    }
};
} // namespace

// Untouched parameters land on the new role's values: offsets carry the difference of the two
// roles' defaults, scaled ones their ratio, max/min/override the role's value against the
// character's.
TEST_F (Roles, UntouchedParametersFollowTheRole)
{
    struct Case
    {
        const char* name;
        int from, to;
        const char* id;
    };
    const Case cases[] = {
        { "Lead-Backs sortie", 0, 1, "sortie" },        { "Lead-Backs dly_on", 0, 1, "dly_on" },
        { "Lead-Backs rev_mix", 0, 1, "rev_mix" },      { "Lead-Backs hp_freq", 0, 1, "hp_freq" },
        { "Lead-Adlibs lp_freq", 0, 2, "lp_freq" },     { "Lead-Adlibs dly_mix", 0, 2, "dly_mix" },
        { "Lead-Pad eq_presence", 0, 3, "eq_presence" }, { "Lead-Pad breaths", 0, 3, "breaths" },
        { "Lead-Choir fet_thr", 0, 4, "fet_thr" },      { "Lead-Choir space_level", 0, 4, "space_level" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so that no earlier switch has moved the parameter.
        VoixProcessor fresh (true);
        auto& p = *fresh.tree()->getParameter (c.id);
        const float before = p.convertFrom0to1 (p.getValue());
        const float d = p.convertFrom0to1 (p.getDefaultValue());
        // a and b are what the old and the new role list for this parameter; a role that does not
        // list it counts as the default d, which makes its offset 0 and its ratio 1.
        float a = d, b = d;
        for (const auto& v : VoixProcessor::roleDefaults (c.from))
            if (juce::String (v.id) == c.id)
                a = v.value;
        for (const auto& v : VoixProcessor::roleDefaults (c.to))
            if (juce::String (v.id) == c.id)
                b = v.value;
        fresh.switchRole (c.from, c.to);
        const float after = p.convertFrom0to1 (p.getValue());
        // The law depends on the parameter: the mixes scale by the ratio of the roles' values,
        // hp_freq takes the higher and lp_freq the lower of role and character, dly_on takes the
        // role's value, and the rest shift by b - a.
        const juce::String id (c.id);
        float expected = 0.0f;
        if (id == "rev_mix" || id == "dly_mix")
            expected = before / (a / d) * (b / d);
        else if (id == "hp_freq")
            expected = std::max (b, characterValue (c.id));
        else if (id == "lp_freq")
            expected = std::min (b, characterValue (c.id));
        else if (id == "dly_on")
            expected = b;
        else
            expected = before + (b - a);
        EXPECT_NEAR (after, expected, 0.01f);
    }
}

TEST_F (Roles, LeadToBacksValuesFromTheTable)
{
    const float hpBase = characterValue ("hp_freq");
    switchTo (0, 1);
    EXPECT_NEAR (plain ("sortie"), characterValue ("sortie") - 4.0f, 0.01f);
    EXPECT_EQ (plain ("dly_on"), 0.0f);
    EXPECT_NEAR (plain ("rev_mix"), characterValue ("rev_mix") * (0.5f / defaultOf ("rev_mix")), 0.001f);
    EXPECT_NEAR (plain ("hp_freq"), std::max (150.0f, hpBase), 0.5f);
}

TEST_F (Roles, UserOffsetSurvivesTheRoundTrip)
{
    const float start = plain ("sortie");
    // Backs sit 4 dB lower on sortie, so the user's +2 reads as start - 2 there, and the way back
    // adds the 4 again.
    setPlain ("sortie", start + 2.0f);
    switchTo (0, 1);
    EXPECT_NEAR (plain ("sortie"), start + 2.0f - 4.0f, 0.01f);
    switchTo (1, 0);
    EXPECT_NEAR (plain ("sortie"), start + 2.0f, 0.01f);
}

// Lead -> role -> Lead puts every switched parameter and every extra back where it was.
TEST_F (Roles, EveryRoleRoundTripsToLead)
{
    for (int role = 1; role <= 4; ++role)
    {
        SCOPED_TRACE (role);
        // Taken again for each role, so every round trip is judged from where the previous one
        // ended.
        const auto before = snapshot();
        switchTo (0, role);
        // Without this, a switch that did nothing would pass the round trip.
        EXPECT_NE (snapshot(), before);
        switchTo (role, 0);
        const auto after = snapshot();
        for (const auto& [id, v] : before)
        {
            SCOPED_TRACE (id);
            // The tolerance is 1% of the value but at least 0.01, as frequencies in Hz and mixes
            // below 1 share this check.
            EXPECT_NEAR (after.at (id), v, 0.01f * std::max (1.0f, std::abs (v)));
        }
    }
}

TEST_F (Roles, ValueMovedByTheUserStaysInOverrideModes)
{
    switchTo (0, 1);
    ASSERT_EQ (plain ("dly_on"), 0.0f);
    // 1 is no longer the 0 that Backs set, so the next switch must take it for the user's choice
    // and leave it.
    setPlain ("dly_on", 1.0f);
    switchTo (1, 4);
    EXPECT_EQ (plain ("dly_on"), 1.0f);

    // hp_freq moved far above the role's value stays too.
    setPlain ("hp_freq", 290.0f);
    switchTo (4, 3);
    EXPECT_NEAR (plain ("hp_freq"), 290.0f, 0.5f);
}

TEST_F (Roles, ParametersNeitherRoleListsAreUntouched)
{
    switchTo (0, 2);
    const float air = plain ("eq_air");
    switchTo (2, 3);
    // Exact equality: the switch must not move the value even by a rounding step.
    EXPECT_EQ (plain ("eq_air"), air);

    switchTo (3, 1);
    setPlain ("lp_freq", 12000.0f);
    switchTo (1, 4);
    EXPECT_EQ (plain ("lp_freq"), 12000.0f);
}

TEST_F (Roles, ResultsAreClampedToTheRange)
{
    setPlain ("sortie", -16.0f); // Pad's -8 would take it to -24
    switchTo (0, 3);
    EXPECT_EQ (plain ("sortie"), param ("sortie").getNormalisableRange().start);
    setPlain ("hp_freq", 290.0f); // a user value, kept, never pushed past the 300 Hz top
    switchTo (3, 2);
    EXPECT_LE (plain ("hp_freq"), 300.0f);
    // Back to Pad, so that the presence switch below starts from Pad's offset.
    switchTo (2, 3);
    setPlain ("eq_presence", 5.0f); // Pad -4 to Ad-libs +1 adds 5: clamped to +6
    switchTo (3, 2);
    EXPECT_EQ (plain ("eq_presence"), 6.0f);
}

TEST_F (Roles, ChoirAndAdlibExtras)
{
    switchTo (0, 4);
    EXPECT_EQ (plain ("tune_on"), 0.0f);
    EXPECT_EQ (plain ("s3_on"), 1.0f);
    EXPECT_EQ (plain ("s3_mix"), 1.0f);
    // One call has to do both halves: undo the Choir's extras and set the Ad-libs' own.
    switchTo (4, 2);
    EXPECT_EQ (plain ("tune_on"), defaultOf ("tune_on"));
    EXPECT_EQ (plain ("s3_on"), defaultOf ("s3_on"));
    EXPECT_EQ (plain ("s3_mix"), defaultOf ("s3_mix"));
    EXPECT_NEAR (plain ("adl_alt"), 0.6f, 1e-6f);
    switchTo (2, 1);
    EXPECT_EQ (plain ("adl_alt"), 0.0f);
}

TEST_F (Roles, OutOfRangeRoleIndicesAreClamped)
{
    const auto before = snapshot();
    // Indices are held to 0..4, so -3 acts as 0 and 9 as 4. The role parameter is not touched
    // here; the arguments alone decide.
    proc.switchRole (-3, 9); // Lead to Choir
    EXPECT_EQ (plain ("tune_on"), 0.0f);
    proc.switchRole (17, -1); // Choir to Lead
    const auto after = snapshot();
    for (const auto& [id, v] : before)
        EXPECT_NEAR (after.at (id), v, 0.01f * std::max (1.0f, std::abs (v))) << id;
}

TEST_F (Roles, LinkRoleIsTwoForLeadOnly)
{
    for (int role = 0; role <= 4; ++role)
    {
        // switchRole is not called: linkRole follows the role parameter itself.
        setPlain ("role", (float) role);
        EXPECT_EQ (proc.linkRole(), role == 0 ? 2 : 0) << role;
    }
}

TEST (RoleLevels, TargetLevelsAndSitTargets)
{
    // Out-of-range roles read as the nearest end: -1 as the Lead, 9 as the Choir.
    EXPECT_FLOAT_EQ (VoixProcessor::roleTargetLevel (-1), -17.5f);
    EXPECT_FLOAT_EQ (VoixProcessor::roleTargetLevel (9), -23.6f);
    EXPECT_FLOAT_EQ (VoixProcessor::roleTargetLevel (2), -21.8f);

    const double now = 1.0e6;
    struct Case
    {
        const char* name;
        int role;
        float lead;
        double age;
        float expected;
    };
    // Other roles get their target level less the Lead's -17.5, plus the published lead level held
    // to -11.5..+3.5. A fresh +10 for the Pad gives -24.7 + 17.5 + 3.5 = -3.7. A level 121 s old
    // is dropped for -2.5, which is also the Lead's own fixed target.
    const Case cases[] = {
        { "lead ignores the published level", 0, 10.0f, 0.0, -2.5f },
        { "pad, level 2 min 1 s old", 3, 0.0f, 121000.0, -24.7f + 17.5f - 2.5f },
        { "pad, fresh +10 clamped to +3.5", 3, 10.0f, 10.0, -24.7f + 17.5f + 3.5f },
        { "backs, fresh -20 clamped to -11.5", 1, -20.0f, 10.0, -23.6f + 17.5f - 11.5f },
        { "choir, fresh -4", 4, -4.0f, 1000.0, -23.6f + 17.5f - 4.0f },
        { "role 7 reads as choir", 7, -4.0f, 1000.0, -23.6f + 17.5f - 4.0f },
        { "never published", 2, 0.0f, 1.0e15, -21.8f + 17.5f - 2.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (VoixProcessor::sitTargetFor (c.role, c.lead, now - c.age, now), c.expected, 1e-4f);
    }
}

TEST (RoleLevels, SitTargetReadsTheProcessWideLeadLevel)
{
    VoixProcessor pad (true);
    auto* role = pad.tree()->getParameter ("role");
    role->setValueNotifyingHost (role->convertTo0to1 (3.0f));
    // Level and time are static, so the value stored here reaches the pad without any link between
    // instances. The time must come from the clock sitTarget uses, in milliseconds.
    VoixProcessor::leadSitLevel.store (1.0f);
    VoixProcessor::leadSitTime.store (trobe::platform::hiResMs());
    EXPECT_NEAR (pad.sitTarget(), -24.7f + 17.5f + 1.0f, 1e-4f);
    VoixProcessor::leadSitTime.store (trobe::platform::hiResMs() - 121000.0);
    EXPECT_NEAR (pad.sitTarget(), -9.7f, 1e-4f);
    // Puts the time back to long ago, so the level left at 1 counts as stale for later tests in
    // the same process.
    VoixProcessor::leadSitTime.store (-1.0e15);
}
