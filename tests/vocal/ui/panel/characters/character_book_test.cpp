#include <gtest/gtest.h>

#include "foundation/json_file.h"
#include "foundation/user_presets.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/panel/characters/character_book.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/panel/role_menu.h"

#include <cmath>

namespace character_book_test
{
namespace
{
using trobe::ui::CharacterBook;
using trobe::ui::moduleCharacters;

class CharacterBookTest : public trobe::test::TempDataDir
{
protected:
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = proc.tree()->getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
    float plain (const juce::String& id)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }
    float defaultPlain (const juce::String& id)
    {
        auto& p = param (id);
        return p.getNormalisableRange().snapToLegalValue (p.convertFrom0to1 (p.getDefaultValue()));
    }
    float legal (const juce::String& id, float v) { return param (id).getNormalisableRange().snapToLegalValue (v); }
    void setPlain (const juce::String& id, float v)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    }
    // Tolerance of a thousandth of the parameter's span.
    void expectPlain (const juce::String& id, float want)
    {
        const auto& r = param (id).getNormalisableRange();
        EXPECT_NEAR (plain (id), legal (id, want), 0.001f * (r.end - r.start)) << id;
    }
    juce::File moduleFolder (int m)
    {
        return trobe::UserPresets (proc).folder (CharacterBook::folderName (m));
    }
    juce::String recorded (int m) { return proc.tree()->state[juce::Identifier (CharacterBook::stateKey (m))].toString(); }

    VoixProcessor proc;
    CharacterBook book{proc};
};

// The catalogue: 150 characters over 17 modules, every identifier a real parameter, the empty
// (defaults) characters where expected, the saved-state key codes.
TEST_F (CharacterBookTest, CatalogueIsCompleteAndNamesRealParameters)
{
    const int counts[17]{6, 7, 7, 8, 9, 8, 9, 7, 6, 6, 6, 10, 5, 18, 16, 10, 12};
    int total = 0, empty = 0;
    for (int m = 0; m < 17; ++m)
    {
        SCOPED_TRACE ("module " + std::to_string (m));
        const auto& mc = moduleCharacters (m);
        EXPECT_EQ ((int)mc.characters.size(), counts[m]);
        total += (int)mc.characters.size();
        for (const auto* id : mc.paramIds)
            EXPECT_NE (proc.tree()->getParameter (id), nullptr) << id;
        for (size_t i = 0; i < mc.characters.size(); ++i)
        {
            const auto& c = mc.characters[i];
            EXPECT_TRUE (c.name.en != nullptr && *c.name.en && c.name.fr != nullptr && *c.name.fr);
            if (c.values.empty())
            {
                ++empty;
                EXPECT_TRUE (i == 0 || (m == 1 && i == 3)) << "character " << i;
            }
            for (const auto& v : c.values)
                EXPECT_NE (proc.tree()->getParameter (v.id), nullptr) << v.id;
        }
    }
    EXPECT_EQ (total, 150);
    EXPECT_EQ (empty, 15);
    EXPECT_EQ (&moduleCharacters (-1), &moduleCharacters (0));
    EXPECT_EQ (&moduleCharacters (17), &moduleCharacters (16));
    const int codes[17]{0, 1, 2, 3, 4, 5, 6, 100, 101, 7, 8, 9, 10, 11, 103, 102, 12};
    for (int m = 0; m < 17; ++m)
        EXPECT_EQ (trobe::ui::charParamId (m), "char_" + juce::String (codes[m]));
}

