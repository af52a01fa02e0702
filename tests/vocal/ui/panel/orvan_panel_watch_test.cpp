#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/panel/panel_sections.h"
#include "vocal/ui/panel/role_menu.h"
#include "vocal/ui/voix_editor.h"

#include "test_signals.h"

#include <cmath>
#include <map>
#include <memory>

namespace orvan_panel_watch_test
{
namespace
{
namespace roles = trobe::ui::roles;

class OrvanPanelWatch : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        installVoixEditor();
        proc.tree()->state.setProperty ("setup_done", true, nullptr);
        // A processor of an earlier test may have lived at the same address.
        OrvanPanel::eqHandledStamp (proc) = 0.0;
        editor.reset (dynamic_cast<VoixEditor*> (proc.createEditor()));
        ASSERT_NE (editor, nullptr);
        panel().clock = [this] { return clockSeconds; };
    }
    void TearDown() override
    {
        editor = nullptr;
        TempDataDir::TearDown();
    }
    OrvanPanel& panel() { return editor->panel(); }
    float plain (const juce::String& id) { return proc.paramValue (id); }
    void setPlain (const juce::String& id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    // A sung take made current, as the tuner publishes one read from a file, with its render ready.
    void takeReady (double stamp, double seconds = 6.0)
    {
        auto* tuner = proc.takeTuner();
        namespace ts = trobe::testsig;
        ts::VoiceOptions o;
        o.sampleRate = tuner->sampleRate();
        o.tailSec = 0.0;
        for (int i = 0; i * 0.6 < seconds - 1e-9; ++i)
            o.notes.push_back ({i * 0.6, std::min (0.6, seconds - i * 0.6), 57.0f + (float)(i % 5), ts::Vowel::a, -14.0f, false});
        auto take = std::make_shared<trobe::TakeTuner::Take>();
        take->samples = ts::sungVoice (o).audio;
        take->samples.resize ((size_t)std::llround (seconds * o.sampleRate));
        tuner->publishTake (take, 0, stamp);
        tuner->status.store (4);
        tuner->renderReady.store (true);
    }

    VoixProcessor proc;
    std::unique_ptr<VoixEditor> editor;
    double clockSeconds = 100.0;
};

// A new take: the poll announces the analysis, learns the EQ from the take once, fits the
// automatic points and says so on the same line; the same take never asks again.
TEST_F (OrvanPanelWatch, ATakeAndThePollFitTheEqOnce)
{
    auto& p = panel();
    ASSERT_TRUE (proc.isAutoEq());
    takeReady (5000.0);
    p.watchTick();
    EXPECT_TRUE (p.takeReady);
    EXPECT_EQ (OrvanPanel::eqHandledStamp (proc), 5000.0);
    EXPECT_EQ (proc.eqMemory().takeStamp, 5000.0) << "the take was heard";
    EXPECT_EQ (proc.eqMemory().corrections.size(), 21u);
    EXPECT_TRUE (proc.isAutoEq()) << "the fitted points are the automatic ones";
    EXPECT_TRUE (p.noticeText.startsWith ("Analysis complete")) << p.noticeText;
    EXPECT_TRUE (p.noticeText.endsWith (juce::String::fromUTF8 ("  ·  EQ fitted to your voice"))) << p.noticeText;
    EXPECT_EQ (p.noticeTime, 100.0);

    // The same take and targets: nothing more.
    p.noticeText = {};
    p.watchTick();
    EXPECT_TRUE (p.noticeText.isEmpty());
    EXPECT_FALSE (proc.eqTargetChanged (5000.0));

    // Points moved by hand: a new take leaves them and only counts as heard.
    setPlain ("pq2_g", 4.0f);
    ASSERT_FALSE (proc.isAutoEq());
    clockSeconds = 200.0;
    takeReady (6000.0);
    p.watchTick();
    EXPECT_EQ (plain ("pq2_g"), 4.0f);
    EXPECT_TRUE (p.noticeText.startsWith ("Analysis complete") && !p.noticeText.contains ("EQ")) << p.noticeText;
    EXPECT_EQ (proc.eqMemory().takeStamp, 5000.0) << "not heard";
    EXPECT_EQ (OrvanPanel::eqHandledStamp (proc), 6000.0);

    // A reopened editor remembers which take was handled.
    editor = nullptr;
    editor.reset (dynamic_cast<VoixEditor*> (proc.createEditor()));
    panel().watchTick();
    EXPECT_EQ (plain ("pq2_g"), 4.0f);
}

// While the wizard is open a finished analysis gives no notice but counts as seen.
TEST_F (OrvanPanelWatch, TheWizardHoldsTheNoticesBack)
{
    auto& p = panel();
    p.welcomeView.setVisible (true);
    takeReady (7000.0, 2.0);
    {
        trobe::test::ScopedEnv keep ("KAVRO_ORVAN_WELCOME", "1");
        p.watchTick();
        EXPECT_TRUE (p.welcomeView.isVisible()) << "the preview switch keeps it open";
    }
    EXPECT_TRUE (p.noticeText.isEmpty());
    EXPECT_EQ (p.lastTakeStamp, 7000.0);
    p.watchTick();
    EXPECT_FALSE (p.welcomeView.isVisible()) << "set up already: the wizard closes";
    EXPECT_TRUE (p.noticeText.isEmpty());
}

// Muted or unheard removed sounds dim their knobs on the clean page.
TEST_F (OrvanPanelWatch, CleaningKnobsDimWithMutesAndListening)
{
    auto& p = panel();
    p.showPage (0);
    auto& knobs = p.sectionWidgets[(size_t)trobe::ui::section::silences].knobs;
    ASSERT_GE (knobs.size(), 3u);
    struct Case
    {
        int solo;
        const char* mute;
        float alpha[3];
    };
    const Case cases[]{{0, nullptr, {1.0f, 1.0f, 1.0f}},
                       {7, nullptr, {1.0f, 0.42f, 0.42f}},
                       {9, nullptr, {0.42f, 0.42f, 1.0f}},
                       {0, "bg_mute", {1.0f, 0.42f, 1.0f}},
                       {8, "bg_mute", {0.42f, 0.42f, 0.42f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.solo) + " " + (c.mute ? c.mute : ""));
        setPlain ("solo", (float)c.solo);
        for (const auto* m : {"br_mute", "bg_mute", "ck_mute"})
            setPlain (m, c.mute != nullptr && juce::String (m) == c.mute ? 1.0f : 0.0f);
        p.watchTick();
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR (knobs[j]->getAlpha(), c.alpha[j], 0.005f) << j; // stored in 8 bits
    }
}

// Pages the role or the beat cannot use are left at the next tick; the big pages stay.
TEST_F (OrvanPanelWatch, PagesFollowTheRoleAndTheBeat)
{
    auto& p = panel();
    struct Case
    {
        int role, page, after;
    };
    const Case cases[]{{0, 16, 3}, {4, 16, 22}, {4, 22, 22}, {1, 22, 16}, {1, 15, 3}, {0, 26, 26}, {0, 27, 27}, {1, 16, 16}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.role) + " on " + juce::String (c.page));
        setPlain ("role", c.page == 22 ? 4.0f : 1.0f);
        p.showPage (c.page);
        setPlain ("role", (float)c.role);
        p.watchTick();
        EXPECT_EQ (p.currentPage, c.after);
    }
}

