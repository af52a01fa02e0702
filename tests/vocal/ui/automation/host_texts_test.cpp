// Every text the automation views show (painted, tooltip, toast, status) and the director's
// notice after a ruler click: FL Studio's clips, menus and script are named only inside FL Studio.
#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/view_fixture.h"
#include "tests/support/scoped_env.h"
#include "ui/host_word.h"
#include "ui/look_and_feel.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/automation/auto_drawer.h"
#include "vocal/ui/automation/lane_editor.h"
#include "vocal/ui/views/director/director_tables.h"
#include "vocal/ui/views/mix_guide/mix_guide_model.h"
#include "vocal/ui/welcome/welcome_view.h"

#include <algorithm>
#include <functional>

namespace host_texts_test
{
namespace
{
using trobe::test::pointer;

int laneOf (AutoRec& rec, const char* id)
{
    for (int i = 0; i < rec.laneCount(); ++i)
        if (rec.lanes[(size_t)i].param->getParameterID() == id) return i;
    return -1;
}

// Two recorded controls around beat 37.5, one driven by the host's automation.
int record (AutoRec& rec)
{
    rec.setLanePoints (laneOf (rec, "rev_mix"), {{30.0, 0.1f, 0.0f}, {36.0, 0.8f, 0.0f}, {42.0, 0.3f, 0.0f}}, false);
    const auto host = laneOf (rec, "dbl_width");
    rec.setLanePoints (host, {{33.0, 0.4f, 0.0f}, {44.0, 0.5f, 0.0f}}, false);
    {
        LaneLock::WriteGuard g (rec.lock);
        rec.lanes[(size_t)host].hostPoints = {{34.0, 0.9f, 0.0f}, {38.0, 0.2f, 0.0f}};
        rec.lanes[(size_t)host].hostActive = true;
        rec.version.fetch_add (1);
    }
    rec.beat = 37.5;
    return host;
}

// "FL" as a word: "FL's", "FL,", "(FL)" yes; "FLÈCHE" no.
bool namesFl (const juce::String& text)
{
    const auto letter = [] (juce::juce_wchar c) { return c >= 128 || juce::CharacterFunctions::isLetterOrDigit (c); };
    for (int i = text.indexOf ("FL"); i >= 0; i = text.indexOf (i + 1, "FL"))
        if (!(i > 0 && letter (text[i - 1])) && !(i + 2 < text.length() && letter (text[i + 2]))) return true;
    return false;
}

void paintedInto (juce::Component& c, juce::StringArray& texts)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    trobe::test::GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        c.paintEntireComponent (g, true);
    }
    texts.addArray (trobe::test::paintedTexts (recorder.glyphs));
}

void tooltipsInto (juce::Component& c, juce::StringArray& texts)
{
    if (auto* t = dynamic_cast<juce::TooltipClient*> (&c)) texts.addIfNotAlreadyThere (t->getTooltip());
    for (auto* child : c.getChildren())
        tooltipsInto (*child, texts);
}

// The pointer over every 4th pixel of `c`, each tooltip kept.
void hoverAll (juce::Component& c, const std::function<juce::String (juce::Point<int>)>& tipAt,
               juce::StringArray& texts)
{
    for (int y = 0; y < c.getHeight(); y += 4)
        for (int x = 0; x < c.getWidth(); x += 4)
            texts.addIfNotAlreadyThere (tipAt ({x, y}));
}

