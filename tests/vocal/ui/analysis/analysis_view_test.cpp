#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/analysis/analysis_view.h"

namespace analysis_view_test
{
namespace
{
using AnalysisViewTest = trobe::test::TempDataDir;

juce::StringArray titles (const AnalysisView& v)
{
    juce::StringArray out;
    for (const auto& r : v.rows)
        out.add (r.title);
    return out;
}
} // namespace

// Shown, the report reads the processor at once and again on each tick; hidden, it stops; its
// close button calls the panel's action; a language change takes effect on refresh.
TEST_F (AnalysisViewTest, FollowsTheProcessorWhileShown)
{
    VoixProcessor p;
    for (const auto* id : {"rev_on", "dbl_on", "trem_on", "mod_on", "space_on", "high_on", "low_on"})
        if (auto* param = p.tree()->getParameter (id)) param->setValueNotifyingHost (0.0f);
    AnalysisView v (p);
    v.setBounds (0, 0, 726, 482);
    EXPECT_EQ (v.closeButton.getBounds(), juce::Rectangle<int> (726 - 52, 14, 36, 36));
    EXPECT_TRUE (v.rows.empty()) << "nothing before the first refresh";
    v.setVisible (true);
    EXPECT_TRUE (v.isTimerRunning());
    EXPECT_EQ (titles (v).joinIntoString ("|"), "Input|Your voice|Tune|EQ|Core");

    p.tree()->getParameter ("rev_on")->setValueNotifyingHost (1.0f);
    v.timerCallback();
    EXPECT_EQ (titles (v).joinIntoString ("|"), "Input|Your voice|Tune|EQ|Core|Reverb");
    v.french = true;
    v.refresh();
    EXPECT_EQ (v.rows[0].title, juce::String::fromUTF8 ("Entrée"));

    bool closed = false;
    v.onClose = [&closed] { closed = true; };
    v.closeButton.onClick();
    EXPECT_TRUE (closed);
    v.setVisible (false);
    EXPECT_FALSE (v.isTimerRunning());
}
} // namespace analysis_view_test