// The take's voice pitch reaches the processor only when it is a voice and it moved.
TEST_F (OrvanPanelWatch, VoicePitchIsHandedOnWhenItMoves)
{
    auto& p = panel();
    auto& pitch = proc.takeTuner()->medianPitch;
    const struct
    {
        float hz, sent;
    } steps[]{{40.0f, -1.0f}, {180.4f, 180.4f}, {180.0f, 180.4f}, {220.0f, 220.0f}};
    const auto before = plain ("voix_hz");
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.hz);
        pitch.store (s.hz);
        p.watchTick();
        EXPECT_NEAR (plain ("voix_hz"), s.sent < 0.0f ? before : s.sent, 0.05f);
    }
}

// Language: one tick rewrites every text of the panel, once.
TEST_F (OrvanPanelWatch, LanguageSwitchRewritesEveryTextInOneTick)
{
    auto& p = panel();
    p.showPage (1);
    // Every text a visible control of the panel itself shows, by control and kind.
    const auto texts = [&p]
    {
        std::map<juce::String, juce::String> all;
        int n = 0;
        for (auto* c : p.getChildren())
        {
            const auto key = juce::String (n++) + " ";
            if (!c->isVisible()) continue;
            if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (c)) all[key + "tip"] = tip->getTooltip();
            if (auto* b = dynamic_cast<juce::Button*> (c)) all[key + "caption"] = b->getButtonText();
            // The frame's preset names are names in both languages: only the listen box's items.
            if (auto* box = dynamic_cast<juce::ComboBox*> (c); box == &p.listenBox)
                for (int i = 0; i < box->getNumItems(); ++i)
                    all[key + "item " + juce::String (i)] = box->getItemText (i);
            if (auto* pill = dynamic_cast<trobe::ui::PillSlider*> (c)) all[key + "label"] = pill->label;
        }
        return all;
    };
    ASSERT_FALSE (p.french());
    const auto english = texts();
    // The language changed without telling the panel (the frame's own texts follow at once): the
    // poll does the rest.
    auto told = std::move (p.controls.onLanguageChanged);
    p.controls.onLanguageChanged = nullptr;
    p.controls.french = true;
    p.controls.applyLanguage();
    p.applyLanguage();
    p.controls.onLanguageChanged = std::move (told);
    p.watchTick();
    const auto french = texts();
    ASSERT_EQ (english.size(), french.size());
    // Words both languages share.
    const juce::StringArray same{"", "Simple", "Mix", "Pan", "AUTO", "MIX AUTO", "LEAD", "A", "B", "BYPASS"};
    int checked = 0;
    for (const auto& [key, en] : english)
    {
        if (same.contains (en)) continue;
        ++checked;
        EXPECT_NE (french.at (key), en) << key << " kept its English text";
    }
    EXPECT_GT (checked, 20);
    EXPECT_EQ (p.listenBox.getText(), juce::String::fromUTF8 ("Écoute : tout"));
    EXPECT_EQ (p.inTrimPill.label, juce::String::fromUTF8 ("Entrée"));
    EXPECT_EQ (p.takeToggle.getButtonText(), juce::String::fromUTF8 ("PRISE ANALYSÉE"));
    EXPECT_EQ (english.at (juce::String (p.getIndexOfChildComponent (&p.drawerHandle)) + " tip"),
               "Automation: open / close the right-hand drawer.");
    EXPECT_EQ (p.drawerHandle.getTooltip(), "Automation : ouvrir / fermer le volet de droite.");

    // A second tick in the same language rewrites nothing.
    p.backButton.setButtonText ("x");
    p.watchTick();
    EXPECT_EQ (p.backButton.getButtonText(), "x");
}