class HostTexts : public trobe::test::ViewTest
{
protected:
    // Everything the drawer, its list, the lane editor and the director's notice show in `french`.
    static juce::StringArray walk (bool french)
    {
        juce::StringArray texts;
        VoixProcessor p;
        auto& rec = *p.autoRec();
        const auto host = record (rec);
        trobe::ui::LookAndFeel look;
        {
            AutoDrawer d (p);
            d.setLookAndFeel (&look);
            d.setLanguage (french);
            d.hereList.french = [french] { return french; };
            d.setSize (290, 780);
            d.hereList.refresh (true);
            // The status while the host records (with and without moves of ours) and after its
            // automation ended, then idle.
            rec.playing = true;
            rec.hostRecording = true;
            for (const int held : {1, 0})
            {
                rec.heldCount = held;
                texts.add (d.statusText());
                paintedInto (d, texts);
            }
            rec.hostRecording = false;
            rec.heldCount = 0;
            rec.lastHostEndMs = rec.now();
            texts.add (d.statusText());
            paintedInto (d, texts);
            rec.lastHostEndMs = -1.0e12;
            hoverAll (
                d,
                [&d] (juce::Point<int> at)
                {
                    d.mouseMove (pointer (d, at));
                    return d.getTooltip();
                },
                texts);
            hoverAll (
                d.hereList, [&d] (juce::Point<int> at) { return d.hereList.tooltipAt (at); }, texts);
            tooltipsInto (d, texts);
            d.setLookAndFeel (nullptr);
        }
        {
            kavro::autodraw::LaneEditor ed (rec);
            ed.setLookAndFeel (&look);
            ed.model.french = [french] { return french; };
            ed.setSize (1000, 780);
            ed.openAt (host, 32.0, 48.0);
            ed.stopTimer();
            paintedInto (ed, texts);
            hoverAll (
                ed,
                [&ed] (juce::Point<int> at)
                {
                    ed.mouseMove (pointer (ed, at));
                    return ed.currentTip();
                },
                texts);
            tooltipsInto (ed, texts);
            // The badge hands the control back: its toast.
            const auto row = ed.model.rowOfLane (host);
            EXPECT_GE (row, 0);
            const auto badge = ed.model.hostBadgeBounds (row).getCentre().toInt();
            ed.mouseMove (pointer (ed, badge));
            paintedInto (ed, texts);
            ed.mouseDown (pointer (ed, badge));
            ed.mouseUp (pointer (ed, badge));
            texts.add (ed.model.toastText);
            paintedInto (ed, texts);
            ed.setLookAndFeel (nullptr);
        }
        texts.add (trobe::director::text::seekNotice (french));
        texts.removeEmptyStrings();
        return texts;
    }
};
} // namespace

// Outside FL Studio no text names FL, and the host's own texts say the host's name; inside FL
// Studio the texts about its clips, Record menu and script still show.
TEST_F (HostTexts, FlTextsShowOnlyInsideFlStudio)
{
    struct Case
    {
        const char* host;
        std::vector<const char*> en, fr; // texts (or parts) that must show
    };
    const Case cases[]{
        {"Ardour",
         {"Ardour is recording", "Ardour's automation stopped", "ARDOUR FIRST", "ARDOUR",
          "Automation that Ardour plays", "Ardour did not follow"},
         {"Ardour enregistre", "L'automation d'Ardour", "ARDOUR D'ABORD", "ARDOUR", "L'automation qu'Ardour joue",
          "Ardour n'a pas suivi"}},
        {"Unknown",
         {"Your DAW is recording", "DAW FIRST", "Your DAW did not follow"},
         {"Ton logiciel enregistre", "DAW D'ABORD", "Ton logiciel n'a pas suivi"}},
        {"FL Studio",
         {"FL is recording", "FL clip deleted", "FL CLIP FIRST", "right-click FL's Record", "An FL automation clip",
          "FL did not follow"},
         {"FL enregistre", "Clip FL supprim", "CLIP FL D'ABORD", "clic droit sur Record de FL",
          "Un clip d'automation de FL", "FL n'a pas suivi"}},
    };
    for (const auto& c : cases)
        for (const bool french : {false, true})
        {
            SCOPED_TRACE (juce::String (c.host) + (french ? " fr" : " en"));
            const trobe::ui::ScopedHostForTests host (c.host);
            const auto texts = walk (french);
            EXPECT_GT (texts.size(), 20);
            const bool fl = juce::String (c.host).startsWith ("FL");
            if (!fl)
                for (const auto& t : texts)
                    EXPECT_FALSE (namesFl (t)) << t;
            // Painted runs may lose a narrow space: compared without spaces.
            for (const auto* part : french ? c.fr : c.en)
            {
                const auto want = juce::String::fromUTF8 (part).removeCharacters (" ");
                EXPECT_TRUE (std::any_of (texts.begin(), texts.end(),
                                          [&] (const juce::String& t)
                                          { return t.removeCharacters (" ").contains (want); }))
                    << "missing: " << want;
            }
        }
}

