#include <gtest/gtest.h>

#include "foundation/user_presets.h"
#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

#include <cmath>
#include <memory>

namespace
{
using trobe::ui::Controls;
using trobe::ui::KeyStrip;
using trobe::ui::Panel;
namespace zoom = trobe::ui::zoom;

class EditorShell : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        installVoixEditor();
    }

    void TearDown() override
    {
        trobe::ui::applyTheme (0);
        TempDataDir::TearDown();
    }

    static std::unique_ptr<VoixEditor> open (VoixProcessor& p)
    {
        return std::unique_ptr<VoixEditor> (dynamic_cast<VoixEditor*> (p.createEditor()));
    }

    // Button clicks are delivered through the message loop.
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    static float param (VoixProcessor& p, const char* id)
    {
        return p.tree()->getParameter (id)->getValue();
    }

    static void setParam (VoixProcessor& p, const char* id, float normalised)
    {
        p.tree()->getParameter (id)->setValueNotifyingHost (normalised);
    }
};

TEST (ScaledEditorZoom, StepsCycleAndOddZoomsGoToHundred)
{
    struct Case
    {
        float from, to;
    };
    const Case cases[] { { 0.85f, 1.0f }, { 1.0f, 1.2f }, { 1.03f, 1.2f },  { 1.2f, 1.45f },
                         { 1.45f, 0.85f }, { 1.25f, 1.0f }, { 0.7f, 1.0f }, { 1.8f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (zoom::nextStep (c.from), c.to) << "from " << c.from;
    EXPECT_EQ (zoom::buttonText (1.2f), "120%");
    EXPECT_EQ (zoom::buttonText (0.845f), "85%");
}

TEST (ScaledEditorZoom, LimitsWithAndWithoutTheSide)
{
    EXPECT_EQ (zoom::minimumSize (1000, 780), juce::Rectangle<int> (0, 0, 560, 436));
    EXPECT_EQ (zoom::maximumSize (1000, 780), juce::Rectangle<int> (0, 0, 1440, 1123));
    EXPECT_EQ (zoom::minimumSize (1290, 780), juce::Rectangle<int> (0, 0, 722, 436));
    EXPECT_EQ (zoom::maximumSize (1290, 780), juce::Rectangle<int> (0, 0, 1857, 1123));
}

TEST (ScaledEditorZoom, SizeMenuTicksTheNearestSizeOnly)
{
    struct Case
    {
        float z;
        int tickedId; // 0: none
    };
    const Case cases[] { { 0.99f, 3 }, { 0.97f, 0 }, { 0.7f, 1 }, { 1.45f, 5 }, { 1.69f, 6 }, { 1.8f, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.z);
        const auto menu = zoom::sizeMenu (c.z, false);
        int ticked = 0, items = 0;
        juce::String header;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.isSectionHeader)
                header = item.text;
            else if (item.itemID > 0)
            {
                ++items;
                EXPECT_EQ (item.text, juce::String (zoom::menuPercents[item.itemID - 1]) + " %");
                if (item.isTicked)
                    ticked = item.itemID;
            }
        }
        EXPECT_EQ (header, "Window size");
        EXPECT_EQ (items, 6);
        EXPECT_EQ (ticked, c.tickedId);
    }
    const auto french = zoom::sizeMenu (1.0f, true);
    juce::PopupMenu::MenuItemIterator it (french);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, juce::String::fromUTF8 ("Taille de la fen\xc3\xaatre"));
}

TEST (ScaledEditorZoom, OnlyARightPressInTheCornerSquareOpensTheMenu)
{
    EXPECT_TRUE (zoom::inResizeCorner ({ 800 - 27, 624 - 27 }, 800, 624, true));
    EXPECT_FALSE (zoom::inResizeCorner ({ 800 - 28, 624 - 27 }, 800, 624, true));
    EXPECT_FALSE (zoom::inResizeCorner ({ 800 - 27, 624 - 28 }, 800, 624, true));
    EXPECT_FALSE (zoom::inResizeCorner ({ 800 - 2, 624 - 2 }, 800, 624, false));
}