// The role menu reads everything from the parameters when it opens.
TEST_F (OrvanPanelWatch, RoleMenuShowsTheRoleTheLinkAndTheOptions)
{
    const auto items = [this] (bool french)
    {
        std::map<int, std::pair<juce::String, bool>> all;
        juce::StringArray headers;
        const auto menu = roles::buildMenu (proc, french);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader) headers.add (item.text);
            else if (item.itemID != 0) all[item.itemID] = {item.text, item.isTicked};
        }
        return std::make_pair (all, headers);
    };
    auto [lead, leadHeaders] = items (false);
    EXPECT_TRUE (lead[1].second);
    EXPECT_EQ (lead[90].first, "No other Tavine makes room for you yet");
    {
        // The Lead's note counts the others that make room: a Choir does, a second Lead does not.
        VoixProcessor choir, secondLead;
        choir.setParam ("role", 4.0f);
        EXPECT_EQ (items (false).first[90].first, "1 other Tavine makes room for you");
        VoixProcessor backs;
        backs.setParam ("role", 1.0f);
        EXPECT_EQ (items (false).first[90].first, "2 other Tavines make room for you");
        EXPECT_EQ (items (true).first[90].first, "2 autres Tavine te laissent la place");
    }
    EXPECT_EQ (lead.count (12), 0u);
    EXPECT_FALSE (leadHeaders.contains ("Room left for the lead"));
    EXPECT_EQ (leadHeaders[0], juce::String::fromUTF8 ("This track is\xe2\x80\xa6"));

    panel().setRole (1);
    const struct
    {
        float link;
        int ticked;
    } rooms[]{{0.6f, 12}, {0.45f, 12}, {0.44f, 11}, {0.8f, 13}};
    for (const auto& r : rooms)
    {
        SCOPED_TRACE (r.link);
        setPlain ("link_amt", r.link);
        auto [backs, headers] = items (false);
        EXPECT_TRUE (backs[2].second);
        EXPECT_EQ (backs[90].first, "No Tavine set to Lead in the project yet");
        for (int id : {11, 12, 13})
            EXPECT_EQ (backs[id].second, id == r.ticked) << id;
    }
    auto [fr, frHeaders] = items (true);
    EXPECT_EQ (fr[4].first, juce::String::fromUTF8 ("Nappe  ·  sombre, noyée"));
    EXPECT_TRUE (frHeaders.contains ("Enregistrement"));
}

