#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "ui/palette.h"
#include "vocal/ui/panel/chain_rack.h"

#include <cmath>
#include <vector>

namespace
{
using trobe::ui::ChainRack;

class ChainRackTest : public trobe::test::TempDataDir
{
protected:
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
    {
        return {juce::Desktop::getInstance().getMainMouseSource(),
                p,
                {},
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                &c,
                &c,
                juce::Time::getCurrentTime(),
                p,
                juce::Time::getCurrentTime(),
                1,
                false};
    }
    std::vector<int> modules (const ChainRack& rack)
    {
        std::vector<int> m;
        for (int i = 0; i < rack.rowCount(); ++i)
            m.push_back (rack.moduleAt (i));
        return m;
    }

    VoixProcessor proc;
};

// Which rows show: Beat only with a key reference, 3D for every role but Lead.
TEST_F (ChainRackTest, RowsFollowTheRoleAndTheKeyReference)
{
    ChainRack rack (proc);
    rack.setSize (190, 417);
    EXPECT_EQ (modules (rack), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 9, 10, 11, 12, 13}))
        << "Lead without a key reference";
    EXPECT_FLOAT_EQ (rack.rowArea (0).getHeight(), 389.0f / 15.0f - 4.0f) << "the rows share 389 units";

    setPlain ("role", 1.0f);
    EXPECT_EQ (rack.rowCount(), 16);
    EXPECT_EQ (rack.moduleAt (15), 16) << "Backs: 3D at the end";
    proc.setKeySource ("Beat");
    EXPECT_EQ (rack.rowCount(), 17);
    EXPECT_EQ (rack.moduleAt (15), 15);
    EXPECT_NEAR (rack.rowArea (1).getY() - rack.rowArea (0).getY(), 389.0f / 17.0f, 1e-4f);
    setPlain ("role", 0.0f);
    EXPECT_EQ (rack.rowCount(), 16);
    EXPECT_EQ (rack.moduleAt (15), 15) << "Lead with a key reference ends with Beat";
    EXPECT_EQ (rack.moduleAt (40), 3) << "past the end";
}

// A click on the lamp (or 8 units beside it) switches the module; on the name it opens the page.
TEST_F (ChainRackTest, LampSwitchesAndNameSelects)
{
    ChainRack rack (proc);
    rack.setSize (190, 417);
    int selected = -1;
    rack.onSelect = [&selected] (int m) { selected = m; };
    const auto row = 4; // Reverb
    ASSERT_EQ (rack.moduleAt (row), 4);
    const auto before = proc.paramValue ("rev_on");
    rack.mouseUp (mouseAt (rack, rack.lampArea (row).getCentre().translated (-8.0f, 0.0f)));
    EXPECT_NE (proc.paramValue ("rev_on") > 0.5f, before > 0.5f);
    EXPECT_EQ (selected, -1);
    rack.mouseUp (mouseAt (rack, {90.0f, rack.rowArea (row).getCentreY()}));
    EXPECT_EQ (selected, 4);
    selected = -1;
    rack.mouseUp (mouseAt (rack, {90.0f, 5.0f}));
    EXPECT_EQ (selected, -1) << "the heading is no row";

    // A power value of exactly one half counts as off: the toggle switches it on.
    proc.tree()->getParameter ("rev_on")->setValueNotifyingHost (0.5f);
    rack.toggleModule (4);
    EXPECT_GT (proc.paramValue ("rev_on"), 0.5f);

    rack.mouseMove (mouseAt (rack, {90.0f, rack.rowArea (row).getCentreY()}));
    EXPECT_EQ (rack.hoveredRow, row);
    EXPECT_TRUE (rack.getTooltip().contains ("(" + rack.moduleStatus (4) + ")"));
    EXPECT_TRUE (rack.getTooltip().endsWith ("Red light = on / off."));
}

TEST_F (ChainRackTest, StatusTexts)
{
    ChainRack rack (proc);
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
        int module;
        const char* en;
        const char* fr;
    };
    const Case cases[]{
        {"double", {{"dbl_level", -6.5f}, {"dbl_width", 0.8f}}, 7, "-6.5 dB · 80 %", "-6.5 dB · 80 %"},
        {"tremolo in time", {{"trem_rate", 2.0f}, {"trem_depth", 12.0f}}, 8, "1/8T · 12 dB", "1/8T · 12 dB"},
        {"tremolo free", {{"trem_rate", 8.0f}, {"trem_hz", 5.5f}}, 8, "5.5 Hz · 12 dB", "5.5 Hz · 12 dB"},
        {"choir", {{"ch_singers", 2.0f}, {"ch_level", -6.0f}}, 11, "12 voices · -6 dB", "12 voix · -6 dB"},
        {"fuzz alone", {{"mod_mix", 0.0f}, {"mod_fuzz", 0.3f}}, 14, "fuzz 30 %", "fuzz 30 %"},
        {"mod and fuzz",
         {{"mod_mix", 0.35f}, {"mod_type", 0.0f}, {"mod_fuzz", 0.2f}},
         14,
         "chorus 35 % · fuzz 20 %",
         "chorus 35 % · fuzz 20 %"},
        {"nothing", {{"mod_mix", 0.0f}, {"mod_fuzz", 0.0f}}, 14, "nothing", "rien"},
        {"3D", {{"s3_az", -45.0f}, {"s3_dist", 0.6f}}, 16, "-45° · distance 60 %", "-45° · distance 60 %"},
        {"tune without a take", {{"tune", 0.6f}}, 1, "-- · tune 60 %", "-- · effet 60 %"},
        {"clean without a take",
         {},
         0,
         "press play: Tavine listens to your track",
         "lance la lecture : Tavine écoute ta piste"},
        {"beyond the modules", {}, 17, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto& [id, v] : c.params)
            setPlain (id, v);
        rack.french = false;
        EXPECT_EQ (rack.moduleStatus (c.module), juce::String::fromUTF8 (c.en));
        rack.french = true;
        EXPECT_EQ (rack.moduleStatus (c.module), juce::String::fromUTF8 (c.fr));
    }
}

