/*
 * Drives one real processor through the application of a mix plan and reads back what moved. A
 * plan goes in through applyMixPlan, which moves parameters only once the pass state is 2; the
 * partner notches, place names and room frequency are taken in whatever the state. Moves leave a
 * before and an after in the ledger, which put back relies on, and in a change list for the
 * report. Tests that expect parameters to move therefore call done() first, and those about
 * real-time data or the saved text leave it out.
 */
#include "tests/foundation/link_test_blocks.h"
#include "tests/vocal/processor/mix_auto_rig.h"

#include <gtest/gtest.h>

namespace mix_apply_test
{
namespace
{
using trobe::test::changedIds;
using trobe::test::parameterValues;

class MixApply : public trobe::linktest::LinkTest
{
protected:
    // The processor is a member, so it is already constructed when this runs; only its preparation
    // happens here.
    void SetUp() override
    {
        LinkTest::SetUp();
        p.prepareToPlay (48000.0, 480);
    }

    // As at the end of a pass, so applying a plan moves parameters.
    void done() { p.mixState().state = 2; }

    // Each link carries voice 0, so partners are told apart by their position: the first partner
    // goes with the first name given to applyMixPlan, the second with the second.
    static trobe::mixmap::PlanLink partner (float hz, float dip, float duck)
    {
        trobe::mixmap::PlanLink l;
        l.voice = 0;
        l.dipHz = hz;
        l.dipDb = dip;
        l.duckDb = duck;
        return l;
    }