TEST_F (EditorShell, ZoomButtonCyclesTheWindowAndShowsItsPercentage)
{
    VoixProcessor p;
    auto ed = open (p);
    ASSERT_NE (ed, nullptr);
    auto* button = ed->panel().zoomButton();
    EXPECT_EQ (button->getButtonText(), "100%");
    const std::pair<int, int> sizes[] { { 960, 749 }, { 1160, 905 }, { 680, 530 }, { 800, 624 } };
    for (auto [w, h] : sizes)
    {
        button->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (ed->getWidth(), w);
        EXPECT_EQ (ed->getHeight(), h);
    }
    ed->applyZoom (1.2f);
    EXPECT_EQ (button->getButtonText(), "120%");
}

TEST_F (EditorShell, SpaceIsSwallowedWhileHeldAndOtherKeysPassThrough)
{
    VoixProcessor p;
    auto ed = open (p);
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_TRUE (ed->keyPressed (space));
    for (int i = 0; i < 20; ++i) // keyboard auto-repeat
        EXPECT_TRUE (ed->keyPressed (space));
    EXPECT_EQ (ed->spaceForwards(), 1);
    ed->keyStateChanged (false); // released (no key is down without a display)
    EXPECT_TRUE (ed->keyPressed (space));
    EXPECT_EQ (ed->spaceForwards(), 2);
    EXPECT_FALSE (ed->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (ed->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (ed->spaceForwards(), 2);
}

TEST_F (EditorShell, ThemeChosenInOneWindowReachesEveryOpenEditor)
{
    VoixProcessor p1, p2;
    auto a = open (p1), b = open (p2);
    a->checkTheme();
    b->checkTheme();
    const auto generation = trobe::ui::themeGeneration;

    // Another instance (another process, even) rewrites the settings: only the file changes here.
    trobe::writeSetting ("theme", 3);
    a->checkTheme();
    b->checkTheme();
    EXPECT_EQ (trobe::ui::cachedTheme, 3);
    EXPECT_EQ (trobe::ui::themeGeneration, generation + 1) << "read once for the whole process";
    EXPECT_EQ (a->appliedThemeGeneration(), trobe::ui::themeGeneration);
    EXPECT_EQ (b->appliedThemeGeneration(), trobe::ui::themeGeneration);

    // Deleting the settings counts as a change and goes back to the default theme.
    trobe::settingsFile().deleteFile();
    a->checkTheme();
    EXPECT_EQ (trobe::ui::cachedTheme, 0);
    EXPECT_EQ (b->appliedThemeGeneration(), generation + 1);
    b->checkTheme();
    EXPECT_EQ (b->appliedThemeGeneration(), generation + 2);
}

TEST_F (EditorShell, LayoutAtTheDesignSize)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1000, 780));
    EXPECT_EQ (panel.outputColumn, juce::Rectangle<int> (792, 190, 184, 546));
    EXPECT_EQ (panel.sectionArea(), juce::Rectangle<int> (24, 190, 752, 546));
    auto& c = panel.controls;
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] {
        { &c.langButton, { 924, 69, 52, 34 } },  { &c.themeButton, { 872, 69, 44, 34 } },
        { &c.bypassButton, { 738, 69, 124, 34 } }, { &c.prevButton, { 279, 69, 36, 34 } },
        { &c.presetBox, { 321, 69, 250, 34 } },   { &c.nextButton, { 577, 69, 36, 34 } },
        { &c.undoButton, { 619, 69, 34, 34 } },   { &c.abButtons[0], { 667, 69, 34, 34 } },
        { &c.abButtons[1], { 705, 69, 34, 34 } }, { &c.scanButton, { 895, 141, 78, 28 } },
        { &c.pitchLabel, { 748, 138, 140, 34 } }, { &panel.keyStrip, { 24, 10, 952, 32 } },
        { &panel.pageTabs[0], { 24, 138, 116, 34 } },
    };
    for (auto& [component, bounds] : places)
        EXPECT_EQ (component->getBounds(), bounds) << component->getComponentID() << " at " << bounds.toString();
    EXPECT_FALSE (c.zoomButton.isVisible());
    EXPECT_FALSE (panel.pageTabs[0].isVisible()) << "one page: no tabs";
    ASSERT_NE (panel.outputKnob, nullptr);
    ASSERT_NE (panel.mixKnob, nullptr);
    EXPECT_LT (panel.outputKnob->getBottom(), panel.mixKnob->getY());
    EXPECT_TRUE (panel.outputColumn.contains (panel.mixKnob->getBounds()));
}

