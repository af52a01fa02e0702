#include <gtest/gtest.h>

#include "vocal/processor/voix_processor.h"
#include "vocal/ui/automation/auto_drawer.h"
#include "vocal/ui/automation/lane_names.h"
#include "vocal/ui/panel/panel_sections.h"

namespace lane_names_test
{
using kavro::autodraw::laneTitle;

// In French, no lane of a panel control keeps its English parameter name: each shows the
// control's French caption; English names stay the parameters' own.
TEST (LaneNames, PanelControlsNameTheirLanesInBothLanguages)
{
    VoixProcessor p;
    auto& rec = *recorderOf (p);
    std::map<juce::String, trobe::Txt> captions;
    for (const auto& s : trobe::ui::panelSections())
    {
        for (const auto& k : s.knobs)
            captions.emplace (k.param, k.caption);
        for (const auto& c : s.choices)
            captions.emplace (c.param, c.caption);
    }
    int checked = 0;
    for (const auto& l : rec.recordableLanes())
    {
        const auto id = rec.laneParamId (l.lane);
        SCOPED_TRACE (id);
        EXPECT_EQ (laneTitle (rec, l.lane, l.name, false), l.name);
        const auto it = captions.find (id);
        if (it == captions.end())
        {
            if (id != "sortie" && id != "in_trim") // the fixed pills, below
                EXPECT_EQ (laneTitle (rec, l.lane, l.name, true), l.name);
            continue;
        }
        ++checked;
        const auto fr = laneTitle (rec, l.lane, l.name, true);
        EXPECT_TRUE (fr.endsWith (it->second.text (true))) << fr;
        // Only a caption both languages share may read as the English name.
        if (it->second.text (true) != it->second.text (false))
            EXPECT_NE (fr, l.name);
    }
    EXPECT_GT (checked, 30);
    const auto reverb = rec.laneOfParameter (p.tree()->getParameter ("rev_mix")->getParameterIndex());
    ASSERT_GE (reverb, 0);
    EXPECT_NE (laneTitle (rec, reverb, "Reverb", true), "Reverb");
    // Captions several effects share name their effect; every French name is its lane's alone.
    EXPECT_EQ (laneTitle ("rev_mix", "Reverb Mix", true), juce::String::fromUTF8 ("R\xc3\xa9verbe \xc2\xb7 Mix"));
    EXPECT_EQ (laneTitle ("dly_mix", "Delay Mix", true), juce::String::fromUTF8 ("Delay \xc2\xb7 Mix"));
    std::map<juce::String, juce::String> owners;
    for (const auto& [id, caption] : captions)
    {
        const auto fr = laneTitle (id, id, true);
        EXPECT_TRUE (owners.emplace (fr, id).second) << fr << ": " << id << " and " << owners[fr];
    }
    // The fixed pills of the panel, which no section lists.
    EXPECT_EQ (laneTitle ("sortie", "Output", true), "Sortie");
    EXPECT_EQ (laneTitle ("in_trim", "Input trim", true), juce::String::fromUTF8 ("Entr\xc3\xa9" "e"));
    // Not a lane, or a control the panel does not show: the parameter's name.
    EXPECT_EQ (laneTitle (rec, -1, "x", true), "x");
    EXPECT_EQ (laneTitle ("no_such_control", "Clicks level", true), "Clicks level");
}
} // namespace lane_names_test