    VoixProcessor p;
};

TEST_F (MixApply, SettersNoteTheFirstBeforeAndTheLastAfter)
{
    auto& m = p.mixState();
    // Two moves of one parameter, 0 to 2.0 and then to -1.5, must fold into a single 0 to -1.5. A
    // before of 2.0 would make put back stop halfway.
    p.mixSet ("mix_col_mid", 2.0f);
    p.mixSet ("mix_col_mid", -1.5f);
    ASSERT_EQ (m.changes.size(), 1u) << "one change-list entry, its after updated";
    EXPECT_EQ (m.changes[0].before, 0.0f);
    EXPECT_EQ (m.changes[0].after, -1.5f);
    EXPECT_EQ (m.ledger.find ("mix_col_mid")->before, 0.0f);
    EXPECT_EQ (m.ledger.find ("mix_col_mid")->after, -1.5f);

    struct Case
    {
        const char* name;
        float value, ceiling;
        bool moves;
    };
    // A cap only brings values down, and an excess of 0.0005 is too small to count as a move: 4.0
    // comes down to 1.0, while 1.0005 stays and leaves no note.
    const Case cases[] = { { "above", 4.0f, 1.0f, true }, { "equal", 1.0f, 1.0f, false }, { "within 0.001", 1.0005f, 1.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both records are emptied for each case, because the checks below read an empty record as
        // "nothing moved".
        m.changes.clear();
        m.ledger.clear();
        // A plain setParam leaves no note, so whatever is found afterwards comes from mixCap.
        p.setParam ("ch_level", c.value);
        p.mixCap ("ch_level", c.ceiling);
        EXPECT_EQ (! m.changes.empty(), c.moves);
        EXPECT_EQ (m.ledger.find ("ch_level") != nullptr, c.moves);
        EXPECT_NEAR (p.paramValue ("ch_level"), c.moves ? c.ceiling : c.value, 0.002f);
    }
    m.changes.clear();
    // A coarse move still enters the ledger, so it can be put back although the report does not
    // list it.
    p.mixSetCoarse ("sortie", -3.0f);
    EXPECT_TRUE (m.changes.empty()) << "coarse moves are not reported";
    EXPECT_NE (m.ledger.find ("sortie"), nullptr);
    p.mixSet ("no_such_param", 1.0f);
    EXPECT_EQ (m.ledger.find ("no_such_param"), nullptr);
}

// The output makes up what the live chain takes on top of the level change, within -18..+6 dB;
// where the range holds it, the report says so in both languages.
TEST_F (MixApply, OutputMakesUpTheChainAndSaysWhereItsRangeHoldsIt)
{
    struct Case
    {
        const char* name;
        float base, change, loss, sortie;
        bool held;
        const char *en, *fr;
        int role = 0;
        float panTarget = -99.0f, panLoss = 0.0f; // a backing voice's pan takes its width's share
    };
    // Output is base + change - loss, less the pan's loss for a panned backing voice, then
    // limited. Made up: -8 - 3 + 2.5 = -8.5. Floor: -14 - 6 + 1 = -19, held at -18. Ceiling: 4 + 1
    // + 2 = 7, held at 6. Panned: -8.5 + 0.8 = -7.7.
    const Case cases[] = {
        { "made up", -8.0f, -3.0f, -2.5f, -8.5f, false, "", "" },
        { "floor", -14.0f, -6.0f, -1.0f, -18.0f, true, "Output at its floor -18.0 dB (-19.0 dB wanted)",
          "Sortie \xc3\xa0 son plancher -18,0 dB (-19,0 dB voulus)" },
        { "ceiling", 4.0f, 1.0f, -2.0f, 6.0f, true, "Output at its ceiling +6.0 dB (+7.0 dB wanted)",
          "Sortie \xc3\xa0 son plafond +6,0 dB (+7,0 dB voulus)" },
        { "a wide Backs panned", -8.0f, -3.0f, -2.5f, -7.7f, false, "", "", 1, 0.65f, -0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Put back comes before the set-up, since it clears the ledger and the took-part mark left
        // by the previous case.
        p.mixAutoPutBack();
        p.setParam ("role", (float) c.role);
        p.setParam ("sortie", 0.0f);
        auto& m = p.mixState();
        m.tookPart = true;
        m.changes = { { "sortie", 0.0f, 0.0f } };
        // The level change counts from this base and not from the current output, which is 0 in
        // each case: the first case would otherwise end at -0.5 instead of -8.5.
        m.outputBase = c.base;
        done();
        trobe::mixmap::Plan plan;
        plan.levelChange = c.change;
        plan.chainLoss = c.loss;
        plan.panTarget = c.panTarget;
        plan.panLoss = c.panLoss;
        p.applyMixPlan (plan, {});
        EXPECT_NEAR (p.paramValue ("sortie"), c.sortie, 0.01f);
        EXPECT_EQ (m.outputHeld, c.held);
        const auto en = p.mixAutoReport (false, 0), fr = p.mixAutoReport (true, 0);
        EXPECT_EQ (en.contains ("Output at its"), c.held) << en;
        if (c.held)
        {
            EXPECT_TRUE (en.contains (c.en)) << en;
            // The French text holds accented letters as UTF-8 bytes, so it has to be decoded as
            // such before the comparison; the English text is plain ASCII. French numbers also
            // take a decimal comma.
            EXPECT_TRUE (fr.contains (juce::String (juce::CharPointer_UTF8 (c.fr)))) << fr;
        }
    }
}

TEST_F (MixApply, ApplyBeforeTheEndOfAPassMovesOnlyTheRealTimeData)
{
    // done() is left out on purpose here, so the level change of -4 dB must not reach the output.
    const auto before = parameterValues (p);
    trobe::mixmap::Plan plan;
    plan.levelChange = -4.0f;
    plan.partners = { partner (2500.0f, 3.0f, 1.0f), partner (3100.0f, 2.0f, 0.5f), partner (900.0f, 1.0f, 1.0f) };
    p.applyMixPlan (plan, { "Backs" });
    auto& m = p.mixState();
    EXPECT_EQ (changedIds (before, parameterValues (p)), juce::StringArray());
    EXPECT_TRUE (m.ledger.empty());
    EXPECT_TRUE (m.changes.empty());
    EXPECT_EQ (m.placeNames[0], "Backs");
    // The plan's dip lands in gainDb and its duck in depthDb, both as positive amounts with the
    // sign unchanged.
    EXPECT_EQ (m.notches[0].hz.load(), 2500.0f);
    EXPECT_EQ (m.notches[0].gainDb.load(), 3.0f);
    EXPECT_EQ (m.notches[0].depthDb.load(), 1.0f);
    EXPECT_TRUE (m.placeNames[1].isEmpty()) << "three entries and one name: only the first place";
    // The second partner asked for 3100 Hz, but without a name it gets no notch at all, not one
    // with a frequency and no slot.
    EXPECT_EQ (m.notches[1].slot.load(), -1);
    EXPECT_EQ (m.notches[1].hz.load(), 0.0f);
    EXPECT_EQ (p.mixRoomHz(), 2800.0f) << "a plan without room frequency";
    EXPECT_TRUE (p.hasMixPartnerTimer());
}

TEST_F (MixApply, PartnersAreFoundByTheirLinkName)
{
    // Slot 6 is the only one planted with this name, so the first notch must end up pointing at 6;
    // "Gone" is planted nowhere.
    plantSlot (6, 4242, 0, 0, "Backs \xc2\xb7 Tavine");
    trobe::mixmap::Plan plan;
    plan.partners = { partner (2500.0f, 3.0f, 1.0f), partner (2000.0f, 2.0f, 1.0f) };
    // The middle dot is two bytes in UTF-8, so the name is decoded here to match the one read from
    // the slot.
    p.applyMixPlan (plan, { juce::String (juce::CharPointer_UTF8 ("Backs \xc2\xb7 Tavine")), "Gone" });
    EXPECT_EQ (p.mixState().notches[0].slot.load(), 6);
    EXPECT_EQ (p.mixState().notches[1].slot.load(), -1) << "a partner that is not alive";
}

// The beat's mid dip is the beat module's: with the module on, a plan without a dip clears it and
// keeps its frequency; with the module off and no live Kavro Key to switch it on, nothing would
// dip, so nothing moves and the report says nothing of it.
TEST_F (MixApply, LeadsMidDipMovesOnlyWithTheBeatModule)
{
    for (const bool moduleOn : {true, false})
    {
        SCOPED_TRACE (moduleOn ? "module on" : "module off");
        p.setParam ("prod_on", moduleOn ? 1.0f : 0.0f);
        done();
        p.setParam ("prod_mid_db", 3.0f);
        const float hz = p.paramValue ("prod_mid_hz");
        trobe::mixmap::Plan plan;
        // With the module on, the plan asks for no dip and the 3 dB set above must fall to 0,
        // without its 0 Hz being copied. With the module off, it asks for 2.1 dB at 250 Hz and the
        // 3 dB must still stand.
        plan.beatDipDb = moduleOn ? 0.0f : 2.1f;
        plan.beatDipHz = moduleOn ? 0.0f : 250.0f;
        p.applyMixPlan (plan, {});
        EXPECT_EQ (p.paramValue ("prod_on"), moduleOn ? 1.0f : 0.0f) << "no live Kavro Key: nothing switches it on";
        EXPECT_EQ (p.paramValue ("prod_mid_db"), moduleOn ? 0.0f : 3.0f);
        EXPECT_EQ (p.paramValue ("prod_mid_hz"), hz);
        EXPECT_FALSE (p.mixAutoReport (false, 1).contains ("while you sing (Key)"));
    }
}

TEST_F (MixApply, BackingVoiceTakesTheLeadsSpaceAndItsPan)
{
    p.setParam ("role", 1.0f);
    // Time and reverb start well above the values expected below, so a plan that moved nothing
    // would fail. The expected 2.8 is 1.4 times the lead's 2.0.
    p.setParam ("space_time", 6.0f);
    p.setParam ("rev_mix", 0.9f);
    done();
    trobe::mixmap::Plan plan;
    plan.leadSpaceTime = 2.0f;
    // The lead's value is this voice's own, which leaves the plan no difference to follow in
    // space_pre.
    plan.leadSpacePre = p.paramValue ("space_pre");
    plan.leadReverbTime = 1.5f;
    plan.panTarget = -0.4f;
    plan.leadOverlap = 0.5f;
    p.applyMixPlan (plan, {});
    EXPECT_NEAR (p.paramValue ("space_time"), 2.8f, 0.05f);
    EXPECT_NEAR (p.paramValue ("rev_mix"), 0.6f, 0.005f);
    EXPECT_NEAR (p.paramValue ("voice_pan"), -0.4f, 0.01f);
    EXPECT_EQ (p.paramValue ("fx_live"), 1.0f) << "it sings with the lead";
}

TEST_F (MixApply, PutBackKeepsTheUsersLaterEditsAndIsOneUndoStep)
{
    const auto original = parameterValues (p);
    auto& m = p.mixState();
    // No pass has run, so the mark is set by hand; put back must clear it.
    m.tookPart = true;
    p.mixSet ("mix_col_pres", 2.5f);
    p.mixSet ("rev_mix", 0.1f);
    // The ledger says -2.0 but the parameter ends at 1.5, and that mismatch is how a later edit is
    // recognised and kept. mix_col_pres still holds its noted 2.5, so it goes back.
    p.mixLedgerNote ("sortie", 0.0f, -2.0f);
    p.setParam ("sortie", -2.0f);
    p.setParam ("sortie", 1.5f); // the user's own move after MIX AUTO
    // Taken after the user's edit, so the undo below must return to a state where the output is
    // already 1.5.
    const auto applied = parameterValues (p);

    p.mixAutoPutBack();
    auto now = parameterValues (p);
    EXPECT_EQ (changedIds (original, now), juce::StringArray ("sortie"));
    EXPECT_EQ (p.paramValue ("sortie"), 1.5f);
    EXPECT_TRUE (m.ledger.empty());
    EXPECT_FALSE (p.mixAutoTookPart());

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (changedIds (applied, parameterValues (p)), juce::StringArray()) << "one undo brings MIX AUTO's values back";
    ASSERT_TRUE (p.redo());
    now = parameterValues (p);
    p.mixAutoPutBack(); // a second put back finds nothing to do
    EXPECT_EQ (changedIds (now, parameterValues (p)), juce::StringArray());
}

TEST_F (MixApply, PresenceOriginComesBackOnPutBack)
{
    p.setParam ("role", 1.0f);
    p.setParam ("eq_presence", 2.0f);
    p.setParam ("eq_air", 1.0f);
    p.mixState().tookPart = true;
    done();
    trobe::mixmap::Plan plan;
    plan.presenceChange = -2.0f;
    p.applyMixPlan (plan, {});
    // Presence and air from before the plan are kept as text in the saved state, in that order and
    // with two decimals.
    EXPECT_EQ (p.tree()->state.getProperty ("mix_pres_orig").toString(), "2.00,1.00");
    EXPECT_NEAR (p.paramValue ("eq_presence"), 0.0f, 0.01f);
    // 0.6 x -2 is -1.2, which rounds to -1.0 on a half-dB grid, and 1.0 - 1.0 gives 0.
    EXPECT_NEAR (p.paramValue ("eq_air"), 0.0f, 0.01f) << "1 + round(0.6 x -2, 0.5)";
    p.mixAutoPutBack();
    EXPECT_NEAR (p.paramValue ("eq_presence"), 2.0f, 0.01f);
    EXPECT_NEAR (p.paramValue ("eq_air"), 1.0f, 0.01f);
    EXPECT_FALSE (p.tree()->state.hasProperty ("mix_pres_orig"));
}

// "mix_plan" comes from the host's state blob: what this plug-in wrote reads back, anything
// else leaves no partner, and a load never moves a parameter.
TEST_F (MixApply, SavedPlanReadsBackAndRefusesWhatItNeverWrote)
{
    trobe::mixmap::Plan plan;
    plan.roomHz = 3100.0f;
    plan.partners = { partner (2400.0f, 2.5f, 1.5f) };
    // A semicolon separates the entries of the saved text, so one inside a name is written as a
    // comma; otherwise "Lead; one" would split into two entries.
    p.applyMixPlan (plan, { "Lead; one" });
    const auto text = p.saveMixPlan();

    struct Case
    {
        const char* name;
        juce::String text;
        float room;
        const char* partnerName;
    };
    // The text is the room frequency, then a semicolon and each partner as name, frequency and two
    // amounts between bars. Text that does not parse falls back to a room of 2800 Hz without a
    // partner, while numbers out of range are limited: 99999 becomes 8000.
    const Case cases[] = {
        { "written by us", text, 3100.0f, "Lead, one" },
        { "empty", "", 2800.0f, "" },
        { "not a number", "abc;x|1|2|3", 2800.0f, "" },
        { "huge values are limited", "99999;Lead|99999|99|99", 8000.0f, "Lead" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so a partner loaded by the previous one cannot be
        // mistaken for this one's.
        VoixProcessor q;
        const auto before = parameterValues (q);
        // State 2 is the demanding case: an ordinary apply would move parameters in it, and a load
        // must not, while still leaving the state at 2.
        q.mixState().state = 2;
        q.loadMixPlan (c.text);
        EXPECT_EQ (q.mixState().state.load(), 2) << "the state comes back";
        EXPECT_EQ (changedIds (before, parameterValues (q)), juce::StringArray());
        EXPECT_TRUE (q.mixState().ledger.empty());
        EXPECT_EQ (q.mixRoomHz(), c.room);
        EXPECT_EQ (q.mixState().placeNames[0], c.partnerName);
        if (juce::String (c.partnerName).isNotEmpty())
        {
            EXPECT_LE (q.mixState().notches[0].hz.load(), 12000.0f);
            EXPECT_LE (q.mixState().notches[0].gainDb.load(), 6.0f);
            EXPECT_LE (q.mixState().notches[0].depthDb.load(), 3.0f);
        }
    }

    // A plan with the default room alone is written as that room and reads back as it.
    {
        VoixProcessor q;
        EXPECT_EQ (q.saveMixPlan(), "") << "no plan applied yet";
        q.applyMixPlan ({}, {});
        // An applied plan that changes nothing is not the same as no plan: it saves as "2800", not
        // as an empty text.
        EXPECT_EQ (q.saveMixPlan(), "2800");
        VoixProcessor r;
        r.loadMixPlan (q.saveMixPlan());
        EXPECT_EQ (r.mixRoomHz(), 2800.0f);
        EXPECT_EQ (r.saveMixPlan(), "2800");
    }

    // Through the state blob.
    juce::MemoryBlock blob;
    // p still holds the plan applied at the top, so the blob must carry 3100 Hz and the name with
    // its comma.
    p.getStateInformation (blob);
    VoixProcessor r;
    r.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (r.mixRoomHz(), 3100.0f);
    EXPECT_EQ (r.mixState().placeNames[0], "Lead, one");
}
} // namespace
} // namespace mix_apply_test