// A frame with sections on two pages, to check the grid itself.
class GridPanel : public Panel
{
public:
    GridPanel (trobe::ProcessorBase& p, std::vector<trobe::ui::SectionSpec> s) : Panel (p, { "Grid", nullptr }, std::move (s)) {}
    using Panel::layoutSections;
};

TEST_F (EditorShell, SectionGridShareAndPages)
{
    using trobe::ui::KnobSpec;
    using trobe::ui::ChoiceSpec;
    VoixProcessor p;
    std::vector<trobe::ui::SectionSpec> specs (4);
    specs[0].knobs = { KnobSpec { "eq_warmth" }, KnobSpec { "eq_air" } };
    specs[0].choices = { ChoiceSpec { "scale" } };             // 3 units, band 0
    specs[1].knobs = { KnobSpec { "sat" }, KnobSpec { "mix" } }; // mix goes to the output column: 1 unit
    specs[2].knobs = { KnobSpec { "fet_thr" } };
    specs[2].row = 1;
    specs[2].weight = 3.0f;
    specs[3].knobs = { KnobSpec { "tune" } };
    specs[3].page = 1;
    GridPanel panel (p, specs);

    EXPECT_FALSE (panel.singlePage);
    EXPECT_TRUE (panel.pageTabs[1].isVisible());
    EXPECT_EQ (panel.sections[1].knobs.size(), 1u);
    EXPECT_EQ (panel.sections[0].unitCount(), 3);

    // Area 752 x 546 from (24, 190): two bands of weights 1 and 3 over 546 - 16 px.
    const auto& w = panel.sectionWidgets;
    EXPECT_EQ (w[0].bounds, juce::Rectangle<int> (24, 190, (752 - 16) * 3 / 4, 132));
    EXPECT_EQ (w[1].bounds, juce::Rectangle<int> (24 + 552 + 16, 190, 752 - 552 - 16, 132));
    EXPECT_EQ (w[2].bounds, juce::Rectangle<int> (24, 190 + 132 + 16, 752, 397));
    EXPECT_TRUE (w[3].bounds.isEmpty()) << "other page";
    EXPECT_FALSE (w[3].knobs[0]->isVisible());
    for (auto& knob : w[0].knobs)
        EXPECT_TRUE (w[0].bounds.contains (knob->getBounds()));
    EXPECT_TRUE (w[0].bounds.contains (w[0].choices[0]->getBounds()));

    panel.setPage (1);
    EXPECT_TRUE (w[0].bounds.isEmpty());
    EXPECT_TRUE (w[3].knobs[0]->isVisible());
    EXPECT_EQ (w[3].bounds, juce::Rectangle<int> (24, 190, 752, 546));
}

TEST_F (EditorShell, StatusLineJoinsTheProcessorsLinesOrShowsTheTip)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    auto expected = p.statusText (panel.french());
    expected.removeEmptyStrings();
    EXPECT_EQ (panel.statusLineText(), expected.joinIntoString (juce::String::fromUTF8 ("   \xc2\xb7   ")));
    panel.hoverTip = "Ducking depth.";
    EXPECT_EQ (panel.statusLineText(), juce::String::fromUTF8 ("\xe2\x93\x98  Ducking depth."));
    EXPECT_EQ (Panel::statusLineArea (1000, 780), juce::Rectangle<int> (24, 752, 952, 28));
    EXPECT_EQ (Panel::statusLineArea (1000, 20), juce::Rectangle<int> (24, 0, 952, 20));
    EXPECT_TRUE (Panel::statusLineArea (1000, 0).isEmpty());
}

