#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/panel/panel_sections.h"
#include "vocal/ui/voix_editor.h"

#include <memory>
#include <set>

namespace
{
using trobe::test::ScopedEnv;
namespace page = trobe::ui::page;

class OrvanPanelTest : public trobe::test::TempDataDir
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

    std::unique_ptr<VoixEditor> open()
    {
        return std::unique_ptr<VoixEditor> (dynamic_cast<VoixEditor*> (proc.createEditor()));
    }
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    static juce::MouseEvent mouseAt (OrvanPanel& panel, juce::Point<int> p, bool dragged = false)
    {
        const auto pos = p.toFloat();
        return {juce::Desktop::getInstance().getMainMouseSource(),
                pos,
                {},
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                &panel,
                &panel,
                juce::Time::getCurrentTime(),
                pos,
                juce::Time::getCurrentTime(),
                1,
                dragged};
    }

    VoixProcessor proc;
};

// The section list: every control is bound to a parameter Tavine has, choice entries match the
// parameter's values one for one, and both languages are complete.
TEST_F (OrvanPanelTest, SectionListBindsRealParametersInBothLanguages)
{
    const auto sections = trobe::ui::panelSections();
    ASSERT_EQ (sections.size(), 80u);
    int knobs = 0, choices = 0;
    std::set<juce::String> ids;
    auto& tree = *proc.tree();
    const auto complete = [] (const trobe::Txt& t) { return t.en != nullptr && t.fr != nullptr && *t.en && *t.fr; };
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        SCOPED_TRACE ("section " + std::to_string (i));
        EXPECT_TRUE (complete (s.title));
        EXPECT_TRUE (s.page >= 0 && s.page < page::bigTake);
        if (s.knobs.empty() && s.choices.empty()) EXPECT_GT (s.units, 0) << "a view area always gets width";
        for (const auto& k : s.knobs)
        {
            ++knobs;
            ids.insert (k.param);
            EXPECT_NE (tree.getParameter (k.param), nullptr) << k.param;
            EXPECT_TRUE (complete (k.caption) && complete (k.help)) << k.param;
            EXPECT_NE (juce::String (k.param), "mix");
            EXPECT_NE (juce::String (k.param), "sortie");
        }
        for (const auto& c : s.choices)
        {
            ++choices;
            ids.insert (c.param);
            auto* p = tree.getParameter (c.param);
            ASSERT_NE (p, nullptr) << c.param;
            EXPECT_EQ ((int)c.items.size(), p->getNumSteps()) << c.param << ": one entry per value";
            EXPECT_TRUE (complete (c.caption) && complete (c.help)) << c.param;
            for (const auto& item : c.items)
                EXPECT_TRUE (complete (item)) << c.param;
        }
    }
    EXPECT_EQ (knobs, 181);
    EXPECT_EQ (choices, 19);
    EXPECT_EQ (ids.size(), 189u);
    // Rows with a thin or light section weigh as their heaviest section.
    EXPECT_FLOAT_EQ (sections[65].weight, 0.55f);
    EXPECT_EQ (sections[65].row, sections[11].row);
    for (const auto& link : trobe::ui::kExpandLinks)
        EXPECT_EQ (trobe::ui::pageModule (sections[(size_t)link.section].page), trobe::ui::pageModule (link.page))
            << "section " << link.section << " opens a detail page of its own module";
}

TEST_F (OrvanPanelTest, StoredPagesAreBroughtForward)
{
    struct Case
    {
        const char* key;
        int value, page;
    };
    const Case cases[]{
        {"ui_page2", 9, 10},  {"ui_page2", 13, 16}, {"ui_page", 7, 9},    {"ui_page", 12, 16},  {"ui_page3", 14, 16},
        {"ui_page4", 14, 15}, {"ui_page5", 14, 14}, {"ui_page3", 13, 13}, {"ui_page5", 40, 27}, {"ui_page5", -3, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + std::to_string (c.value));
        juce::ValueTree state ("S");
        state.setProperty (c.key, c.value, nullptr);
        EXPECT_EQ (OrvanPanel::storedPage (state), c.page);
    }
    EXPECT_EQ (OrvanPanel::storedPage (juce::ValueTree ("S")), 3) << "no key at all";

    const std::pair<const char*, int> forced[]{{"99", 27}, {"-4", 0}, {"abc", 0}, {" 12x", 12}};
    juce::ValueTree state ("S");
    state.setProperty ("ui_page5", 5, nullptr);
    for (const auto& [text, expected] : forced)
    {
        ScopedEnv env ("KAVRO_ORVAN_PAGE", text);
        EXPECT_EQ (OrvanPanel::storedPage (state), expected) << text;
    }
}

