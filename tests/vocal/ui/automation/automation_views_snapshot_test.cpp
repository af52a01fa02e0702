#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/view_fixture.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/automation/auto_drawer.h"
#include "vocal/ui/automation/lane_editor.h"

namespace automation_views_snapshot_test
{
namespace
{
using trobe::test::GlyphRecorder;
using trobe::test::textFaults;

class AutomationViews : public trobe::test::ViewTest
{
protected:
    static int laneOf (AutoRec& rec, const char* id)
    {
        for (int i = 0; i < rec.laneCount(); ++i)
            if (rec.lanes[(size_t) i].param->getParameterID() == id)
                return i;
        return -1;
    }

    // A few recorded controls around the playhead at beat 37.5 (bars 9 to 12), one driven by
    // the host's automation.
    static void record (AutoRec& rec)
    {
        rec.setLanePoints (laneOf (rec, "rev_mix"), { { 30.0, 0.1f, 0.0f }, { 36.0, 0.8f, -0.6f }, { 42.0, 0.3f, 3.0f }, { 46.0, 0.6f, 5.0f } }, false);
        rec.setLanePoints (laneOf (rec, "dly_mix"), { { 32.0, 0.2f, 0.0f }, { 40.0, 0.7f, 0.0f } }, false);
        rec.setLanePoints (laneOf (rec, "sortie"), { { 4.0, 0.5f, 0.0f } }, false);
        const auto host = laneOf (rec, "dbl_width");
        rec.setLanePoints (host, { { 33.0, 0.4f, 0.0f }, { 44.0, 0.5f, 0.0f } }, false);
        {
            LaneLock::WriteGuard g (rec.lock);
            rec.lanes[(size_t) host].hostPoints = { { 34.0, 0.9f, 0.0f }, { 38.0, 0.2f, 0.0f } };
            rec.lanes[(size_t) host].hostActive = true;
            rec.version.fetch_add (1);
        }
        rec.beat = 37.5;
    }

    static void check (juce::Component& c, float zoom, const juce::String& name)
    {
        trobe::test::checkSnapshot (c, zoom, "automation", name, 20);
    }
};
} // namespace

// The drawer (REC armed, playing, the list on bars 9 to 12), the list on the whole song and the
// lane editor with a hovered point, in both languages at the smallest, default and largest zoom.
TEST_F (AutomationViews, SnapshotsKeepEveryTextInItsBox)
{
    for (const auto french : { false, true })
        for (const auto zoom : { 0.7f, 1.0f, 1.8f })
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            trobe::writeSetting ("lang", french ? "fr" : "en");
            trobe::LanguageCache::instance().storeLanguage (french);
            VoixProcessor p;
            auto& rec = *p.autoRec();
            record (rec);
            trobe::ui::LookAndFeel look;

            {
                AutoDrawer d (p);
                d.setLookAndFeel (&look);
                d.setLanguage (french);
                d.hereList.french = [french] { return french; };
                d.setSize (290, 780);
                rec.armed = true;
                d.hereList.refresh (true);
                EXPECT_EQ (d.hereList.lineTwoLeft(), juce::String::fromUTF8 (french ? "Mesures 9 \xe2\x86\x92 12" : "Bars 9 \xe2\x86\x92 12"));
                EXPECT_EQ (d.hereList.rows.size(), 3u) << "the lone point at beat 4 is not in this passage";
                check (d, zoom, "drawer_" + tag);

                d.hereList.wholeSong = true;
                d.hereList.refresh (true);
                d.hereList.mouseMove (trobe::test::pointer (d.hereList, d.hereList.rowBox (1).getCentre()));
                check (d.hereList, zoom, "here_list_all_" + tag);
                d.setLookAndFeel (nullptr);
                rec.armed = false;
            }
            {
                kavro::autodraw::LaneEditor ed (rec);
                ed.setLookAndFeel (&look);
                ed.model.french = [french] { return french; };
                ed.setSize (1000, 780);
                ed.openAt (laneOf (rec, "rev_mix"), 32.0, 48.0);
                ed.stopTimer();
                const auto row = ed.model.rowOfLane (laneOf (rec, "rev_mix"));
                ASSERT_GE (row, 0);
                const auto pt = ed.model.pointToScreen (row, ed.model.lanes[(size_t) row].points[1]).toInt();
                ed.mouseDown (trobe::test::pointer (ed, pt));
                ed.mouseUp (trobe::test::pointer (ed, pt));
                ed.mouseMove (trobe::test::pointer (ed, pt));
                check (ed, zoom, "lane_editor_" + tag);

                kavro::autodraw::LaneEditor empty (rec);
                empty.model.french = [french] { return french; };
                empty.setSize (1000, 780);
                rec.clearAll();
                empty.openAt (-1, 0.0, 16.0);
                empty.stopTimer();
                check (empty, zoom, "lane_editor_empty_" + tag);
                ed.setLookAndFeel (nullptr);
            }
        }
}
} // namespace automation_views_snapshot_test
