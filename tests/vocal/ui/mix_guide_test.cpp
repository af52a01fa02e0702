#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/view_fixture.h"
#include "ui/host_word.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/mixing/mix_report.h"
#include "vocal/ui/panel/mix_auto_menu.h"
#include "vocal/ui/views/mix_guide/mix_guide.h"
#include "vocal/ui/welcome/welcome_texts.h"

namespace mix_guide_test
{
namespace
{
using Click = trobe::mixguide::MixGuideModel::Click;
using trobe::test::GlyphRecorder;
using trobe::test::textFaults;

juce::String u (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

InstanceOverview project (int instances, int leads, int takes, int keyRefs, int liveKeys, int toLineUp = 0)
{
    InstanceOverview o;
    o.instances = instances;
    o.leads = leads;
    o.withTakes = takes;
    o.takesToLineUp = toLineUp;
    o.withKeyReference = keyRefs;
    o.withLiveKeySource = liveKeys;
    return o;
}

trobe::mixguide::MixGuideModel modelOf (InstanceOverview o, bool french = false)
{
    trobe::mixguide::MixGuideModel m;
    m.census = [o] { return o; };
    m.open (french);
    return m;
}

TEST (MixGuideModel, TilesAndTheHintFollowTheProject)
{
    struct Case
    {
        const char* name;
        InstanceOverview counts;
        std::array<bool, 5> met;
        const char* hint;
    };
    const Case cases[] = {
        { "no lead", project (3, 0, 3, 3, 1), { true, false, true, true, true }, "Set one voice to \"Lead\": the others sit under it." },
        { "empty project", project (0, 0, 0, 0, 0), { false, false, false, false, false }, "Every Tavine in the project is set together." },
        { "one voice without the beat", project (2, 1, 2, 1, 0), { true, true, false, false, true },
          "Put Kavro Key on your beat's track: all your Tavines listen to it." },
        { "optional tiles unmet give no hint", project (2, 1, 0, 2, 0), { true, true, true, false, false }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = modelOf (c.counts);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (m.met (k), c.met[(size_t) k]) << "tile " << k;
        EXPECT_EQ (m.hint(), u (c.hint));
    }
    {
        // An "insert" is FL Studio's word (Ardour's inserts are hardware ones): said only there.
        const trobe::ui::ScopedHostForTests fl ("FL Studio");
        EXPECT_EQ (modelOf (project (2, 1, 2, 1, 0)).hint(),
                   u ("Put Kavro Key on your beat's insert: all your Tavines listen to it."));
    }
    auto m = modelOf (project (3, 0, 1, 3, 0), true);
    EXPECT_EQ (m.valueText (4), "1/3");
    const auto l = m.layout ({ 0, 0, 1000, 780 }, { 230, 138, 746, 550 });
    EXPECT_TRUE (m.hover (l, l.tiles[0].getCentre()));
    EXPECT_EQ (m.hint(), u ("Toutes les Tavine du projet sont r\xc3\xa9gl\xc3\xa9" "es ensemble.")) << "the hovered tile's hint";
    EXPECT_FALSE (m.hover (l, l.tiles[0].getCentre() + juce::Point<float> (1, 0)));
    EXPECT_TRUE (m.clearHover());
    EXPECT_EQ (m.hint(), u ("Mets une voix en r\xc3\xb4le \xc2\xab Lead \xc2\xbb : les autres se rangent dessous."));

    m.census = [] { return project (3, 1, 1, 3, 0); };
    EXPECT_TRUE (m.refresh());
    EXPECT_FALSE (m.refresh());
}

// A tile says what to do while it is not met and what is there once it is, for the tile under
// the pointer too: a lit PROD never asks for Kavro Key, a full TAKES never says "without a take",
// an unlit KEY says what it waits for. TAKES counts the takes the take views show, a vocal file
// waiting for its line-up too, and waits for that line-up.
TEST (MixGuideModel, EachTileSaysWhatItsStateIs)
{
    struct Case
    {
        const char* name;
        InstanceOverview counts;
        int tile;
        bool met;
        const char* value;
        const char* hint;
    };
    const Case cases[] = {
        { "beat heard by both", project (2, 1, 2, 2, 1), 2, true, "\xe2\x99\xaa", "Every Tavine hears your beat." },
        { "no live Kavro Key", project (2, 1, 2, 2, 0), 3, false, "\xe2\x97\x86",
          "Kavro Key isn't playing on the beat yet: put it there and press play." },
        { "Kavro Key playing", project (2, 1, 2, 2, 1), 3, true, "\xe2\x97\x86",
          "Kavro Key on the beat: it makes room for your voice while you sing." },
        { "both takes tuned", project (2, 1, 2, 2, 1), 4, true, "2/2", "Every Tavine has its take: MIX AUTO listens to it." },
        { "both takes are files to line up", project (2, 1, 2, 2, 1, 2), 4, false, "2/2",
          "Play the song for 2 seconds: your vocal file lines itself up." },
        { "one take missing", project (2, 1, 1, 2, 1), 4, false, "1/2",
          "Without a take, Tavine listens during playback: play the song." },
        { "a Lead set", project (2, 1, 2, 2, 1), 1, true, "\xe2\x98\x85", "A voice is set to \"Lead\": the others sit under it." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = modelOf (c.counts);
        EXPECT_EQ (m.met (c.tile), c.met);
        EXPECT_EQ (m.valueText (c.tile), u (c.value));
        const auto l = m.layout ({ 0, 0, 1000, 780 }, { 230, 138, 746, 550 });
        ASSERT_TRUE (m.hover (l, l.tiles[(size_t) c.tile].getCentre()));
        EXPECT_EQ (m.hint(), u (c.hint));
    }
    auto fr = modelOf (project (2, 1, 2, 2, 1), true);
    EXPECT_EQ (fr.hintOf (4), u ("Chaque Tavine a sa prise : MIX AUTO l'\xc3\xa9" "coute."));
    fr.census = [] { return project (2, 1, 2, 2, 1, 1); };
    EXPECT_TRUE (fr.refresh()) << "a file lined up since is news";
}

// The French texts that speak of Kavro Key and Tavine speak alike: Kavro Key is masculine (the
// wizard's "Tavine le trouve", "Kavro Key posé"), Tavine takes no article.
TEST (MixGuideModel, FrenchTextsAgreeOnKavroKeyAndTavine)
{
    std::vector<juce::String> texts;
    for (const auto& tile : trobe::mixguide::tiles())
        for (const auto* t : {&tile.todo, &tile.done})
            texts.push_back (t->text (true));
    texts.push_back (trobe::mixguide::beatTrackTodo.text (true));
    for (const auto& step : trobe::welcome::beatSteps)
        texts.push_back (step.text (true));
    texts.push_back (trobe::welcome::foundOn.text (true));
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t);
        EXPECT_FALSE (t.contains ("la Tavine") || t.startsWith ("La Tavine"));
        if (!t.contains ("Kavro Key") && !t.contains ("le trouve")) continue;
        for (const char* feminine : {"pose-la", "elle ", "Elle ",
                                     "pos\xc3\xa9"
                                     "e",
                                     "trouv\xc3\xa9"
                                     "e",
                                     "la trouve"})
            EXPECT_FALSE (t.contains (u (feminine))) << feminine;
    }
}

TEST (MixGuideModel, LayoutAndClicks)
{
    const auto m = modelOf (project (1, 1, 1, 1, 1));
    const auto l = m.layout ({ 0, 0, 1000, 780 }, { 230, 138, 746, 550 });
    EXPECT_EQ (l.card, juce::Rectangle<float> (283, 198, 640, 430)) << "centred in the content area";
    EXPECT_EQ (l.close, juce::Rectangle<float> (863, 222, 30, 36));
    EXPECT_FLOAT_EQ (l.tiles[1].getX() - l.tiles[0].getRight(), 10.0f);
    EXPECT_FLOAT_EQ (l.buttons[1].getX() - l.buttons[0].getRight(), 16.0f);

    struct Case
    {
        const char* name;
        juce::Point<float> at;
        Click expected;
    };
    const Case cases[] = {
        { "set everything", l.buttons[0].getCentre(), Click::setEverything },
        { "keep my effects", l.buttons[1].getCentre(), Click::keepMyEffects },
        { "close button", l.close.getCentre(), Click::close },
        { "the dimmed area", { 10.0f, 10.0f }, Click::close },
        { "between the buttons", { l.buttons[0].getRight() + 8.0f, l.buttons[0].getCentreY() }, Click::nothing },
        { "a tile", l.tiles[2].getCentre(), Click::nothing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (m.click (l, c.at), c.expected);
    }

    const auto small = m.layout ({ 0, 0, 300, 200 }, {});
    EXPECT_EQ (small.card.getWidth(), 284.0f);
    EXPECT_EQ (small.card.getHeight(), 170.0f);
    EXPECT_GE (small.buttons[1].getWidth(), 0.0f);
    EXPECT_GE (small.bottom.getHeight(), 0.0f);
}

TEST (MixGuide, ChoicesCloseAndHandTheirFlag)
{
    MixGuide guide;
    guide.model.census = [] { return project (2, 1, 0, 2, 0); };
    guide.setSize (1000, 780);
    guide.contentArea = { 230, 138, 746, 550 };
    std::vector<bool> choices;
    guide.onChoice = [&] (bool keep) { choices.push_back (keep); };
    const auto l = guide.currentLayout();
    auto clickAt = [&] (juce::Point<float> p) {
        guide.open (false);
        guide.mouseUp (trobe::test::pointer (guide, p.toInt()));
    };
    clickAt (l.buttons[1].getCentre());
    EXPECT_FALSE (guide.isVisible());
    clickAt (l.buttons[0].getCentre());
    clickAt ({ 5.0f, 5.0f });
    EXPECT_EQ (choices, (std::vector<bool> { true, false })) << "a click outside closes without a choice";

    guide.open (false);
    EXPECT_FALSE (guide.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (guide.isVisible());
    EXPECT_TRUE (guide.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (guide.isVisible());
}

TEST (MixButton, CaptionLightTooltipAndEntries)
{
    using trobe::mixbutton::Here;
    MixAutoCounts c;
    auto l = trobe::mixbutton::look (c, {}, false);
    EXPECT_EQ (l.caption, "MIX AUTO");
    EXPECT_FALSE (l.lit);
    EXPECT_TRUE (l.tooltip.startsWith ("Sets every Tavine"));
    c.done = 2;
    c.listening = 1;
    l = trobe::mixbutton::look (c, Here{true, 3, 3}, true);
    EXPECT_EQ (l.caption, "MIX 2/3");
    EXPECT_TRUE (l.key.startsWith ("MIX 2/3f"));
    EXPECT_TRUE (l.lit);
    EXPECT_TRUE (l.tooltip.startsWith ("Chaque Tavine rejoue"));
    c.measuringLive = 1;
    EXPECT_TRUE (
        trobe::mixbutton::look (c, Here{true, 3, 0}, false).tooltip.startsWith ("These voices have no recorded take"));
    c = {};
    c.anyReport = true;
    c.done = c.instances = 3;
    EXPECT_EQ (trobe::mixbutton::look (c, Here{true, 3, 3}, false).caption, "MIX OK");

    struct Case
    {
        const char* name;
        const char* report;
        bool french;
        const char* label;
        int items;
    };
    const Case cases[] = {
        { "one item", "Lead (Lead) : level already right", false, "Lead (Lead)   \xe2\x80\x94   1 item", 1 },
        { "three points", "Backs (Backs) : a \xc2\xb7 b \xc2\xb7  \xc2\xb7 c", true, "Backs (Backs)   \xe2\x80\x94   3 points", 3 },
        { "no header", "just a line", false, "just a line", 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto e = trobe::mixbutton::entryFor (u (k.report), k.french);
        EXPECT_EQ (e.label, u (k.label));
        EXPECT_EQ (e.items.size(), k.items);
    }
}

// "MIX OK" stands for this instance's settings: after a run over three voices, a fourth added
// since reads MIX AUTO, unlit, and says it is not mixed yet and what to click; its popup says so
// first. The idle help says what a run does as the project stands: a play of the song only for
// voices without a take.
TEST (MixButton, ATavineAddedAfterARunIsNotMixed)
{
    using trobe::mixbutton::Here;
    MixAutoCounts c;
    c.instances = 4;
    c.done = 3;
    c.anyReport = true;
    for (const bool french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        const auto mixed = trobe::mixbutton::look (c, Here{true, 4, 4}, french);
        const auto added = trobe::mixbutton::look (c, Here{false, 4, 4}, french);
        EXPECT_EQ (mixed.caption, "MIX OK");
        EXPECT_TRUE (mixed.lit);
        EXPECT_EQ (added.caption, "MIX AUTO");
        EXPECT_FALSE (added.lit);
        EXPECT_NE (added.key, mixed.key);
        EXPECT_TRUE (added.tooltip.contains (french ? u ("pas encore mix\xc3\xa9"
                                                         "e")
                                                    : u ("not mixed yet")))
            << added.tooltip;
        EXPECT_TRUE (added.tooltip.contains (trobe::mixbutton::runAgainText (french))) << "names the popup's action";

        const auto menu = trobe::mixbutton::buildMenu (c, Here{false, 4, 4}, {}, french);
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        ASSERT_GE (texts.size(), 2);
        EXPECT_TRUE (texts[1].startsWith (french ? "Cette Tavine" : "This Tavine")) << texts.joinIntoString ("|");
        EXPECT_TRUE (texts.contains (trobe::mixbutton::runAgainText (french)));
    }

    struct Case
    {
        const char* name;
        int instances, withTakes;
        bool saysPlay, saysTake;
    };
    const Case cases[] = {
        {"no takes: one play of the song", 3, 0, true, false},
        {"every voice has its take: no play", 3, 3, false, true},
        {"some takes: both", 3, 1, true, true},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto en = trobe::mixbutton::look ({}, Here{false, k.instances, k.withTakes}, false).tooltip;
        const auto fr = trobe::mixbutton::look ({}, Here{false, k.instances, k.withTakes}, true).tooltip;
        EXPECT_EQ (en.contains ("during one play of the song"), k.saysPlay) << en;
        EXPECT_EQ (fr.contains ("pendant une lecture du morceau"), k.saysPlay) << fr;
        EXPECT_EQ (en.contains ("take"), k.saysTake) << en;
        EXPECT_EQ (fr.contains ("prise"), k.saysTake) << fr;
    }
}

// What the popup shows, painted with the look-and-feel's own menu painters: the header, the
// entries, the actions, and one report's items as its submenu shows them.
class MenuPicture : public juce::Component
{
public:
    MenuPicture (const juce::PopupMenu& m, juce::LookAndFeel& look) : menu (m)
    {
        setLookAndFeel (&look);
        int w = 320, h = 8;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            int iw = 0, ih = 0;
            getLookAndFeel().getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, iw, ih);
            if (item.isSectionHeader) // as JUCE's menu sizes its header rows
            {
                ih += ih / 2;
                iw += iw / 4;
            }
            w = std::max (w, iw + 40);
            heights.push_back (ih);
            h += ih;
        }
        setSize (w, h);
    }

    ~MenuPicture() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        int y = 4;
        size_t k = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++k)
        {
            const auto& item = it.getItem();
            const juce::Rectangle<int> r (0, y, getWidth(), heights[k]);
            if (item.isSectionHeader)
                lf.drawPopupMenuSectionHeader (g, r, item.text);
            else
                lf.drawPopupMenuItem (g, r, item.isSeparator, item.isEnabled, false, item.isTicked, item.subMenu != nullptr,
                                      item.text, item.shortcutKeyDescription, nullptr, nullptr);
            y += heights[k];
        }
    }

    juce::PopupMenu menu;
    std::vector<int> heights;
};

class MixAutoSnapshots : public trobe::test::ViewTest
{
protected:
    static void check (juce::Component& c, float zoom, const juce::String& name, size_t minGlyphs)
    {
        trobe::test::checkSnapshot (c, zoom, "mixauto", name, minGlyphs);
    }

    // Reports as a finished run of four voices gives them.
    static juce::StringArray reports (bool french)
    {
        trobe::mixmap::ReportInput lead;
        lead.name = "Lead";
        lead.state = 2;
        lead.modeWord = "prod";
        lead.changes = { { "high_level", 2.0f, 0.0f }, { "lvl_ride", 0.5f, 0.5f }, { "sortie", 0.0f, -2.4f }, { "prod_on", 0.0f, 1.0f },
                         { "prod_mid_db", 0.0f, 0.0f } };
        lead.hasKeyReference = true;
        auto backs = lead;
        backs.role = 1;
        backs.name = "Backs";
        backs.modeWord.clear();
        backs.changes = { { "lvl_ride", 0.0f, 0.5f }, { "sortie", 0.0f, 5.1f }, { "voice_pan", 0.0f, -0.35f }, { "fx_live", 0.0f, 1.0f } };
        backs.plan.leadOverlap = 0.6f;
        backs.plan.roomHz = 2800.0f;
        backs.linkAmount = 0.6f;
        juce::StringArray out;
        out.add (trobe::mixmap::reportText (lead, french, 1));
        out.add (trobe::mixmap::reportText (backs, french, 2));
        return out;
    }
};

// The guide with a project missing its Lead, and the popup with its reports, in both languages
// at the smallest, default and largest zoom.
TEST_F (MixAutoSnapshots, GuideAndReportPopupKeepEveryTextInItsBox)
{
    for (const auto french : { false, true })
        for (const auto zoom : { 0.7f, 1.0f, 1.8f })
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            trobe::ui::LookAndFeel look;
            {
                MixGuide guide;
                guide.setLookAndFeel (&look);
                guide.model.census = [] { return project (4, 0, 2, 4, 1); };
                guide.setSize (1000, 780);
                guide.contentArea = { 230, 138, 746, 550 };
                guide.open (french);
                guide.model.hoveredButton = 2;
                check (guide, zoom, "mix_guide_" + tag, 60);
                // The longest hints: an unlit KEY, and TAKES waiting for a file's line-up.
                guide.model.census = [] { return project (2, 1, 2, 2, 0, 1); };
                guide.open (french);
                for (const int tile : { 3, 4 })
                {
                    guide.model.hoveredTile = tile;
                    check (guide, zoom, "mix_guide_tile" + juce::String (tile) + "_" + tag, 60);
                }
                guide.setLookAndFeel (nullptr);
            }
            {
                MixAutoCounts counts;
                counts.instances = counts.done = 2;
                counts.anyReport = true;
                const auto texts = reports (french);
                MenuPicture popup (
                    trobe::mixbutton::buildMenu (counts, trobe::mixbutton::Here{true, 2, 2}, texts, french), look);
                check (popup, zoom, "mix_report_popup_" + tag, 30);
                // The popup of a Tavine added after the run.
                MenuPicture added (
                    trobe::mixbutton::buildMenu (counts, trobe::mixbutton::Here{false, 3, 3}, texts, french), look);
                check (added, zoom, "mix_report_popup_added_" + tag, 30);
                juce::PopupMenu items;
                for (const auto& item : trobe::mixbutton::entryFor (texts[1], french).items)
                    items.addItem (1, item, false);
                MenuPicture sub (items, look);
                check (sub, zoom, "mix_report_items_" + tag, 60);
            }
        }
}
} // namespace
} // namespace mix_guide_test