TEST_F (EditorShell, BypassOverlayFollowsTheParameterAndFades)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    EXPECT_FALSE (panel.overlayShown());
    setParam (p, "bypass", 1.0f);
    panel.tick();
    EXPECT_TRUE (panel.overlayShown());
    for (int i = 0; i < 20; ++i)
        panel.tick();
    EXPECT_FLOAT_EQ (panel.overlayLevel(), 1.0f);

    panel.controls.bypassButton.triggerClick(); // off again, through the button
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_LT (param (p, "bypass"), 0.5f);
    for (int i = 0; i < 20; ++i)
        panel.tick();
    EXPECT_FALSE (panel.overlayShown());
    EXPECT_FLOAT_EQ (panel.overlayLevel(), 0.0f);

    // A window opened on a bypassed instance starts covered, without a fade.
    setParam (p, "bypass", 1.0f);
    auto again = open (p);
    EXPECT_FLOAT_EQ (again->panel().overlayLevel(), 1.0f);
}

TEST_F (EditorShell, PresetMenuEntriesAndSteps)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    const auto order = p.factoryPresetOrder();
    ASSERT_GE (order.size(), 2u);
    EXPECT_EQ (c.presetBox.indexOfItemId (Controls::saveId) >= 0, true);
    EXPECT_GE (c.presetBox.indexOfItemId (Controls::exportId), 0);
    EXPECT_GE (c.presetBox.indexOfItemId (Controls::importId), 0);

    // Next from the last preset wraps to the first; previous from the first to the last.
    p.applyPreset (order.back());
    c.nextButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p.currentPresetIndex(), order.front());
    EXPECT_EQ (c.presetBox.getSelectedId(), order.front() + 1);
    c.prevButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p.currentPresetIndex(), order.back());

    // Undo goes back to the preset left, then the button turns into redo.
    ASSERT_TRUE (c.undoButton.isEnabled());
    while (p.canUndo())
        c.undoOrRedo();
    EXPECT_EQ (c.undoButton.getProperties()["icon"].toString(), "redo");
    c.undoOrRedo();
    EXPECT_TRUE (p.canUndo());
    EXPECT_EQ (c.undoButton.getProperties()["icon"].toString(), "undo");

    // Choosing export leaves the box on the current preset.
    c.presetBox.setSelectedId (Controls::exportId, juce::dontSendNotification);
    c.rebuildPresetMenu (false);
    EXPECT_EQ (c.presetBox.getSelectedId(), c.currentPresetId());
}

TEST_F (EditorShell, AbSwitchKeepsBothSlotsAndLeavesBypassAlone)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    setParam (p, "eq_air", 0.2f);
    click (c.abButtons[1]);
    EXPECT_EQ (p.currentABSlot(), 1);
    EXPECT_NEAR (param (p, "eq_air"), 0.2f, 1e-4f) << "an empty B starts as a copy of A";
    setParam (p, "eq_air", 0.9f);
    setParam (p, "bypass", 1.0f);
    click (c.abButtons[0]);
    EXPECT_EQ (p.currentABSlot(), 0);
    EXPECT_NEAR (param (p, "eq_air"), 0.2f, 1e-4f);
    EXPECT_GT (param (p, "bypass"), 0.5f);
    click (c.abButtons[1]);
    EXPECT_NEAR (param (p, "eq_air"), 0.9f, 1e-4f);
}

TEST_F (EditorShell, SavedPresetNamesAreLegalAndStayInTheFolder)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    const auto folder = trobe::UserPresets (p).folder();

    struct Case
    {
        const char* typed;
        bool saved;
    };
    const Case cases[] { { "My lead", true }, { "  ", false }, { ".", false }, { "..", false },
                         { "../../escape", true }, { "a/b\\c:d", true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.typed);
        EXPECT_EQ (c.savePresetNamed (k.typed), k.saved);
    }
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (f.isAChildOf (folder)) << f.getFullPathName();
    EXPECT_FALSE (root.getChildFile ("escape.json").exists());
    EXPECT_FALSE (data.getChildFile ("escape.json").exists());

    // The saved preset is current and listed.
    c.savePresetNamed ("Verse");
    EXPECT_EQ (p.currentPresetName(), "Verse");
    EXPECT_GE (c.currentPresetId(), Controls::userBase);
    EXPECT_EQ (c.presetBox.getText(), "Verse");
}