TEST_F (ChainRackTest, BeatStatusFollowsTheLink)
{
    ChainRack rack (proc);
    auto& beat = proc.beatModule();
    setPlain ("prod_on", 1.0f);
    beat.status = trobe::BeatModule::noLink;
    EXPECT_EQ (rack.moduleStatus (15), "put Key on your beat");
    beat.status = trobe::BeatModule::leased;
    EXPECT_EQ (rack.moduleStatus (15), "another Tavine drives this beat");
    beat.status = trobe::BeatModule::delivered;
    beat.highPassHz = 20.0f;
    beat.lowPassHz = 20000.0f;
    EXPECT_EQ (rack.moduleStatus (15), juce::String::fromUTF8 ("beat linked · open"));
    beat.highPassHz = 120.0f;
    beat.lowPassHz = 8500.0f;
    setPlain ("prod_voice", 1.0f);
    EXPECT_EQ (rack.moduleStatus (15), juce::String::fromUTF8 ("HP 120 Hz · LP 8.5 kHz · voice too"));
    EXPECT_EQ (ChainRack::hzText (1500.0f), "1.5 kHz");
    EXPECT_EQ (ChainRack::hzText (250.4f), "250 Hz");
}

// A module off never leaves "no link", whether Key is on the beat or not: no status or hover text
// of the rack asks for Key while the key strip names it, in either language, the module on or off.
TEST_F (ChainRackTest, NoStatusAsksForAKeyThatIsThere)
{
    ChainRack rack (proc);
    auto& beat = proc.beatModule();
    beat.status = trobe::BeatModule::noLink;
    struct Case
    {
        const char* name;
        float on;
        const char* source;
        const char *en, *fr;
    };
    const Case cases[]{
        {"off, no Key", 0.0f, "", "off · put Key on your beat", "coupé · pose Key sur ta prod"},
        {"off, Key chosen", 0.0f, "Beat · Key", "off · Key is on the beat: switch on to shape it",
         "coupé · Key est sur la prod : allume pour la régler"},
        {"on, Key chosen, beat not played yet", 1.0f, "Beat · Key", "Key chosen · waiting for the beat to play",
         "Key choisie · en attente de la lecture de la prod"},
        {"on, no Key", 1.0f, "", "put Key on your beat", "pose Key sur ta prod"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlain ("prod_on", c.on);
        proc.setKeySource (c.source);
        for (const bool french : {false, true})
        {
            rack.french = french;
            EXPECT_EQ (rack.moduleStatus (15), juce::String::fromUTF8 (french ? c.fr : c.en));
            if (!proc.hasKeySource()) continue;
            for (int m = 0; m < 17; ++m)
                for (const auto& text : {rack.moduleStatus (m), rack.tooltipFor (m)})
                {
                    EXPECT_FALSE (text.contains ("put Key") || text.contains (juce::String::fromUTF8 ("pose Key")))
                        << "module " << m << ": " << text;
                    EXPECT_FALSE (text.containsIgnoreCase ("put Kavro Key") || text.containsIgnoreCase ("pose Kavro Key"))
                        << "module " << m << ": " << text;
                }
        }
    }
}
} // namespace

namespace
{
// WCAG contrast ratio of two opaque colours.
float contrast (juce::Colour a, juce::Colour b)
{
    const auto lum = [] (juce::Colour c)
    {
        const auto lin = [] (float v) { return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * lin (c.getFloatRed()) + 0.7152f * lin (c.getFloatGreen()) + 0.0722f * lin (c.getFloatBlue());
    };
    const auto x = lum (a), y = lum (b);
    return (std::max (x, y) + 0.05f) / (std::min (x, y) + 0.05f);
}
} // namespace

// The selected row's name reads on its plate in every theme (Alu's plate is light: white text
// once vanished on it).
TEST (ChainRackThemes, TheSelectedNameReadsOnItsPlate)
{
    const bool suite = trobe::ui::suiteLook;
    trobe::ui::suiteLook = true;
    for (int theme = 0; theme < trobe::ui::themeCount; ++theme)
    {
        trobe::ui::applyTheme (theme);
        EXPECT_GT (contrast (ChainRack::selectedNameColour(), ChainRack::selectedPlateTop()), 3.0f) << "theme " << theme;
    }
    trobe::ui::applyTheme (0);
    trobe::ui::suiteLook = suite;
}
