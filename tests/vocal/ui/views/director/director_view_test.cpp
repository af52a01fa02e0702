#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/view_fixture.h"
#include "tests/vocal/ui/views/director/generated_plan.h"
#include "ui/host_word.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/characters/module_characters.h"
#include "vocal/ui/views/director/director_view.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace director_view_test
{
namespace
{
namespace dr = trobe::director;
using trobe::test::GlyphRecorder;
using trobe::test::textFaults;

class DirectorViewTest : public trobe::test::ViewTest
{
protected:
    static void setPlain (VoixProcessor& p, const char* id, float v)
    {
        auto* param = p.tree()->getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }

    // A 40-second take with a generated plan of `blocks` blocks.
    static void publishTake (VoixProcessor& p, int blocks)
    {
        auto v = trobe::test::syntheticTakeView (40.0);
        v->plan = trobe::test::generatedPlan (*v, blocks);
        p.takeTuner()->publishRender (nullptr, v);
    }

    // An open director of `p` in `french` at its default size, its poll stopped.
    static std::unique_ptr<DirectorView> openDirector (VoixProcessor& p, juce::LookAndFeel& look, bool french)
    {
        auto d = std::make_unique<DirectorView> (p, trobe::ui::characterNames (12));
        d->setLookAndFeel (&look);
        d->setLanguage (french);
        d->setSize (928, 526);
        d->setOpen (true);
        d->stopPolling();
        return d;
    }

    // The panel's background under the view.
    static void check (juce::Component& c, float zoom, const juce::String& name)
    {
        trobe::test::checkSnapshot (c, zoom, "director", name, 40, [] (juce::Graphics& g)
                                    { g.fillAll (trobe::ui::palette (trobe::ui::Colour::background)); });
    }
};
} // namespace

// The full director on a generated plan (tags, bar ruler, header counts, a focused ECHO in the
// control panel, the cursor and a toast) and the strip with its hover badge, in both languages
// at the smallest, default and largest zoom.
TEST_F (DirectorViewTest, SnapshotsKeepEveryTextInItsBox)
{
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            trobe::writeSetting ("lang", french ? "fr" : "en");
            trobe::LanguageCache::instance().storeLanguage (french);
            VoixProcessor p;
            setPlain (p, "fx_on", 1.0f);
            p.takeTuner()->tempo.store (120.0);
            publishTake (p, 48);
            trobe::ui::LookAndFeel look;
            const auto shown = openDirector (p, look, french);
            auto& d = *shown;
            ASSERT_EQ (d.model.blocks.size(), 48u);
            d.model.zoomStart = 0.0;
            d.model.zoomEnd = 16.0 * 48000.0;
            p.takeTuner()->listenCursor.store (96000.0 + 5.0 * 48000.0);
            d.model.selectBlock (9); // an ECHO block: six controls
            d.tick();
            EXPECT_TRUE (d.button (dr::Delete).isVisible());
            check (d, zoom, "full_" + tag);

            // A focused block of every other type shows its controls.
            for (int id : {2, 4, 6, 7})
            {
                d.model.selectBlock (id);
                d.model.toastUntil = 0;
                check (d, zoom, "panel_type" + juce::String (id - 1) + "_" + tag);
            }

            d.setOpen (false);
            d.stopPolling();
            d.setSize (928, 300);
            check (d, zoom, "strip_" + tag);

            // Creative mode off: no blocks, the header says so; a toast in the editor and the
            // strip's hover badge, which both cover the lanes.
            setPlain (p, "fx_on", 0.0f);
            d.model.hover = true;
            check (d, zoom, "strip_off_hover_" + tag);
            d.setSize (928, 526);
            d.setOpen (true);
            d.stopPolling();
            d.model.selectBlock (3);
            d.model.showToast (trobe::director::text::templateUsed.text (french));
            check (d, zoom, "full_off_toast_" + tag);
            d.setLookAndFeel (nullptr);
        }
}