TEST_F (OrvanPanelTest, CharacterKeysMoveUpOnce)
{
    juce::ValueTree state ("S");
    state.setProperty ("uchar_14", "old14", nullptr);
    state.setProperty ("uchar_15", "old15", nullptr);
    OrvanPanel::migrateCharacterKeys (state);
    EXPECT_EQ (state["uchar_15"].toString(), "old14");
    EXPECT_EQ (state["uchar_16"].toString(), "old15");
    EXPECT_FALSE (state.hasProperty ("uchar_14"));
    EXPECT_TRUE ((bool)state["uchar_v2"]);
    const auto copy = state.createCopy();
    OrvanPanel::migrateCharacterKeys (state);
    EXPECT_TRUE (state.isEquivalentTo (copy)) << "opening again changes nothing";
}

TEST_F (OrvanPanelTest, WizardRule)
{
    struct Case
    {
        const char* name;
        const char* variable;
        bool setupDone, takeAround;
        int phase;
    };
    const Case cases[]{
        {"new user", "", false, false, 1},
        {"set up", "", true, false, -1},
        {"a take already there", "", false, true, -1},
        {"forced off", "-1", false, false, -1},
        {"forced on", "1", true, true, 1},
        {"forced past the last phase", "7", true, false, 2},
        {"forced with no number", "x", true, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (OrvanPanel::wizardPhase (c.variable, c.setupDone, c.takeAround, 1), c.phase);
    }

    {
        auto ed = open();
        EXPECT_TRUE (ed->panel().welcomeView.isVisible()) << "a fresh instance opens the wizard";
    }
    {
        ScopedEnv env ("KAVRO_ORVAN_WELCOME", "-1");
        auto ed = open();
        EXPECT_FALSE (ed->panel().welcomeView.isVisible());
    }
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    {
        auto ed = open();
        EXPECT_FALSE (ed->panel().welcomeView.isVisible());
    }
    {
        ScopedEnv env ("KAVRO_ORVAN_WELCOME", "7");
        auto ed = open();
        EXPECT_TRUE (ed->panel().welcomeView.isVisible());
        EXPECT_EQ (ed->panel().welcomeView.phase, 2);
    }
}

TEST_F (OrvanPanelTest, DrawerPreferenceAndSwitch)
{
    {
        auto ed = open();
        EXPECT_FALSE (ed->panel().wantsDrawer());
    }
    {
        ScopedEnv env ("KAVRO_ORVAN_DRAWER", "x");
        auto ed = open();
        EXPECT_TRUE (ed->panel().wantsDrawer());
        EXPECT_TRUE (ed->panel().drawerHandle.open);
    }
    proc.tree()->state.setProperty ("auto_drawer", true, nullptr);
    auto ed = open();
    EXPECT_TRUE (ed->panel().wantsDrawer());
}

// The guide's preview switch opens it at a layout that finds it closed, in the panel's language.
// After a run over other Tavines, the panel of one the run never saw does not read MIX OK; once
// its own settings come from a run, it does.
TEST_F (OrvanPanelTest, MixButtonSpeaksForItsOwnInstance)
{
    std::vector<std::unique_ptr<VoixProcessor>> earlier;
    for (int i = 0; i < 3; ++i)
    {
        earlier.push_back (std::make_unique<VoixProcessor>());
        auto& m = earlier.back()->mixState();
        m.tookPart = true;
        m.reportAvailable = true;
        m.state = 2;
    }
    auto ed = open();
    auto& panel = ed->panel();
    panel.updateMixButton();
    EXPECT_EQ (panel.mixButton.getButtonText(), "MIX AUTO");
    EXPECT_FALSE (panel.mixButton.getToggleState());
    EXPECT_TRUE (panel.mixButton.getTooltip().contains ("not mixed yet")) << panel.mixButton.getTooltip();
    proc.mixState().tookPart = true;
    proc.mixState().reportAvailable = true;
    proc.mixState().state = 2;
    panel.updateMixButton();
    EXPECT_EQ (panel.mixButton.getButtonText(), "MIX OK");
    EXPECT_TRUE (panel.mixButton.getToggleState());
    for (auto* p : {&proc, earlier[0].get(), earlier[1].get(), earlier[2].get()})
    {
        p->mixState().tookPart = false;
        p->mixState().reportAvailable = false;
        p->mixState().state = 0;
    }
}

TEST_F (OrvanPanelTest, MixGuidePreviewSwitch)
{
    {
        auto ed = open();
        EXPECT_FALSE (ed->panel().mixGuide.isVisible());
    }
    ScopedEnv env ("KAVRO_ORVAN_MIXGUIDE", "1");
    auto ed = open();
    auto& panel = ed->panel();
    EXPECT_TRUE (panel.mixGuide.isVisible());
    EXPECT_EQ (panel.mixGuide.getBounds(), panel.getLocalBounds());
    panel.mixGuide.setVisible (false);
    panel.resized();
    EXPECT_TRUE (panel.mixGuide.isVisible()) << "every layout that finds it closed opens it";
}

// Every page: what it shows, what it binds and what it stores.
TEST_F (OrvanPanelTest, ShowPageForEveryPage)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    EXPECT_EQ (panel.currentPage, 3) << "a new instance opens on Core";
    const auto sections = trobe::ui::panelSections();
    for (int p = 0; p < page::count; ++p)
    {
        SCOPED_TRACE ("page " + std::to_string (p));
        panel.showPage (p);
        const auto expectedPage = p == page::choir3d ? 16 : p; // Lead role: no choir stage page
        ASSERT_EQ (panel.currentPage, expectedPage);
        EXPECT_EQ ((int)proc.tree()->state["ui_page5"], expectedPage);
        const auto module = trobe::ui::pageModule (expectedPage);
        if (module >= 0) EXPECT_EQ (panel.currentModule, module);
        EXPECT_EQ (panel.chainRack.selectedModule, panel.currentModule);

        const auto detail = expectedPage >= 17 && expectedPage <= 25 && expectedPage != 22;
        EXPECT_EQ (panel.backButton.isVisible(), detail);
        const auto mixShown = expectedPage <= 16 || expectedPage == 22;
        EXPECT_EQ (panel.moduleMixKnob.isVisible(), mixShown);
        if (mixShown)
            EXPECT_EQ (panel.moduleMixKnob.getProperties()["param"].toString(),
                       juce::String (trobe::ui::moduleMixKey (panel.currentModule)));
        EXPECT_EQ (panel.layerButtons[2].isVisible(), mixShown);
        EXPECT_EQ (panel.chainRack.isVisible(), expectedPage < 26);
        EXPECT_EQ (panel.takeView.bigMode, expectedPage == 26);
        EXPECT_EQ (panel.directorView.isOpen(), expectedPage == 27);
        EXPECT_EQ (panel.takeView.isVisible(), expectedPage <= 1 || expectedPage == 26);

        // Exactly the sections of the page have a box, inside the content plate.
        for (size_t s = 0; s < sections.size(); ++s)
        {
            const auto box = panel.sectionBox ((int)s);
            EXPECT_EQ (!box.isEmpty(), sections[s].page == expectedPage) << "section " << s;
            if (!box.isEmpty()) EXPECT_TRUE (panel.contentArea().contains (box)) << "section " << s;
            for (auto& k : panel.sectionWidgets[s].knobs)
                if (k->isVisible())
                    EXPECT_TRUE (box.contains (k->getBounds())) << "section " << s << " " << k->caption();
        }
    }

    // The detail page 25 goes back to 24, the others to their module's page.
    panel.showPage (25);
    panel.backButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (panel.currentPage, 24);
    panel.backButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (panel.currentPage, 11);
}

