/*
 * Checks the quick profiles against a live VoixProcessor: what each list holds, what applying a
 * profile writes, and which profile the current values match. applyQuickProfile writes into the
 * parameter tree and currentQuickProfile reads the same tree back, giving an index or -1 when
 * nothing matches. ProfileStrip reaches both only through its onPick and currentIndex callbacks,
 * so the tests can wire it by hand, and the last test uses the wiring of the real editor panel.
 * Each test gets a fresh processor from the fixture, so values set in one do not carry into the
 * next.
 */
#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/characters/module_characters.h"
#include "vocal/ui/panel/characters/profile_strip.h"
#include "vocal/ui/panel/characters/quick_profiles.h"
#include "vocal/ui/voix_editor.h"

#include <algorithm>
#include <memory>

namespace quick_profiles_test
{
namespace
{
namespace ui = trobe::ui;

class QuickProfilesTest : public trobe::test::TempDataDir
{
protected:
    float plain (const char* id) const { return proc.paramValue (id); }
    // getDefaultValue is on the host's 0 to 1 scale; it is converted so that it can be compared
    // with what plain returns.
    float defaultOf (const char* id) const
    {
        auto* p = proc.tree()->getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }
    // Takes the value in the parameter's own units, since setValueNotifyingHost accepts only the 0
    // to 1 scale.
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    int current (int list) { return ui::currentQuickProfile (*proc.tree(), list); }