// Applying a character sets every governed parameter to its value or, unlisted, its default;
// a module's mix moves only when it is governed.
TEST_F (CharacterBookTest, AppliedCharactersGiveTheirValues)
{
    struct Case
    {
        int module, index;
        const char* id;
        float value; // NAN: the parameter's default
    };
    const float dflt = NAN;
    const Case cases[]{
        {0, 0, "breaths", dflt},       {0, 0, "bg_level", dflt},     {0, 1, "bg_level", 0.0f},
        {0, 1, "breaths", dflt},       {1, 6, "held", 60.0f},        {1, 3, "speed", dflt},
        {3, 2, "opto_gain", 4.0f},     {3, 2, "pre_drive", dflt},    {4, 1, "rev_mix", 0.2f},
        {4, 2, "rev_front", dflt},     {4, 0, "rev_front", 1.0f},    {5, 1, "dly_time", 0.0f},
        {5, 6, "dly_time", 5.0f},      {8, 5, "trem_low", 20.0f},    {11, 4, "ch_a", 0.0f},
        {12, 3, "fx_style", 3.0f},     {13, 15, "vb_release", 700.0f}, {14, 12, "mod_mix", 0.0f},
        {15, 9, "prod_trem_rate", 1.0f}, {16, 1, "s3_az", -90.0f},   {16, 1, "s3_el", dflt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.module) + "/" + juce::String (c.index) + " " + c.id);
        // Start away from the expected value so that a missed write shows.
        auto& p = param (c.id);
        p.setValueNotifyingHost (p.getValue() > 0.5f ? 0.0f : 1.0f);
        book.apply (c.module, c.index);
        expectPlain (c.id, std::isnan (c.value) ? defaultPlain (c.id) : c.value);
        EXPECT_EQ ((int)proc.tree()->state[juce::Identifier (trobe::ui::charParamId (c.module))], c.index);
        const auto match = book.matching (c.module);
        EXPECT_TRUE (match >= 0 && match <= c.index) << "an applied character matches, or an equal one before it";
    }

    // The mix of modules whose characters do not govern it stays; a governed one always moves.
    setPlain ("tune_mix", 0.4f);
    book.apply (1, 5);
    expectPlain ("tune_mix", 0.4f);
    setPlain ("rev_mix", 0.9f);
    book.apply (4, 2);
    expectPlain ("rev_mix", 0.24f);

    // An index out of range changes nothing, the key included.
    setPlain ("breaths", -30.0f);
    book.apply (0, 6);
    book.apply (0, -1);
    expectPlain ("breaths", -30.0f);
    EXPECT_EQ ((int)proc.tree()->state["char_0"], 1);
}

// Values a character sets outside its module's list go back to their defaults when another
// character of the module is applied.
TEST_F (CharacterBookTest, ExtrasOfThePreviousCharacterAreReset)
{
    book.apply (13, 10);
    const char* extras[]{"vb_wave", "vb_grit_lvl", "vb_drive", "vb_breath", "vb_tone",
                         "vb_highcut", "vb_sub_hz", "vb_gap", "vb_gap_speed"};
    expectPlain ("vb_highcut", 1800.0f);
    book.apply (13, 1);
    for (const auto* id : extras)
        expectPlain (id, defaultPlain (id));
    expectPlain ("vb_follow", 0.5f);
}

// The modified mark and the header follow the parameters; the module's mix never counts.
TEST_F (CharacterBookTest, ModifiedMarkFollowsEdits)
{
    book.apply (3, 2);
    EXPECT_FALSE (book.isModified (3));
    EXPECT_EQ (book.headerLabel (3), "Iron Grip");
    setPlain ("core_mix", 0.3f);
    EXPECT_EQ (book.matching (3), 2) << "the mix is left out";
    setPlain ("fet_thr", -3.0f);
    bool modified = false;
    EXPECT_EQ (book.current (3, &modified), 2) << "the stored index stays current";
    EXPECT_TRUE (modified);
    EXPECT_TRUE (book.isModified (3));
    EXPECT_EQ (book.headerLabel (3), "Iron Grip *");
    setPlain ("fet_thr", -18.0f);
    EXPECT_FALSE (book.isModified (3));

    // Module 1 at defaults but for "held": not even the empty character matches.
    book.apply (1, 3);
    EXPECT_GE (book.matching (1), 0);
    setPlain ("held", 80.0f);
    EXPECT_EQ (book.matching (1), -1);
    EXPECT_TRUE (book.headerLabel (1).endsWith (" *"));

    // The poll's duty records exact matches only.
    proc.tree()->state.setProperty ("char_1", 5, nullptr);
    book.apply (12, 2);
    book.recordMatches();
    EXPECT_EQ ((int)proc.tree()->state["char_1"], 5) << "a module matching nothing keeps its index";
    EXPECT_EQ ((int)proc.tree()->state["char_10"], 2);
}