TEST_F (OrvanPanelTest, ChoirRoleSwapsThe3dPage)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    setPlain ("role", 4.0f);
    auto ed = open();
    auto& panel = ed->panel();
    panel.showPage (16);
    EXPECT_EQ (panel.currentPage, 22);
    EXPECT_EQ (panel.currentModule, 16);
    EXPECT_EQ (panel.pageTitle(), "CHOIR 3D");
    EXPECT_FALSE (panel.backButton.isVisible());
    EXPECT_FALSE (panel.prevCharButton.isVisible());
    EXPECT_EQ (panel.moduleMixKnob.getProperties()["param"].toString(), "s3_mix");
    EXPECT_EQ (panel.layerButtons[2].pickKey, "m16s");
    EXPECT_EQ (panel.layerButtons[2].layer, 10);
    EXPECT_TRUE (panel.choirStageView.isVisible());

    setPlain ("role", 0.0f);
    panel.showPage (22);
    EXPECT_EQ (panel.currentPage, 16);
    EXPECT_EQ (panel.layerButtons[2].pickKey, "m16");
}

TEST_F (OrvanPanelTest, BigTakeEditorReturnsAndKeepsTheMixBinding)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    panel.showPage (4);
    const auto* binding = panel.moduleMixAttachment.get();
    panel.takeView.onBigEditor (true);
    EXPECT_EQ (panel.currentPage, 26);
    EXPECT_EQ (panel.returnPage, 4);
    EXPECT_EQ (panel.currentModule, 4);
    EXPECT_FALSE (panel.moduleMixKnob.isVisible());
    EXPECT_EQ (panel.takeView.getBounds(), juce::Rectangle<int> (28, 142, 944, 542)) << "the page area inset by 4";
    panel.takeView.onBigEditor (false);
    EXPECT_EQ (panel.currentPage, 4);
    EXPECT_EQ (panel.moduleMixAttachment.get(), binding) << "same module: not re-bound";
    EXPECT_EQ (panel.moduleMixKnob.getProperties()["param"].toString(), "rev_mix");

    // The main and detail pages of one module share the binding; another module re-binds it.
    panel.showPage (20);
    EXPECT_EQ (panel.moduleMixAttachment.get(), binding);
    panel.showPage (5);
    EXPECT_NE (panel.moduleMixBoundTo, 4);
    EXPECT_EQ (panel.moduleMixKnob.getProperties()["param"].toString(), "dly_mix");
    EXPECT_EQ (panel.layerButtons[2].part, 15) << "the delay's page offers its own part";
}