// The open director before any take: no lanes yet, so its help does not send the user to click in
// one; then a take whose beat was not heard: the header says so whole, never cut. Both languages at
// each zoom.
TEST_F (DirectorViewTest, WithoutATakeTheHelpWaitsForTheLanes)
{
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            VoixProcessor p;
            setPlain (p, "fx_on", 1.0f);
            trobe::ui::LookAndFeel look;
            const auto d = openDirector (p, look, french);
            check (*d, zoom, "empty_open_" + tag);

            auto v = trobe::test::syntheticTakeView (40.0);
            auto plan = trobe::test::generatedPlan (*v, 48);
            plan->beatCoverage = 0.0f;
            v->plan = plan;
            p.takeTuner()->publishRender (nullptr, v);
            for (const auto open : {true, false})
            {
                d->setOpen (open);
                d->stopPolling();
                d->setSize (928, open ? 526 : 300);
                check (*d, zoom, juce::String (open ? "full" : "strip") + "_beat_not_heard_" + tag);
            }
            d->setLookAndFeel (nullptr);
        }
}

// In French the room lane is the reverb's "salle" (a "pièce" reads as a piece), and the style
// buttons carry the name the Creative page's character field and menu show: the character's
// English name in both languages, so the lit button and the field never name a style apart.
TEST_F (DirectorViewTest, FrenchLaneAndStyleNames)
{
    EXPECT_EQ (dr::kLaneInfo[4].name.text (true), "SALLE");
    EXPECT_EQ (dr::kLaneInfo[4].name.text (false), "ROOM");
    VoixProcessor p;
    trobe::ui::LookAndFeel look;
    const auto d = openDirector (p, look, true);
    const char* const english[]{"Dream", "Trap Space", "Cinema", "Chaos", "Subtle"};
    ASSERT_EQ (d->tabButtons.size(), 5);
    for (const auto french : {true, false})
    {
        d->setLanguage (french);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (d->tabButtons[i]->getButtonText(), english[i]);
    }
    d->setLookAndFeel (nullptr);
}

// A ruler click the playing host did not follow: in Ardour the notice names Ardour, never FL's
// script; in FL Studio it says how to switch the script on. Both languages.
TEST_F (DirectorViewTest, SeekNoticeNamesTheHost)
{
    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        {
            const trobe::ui::ScopedHostForTests host ("FL Studio");
            EXPECT_TRUE (dr::text::seekNotice (french).contains ("Kavro Link"));
        }
        const trobe::ui::ScopedHostForTests host ("Ardour");
        const auto notice = dr::text::seekNotice (french);
        EXPECT_TRUE (notice.startsWith ("Ardour ")) << notice;
        EXPECT_FALSE (notice.contains ("FL") || notice.contains ("Kavro Link")) << notice;
    }
}

// The notice as painted in the director's readout, in Ardour, both languages, from the smallest to
// nearly the largest zoom: each sentence keeps its own row, no word is left alone on a row and no
// text leaves its box.
TEST_F (DirectorViewTest, SeekNoticeKeepsEachSentenceOnItsRow)
{
    const trobe::ui::ScopedHostForTests host ("Ardour");
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.45f, 1.7f})
        {
            SCOPED_TRACE (juce::String (french ? "fr" : "en") + " zoom " + juce::String (zoom));
            VoixProcessor p;
            setPlain (p, "fx_on", 1.0f);
            publishTake (p, 16);
            trobe::ui::LookAndFeel look;
            const auto d = openDirector (p, look, french);
            p.takeTuner()->playing.store (true);
            d->model.flNoticeUntil = d->model.now() + 60000;
            juce::Image image (juce::Image::ARGB, (int)std::ceil (d->getWidth() * zoom),
                               (int)std::ceil (d->getHeight() * zoom), true);
            GlyphRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                g.addTransform (juce::AffineTransform::scale (zoom));
                d->paintEntireComponent (g, true);
            }
            const auto faults = textFaults (recorder.glyphs, 1.0f);
            for (size_t i = 0; i < faults.size() && i < 4; ++i)
                ADD_FAILURE() << faults[i];
            // The readout's glyphs, row by row.
            const auto area = d->model.readoutArea.transformedBy (juce::AffineTransform::scale (zoom));
            std::vector<std::vector<const GlyphRecorder::Glyph*>> rows;
            for (const auto& g : recorder.glyphs)
            {
                if (g.ink.isEmpty() || !area.contains (g.ink.getCentre())) continue;
                auto row = std::find_if (rows.begin(), rows.end(), [&g] (const auto& r)
                                         { return std::abs (r.front()->ink.getBottom() - g.ink.getBottom()) < 0.6f * g.height; });
                if (row == rows.end()) rows.push_back ({&g});
                else row->push_back (&g);
            }
            // Each row holds one whole line of the notice: none wrapped, no word carried over.
            const auto lines = juce::StringArray::fromLines (dr::text::seekNotice (french));
            std::sort (rows.begin(), rows.end(), [] (const auto& a, const auto& b) { return a.front()->ink.getY() < b.front()->ink.getY(); });
            ASSERT_EQ ((int)rows.size(), lines.size());
            for (size_t k = 0; k < rows.size(); ++k)
            {
                auto& r = rows[k];
                std::sort (r.begin(), r.end(), [] (auto* a, auto* b) { return a->ink.getX() < b->ink.getX(); });
                juce::String painted;
                for (auto* g : r)
                    painted << juce::String::charToString ((juce::juce_wchar)g->number);
                EXPECT_EQ (painted, lines[(int)k].removeCharacters (" "));
            }
            d->setLookAndFeel (nullptr);
        }
}

