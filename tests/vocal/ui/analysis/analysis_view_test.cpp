#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/analysis/analysis_view.h"
#include "vocal/ui/panel/chain_rack.h"
#include "vocal/ui/views/fx/fx_view.h"
#include "vocal/ui/views/fx/reverb_shape.h"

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
// One reverb length, one name: the Analysis, the module strip's status and the reverb page's
// graph all give how long the reverb rings on the voice (its highs damped), never the time
// setting beside it, written alike in both languages.
TEST_F (AnalysisViewTest, TheReverbLengthIsOneFigure)
{
    trobe::ui::suiteLook = true;
    VoixProcessor p;
    for (const auto& [id, v] : {std::pair{"rev_on", 1.0f}, {"rev_time", 1.8f}, {"rev_mix", 0.25f}})
    {
        auto* param = p.tree()->getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }
    const auto heard =
        trobe::fxview::lengthText (trobe::fxview::reverbShape (*p.tree(), p.getSampleRate()).heardLength());
    ASSERT_NE (heard, "1.80 s") << "the damped highs ring shorter than the setting";

    trobe::ui::LookAndFeel look;
    FxView page (p, 4, false);
    page.setLookAndFeel (&look);
    page.setBounds (0, 0, 820, 420);
    juce::Image image (juce::Image::ARGB, 820, 420, true);
    trobe::test::GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        page.paintEntireComponent (g, true);
    }
    const auto painted = trobe::test::paintedTexts (recorder.glyphs).joinIntoString ("|").removeCharacters (" ");
    EXPECT_TRUE (painted.contains (heard.removeCharacters (" "))) << painted;
    page.setLookAndFeel (nullptr);

    trobe::ui::ChainRack strip (p);
    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        AnalysisView v (p);
        v.french = french;
        v.refresh();
        const auto reverbRow =
            std::find_if (v.rows.begin(), v.rows.end(), [] (const auto& r) { return r.module == 4; });
        ASSERT_NE (reverbRow, v.rows.end());
        EXPECT_TRUE (reverbRow->text.startsWith (heard)) << reverbRow->text;
        strip.french = french;
        EXPECT_TRUE (strip.moduleStatus (4).endsWith (juce::String::fromUTF8 (" · ") + heard))
            << strip.moduleStatus (4);
    }
}
} // namespace analysis_view_test