TEST_F (OrvanPanelTest, ChildBoundsAtTheDesignSize)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    panel.showPage (3);
    using R = juce::Rectangle<int>;
    const std::pair<const char*, std::pair<juce::Component*, R>> places[]{
        {"module strip", {&panel.chainRack, R (24, 138, 190, 417)}},
        {"listen box", {&panel.listenBox, R (32, 563, 144, 36)}},
        {"mix export", {&panel.layerButtons[3], R (181, 564, 25, 34)}},
        {"essentials", {&panel.simpleButton, R (32, 607, 103, 36)}},
        {"report", {&panel.reportButton, R (140, 607, 36, 36)}},
        {"all export", {&panel.layerButtons[4], R (181, 608, 25, 34)}},
        {"power", {&panel.powerButton, R (246, 149, 36, 36)}},
        {"next character", {&panel.nextCharButton, R (924, 149, 36, 36)}},
        {"previous character", {&panel.prevCharButton, R (686, 149, 36, 36)}},
        {"mix knob", {&panel.moduleMixKnob, R (568, 143, 48, 48)}},
        {"report view", {&panel.analysisView, R (240, 196, 726, 482)}},
        {"drawer handle", {&panel.drawerHandle, R (979, 138, 18, 550)}},
        {"auto", {&panel.autoButton, R (24, 701, 76, 36)}},
        {"in trim", {&panel.inTrimPill, R (106, 700, 248, 38)}},
        {"output", {&panel.outputPill, R (368, 700, 248, 38)}},
        {"pan", {&panel.panPill, R (630, 700, 166, 38)}},
        {"mix", {&panel.mixPill, R (810, 700, 166, 38)}},
        {"wizard", {&panel.welcomeView, R (0, 0, 1000, 780)}},
    };
    for (const auto& [name, place] : places)
        EXPECT_EQ (place.first->getBounds(), place.second) << name;
    EXPECT_EQ (panel.voiceBoxArea, R (32, 651, 174, 36));
    EXPECT_EQ (panel.charFieldArea(), R (728, 149, 190, 36));
    EXPECT_EQ (panel.contentArea(), R (230, 138, 746, 550));

    // Core: the meter in the compression card, the three cards over the tone row; the section
    // knobs stay inside (246, 194, 714, 480).
    const auto comp = panel.sectionBox (8);
    EXPECT_EQ (comp.getPosition(), juce::Point<int> (246, 194));
    EXPECT_EQ (panel.vuMeter.getBounds(),
               R (comp.getX() + 14, comp.getY() + 42, comp.getWidth() - 28, comp.getHeight() - 48));
    const R knobArea (246, 194, 714, 480);
    for (int s : {8, 9, 10, 11, 65})
        EXPECT_TRUE (knobArea.contains (panel.sectionBox (s))) << s;
    EXPECT_EQ (panel.sectionBox (11).getY(), panel.sectionBox (65).getY()) << "Tone and Finish share a row";
    for (auto& e : panel.expandButtons)
        if (e.section == 9) EXPECT_EQ (e.button->getBounds(), R (panel.sectionBox (9).getRight() - 38, 199, 32, 28));

    // The strip keeps its height and the controls under it stay put when the panel grows.
    panel.setSize (1000, 900);
    EXPECT_EQ (panel.chainRack.getHeight(), 417);
    EXPECT_EQ (panel.listenBox.getY(), 563);
    EXPECT_EQ (panel.autoButton.getY(), 821);

    // Clean: the Silences knobs in one column with their removed-sound buttons beside.
    panel.setSize (1000, 780);
    panel.showPage (0);
    const auto sil = panel.sectionBox (1);
    ASSERT_FALSE (sil.isEmpty());
    auto& silKnobs = panel.sectionWidgets[1].knobs;
    ASSERT_EQ (silKnobs.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (silKnobs[k]->getX(), silKnobs[0]->getX());
        EXPECT_TRUE (sil.contains (silKnobs[k]->getBounds()));
        const auto cx = silKnobs[k]->getBounds().getCentreX();
        EXPECT_EQ (panel.silButtons[k * 3]->getBounds(), R (cx - 72, silKnobs[k]->getY() + 16, 24, 34));
    }
    EXPECT_EQ (panel.takeView.getBounds().getY(), panel.sectionBox (0).getY() + 36);
}