// Where Kavro Key goes, as the wizard's beat page (with and without a Key found) and the mix
// guide's hint say it: "insert" and "a free slot" are FL Studio's mixer words (Ardour's inserts
// are hardware ones), said only there; elsewhere the texts name the beat's track.
TEST_F (HostTexts, BeatPlacesKeyInTheHostsOwnWords)
{
    struct Case
    {
        const char* host;
        bool fl;
    };
    for (const auto& c : {Case{"Ardour", false}, Case{"Unknown", false}, Case{"FL Studio", true}})
        for (const bool french : {false, true})
            for (const char* sources : {"", "Beat \xc2\xb7 Key"})
            {
                SCOPED_TRACE (juce::String (c.host) + (french ? " fr" : " en") + (*sources ? " with a Key" : ""));
                const trobe::ui::ScopedHostForTests host (c.host);
                trobe::test::ScopedEnv phase ("KAVRO_ORVAN_PHASE", " 6x");
                trobe::test::ScopedEnv keys ("KAVRO_ORVAN_PRODKEYS", sources);
                VoixProcessor p;
                trobe::ui::LookAndFeel look;
                WelcomeView w (p);
                w.setLookAndFeel (&look);
                w.setBounds (0, 0, 1000, 780);
                w.setLanguage (french);
                w.setPhase (2);
                ASSERT_EQ (w.step, 6);
                juce::StringArray texts;
                paintedInto (w, texts);
                w.setLookAndFeel (nullptr);
                trobe::mixguide::MixGuideModel guide;
                guide.french = french;
                guide.hoveredTile = 2; // the beat's tile
                texts.add (guide.hint());
                const auto all = texts.joinIntoString ("|").removeCharacters (" ");
                const bool hostWords = all.containsIgnoreCase ("insert") || all.contains ("freeslot")
                                       || all.contains ("emplacementlibre");
                EXPECT_EQ (hostWords, c.fl) << all;
                EXPECT_TRUE (all.contains (french ? "piste" : "track") || c.fl) << all;
            }
}

// The drawer and the lane editor with a host-driven control, as an Ardour user sees them, in both
// languages.
TEST_F (HostTexts, SnapshotsOutsideFlStudio)
{
    const trobe::ui::ScopedHostForTests host ("Ardour");
    for (const bool french : {false, true})
    {
        const auto tag = juce::String (french ? "fr" : "en");
        trobe::writeSetting ("lang", french ? "fr" : "en");
        trobe::LanguageCache::instance().storeLanguage (french);
        VoixProcessor p;
        auto& rec = *p.autoRec();
        const auto lane = record (rec);
        trobe::ui::LookAndFeel look;
        {
            AutoDrawer d (p);
            d.setLookAndFeel (&look);
            d.setLanguage (french);
            d.hereList.french = [french] { return french; };
            d.setSize (290, 780);
            d.hereList.refresh (true);
            rec.playing = true;
            rec.hostRecording = true;
            rec.heldCount = 1;
            trobe::test::checkSnapshot (d, 1.0f, "automation", "drawer_ardour_recording_" + tag, 20);
            rec.hostRecording = false;
            rec.heldCount = 0;
            d.setLookAndFeel (nullptr);
        }
        kavro::autodraw::LaneEditor ed (rec);
        ed.setLookAndFeel (&look);
        ed.model.french = [french] { return french; };
        ed.setSize (1000, 780);
        ed.openAt (lane, 32.0, 48.0);
        ed.stopTimer();
        const auto badge = ed.model.hostBadgeBounds (ed.model.rowOfLane (lane)).getCentre().toInt();
        ed.mouseMove (pointer (ed, badge));
        trobe::test::checkSnapshot (ed, 1.0f, "automation", "lane_editor_ardour_" + tag, 20);
        ed.setLookAndFeel (nullptr);
    }
}
} // namespace host_texts_test