// A fresh instance, as a new user opens it: no module shows its character as modified. A module the
// built-in preset set apart from every character (Tune, Core) is named after the preset; a touch
// marks it modified.
TEST_F (CharacterBookTest, AFreshInstanceShowsNoModifiedCharacter)
{
    for (int m = 0; m < 17; ++m)
    {
        SCOPED_TRACE ("module " + std::to_string (m));
        EXPECT_FALSE (book.isModified (m)) << book.headerLabel (m);
        EXPECT_FALSE (book.headerLabel (m).endsWith (" *")) << book.headerLabel (m);
    }
    EXPECT_EQ (book.headerLabel (1), "Signature");
    EXPECT_EQ (book.headerLabel (3), "Signature");
    // An edit keeps the preset's name: the singer changed Signature, not the nearest character.
    for (const auto& [id, value] : {std::pair{"air", 0.2f}, std::pair{"pre_drive", 13.0f}})
    {
        SCOPED_TRACE (id);
        setPlain (id, value);
        EXPECT_TRUE (book.isModified (3));
        EXPECT_EQ (book.headerLabel (3), "Signature *");
        book.recordMatches();
        EXPECT_EQ (book.headerLabel (3), "Signature *");
    }
}

// The ticked rows of a menu and the header: the field and its menu name the same item, in every
// module. A header "X *" ticks the row "X".
void expectFieldMatchesMenu (CharacterBook& book, int m)
{
    CharacterBook::MenuContext context;
    for (const bool french : {false, true})
    {
        const auto menu = book.buildMenu (m, french, context);
        juce::StringArray ticked;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked) ticked.add (it.getItem().text);
        const auto label = book.headerLabel (m);
        ASSERT_EQ (ticked.size(), 1) << "module " << m << " \"" << label << "\": " << ticked.joinIntoString (", ");
        EXPECT_EQ (ticked[0] + (book.isModified (m) ? " *" : ""), label) << "module " << m;
    }
}

// A fresh instance in every role the wizard offers, then a knob moved, a character chosen, the
// preset's row chosen again: the header names what the menu ticks, and the role's own changes
// are no edit of the user's.
TEST_F (CharacterBookTest, AFieldAndItsMenuNameTheSameItem)
{
    for (int role = 0; role < 5; ++role)
    {
        SCOPED_TRACE ("role " + std::to_string (role));
        VoixProcessor fresh;
        CharacterBook b (fresh);
        trobe::ui::roles::setRole (fresh, role);
        for (int m = 0; m < 17; ++m)
        {
            SCOPED_TRACE ("module " + std::to_string (m));
            EXPECT_FALSE (b.isModified (m)) << b.headerLabel (m);
            expectFieldMatchesMenu (b, m);
        }
        EXPECT_EQ (b.headerLabel (3), "Signature") << "Core as the preset and the role left it";

        auto* fet = fresh.tree()->getParameter ("fet_thr");
        fet->setValueNotifyingHost (fet->convertTo0to1 (-30.0f));
        EXPECT_EQ (b.headerLabel (3), "Signature *");
        expectFieldMatchesMenu (b, 3);

        // The preset's row puts the module back as the preset and the role set it.
        CharacterBook::MenuContext context;
        b.buildMenu (3, false, context);
        EXPECT_TRUE (b.menuResult (context, CharacterBook::presetItem));
        EXPECT_EQ (b.headerLabel (3), "Signature");
        expectFieldMatchesMenu (b, 3);

        EXPECT_TRUE (b.menuResult (context, 3)); // the third character
        EXPECT_EQ (b.headerLabel (3), juce::String (moduleCharacters (3).characters[2].name.en));
        expectFieldMatchesMenu (b, 3);
        fet->setValueNotifyingHost (fet->convertTo0to1 (-2.0f));
        EXPECT_TRUE (b.headerLabel (3).endsWith (" *"));
        expectFieldMatchesMenu (b, 3);
    }
}