TEST_F (OrvanPanelTest, SectionBoxesActAsTabs)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    panel.showPage (3);
    const auto box = panel.sectionBox (10); // De-Esser opens Dynamics
    const auto inside = box.getTopLeft() + juce::Point<int> (4, 4);
    ASSERT_GE (panel.tabAt (inside), 0);
    EXPECT_EQ (panel.tabAt (box.getBottomRight()), -1) << "right and bottom edges lie outside";

    panel.mouseMove (mouseAt (panel, inside));
    EXPECT_GE (panel.hoverTab, 0);
    panel.mouseUp (mouseAt (panel, inside, true));
    EXPECT_EQ (panel.currentPage, 3) << "the end of a drag is no click";
    panel.mouseUp (mouseAt (panel, inside));
    EXPECT_EQ (panel.currentPage, 18);
    EXPECT_EQ (panel.hoverTab, -1);

    // While the report is up no box is a tab.
    panel.showPage (3);
    panel.analysisView.setVisible (true);
    EXPECT_EQ (panel.tabAt (inside), -1);
    panel.analysisView.setVisible (false);

    // The character field is no tab.
    const auto field = panel.charFieldArea().getCentre();
    panel.mouseMove (mouseAt (panel, field));
    EXPECT_TRUE (panel.charFieldHover);
    panel.mouseUp (mouseAt (panel, field));
    EXPECT_EQ (panel.currentPage, 3);
}

TEST_F (OrvanPanelTest, TitleButtonsKeepClearOfTheMixKnob)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    for (int p = 0; p < page::modules; ++p)
    {
        panel.showPage (p);
        EXPECT_LE (panel.layerButtons[0].getX(), panel.moduleMixKnob.getX() - 130) << p;
        EXPECT_GT (panel.layerButtons[0].getX(), 294) << p;
    }
}

TEST_F (OrvanPanelTest, NoticePillFadesAndStopsTheTimer)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    double t = 10.0;
    panel.clock = [&t] { return t; };
    panel.showPill ("24 notes");
    EXPECT_TRUE (panel.anim.isTimerRunning());
    t += 1.0;
    panel.animTick();
    EXPECT_GE (panel.noticeTime, 0.0);
    t += 1.9;
    panel.animTick();
    EXPECT_LT (panel.noticeTime, 0.0) << "ended after 2.8 s";
    EXPECT_FALSE (panel.anim.isTimerRunning());
}
} // namespace