// Every theme keeps the lanes apart by their hue (Phosphor and Ember once bent them all to one).
TEST (DirectorLanes, EveryThemeKeepsTheLanesApartByHue)
{
    const bool suite = trobe::ui::suiteLook;
    trobe::ui::suiteLook = true;
    for (int theme = 0; theme < trobe::ui::themeCount; ++theme)
    {
        SCOPED_TRACE ("theme " + std::to_string (theme));
        trobe::ui::applyTheme (theme);
        for (int a = 0; a < dr::kLanes; ++a)
            for (int b = a + 1; b < dr::kLanes; ++b)
            {
                if (a == 4 || b == 4) continue; // Room is the grey lane
                const auto d = std::abs (dr::laneColour (a).getHue() - dr::laneColour (b).getHue());
                EXPECT_GT (std::min (d, 1.0f - d), 0.03f) << dr::kLaneInfo[(size_t)a].name.en << " and "
                                                          << dr::kLaneInfo[(size_t)b].name.en;
            }
    }
    trobe::ui::applyTheme (0);
    trobe::ui::suiteLook = suite;
}

// What the poll does to the toolbar: undo and redo follow their stacks, delete and copy a
// focused block, the listen icon the preview; the back button goes to the strip.
TEST_F (DirectorViewTest, ThePollKeepsTheToolbar)
{
    VoixProcessor p;
    setPlain (p, "fx_on", 1.0f);
    publishTake (p, 16);
    DirectorView d (p, trobe::ui::characterNames (12));
    d.setSize (928, 526);
    bool opened = true;
    d.onOpen = [&] (bool o) { opened = o; d.setOpen (o); };
    d.setOpen (true);
    EXPECT_EQ (d.timerInterval(), 33);
    d.tick();
    EXPECT_FALSE (d.button (dr::Undo).isEnabled());
    EXPECT_FALSE (d.button (dr::Delete).isVisible());
    d.model.selectBlock (1);
    d.model.deleteSelection();
    d.model.selectBlock (2);
    d.tick();
    EXPECT_TRUE (d.button (dr::Undo).isEnabled());
    EXPECT_TRUE (d.button (dr::Delete).isVisible());
    EXPECT_TRUE (d.button (dr::Copy).isEnabled());
    d.button (dr::Listen).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    d.tick();
    EXPECT_EQ (d.button (dr::Listen).getProperties()["icon"].toString(), "stop");
    d.button (dr::Back).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (opened);
    EXPECT_FALSE (d.isOpen());
    EXPECT_EQ (d.timerInterval(), 66);
    EXPECT_TRUE (p.takeTuner()->listenStop.load()) << "back to the strip stops the preview";
    EXPECT_FALSE (d.button (dr::Undo).isVisible());
    EXPECT_TRUE (d.button (dr::Variation).isVisible());
}
} // namespace director_view_test