// A character chosen, then the built-in preset applied again: the poll forgets the character, and
// an edit is named after the preset.
TEST_F (CharacterBookTest, APresetAppliedAgainOwnsItsEdits)
{
    book.apply (3, 2);
    book.recordMatches();
    setPlain ("fet_thr", -3.0f);
    EXPECT_EQ (book.headerLabel (3), "Iron Grip *");
    proc.applyPreset (proc.currentPresetIndex());
    book.recordMatches();
    EXPECT_EQ (book.headerLabel (3), "Signature");
    setPlain ("pre_drive", 9.0f);
    EXPECT_EQ (book.headerLabel (3), "Signature *");
}

// The chevrons step through the module's characters and wrap at both ends.
TEST_F (CharacterBookTest, StepWrapsAround)
{
    book.apply (12, 4);
    book.step (12, +1);
    EXPECT_EQ (book.matching (12), 0);
    book.step (12, -1);
    EXPECT_EQ (book.matching (12), 4);
}

// A user character: saved under a legal name inside its module's folder, listed, matched,
// applied and deleted; the menu offers it and keeps its shape.
TEST_F (CharacterBookTest, UserCharacterRoundTrip)
{
    CharacterBook::MenuContext context;
    auto count = [] (const juce::PopupMenu& menu, bool separators)
    {
        int n = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isSeparator == separators) ++n;
        return n;
    };
    auto menu = book.buildMenu (2, false, context);
    EXPECT_EQ (count (menu, false), 8) << "seven characters and the save item";
    EXPECT_EQ (count (menu, true), 1);

    setPlain ("eq_warmth", 2.0f);
    ASSERT_TRUE (book.saveUser (2, "  My?Voice  "));
    const auto file = moduleFolder (2).getChildFile ("MyVoice.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (recorded (2), "MyVoice");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    const auto saved = trobe::JsonFile::readObject (file);
    auto* object = saved.getDynamicObject();
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperties().size(), 5 + 1 + 36) << "governed, eq_mix and the six EQ points";
    EXPECT_TRUE (object->hasProperty ("eq_mix") && object->hasProperty ("pq6_s"));
    EXPECT_EQ (book.headerLabel (2), "MyVoice");

    menu = book.buildMenu (2, true, context);
    ASSERT_EQ (context.names, juce::StringArray ("MyVoice"));
    bool userTicked = false, saveSeen = false, deleteSeen = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == CharacterBook::firstUserItem) userTicked = item.isTicked;
        if (item.itemID == CharacterBook::saveItem) saveSeen = item.text == juce::String::fromUTF8 ("Enregistrer mes réglages…");
        if (item.subMenu != nullptr) deleteSeen = item.text == "Supprimer";
        if (item.itemID > 0 && item.itemID <= 7) EXPECT_FALSE (item.isTicked) << "no built-in is ticked";
    }
    EXPECT_TRUE (userTicked && saveSeen && deleteSeen);

    // Edits mark it modified, the mix does not.
    setPlain ("eq_mix", 0.2f);
    bool modified = true;
    book.currentUser (2, &modified);
    EXPECT_FALSE (modified);
    setPlain ("eq_warmth", -4.0f);
    EXPECT_EQ (book.headerLabel (2), "MyVoice *");

    // A built-in from the menu drops the record but not the file; the user one comes back.
    EXPECT_TRUE (book.menuResult (context, 2));
    EXPECT_TRUE (recorded (2).isEmpty());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (book.menuResult (context, CharacterBook::firstUserItem));
    expectPlain ("eq_warmth", 2.0f);
    EXPECT_EQ (recorded (2), "MyVoice");

    // Deleting another name leaves the record; deleting this one removes both.
    EXPECT_FALSE (book.deleteUser (2, "Other"));
    EXPECT_EQ (recorded (2), "MyVoice");
    EXPECT_TRUE (book.menuResult (context, CharacterBook::firstDeleteItem));
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (recorded (2).isEmpty());
    EXPECT_FALSE (book.menuResult (context, 0)) << "a dismissed menu does nothing";
}