namespace
{
// The big pages have their own way back while the strip is hidden.
TEST_F (OrvanPanelTest, BigPagesLeadBack)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    proc.tree()->state.setProperty ("ui_page5", 26, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    ASSERT_EQ (panel.currentPage, 26);
    EXPECT_FALSE (panel.chainRack.isVisible());
    ASSERT_TRUE (panel.takeView.bigButtons[0].isVisible());
    panel.takeView.bigButtons[0].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (panel.currentPage, 1) << "the page the big editor returns to by default";

    panel.showPage (27);
    EXPECT_EQ (panel.directorView.getBounds(), juce::Rectangle<int> (36, 150, 928, 526));
    EXPECT_EQ (panel.directorView.timerInterval(), 33);
    ASSERT_TRUE (panel.directorView.button (trobe::director::Back).isVisible());
    panel.directorView.button (trobe::director::Back).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (panel.currentPage, 12);
    EXPECT_FALSE (panel.directorView.isOpen());
    EXPECT_EQ (panel.directorView.timerInterval(), 66);
}
} // namespace

namespace
{
// A language switch reaches every text the panel owns, its strip, its views and the cards.
TEST_F (OrvanPanelTest, LanguageSwitchRewritesThePanelsTexts)
{
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    auto ed = open();
    auto& panel = ed->panel();
    panel.showPage (17);
    const auto toFrench = !panel.french();
    panel.controls.langButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_EQ (panel.french(), toFrench);
    const auto f = panel.french();
    EXPECT_EQ (panel.chainRack.french, f);
    EXPECT_EQ (panel.takeView.french, f);
    EXPECT_EQ (panel.listenBox.getText(), f ? juce::String::fromUTF8 ("Écoute : tout") : juce::String ("Listen: all"));
    EXPECT_EQ (panel.pageTitle(),
               f ? juce::String::fromUTF8 ("TUNE  ›  RÉGLAGES") : juce::String::fromUTF8 ("TUNE  ›  TUNING"));
    EXPECT_EQ (panel.sectionWidgets[36].knobs[0]->caption(), f ? juce::String::fromUTF8 ("Intensité") : "Amount");
    EXPECT_EQ (panel.backButton.getButtonText(), f ? "Retour" : "Back");
}
} // namespace

namespace
{
// The wizard of a new instance stands in front of the page and takes its clicks; skipping it
// hands the page back, marks the setup done and shows the Tune page.
TEST_F (OrvanPanelTest, AFreshInstanceCanStillBeUsed)
{
    auto ed = open();
    auto& panel = ed->panel();
    ASSERT_TRUE (panel.welcomeView.isVisible());
    const auto row = panel.chainRack.getBounds().getTopLeft() + panel.chainRack.rowArea (4).getCentre().toInt();
    EXPECT_NE (panel.getComponentAt (row), &panel.chainRack);
    panel.welcomeView.skipButton.onClick();
    EXPECT_FALSE (panel.welcomeView.isVisible());
    EXPECT_TRUE ((bool)proc.tree()->state["setup_done"]);
    EXPECT_EQ (panel.currentPage, 3);
    EXPECT_EQ (panel.getComponentAt (row), &panel.chainRack);
    panel.setSimpleView (true);
    EXPECT_TRUE ((bool)proc.tree()->state["ui_simple"]);
    EXPECT_EQ (panel.getComponentAt (panel.simpleButton.getBounds().getCentre()), &panel.simpleButton);
}
} // namespace

namespace
{
// The take editor's seek requests reach the bridge of the editor that is open; closing an older
// editor of the same instance leaves the newer one's hook in place.
TEST_F (OrvanPanelTest, SeekHookBelongsToTheOpenEditor)
{
    auto& hook = proc.takeTuner()->seekHook;
    auto first = open();
    ASSERT_TRUE (hook.isSet());
    auto second = open();
    first = nullptr;
    ASSERT_TRUE (hook.isSet()) << "the second editor keeps its hook";
    EXPECT_TRUE (hook.request (48000.0));
    EXPECT_EQ (second->panel().hostSeek->pulseState(), 1) << "the open editor's bridge got the request";
    second = nullptr;
    EXPECT_FALSE (hook.isSet());
}
} // namespace