TEST_F (EditorShell, ExportThenImportBringsTheSettingsBack)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    setParam (p, "eq_air", 0.75f);
    const auto file = root.getChildFile ("out").getChildFile ("shared preset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (c.exportTo (file));
    const auto written = file.withFileExtension ("json");
    ASSERT_TRUE (written.existsAsFile());

    setParam (p, "eq_air", 0.1f);
    juce::String message;
    const auto name = c.importFrom (written, message);
    EXPECT_EQ (name, "shared preset");
    EXPECT_NEAR (param (p, "eq_air"), 0.75f, 0.01f);
    EXPECT_EQ (p.currentPresetName(), name);

    const auto junk = root.getChildFile ("junk.json");
    junk.replaceWithText ("not json");
    EXPECT_TRUE (c.importFrom (junk, message).isEmpty());
    EXPECT_EQ (message, "This file is not a preset.");
}

TEST (VoicePitchField, ParsesHertzAndNoteNamesInBothLanguages)
{
    struct Case
    {
        const char* text;
        float hz; // 0: refused
    };
    const Case cases[] {
        { "196.6", 196.6f }, { "196,6", 196.6f }, { "196.6 hz", 196.6f }, { "35", 0.0f },   { "1500", 0.0f },
        { "sol3", 196.0f },  { "g3", 196.0f },    { "G3", 196.0f },       { "la", 220.0f }, { "a4", 440.0f },
        { "do#4", 277.2f },  { "bb3", 233.1f },   { "r\xc3\xa9" "3", 146.8f }, { "fa3", 174.6f }, { "Fa3", 174.6f },
        { "f3", 174.6f },    { "c", 130.8f },     { "xyz", 0.0f },        { "", 0.0f },     { "si2", 123.5f },
        { "&\xc3\xa9\"", 123.0f }, // the unshifted AZERTY digit row
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto f = Controls::parsePitch (juce::String::fromUTF8 (c.text));
        if (c.hz == 0.0f)
            EXPECT_FALSE (f.has_value());
        else
        {
            ASSERT_TRUE (f.has_value());
            EXPECT_NEAR (*f, c.hz, 0.06f);
        }
    }
}

TEST_F (EditorShell, TypedPitchSetsTheVoiceAndRefusedTextShowsTheOldValue)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& label = ed->panel().controls.pitchLabel;
    label.setText ("la3", juce::sendNotificationSync);
    EXPECT_NEAR (p.voiceHz(), 220.0f, 0.1f);
    EXPECT_EQ (label.getText(), "220.0 Hz");
    label.setText ("xyz", juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "220.0 Hz");
}

TEST (KeyStripNames, LinkSlotNamesAreBoundedLenientText)
{
    struct Case
    {
        std::string bytes;
        std::size_t capacity;
        juce::String expected;
    };
    const std::string longName (80, 'x');
    const Case cases[] {
        { "Lead vox", 64, "Lead vox" },
        { std::string ("Kick\0junk", 9), 64, "Kick" },
        { longName, 80, juce::String (std::string (64, 'x')) }, // no terminator inside 64 bytes
        { "Voix \xc3\xa9t\xc3\xa9", 64, juce::String::fromUTF8 ("Voix \xc3\xa9t\xc3\xa9") },
        { "bad \xff\xfe end", 64, juce::String::fromUTF8 ("bad \xef\xbf\xbd\xef\xbf\xbd end") },
        { "cut \xc3", 64, juce::String::fromUTF8 ("cut \xef\xbf\xbd") },
        { "overlong \xc0\xaf", 64, juce::String::fromUTF8 ("overlong \xef\xbf\xbd\xef\xbf\xbd") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        EXPECT_EQ (KeyStrip::slotName (c.bytes.data(), c.capacity), c.expected);
    }
    EXPECT_EQ (KeyStrip::slotName (nullptr, 64), juce::String());
}

TEST_F (EditorShell, KeyStripListsSeveralInstancesAndKeepsTheChosenOne)
{
    VoixProcessor p;
    KeyStrip strip (p);
    strip.setSources ({ "Beat", "Lead vox", "", "Beat", "Backs" });
    EXPECT_EQ (strip.sourceBox.getNumItems(), 4) << "none, then three distinct names";
    EXPECT_EQ (strip.sourceBox.getItemText (0), "No source");
    EXPECT_EQ (strip.sourceBox.getSelectedId(), 1);
    p.setKeySource ("Lead vox");
    strip.setSources ({ "Beat", "Lead vox" });
    EXPECT_EQ (strip.sourceBox.getText(), "Lead vox");
    strip.setSources ({ "Backs" });
    EXPECT_EQ (strip.sourceBox.getText(), "Lead vox") << "a source gone quiet stays listed while chosen";
}

TEST_F (EditorShell, LanguageSwitchRelabelsAndIsSharedThroughTheSettings)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    const auto before = panel.controls.french;
    click (panel.controls.langButton);
    EXPECT_NE (panel.controls.french, before);
    EXPECT_EQ (trobe::readSettings()["lang"].toString(), panel.controls.french ? "fr" : "en");
    EXPECT_EQ (panel.controls.langButton.getButtonText(), panel.controls.french ? "FR" : "EN");
    EXPECT_EQ (panel.keyStrip.duckButton.getButtonText(), panel.controls.french ? "RETRAIT" : "DUCK");
    const auto saveText = panel.controls.presetBox.getItemText (
        panel.controls.presetBox.indexOfItemId (Controls::saveId));
    EXPECT_EQ (saveText, panel.controls.french ? juce::String::fromUTF8 ("Enregistrer mon preset\xe2\x80\xa6")
                                               : juce::String::fromUTF8 ("Save my preset\xe2\x80\xa6"));
}