// Menu choices other than roles flip or set their parameter.
TEST_F (OrvanPanelWatch, RoleMenuOptionsSetTheirParameters)
{
    auto& p = panel();
    struct Case
    {
        int id;
        const char* param;
        float before, after;
    };
    const Case cases[]{{13, "link_amt", 0.6f, 1.0f}, {11, "link_amt", 0.6f, 0.3f}, {24, "light", 1.0f, 0.0f},
                       {24, "light", 0.0f, 1.0f},    {26, "adl_alt", 0.3f, 0.0f},  {26, "adl_alt", 0.0f, 0.6f},
                       {27, "prod_place", 0.0f, 1.0f}, {23, "rec_mon", 1.0f, 0.0f}, {90, "natural", 0.0f, 0.0f},
                       {0, "natural", 1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.param);
        setPlain (c.param, c.before);
        p.onRoleMenuResult (c.id);
        EXPECT_NEAR (plain (c.param), c.after, 1e-4f);
    }
}

// setRole clamps, writes only a change, moves the role defaults, refits the automatic EQ (once
// for a ready take) and leaves hand-set points alone; the button follows role and language.
TEST_F (OrvanPanelWatch, RoleChangesRefitTheAutomaticEq)
{
    auto& p = panel();
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { count += starting ? 1 : 0; }
        int count = 0;
    } gestures;
    auto* role = proc.tree()->getParameter ("role");
    role->addListener (&gestures);

    p.setRole (7);
    EXPECT_EQ ((int)plain ("role"), 4);
    EXPECT_EQ (p.roleButton.getButtonText(), "CHOIR");
    p.setRole (-3);
    EXPECT_EQ ((int)plain ("role"), 0);
    EXPECT_EQ (gestures.count, 2);
    p.setRole (0);
    EXPECT_EQ (gestures.count, 2) << "the same role writes nothing";

    takeReady (9000.0);
    ASSERT_TRUE (proc.eqTargetChanged (9000.0));
    p.setRole (3);
    EXPECT_EQ (proc.eqMemory().takeStamp, 9000.0) << "the ready take was heard for the new role";
    EXPECT_FALSE (proc.eqTargetChanged (9000.0)) << "and will not be heard again";
    EXPECT_TRUE (proc.isAutoEq());
    EXPECT_EQ (p.roleButton.getButtonText(), "PAD");
    p.controls.french = true;
    p.watchTick();
    EXPECT_EQ (p.roleButton.getButtonText(), "NAPPE");

    setPlain ("pq3_g", -5.0f);
    p.setRole (1);
    EXPECT_EQ (plain ("pq3_g"), -5.0f) << "hand-set points stay";
    role->removeListener (&gestures);
}

