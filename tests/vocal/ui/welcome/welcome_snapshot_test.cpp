#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/view_fixture.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/analysis/analysis_view.h"
#include "vocal/ui/welcome/welcome_view.h"

namespace welcome_snapshot_test
{
namespace
{
using trobe::test::GlyphRecorder;
using trobe::test::ScopedEnv;
using trobe::test::textFaults;

class WelcomeSnapshots : public trobe::test::ViewTest
{
protected:
    static void check (juce::Component& c, float zoom, const juce::String& name)
    {
        trobe::test::checkSnapshot (c, zoom, "welcome", name, 20);
    }
};

// The pages of the wizard: phase, preview step (-1 none) and the beat's key sources.
struct Page
{
    const char* name;
    int phase, preview;
    const char* keys;
};
const Page pages[]{
    {"role", 0, -1, ""},
    {"key", 1, -1, ""},
    {"waiting", 2, 1, ""},
    {"listening", 2, 2, ""},
    {"analysing", 2, 3, ""},
    {"summary", 2, 4, ""},
    {"all_set", 2, 5, ""},
    {"beat", 2, 6, ""},
    {"beat_sources", 2, 6, "Beat bus;Drums"},
};
// The wizard on `page` in `french`, past its entry animation; the caller sets the preview
// switches first (the wizard reads them when built).
struct ShownWizard
{
    ShownWizard (juce::LookAndFeel& look, const Page& page, bool french)
    {
        w.clock = [this] { return t; };
        w.setLookAndFeel (&look);
        w.setBounds (0, 0, 1000, 780);
        w.setLanguage (french);
        if (page.phase == 1)
        {
            w.noteButtons[2].onClick();
            w.scaleButtons[2].onClick();
            w.moreScaleButtons[3].onClick();
            w.scaleButtons[2].onClick();
        }
        w.setPhase (page.phase);
        t += 5.0; // past the entry cover
    }
    ~ShownWizard() { w.setLookAndFeel (nullptr); }

    VoixProcessor p;
    WelcomeView w{p};
    double t = 500.0;
};
} // namespace

// Every phase and step of the wizard, in both languages at the smallest, default and largest
// zoom, with no text outside its box.
TEST_F (WelcomeSnapshots, EveryPageKeepsItsTextsInTheirBoxes)
{
    trobe::ui::LookAndFeel look;
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
            for (const auto& page : pages)
            {
                const auto tag = juce::String (page.name) + "_" + (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
                SCOPED_TRACE (tag);
                ScopedEnv preview ("KAVRO_ORVAN_PHASE", page.preview >= 0 ? std::to_string (page.preview).c_str() : nullptr);
                ScopedEnv keys ("KAVRO_ORVAN_PRODKEYS", *page.keys != 0 ? page.keys : nullptr);
                ShownWizard shown (look, page, french);
                if (page.phase == 2) EXPECT_EQ (shown.w.step, page.preview);
                check (shown.w, zoom, "wizard_" + tag);
            }
}

// The role, key and summary pages in every theme, both languages, at the default zoom: the
// chosen card and buttons keep their texts readable.
TEST_F (WelcomeSnapshots, EveryThemeKeepsTheChosenCardsReadable)
{
    trobe::ui::LookAndFeel look;
    for (int theme = 0; theme < trobe::ui::themeCount; ++theme)
        for (const auto french : {false, true})
            for (const auto& page : pages)
            {
                if (page.preview > 0 && page.preview != 4) continue;
                const auto tag = juce::String (page.name) + "_theme" + juce::String (theme) + (french ? "_fr" : "_en");
                SCOPED_TRACE (tag);
                trobe::ui::applyTheme (theme);
                ScopedEnv preview ("KAVRO_ORVAN_PHASE", page.preview >= 0 ? std::to_string (page.preview).c_str() : nullptr);
                ShownWizard shown (look, page, french);
                check (shown.w, 1.0f, "wizard_" + tag);
            }
    trobe::ui::applyTheme (0);
}

// Outside FL Studio no page of the wizard sends the user to FL: the host JUCE names, else
// "your DAW" / "ton logiciel".
TEST_F (WelcomeSnapshots, NoPageNamesFlAsTheHost)
{
    trobe::ui::LookAndFeel look;
    for (const auto french : {false, true})
        for (const auto& page : pages)
        {
            SCOPED_TRACE (juce::String (page.name) + (french ? " fr" : " en"));
            ScopedEnv preview ("KAVRO_ORVAN_PHASE", page.preview >= 0 ? std::to_string (page.preview).c_str() : nullptr);
            ShownWizard shown (look, page, french);
            auto& w = shown.w;
            juce::Image image (juce::Image::ARGB, 1000, 780, true);
            GlyphRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                w.paintEntireComponent (g, true);
            }
            auto texts = trobe::test::paintedTexts (recorder.glyphs);
            for (auto* c : w.getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (c)) texts.add (b->getButtonText() + " / " + b->getTooltip());
            bool named = false;
            for (const auto& text : texts)
            {
                EXPECT_FALSE (text.containsWholeWord ("FL")) << text;
                named = named || text.contains (french ? "ton logiciel" : "your DAW");
            }
            if (page.phase == 2 && (page.preview == 1 || page.preview == 3 || page.preview == 6))
                EXPECT_TRUE (named) << "the page names the host in general words";
        }
}

// The report with every row at once, in both languages and at each zoom.
TEST_F (WelcomeSnapshots, ReportKeepsItsTextsInTheirBoxes)
{
    trobe::ui::LookAndFeel look;
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            VoixProcessor p;
            for (const auto* id : {"rev_on", "dly_on", "space_on", "dbl_on", "trem_on", "mod_on", "high_on", "low_on"})
                if (auto* param = p.tree()->getParameter (id)) param->setValueNotifyingHost (1.0f);
            if (auto* role = p.tree()->getParameter ("role")) role->setValueNotifyingHost (role->convertTo0to1 (4.0f));
            AnalysisView v (p);
            v.setLookAndFeel (&look);
            v.setBounds (0, 0, 726, 482); // the panel's report area at its default size
            v.french = french;
            v.refresh();
            EXPECT_EQ (v.rows.size(), 12u) << "every row but Clean, without a take";
            check (v, zoom, "report_" + tag);
            v.setLookAndFeel (nullptr);
        }
}
} // namespace welcome_snapshot_test