// Names and records come from outside: nothing is written or deleted outside the module's
// folder, and a record that names no readable file is dropped.
TEST_F (CharacterBookTest, BadNamesAndRecordsAreRefused)
{
    const auto presets = trobe::UserPresets (proc).folder();
    for (const auto* name : {"", "   ", "???", "..", "/", "\\\\"})
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (book.saveUser (4, name));
    }
    EXPECT_TRUE (book.saveUser (4, "../../escape"));
    for (const auto& f : data.findChildFiles (juce::File::findFiles, true, "*.json"))
        EXPECT_TRUE (f.isAChildOf (moduleFolder (4))) << f.getFullPathName();

    // A file beside the module folders survives a delete that tries to reach it.
    const auto outside = presets.getChildFile ("keep.json");
    ASSERT_TRUE (outside.replaceWithText ("{\"rev_mix\": 0.5}"));
    EXPECT_FALSE (book.deleteUser (4, "../keep"));
    EXPECT_TRUE (outside.existsAsFile());

    struct Record
    {
        const char* name;
        const char* content; // written as <name>.json in mod_5 when not null
    };
    ASSERT_TRUE (moduleFolder (5).createDirectory().wasOk());
    const Record records[]{{"../keep", nullptr}, {"ghost", nullptr}, {"list", "[1, 2]"}, {"empty", "{}"},
                           {"words", "{\"dly_mix\": \"loud\"}"}, {"broken", "{\"dly_mix\": "}};
    for (const auto& r : records)
    {
        SCOPED_TRACE (r.name);
        if (r.content != nullptr) ASSERT_TRUE (moduleFolder (5).getChildFile (juce::String (r.name) + ".json").replaceWithText (r.content));
        proc.tree()->state.setProperty ("uchar_5", r.name, nullptr);
        EXPECT_TRUE (book.currentUser (5).isEmpty());
        EXPECT_FALSE (proc.tree()->state.hasProperty ("uchar_5"));
    }
}

// With MIDI harmony active the choir keeps it through characters, and matching ignores it.
TEST_F (CharacterBookTest, MidiHarmonySurvivesChoirCharacters)
{
    auto* tuner = proc.takeTuner();
    ASSERT_NE (tuner, nullptr);
    book.apply (11, 1);
    expectPlain ("ch_harmony", 2.0f);
    setPlain ("ch_harmony", 7.0f);
    EXPECT_EQ (book.matching (11), -1) << "without MIDI notes the harmony counts";

    juce::MidiFile mf;
    mf.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    seq.addEvent (juce::MidiMessage::noteOff (1, 60), 960);
    mf.addTrack (seq);
    const auto midi = root.getChildFile ("notes.mid");
    {
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (mf.writeTo (out));
    }
    ASSERT_TRUE (proc.dropChoirMidi (midi, nullptr, false));
    ASSERT_TRUE (proc.hasMidiHarmony());
    EXPECT_EQ (book.matching (11), 1) << "the MIDI harmony is left out of the comparison";
    book.apply (11, 1);
    expectPlain ("ch_harmony", 7.0f);
}
} // namespace
} // namespace character_book_test