TEST_F (EditorShell, ThemeMenuListsTheThemesInOrderWithTheCurrentTicked)
{
    VoixProcessor p;
    auto ed = open (p);
    trobe::writeSetting ("theme", 2);
    int ids[5] {}, n = 0, ticked = 0;
    const auto menu = ed->panel().controls.themeMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID > 0 && n < 5)
        {
            ids[n++] = it.getItem().itemID;
            if (it.getItem().isTicked)
                ticked = it.getItem().itemID;
        }
    EXPECT_EQ (n, 5);
    EXPECT_EQ (ids[0], 1);
    EXPECT_EQ (ids[1], 5);
    EXPECT_EQ (ids[4], 2);
    EXPECT_EQ (ticked, 3);
}

TEST_F (EditorShell, OpeningAndClosingAThousandTimesLeavesNothingBehind)
{
    VoixProcessor p;
    const auto editors = VoixEditor::openCount();
    { auto warm = open (p); } // shared fonts and caches are made once
    const auto components = juce::Desktop::getInstance().getNumComponents();
    for (int i = 0; i < 1000; ++i)
    {
        auto ed = open (p);
        ASSERT_NE (ed, nullptr);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (VoixEditor::openCount(), editors);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), components);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}
} // namespace

namespace
{
// The smallest content the template takes: a zoom button and nothing else.
struct PlainContent : juce::Component
{
    PlainContent (trobe::ProcessorBase&, int w, int h) { setSize (w, h); }
    juce::Button* zoomButton() { return &zoom; }
    juce::TextButton zoom;
};

TEST_F (EditorShell, SideDrawerWidensTheWindowToTheRightAndBack)
{
    VoixProcessor p;
    trobe::ui::ScaledEditor<PlainContent> ed (p, 1000, 780);
    juce::Component drawer;
    ed.setSideComponent (&drawer);
    EXPECT_EQ (ed.getWidth(), 800);

    ed.setSideOpen (true);
    EXPECT_EQ (ed.getWidth(), 1032);
    EXPECT_EQ (ed.getHeight(), 624);
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_EQ (ed.getConstrainer()->getMinimumWidth(), 722);
    EXPECT_EQ (ed.getConstrainer()->getMaximumWidth(), 1857);
    EXPECT_NEAR (ed.zoom(), 1.0f, 1e-4f) << "opening the side keeps the scale";
    EXPECT_EQ (drawer.getBoundsInParent().getX(), 800);

    ed.setSideOpen (true); // no change
    EXPECT_EQ (ed.getWidth(), 1032);
    ed.setSideOpen (false);
    EXPECT_EQ (ed.getWidth(), 800);
    EXPECT_FALSE (drawer.isVisible());
    ed.setSideComponent (nullptr);
}
} // namespace