    VoixProcessor proc;
};
} // namespace

// Every list governs parameters Tavine has, and every profile value is one its parameter can hold.
TEST_F (QuickProfilesTest, ListsNameRealParametersAndReachableValues)
{
    // Expected number of profiles per list, in list order; adding or removing a profile means
    // changing its entry here.
    const int sizes[5]{7, 5, 6, 6, 11};
    for (int list = 0; list < 5; ++list)
    {
        SCOPED_TRACE ("list " + std::to_string (list));
        const auto& L = ui::quickProfiles (list);
        ASSERT_EQ ((int)L.characters.size(), sizes[list]);
        EXPECT_EQ (ui::quickProfileNames (list).size(), L.characters.size());
        for (const auto* id : L.paramIds)
            EXPECT_NE (proc.tree()->getParameter (id), nullptr) << id;
        for (const auto& c : L.characters)
            for (const auto& v : c.values)
            {
                auto* p = proc.tree()->getParameter (v.id);
                ASSERT_NE (p, nullptr) << v.id;
                // A value past the range's end lands on the end (the vox bass's 700 Hz high cut
                // stops at the parameter's lowest setting); any other must be a legal step.
                const auto& range = p->getNormalisableRange();
                const auto inRange = std::clamp (v.value, range.start, range.end);
                // The tolerance is relative for large values and absolute for small ones: 4000 may
                // be off by 4, while 0.9 may be off by 0.001.
                EXPECT_NEAR (p->convertFrom0to1 (ui::snappedNormalised (*p, v.value)), inRange,
                             1e-3f * std::max (1.0f, std::abs (inRange)))
                    << c.name.en << " " << v.id;
            }
    }
    // List numbers out of range land on the nearest list. Addresses are compared, so the very same
    // object has to come back, not an equal copy.
    EXPECT_EQ (&ui::quickProfiles (-3), &ui::quickProfiles (0));
    EXPECT_EQ (&ui::quickProfiles (9), &ui::quickProfiles (4));
    EXPECT_EQ (ui::quickProfiles (0).paramIds, ui::moduleCharacters (1).paramIds) << "the tuning list is the catalogue's";
}

// Applying a profile sets the values it lists and puts the rest of the list to their defaults;
// the strip then lights that profile.
TEST_F (QuickProfilesTest, AProfileAppliesItsListedValues)
{
    // `expected` holds values the profile lists itself; `defaults` names parameters of the same
    // list that it leaves out and that must therefore return to their defaults.
    struct Case
    {
        const char* name;
        int list, index;
        std::vector<trobe::ParamValue> expected;
        std::vector<const char*> defaults;
    };
    const Case cases[]{
        {"Radio", 1, 3, {{"fet_thr", -19}, {"fet_rel", 160}, {"opto_gain", 4}, {"mb_amount", 1}}, {}},
        {"Open", 1, 0, {{"fet_thr", -5}, {"ds_range", 4}}, {"fet_ratio", "fet_gain", "opto_gain"}},
        {"Booth then Studio", 3, 1, {{"rev_time", 0.9f}, {"rev_pre", 12}}, {"rev_lowcut"}},
        {"Warm tube", 2, 2, {{"pre_drive", 10}, {"lp_freq", 13500}}, {"hp_freq"}},
        {"808", 4, 3, {{"vb_sub_hz", 200}, {"vb_highcut", 4000}}, {"vb_lowcut", "vb_gap_air", "vb_tone"}},
        {"Natural vox bass", 4, 0, {}, {"vb_wave", "vb_drive", "vb_fat"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The starting values must differ from the result, or a profile that resets nothing would
        // pass. List 3 starts from another profile, which shows that switching clears what the
        // earlier one set. The other lists start at half of each default, or at 0.5 where the
        // default is 0, because half of 0 would still be the default.
        if (c.list == 3)
            ui::applyQuickProfile (*proc.tree(), 3, 0); // Booth sets the low cut first
        else
            for (const auto* id : ui::quickProfiles (c.list).paramIds)
                setPlain (id, defaultOf (id) == 0.0f ? 0.5f : defaultOf (id) * 0.5f); // somewhere else
        ui::applyQuickProfile (*proc.tree(), c.list, c.index);
        for (const auto& v : c.expected)
            EXPECT_NEAR (plain (v.id), v.value, 1e-3f * std::max (1.0f, std::abs (v.value))) << v.id;
        for (const auto* id : c.defaults)
            EXPECT_NEAR (plain (id), defaultOf (id), 1e-3f * std::max (1.0f, std::abs (defaultOf (id)))) << id;
        // Reading the index back also shows that no other profile of the list is taken for this
        // one.
        EXPECT_EQ (current (c.list), c.index);
    }
    const auto before = plain ("rev_time");
    // List 3 has six profiles, 0 to 5, so 6 is just past the end and -1 just before the start. The
    // comparison is exact because nothing may be written.
    ui::applyQuickProfile (*proc.tree(), 3, 6);
    ui::applyQuickProfile (*proc.tree(), 3, -1);
    EXPECT_EQ (plain ("rev_time"), before) << "out-of-range profiles do nothing";
}

// A knob moved by 0.004 of its range unlights the strip; moved back it lights again; the profile
// without values is lit at the defaults.
TEST_F (QuickProfilesTest, TheLitProfileFollowsTheKnobs)
{
    ui::applyQuickProfile (*proc.tree(), 3, 4);
    EXPECT_EQ (current (3), 4) << "Signature: every reverb knob at its default";
    auto* time = proc.tree()->getParameter ("rev_time");
    const auto v = time->getValue();
    // Both offsets are added to the stored v on the 0 to 1 scale, so they do not add up: 0.0041 is
    // just outside the tolerance of 0.004 and 0.0035 just inside it.
    time->setValueNotifyingHost (v + 0.0041f);
    EXPECT_EQ (current (3), -1);
    time->setValueNotifyingHost (v + 0.0035f);
    EXPECT_EQ (current (3), 4);

    ProfileStrip strip (ui::quickProfileNames (3));
    int picked = -1;
    strip.onPick = [&] (int k)
    {
        picked = k;
        ui::applyQuickProfile (*proc.tree(), 3, k);
    };
    strip.currentIndex = [&] { return current (3); };
    // The handler is called directly and no timer tick follows, so the click itself has to refresh
    // the buttons once onPick has changed the tree.
    strip.buttons[2]->onClick();
    EXPECT_EQ (picked, 2);
    for (size_t i = 0; i < strip.buttons.size(); ++i)
        EXPECT_EQ (strip.buttons[i]->getToggleState(), i == 2) << i;
    // This change does not come from the strip, so the buttons learn of it on a timer tick, which
    // is called by hand here.
    ui::applyQuickProfile (*proc.tree(), 3, 0);
    strip.timerCallback();
    EXPECT_TRUE (strip.buttons[0]->getToggleState());
    EXPECT_FALSE (strip.buttons[2]->getToggleState());
}

// The strip's names stay English in French; only the tooltip changes. Buttons share the width.
TEST_F (QuickProfilesTest, StripTextsAndLayout)
{
    ProfileStrip strip (ui::quickProfileNames (1));
    strip.setLanguage (true);
    juce::StringArray texts;
    for (auto& b : strip.buttons)
        texts.add (b->getButtonText());
    EXPECT_EQ (texts, juce::StringArray ({"Open", "Natural", "Tight", "Radio", "Crushed"}));
    EXPECT_TRUE (strip.buttons[0]->getTooltip().startsWith ("Profil : ")) << strip.buttons[0]->getTooltip();

    // Five buttons with four gaps of 6 px share 500 px: (500 - 24) / 5 gives 95 after rounding
    // down. The last one starts at 4 * 101 = 404 and ends at 499. The height of 34 is centred in
    // 60, which gives y = 13.
    strip.setBounds (0, 0, 500, 60);
    EXPECT_EQ (strip.buttons[0]->getBounds(), juce::Rectangle<int> (0, 13, 95, 34));
    EXPECT_EQ (strip.buttons[4]->getBounds(), juce::Rectangle<int> (404, 13, 95, 34));
    // At 20 px the four gaps alone would need 24, so the plain division would go negative; the
    // buttons must still end inside the strip.
    strip.setBounds (0, 0, 20, 20);
    for (auto& b : strip.buttons)
        EXPECT_LE (b->getRight(), 20);

    // Polling stops while the strip is hidden and resumes when it is shown, at 166 ms or about six
    // times a second.
    strip.setVisible (false);
    EXPECT_FALSE (strip.isTimerRunning());
    strip.setVisible (true);
    EXPECT_EQ (strip.getTimerInterval(), 166);
}

// The panel's chevrons step through the module's built-in characters, wrapping at both ends,
// and the panel's strips apply their lists.
TEST_F (QuickProfilesTest, PanelStepsCharactersAndAppliesStrips)
{
    ui::suiteLook = true;
    ui::applyTheme (0);
    // Has to come before createEditor, whose result is cast to VoixEditor below; any other editor
    // type would give null and end the test.
    installVoixEditor();
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    proc.tree()->state.setProperty ("ui_page5", 4, nullptr);
    // Declared inside the test, so the editor is destroyed before the fixture's processor, which
    // it must not outlive.
    std::unique_ptr<VoixEditor> ed (dynamic_cast<VoixEditor*> (proc.createEditor()));
    ASSERT_NE (ed, nullptr);
    auto& panel = ed->panel();
    const auto& reverb = ui::moduleCharacters (4);
    const auto n = (int)reverb.characters.size();
    // Starting on the last character makes the first step wrap forwards and the second wrap back
    // again; the third is an ordinary step.
    panel.applyCharacter (4, n - 1);
    panel.stepCharacter (+1);
    EXPECT_EQ (panel.matchingCharacter (4), 0) << "next after the last is the first";
    panel.stepCharacter (-1);
    EXPECT_EQ (panel.matchingCharacter (4), n - 1);
    panel.stepCharacter (-1);
    EXPECT_EQ (panel.matchingCharacter (4), n - 2);
    // Looks at the parameters themselves, so a step that only moved an index would not pass.
    for (const auto& v : reverb.characters[(size_t)n - 2].values)
        EXPECT_NEAR (plain (v.id), v.value, 1e-3f * std::max (1.0f, std::abs (v.value))) << v.id;

    ASSERT_EQ (panel.profileStrips.size(), 5u);
    // Goes through the callback the panel installed, so the strip's position in profileStrips has
    // to match the list number it applies.
    panel.profileStrips[1]->onPick (4);
    EXPECT_NEAR (plain ("fet_thr"), -26.0f, 1e-3f);
    EXPECT_EQ (panel.currentQuickProfile (1), 4);
    EXPECT_EQ (panel.profileStrips[1]->currentIndex(), 4);
}
} // namespace quick_profiles_test