// The fixed controls: pill texts, typed values, double-click values, listen items, chevrons.
TEST_F (OrvanPanelWatch, FixedControlsFollowTheirParameters)
{
    auto& p = panel();
    const struct
    {
        bool automatic;
        float db;
        const char* text;
    } trims[]{{false, 0.0f, "+0.0 dB"}, {true, -1.5f, "auto  -1.5 dB"}, {false, 3.46f, "+3.5 dB"}};
    for (const auto& t : trims)
        EXPECT_EQ (OrvanPanel::inTrimText (t.automatic, t.db), t.text);

    setPlain ("voice_pan", 0.3f);
    p.panPill.onTyped ("nonsense");
    EXPECT_NEAR (plain ("voice_pan"), 0.3f, 1e-3f);
    EXPECT_EQ (p.panPill.getDoubleClickReturnValue(), 0.0);
    auto* out = proc.tree()->getParameter ("sortie");
    EXPECT_NEAR (p.outputPill.getDoubleClickReturnValue(), out->convertFrom0to1 (out->getDefaultValue()), 1e-4);
    EXPECT_FALSE (p.outputPill.isScrollWheelEnabled());
    p.outputPill.onTyped ("-3");
    EXPECT_NEAR (plain ("sortie"), -3.0f, 0.05f);

    p.listenBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ ((int)plain ("solo"), 9);
    setPlain ("solo", 7.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p.listenBox.getText(), "Listen: breaths");

    p.showPage (12);
    p.applyCharacter (12, 4);
    p.nextCharButton.onClick();
    EXPECT_EQ (p.matchingCharacter (12), 0);
    p.prevCharButton.onClick();
    EXPECT_EQ (p.matchingCharacter (12), 4);
}

// Sliders of the section cards are marked free by their parameter.
TEST_F (OrvanPanelWatch, FreeSlidersAreMarkedByParameter)
{
    juce::Component root, group;
    root.addChildComponent (group);
    const struct
    {
        const char* id;
        bool free;
    } cases[]{{"rev_l1", true}, {"rev_l4", true}, {"rev_lowcut", false}, {"rev_mix", true}, {"eq_mix", true},
              {"mix", true},    {"pre_drive", true}, {"vb_sub", true},  {"tune", true},    {"ds_cons", true},
              {"air", true},    {"fet_thr", false}, {"", false}};
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    for (const auto& c : cases)
    {
        sliders.push_back (std::make_unique<juce::Slider>());
        if (*c.id) sliders.back()->getProperties().set ("param", c.id);
        group.addChildComponent (*sliders.back());
    }
    OrvanPanel::markFreeSliders (root);
    for (size_t i = 0; i < sliders.size(); ++i)
        EXPECT_EQ ((bool)sliders[i]->getProperties().getWithDefault ("free", false), cases[i].free) << cases[i].id;
    EXPECT_TRUE ((bool)panel().mixPill.getProperties()["free"]);
}

// The veil over the take view and the end of the wizard.
TEST_F (OrvanPanelWatch, TakeVeilAndWizardEnd)
{
    auto& p = panel();
    p.showPage (1);
    setPlain ("take_on", 0.0f);
    p.watchTick();
    EXPECT_TRUE (p.takeVeil.isVisible());
    EXPECT_TRUE (p.takeVeil.text.isEmpty());
    setPlain ("take_on", 1.0f);
    p.updateTakeVeil();
    EXPECT_FALSE (p.takeVeil.isVisible());
    p.setRole (4);
    p.updateTakeVeil();
    EXPECT_TRUE (p.takeVeil.isVisible());
    EXPECT_TRUE (p.takeVeil.text.startsWith ("Choir role"));

    proc.tree()->state.removeProperty ("setup_done", nullptr);
    p.welcomeView.setVisible (true);
    p.welcomeView.setAlpha (0.5f);
    p.finishWelcome();
    EXPECT_TRUE ((bool)proc.tree()->state["setup_done"]);
    EXPECT_FALSE (p.welcomeView.isVisible());
    EXPECT_EQ (p.welcomeView.getAlpha(), 1.0f);
    EXPECT_EQ (p.currentPage, 3);
}
} // namespace
} // namespace orvan_panel_watch_test
