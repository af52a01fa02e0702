#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/frame/panel.h"
#include "vocal/ui/panel/characters/character_book.h"
#include "vocal/ui/panel/characters/quick_profiles.h"
#include "vocal/ui/panel/layers/layer_button.h"
#include "vocal/ui/panel/layers/sil_button.h"
#include "vocal/ui/panel/role_menu.h"
#include "vocal/ui/take_view/take_view_texts.h"
#include "vocal/ui/voix_editor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using trobe::test::GlyphRecorder;
using trobe::test::textFaults;

class EditorTextBoxes : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        installVoixEditor();
    }

    void TearDown() override
    {
        trobe::ui::applyTheme (0);
        trobe::LanguageCache::instance().forget();
        TempDataDir::TearDown();
    }
};

// Every text of the whole window stays inside its box, in each theme and language, at the
// smallest, the default, a large (145 %) and the largest zoom.
TEST_F (EditorTextBoxes, NoTextOutsideItsBox)
{
    for (int theme = 0; theme < 5; ++theme)
        for (const auto french : { false, true })
            for (const auto zoom : { 0.7, 1.0, 1.45, 1.8 })
            {
                const auto name = "theme " + juce::String (theme) + (french ? " fr" : " en") + " zoom "
                                  + juce::String (zoom);
                SCOPED_TRACE (name);
                trobe::writeSetting ("theme", theme);
                trobe::writeSetting ("lang", french ? "fr" : "en");
                trobe::LanguageCache::instance().storeLanguage (french);
                trobe::ui::applyTheme (theme);
                VoixProcessor p;
                p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
                // The panel itself, not the first-run wizard over it (the wizard has its own check).
                p.tree()->state.setProperty ("setup_done", true, nullptr);
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                ASSERT_NE (ed, nullptr);
                ASSERT_EQ (dynamic_cast<VoixEditor&> (*ed).panel().french(), french);

                juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    ed->paintEntireComponent (g, true);
                }
                ASSERT_GT (recorder.glyphs.size(), 100u) << "the window draws its texts";
                const auto boxed = std::count_if (recorder.glyphs.begin(), recorder.glyphs.end(),
                                                  [] (const auto& g) { return ! g.box.isEmpty(); });
                EXPECT_GT (boxed * 10, (long) recorder.glyphs.size() * 9) << "nearly every text names its box";
                const auto faults = textFaults (recorder.glyphs, 1.0f);
                for (size_t i = 0; i < faults.size() && i < 6; ++i)
                    ADD_FAILURE() << faults[i];
                EXPECT_TRUE (faults.empty()) << faults.size() << " faults";
            }
}

// Every page of the panel, in both languages at the three zooms: no text leaves its box. Each
// drawing is also left as a snapshot in the build tree.
TEST_F (EditorTextBoxes, EveryPageKeepsItsTextsInTheirBoxes)
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile ("tavine_pages");
    out.createDirectory();
    trobe::ui::applyTheme (0);
    for (const auto french : { false, true })
        for (const auto zoom : { 0.7, 1.0, 1.8 })
            for (int page = 0; page < 28; ++page)
            {
                const auto name = juce::String::formatted ("page_%02d_%s_zoom%.1f", page, french ? "fr" : "en", zoom);
                SCOPED_TRACE (name);
                trobe::writeSetting ("lang", french ? "fr" : "en");
                trobe::LanguageCache::instance().storeLanguage (french);
                VoixProcessor p;
                p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
                p.tree()->state.setProperty ("ui_page5", page, nullptr);
                p.tree()->state.setProperty ("setup_done", true, nullptr);
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                ASSERT_NE (ed, nullptr);
                ASSERT_EQ (dynamic_cast<VoixEditor&> (*ed).panel().currentPage, page == 22 ? 16 : page);

                juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    ed->paintEntireComponent (g, true);
                }
                const auto faults = textFaults (recorder.glyphs, 1.0f);
                trobe::test::reportAndKeep (faults, image, out.getChildFile (name + ".png"));
            }
}

// A popup menu drawn by the look-and-feel into `area`'s top left, as its window would show it
// (snapshots cannot open windows).
// Kept inside `limit` wide, as a menu window stays on its screen.
void drawMenu (juce::Graphics& g, const juce::PopupMenu& menu, juce::LookAndFeel& lf, juce::Point<int> at, int minWidth,
               int limit)
{
    struct Row
    {
        const juce::PopupMenu::Item* item;
        int height;
    };
    std::vector<Row> rows;
    int width = minWidth, height = 4;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        int w = 0, h = 0;
        const auto& item = it.getItem();
        lf.getIdealPopupMenuItemSize (item.text, item.isSeparator, -1, w, h);
        if (item.isSectionHeader) h = std::max (h, 30); // the header's larger font
        rows.push_back ({&item, h});
        width = std::max (width, w + 8);
        height += h;
    }
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin ({std::max (0, std::min (at.x, limit - width)), at.y});
    g.reduceClipRegion (0, 0, width, height + 4);
    lf.drawPopupMenuBackground (g, width, height + 4);
    int y = 4;
    for (const auto& r : rows)
    {
        const juce::Rectangle<int> area (0, y, width, r.height);
        if (r.item->isSectionHeader)
            lf.drawPopupMenuSectionHeader (g, area, r.item->text);
        else
            lf.drawPopupMenuItem (g, area, r.item->isSeparator, r.item->isEnabled, false, r.item->isTicked,
                                  r.item->subMenu != nullptr, r.item->text, {}, nullptr, nullptr);
        y += r.height;
    }
}

// The panel with a modified user character in its header, the role menu open and the drawer
// out, in every theme and both languages at the three zooms: no text leaves its box.
TEST_F (EditorTextBoxes, PanelStatesKeepTheirTextsInTheirBoxes)
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile ("tavine_panel");
    out.createDirectory();
    for (int theme = 0; theme < 5; ++theme)
        for (const auto french : { false, true })
            for (const auto zoom : { 0.7, 1.0, 1.8 })
            {
                trobe::writeSetting ("theme", theme);
                trobe::writeSetting ("lang", french ? "fr" : "en");
                trobe::LanguageCache::instance().storeLanguage (french);
                trobe::ui::applyTheme (theme);
                VoixProcessor p;
                p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
                p.tree()->state.setProperty ("ui_page5", 4, nullptr);
                p.tree()->state.setProperty ("setup_done", true, nullptr);
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                ASSERT_NE (ed, nullptr);
                auto& panel = dynamic_cast<VoixEditor&> (*ed).panel();
                panel.applyCharacter (4, 3);
                ASSERT_TRUE (panel.characters.saveUser (4, french ? juce::String::fromUTF8 ("Soirée") : juce::String ("Evening")));
                p.tree()->getParameter ("rev_time")->setValueNotifyingHost (0.9f);
                panel.setRole (1);

                for (const auto* state : { "character", "role_menu", "drawer" })
                {
                    const auto name = juce::String::formatted ("%s_theme%d_%s_zoom%.1f", state, theme,
                                                               french ? "fr" : "en", zoom);
                    SCOPED_TRACE (name);
                    if (juce::String (state) == "drawer") panel.drawerHandle.onClick();
                    juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                    GlyphRecorder recorder (image);
                    {
                        juce::Graphics g (recorder);
                        ed->paintEntireComponent (g, true);
                    }
                    std::vector<juce::String> faults;
                    for (const auto& f : textFaults (recorder.glyphs, 1.0f))
                        faults.push_back (f);
                    if (juce::String (state) == "role_menu")
                    {
                        // The menu stands over the window: its texts are checked on their own, then
                        // laid over the snapshot.
                        juce::Image menu (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                        GlyphRecorder menuRecorder (menu);
                        {
                            juce::Graphics g (menuRecorder);
                            const auto button = ed->getLocalArea (&panel.roleButton, panel.roleButton.getLocalBounds());
                            g.addTransform (juce::AffineTransform::scale ((float) zoom));
                            drawMenu (g, trobe::ui::roles::buildMenu (p, french), panel.getLookAndFeel(),
                                      (button.getBottomLeft().toDouble() / zoom).toInt() + juce::Point<int> (0, 2), 240,
                                      (int) (ed->getWidth() / zoom));
                        }
                        ASSERT_GT (menuRecorder.glyphs.size(), 200u);
                        // The kit's menu rows are 1.3 font heights: a descender may reach 4 px into the row below.
                        for (const auto& f : textFaults (menuRecorder.glyphs, 4.0f * (float) zoom))
                            faults.push_back (f);
                        juce::Graphics over (image);
                        over.drawImageAt (menu, 0, 0);
                    }
                    EXPECT_TRUE (panel.isCharacterModified());
                    trobe::test::reportAndKeep (faults, image, out.getChildFile (name + ".png"));
                }
            }
}

// Paints `c` at `zoom` into a recorder, adds its text faults to `faults` and leaves the picture
// in `folder` of the snapshots.
void snapshot (juce::Component& c, float zoom, const juce::String& folder, const juce::String& name,
               std::vector<juce::String>& faults)
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile (folder);
    out.createDirectory();
    juce::Image image (juce::Image::ARGB, (int) std::ceil (c.getWidth() * zoom), (int) std::ceil (c.getHeight() * zoom), true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        g.addTransform (juce::AffineTransform::scale (zoom));
        c.paintEntireComponent (g, true);
    }
    for (const auto& f : textFaults (recorder.glyphs, 1.0f))
        faults.push_back (name + ": " + f);
    juce::FileOutputStream png (out.getChildFile (name + ".png"));
    png.setPosition (0);
    png.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
}

// The layer bounce as the sheet of button states shows it.
struct StateBounce : LayerButton::Bounce
{
    void request (int, bool) override {}
    int stateOf (int) const override { return 0; }
    juce::String messageOf (int) const override { return message; }
    juce::StringArray filesOf (int) const override { return files; }
    juce::StringArray lastFilesOf (int) const override { return {}; }
    float progressOf (int) const override { return progress; }
    void keepFiles (int) override {}
    juce::String message;
    juce::StringArray files;
    float progress = -1.0f;
};

// Every state of the layer and removed-sound buttons, each beside the tooltip it gives.
struct ButtonSheet : juce::Component
{
    struct Row
    {
        std::unique_ptr<juce::Component> button;
        std::unique_ptr<StateBounce> bounce;
        juce::String tip;
    };
    ButtonSheet (VoixProcessor& p, bool french)
    {
        const auto add = [this] (std::unique_ptr<juce::Component> b, std::unique_ptr<StateBounce> s = {})
        {
            addAndMakeVisible (*b);
            rows.push_back ({ std::move (b), std::move (s), {} });
        };
        const auto toggle = [&] (int mode, int layer, const char* param, float value)
        {
            auto* prm = p.tree()->getParameter (param);
            prm->setValueNotifyingHost (prm->convertTo0to1 (value));
            auto b = std::make_unique<LayerButton> (p, mode);
            b->setLayer (layer);
            b->setLanguage (french);
            b->hover = value == 0.0f && mode == 1;
            add (std::move (b));
        };
        toggle (0, 4, "choir_mute", 1.0f);
        toggle (0, 1, "high_mute", 0.0f);
        toggle (1, 5, "solo", 0.0f); // hovered, off
        toggle (1, 2, "solo", 3.0f); // the -12 voice soloed
        struct HandleState
        {
            int layer;
            LayerButton::Pick pick;
            float progress;
            const char* message;
            bool ready, hover, failed;
        };
        const HandleState states[] {
            { 0, {}, -1.0f, "", false, false, false },                   // idle
            { 0, {}, -1.0f, "", false, true, false },                    // hovered
            { 7, {}, 0.2f, "", false, true, false },                     // preparing, several files
            { 3, { -99, 0, 3, false }, -1.0f, "", true, false, false },  // ready, centre + sides
            { 0, {}, -1.0f, "notake", false, false, true },              // failed, no take
            { 0, {}, -1.0f, "empty", false, false, true },               // failed, silent
        };
        for (const auto& s : states)
        {
            auto bounce = std::make_unique<StateBounce>();
            bounce->progress = s.progress;
            bounce->message = s.message;
            if (s.ready) bounce->files = { "/x/a.wav" };
            auto b = std::make_unique<LayerButton> (p, 2);
            b->useBounce (bounce.get());
            b->setLayer (s.layer);
            b->setPickKey ("sheet" + juce::String (rows.size()), s.layer == 0 ? 15 : -1);
            b->setPick (s.pick);
            b->hover = s.hover;
            b->failUntil = s.failed ? 1.0e15 : 0.0;
            b->setLanguage (french);
            add (std::move (b), std::move (bounce));
        }
        for (int kind = 0; kind < 3; ++kind)
            for (int mode : { 2, 0, 1 })
            {
                auto b = std::make_unique<SilButton> (p, kind, mode);
                b->setLanguage (french);
                b->hover = kind == 1;
                add (std::move (b));
            }
        for (auto& r : rows)
            r.tip = dynamic_cast<juce::TooltipClient&> (*r.button).getTooltip();
        setSize (720, 76 * (int) rows.size() + 8);
    }
    void resized() override
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto tall = dynamic_cast<LayerButton*> (rows[i].button.get()) != nullptr
                                  ? dynamic_cast<LayerButton&> (*rows[i].button).mode == 2
                                  : dynamic_cast<SilButton&> (*rows[i].button).mode == 2;
            rows[i].button->setBounds (12, 8 + 76 * (int) i + (tall ? 18 : 23), tall ? 25 : 24, tall ? 34 : 24);
        }
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202126));
        g.setColour (juce::Colours::white);
        g.setFont (13.0f);
        for (size_t i = 0; i < rows.size(); ++i)
            g.drawFittedText (rows[i].tip, 52, 8 + 76 * (int) i, getWidth() - 60, 70, juce::Justification::centred, 4, 1.0f);
    }
    std::vector<Row> rows;
};

// The profile strip (page 18), the meter (page 3), the essentials view and every state of the
// layer and removed-sound buttons, in both languages at the three zooms: no text leaves its box.
TEST_F (EditorTextBoxes, PanelWidgetsKeepTheirTextsInTheirBoxes)
{
    trobe::ui::applyTheme (0);
    for (const auto french : { false, true })
        for (const auto zoom : { 0.7, 1.0, 1.8 })
        {
            const auto tag = juce::String::formatted ("%s_zoom%.1f", french ? "fr" : "en", zoom);
            SCOPED_TRACE (tag);
            trobe::writeSetting ("lang", french ? "fr" : "en");
            trobe::LanguageCache::instance().storeLanguage (french);
            VoixProcessor p;
            p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
            p.tree()->state.setProperty ("setup_done", true, nullptr);
            std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
            ASSERT_NE (ed, nullptr);
            auto& panel = dynamic_cast<VoixEditor&> (*ed).panel();
            std::vector<juce::String> faults;

            panel.showPage (18);
            panel.applyQuickProfile (1, 2);
            ASSERT_TRUE (panel.profileStrips[1]->isVisible());
            panel.profileStrips[1]->refresh();
            EXPECT_TRUE (panel.profileStrips[1]->buttons[2]->getToggleState());
            snapshot (*ed, 1.0f, "tavine_widgets", "profiles_page18_" + tag, faults);

            panel.showPage (3);
            ASSERT_TRUE (panel.vuMeter.isVisible());
            p.statusMeters.punchReductionDb.store (4.0f);
            p.statusMeters.smoothReductionDb.store (2.5f);
            for (int i = 0; i < 6; ++i)
                panel.vuMeter.timerCallback();
            panel.vuMeter.level = -9.0f;
            snapshot (*ed, 1.0f, "tavine_widgets", "meter_page3_" + tag, faults);
            snapshot (panel.vuMeter, (float) zoom, "tavine_widgets", "meter_" + tag, faults);

            panel.setSimpleView (true);
            p.tree()->getParameter ("dly_on")->setValueNotifyingHost (0.0f);
            // The view alone: the page it stands over is still painted under its plate.
            snapshot (panel.simpleView, (float) zoom, "tavine_widgets", "essentials_" + tag, faults);
            panel.setSimpleView (false);

            ButtonSheet sheet (p, french);
            sheet.setLookAndFeel (&panel.getLookAndFeel());
            snapshot (sheet, (float) zoom, "tavine_widgets", "layer_buttons_" + tag, faults);
            sheet.setLookAndFeel (nullptr);

            for (size_t i = 0; i < faults.size() && i < 6; ++i)
                ADD_FAILURE() << faults[i];
            EXPECT_TRUE (faults.empty()) << faults.size() << " faults";
        }
}

// Every character a text of the window shows has a glyph in the kit's fonts: the texts painted on
// each page (hover help in the status bar included), and the captions and tooltips of every
// control on each page, drawn in the regular and bold faces. A glyph the fonts lack draws as an
// empty box.
TEST_F (EditorTextBoxes, EveryTextOfTheWindowHasItsGlyphs)
{
    trobe::ui::applyTheme (0);
    for (const auto french : { false, true })
    {
        SCOPED_TRACE (french ? "fr" : "en");
        trobe::writeSetting ("lang", french ? "fr" : "en");
        trobe::LanguageCache::instance().storeLanguage (french);
        VoixProcessor p;
        p.tree()->state.setProperty ("setup_done", true, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
        ASSERT_NE (ed, nullptr);
        auto& panel = dynamic_cast<VoixEditor&> (*ed).panel();
        juce::StringArray texts;
        std::vector<juce::String> faults;
        for (int page = 0; page < 28; ++page)
        {
            panel.showPage (page);
            panel.hoverTip = french ? "Aide" : "Help";
            juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
            GlyphRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                ed->paintEntireComponent (g, true);
            }
            for (const auto& f : textFaults (recorder.glyphs, 1.0f))
                if (f.contains ("has no glyph")) faults.push_back ("page " + juce::String (page) + ": " + f);
            texts.addArray (trobe::test::paintedTexts (recorder.glyphs));
            std::function<void (juce::Component&)> gather = [&] (juce::Component& c)
            {
                if (auto* t = dynamic_cast<juce::TooltipClient*> (&c)) texts.addIfNotAlreadyThere (t->getTooltip());
                if (auto* b = dynamic_cast<juce::Button*> (&c)) texts.addIfNotAlreadyThere (b->getButtonText());
                if (auto* l = dynamic_cast<juce::Label*> (&c)) texts.addIfNotAlreadyThere (l->getText());
                for (auto* child : c.getChildren())
                    gather (*child);
            };
            gather (*ed);
        }
        texts.add (panel.statusLineText());
        texts.removeEmptyStrings();
        EXPECT_GT (texts.size(), 100);
        for (const auto& font : { trobe::ui::Fonts::regular (16.0f), trobe::ui::Fonts::bold (16.0f) })
            for (const auto& text : texts)
            {
                juce::Image image (juce::Image::ARGB, 64, 64, true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    g.setFont (font);
                    juce::GlyphArrangement glyphs;
                    glyphs.addLineOfText (font, text, 0.0f, 20.0f);
                    glyphs.draw (g);
                }
                for (const auto& f : textFaults (recorder.glyphs, 1.0f))
                    if (f.contains ("has no glyph")) faults.push_back ("\"" + text.substring (0, 40) + "\": " + f);
            }
        for (size_t i = 0; i < faults.size() && i < 8; ++i)
            ADD_FAILURE() << faults[i];
        EXPECT_TRUE (faults.empty()) << faults.size() << " missing glyphs";

        // Outside FL Studio no text sends the user to FL; texts about FL's own clips and script stay.
        for (const auto& text : texts)
            if (text.containsWholeWord ("FL") && !text.containsIgnoreCase ("clip") && !text.contains ("Kavro Link"))
                ADD_FAILURE() << "names FL as the host: " << text;
    }
}

// Hover help in the bottom bar: one line when it fits, else two lines at the largest size from
// 16 down to 12 px that holds it, cut only beyond that. The panel's own help texts that one line cut
// short now fit; the longest of them is drawn with no text fault and left as a snapshot, in both
// languages.
TEST_F (EditorTextBoxes, LongHoverHelpWrapsInTheBottomBar)
{
    using trobe::ui::Panel;
    trobe::ui::applyTheme (0);
    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        trobe::writeSetting ("lang", french ? "fr" : "en");
        trobe::LanguageCache::instance().storeLanguage (french);
        VoixProcessor p;
        p.tree()->state.setProperty ("setup_done", true, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
        ASSERT_NE (ed, nullptr);
        auto& panel = dynamic_cast<VoixEditor&> (*ed).panel();
        const auto area = Panel::statusLineArea (panel.getWidth(), panel.getHeight());
        const auto width = (float)(area.getWidth() - std::min (16, area.getHeight()) - 8);
        const auto font = trobe::ui::Fonts::make (trobe::ui::Fonts::regularFace, Panel::tipSize, "Segoe UI");

        // Words until the text is `lines` times the box at the bar's size.
        const auto textOf = [&] (float lines)
        {
            juce::String t;
            for (int k = 0; font.getStringWidthFloat (t) < lines * width; ++k)
                t << (k == 0 ? "" : " ") << (k % 3 == 0 ? "voice" : k % 3 == 1 ? "level" : "room");
            return t;
        };
        struct Case
        {
            const char* what;
            float lines;
            int wantLines;
            bool cut;
        };
        const Case cases[]{{"short", 0.5f, 1, false},
                           {"a line and a half", 1.5f, 2, false},
                           {"two lines and a half", 2.4f, 2, false},
                           {"five lines", 5.0f, 2, true}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto fit = Panel::fitHoverTip (textOf (c.lines), width);
            EXPECT_EQ (fit.lines, c.wantLines);
            EXPECT_EQ (fit.cut, c.cut);
            EXPECT_GE (fit.fontSize, Panel::minTipSize);
            EXPECT_LE (fit.fontSize, Panel::tipSize);
        }

        // The panel's help texts that the one-line bar cut.
        juce::StringArray tips;
        std::function<void (juce::Component&)> gather = [&] (juce::Component& c)
        {
            if (auto* t = dynamic_cast<juce::TooltipClient*> (&c)) tips.addIfNotAlreadyThere (t->getTooltip());
            for (auto* child : c.getChildren())
                gather (*child);
        };
        for (int page = 0; page < 28; ++page)
        {
            panel.showPage (page);
            gather (panel);
        }
        juce::String longest;
        int mended = 0;
        for (const auto& tip : tips)
            if (font.getStringWidthFloat (tip) * 0.7f > width && !Panel::fitHoverTip (tip, width).cut)
            {
                ++mended;
                if (tip.length() > longest.length()) longest = tip;
            }
        EXPECT_GT (mended, 0);

        for (const auto& [name, text] : {std::pair<const char*, juce::String>{"bottom_bar_long_tip_", textOf (2.4f)},
                                         {"bottom_bar_longest_tip_", longest}})
        {
            panel.showPage (3);
            panel.hoverTip = text;
            std::vector<juce::String> faults;
            snapshot (*ed, 1.0f, "tavine_pages", juce::String (name) + (french ? "fr" : "en"), faults);
            for (size_t i = 0; i < faults.size() && i < 6; ++i)
                ADD_FAILURE() << faults[i];
        }
    }
}

// A bottom bar as busy as a take linked to Kavro Key makes it: the key credited to Key, the held
// notes, the beat placement, both compressors, the safety net and the chords. Whole items share
// at most two lines in the grown bar.
void makeStatusBusy (VoixProcessor& p)
{
    const auto set = [&p] (const char* id, float v)
    {
        auto* param = p.tree()->getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    set ("guard", 1.0f);
    set ("pre_drive", 18.0f);
    set ("prod_place", 1.0f);
    p.statusMeters.guardLowCutDb = 2.0f;
    p.statusMeters.punchReductionDb = 2.6f;
    p.statusMeters.smoothReductionDb = 11.4f;
    auto v = trobe::test::syntheticTakeView (30.0);
    v->keySource = 1;
    v->keySourceName = juce::String::fromUTF8 ("Beat · Key");
    v->scale.root = 0;
    v->scaleMode = 0;
    v->heldNotes = 31;
    v->heldNotesShown = 12;
    p.takeTuner()->publishRender (nullptr, v);
}

// Rows of the picture where a border crosses the whole width in black: the bar's top edge.
std::vector<int> borderRows (const juce::Image& image, int from)
{
    std::vector<int> rows;
    for (int y = std::max (0, from); y < image.getHeight(); ++y)
    {
        int dark = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getBrightness() < 0.04f && c.getAlpha() > 250) ++dark;
        if (dark * 100 >= image.getWidth() * 97) rows.push_back (y);
    }
    return rows;
}

// The busy bar, and the longest hover help over two lines, in the base and Alu themes, both
// languages, at 70 to 170 % zoom: every status item is drawn whole (the OPTO reading last of
// all), no text leaves its box and no border runs through a line of text.
TEST_F (EditorTextBoxes, BusyBottomBarKeepsEveryItemWhole)
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile ("tavine_bar");
    out.createDirectory();
    for (const int theme : {0, 2})
        for (const auto french : {false, true})
            for (const auto zoom : {0.7, 1.0, 1.45, 1.7})
                for (const auto* state : {"status", "hover"})
                {
                    const auto name = juce::String::formatted ("%s_theme%d_%s_zoom%.2f", state, theme,
                                                               french ? "fr" : "en", zoom);
                    SCOPED_TRACE (name);
                    trobe::writeSetting ("theme", theme);
                    trobe::writeSetting ("lang", french ? "fr" : "en");
                    trobe::LanguageCache::instance().storeLanguage (french);
                    trobe::ui::applyTheme (theme);
                    VoixProcessor p;
                    p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
                    p.tree()->state.setProperty ("setup_done", true, nullptr);
                    makeStatusBusy (p);
                    std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                    ASSERT_NE (ed, nullptr);
                    auto& panel = dynamic_cast<VoixEditor&> (*ed).panel();
                    panel.showPage (3);
                    auto items = p.statusText (french);
                    items.removeEmptyStrings();
                    ASSERT_GE (items.size(), 9);
                    if (juce::String (state) == "hover")
                        panel.hoverTip = french ? juce::String::fromUTF8 (
                                                      "Garde-fou : jamais trop de grave ni de Drive. Il coupe le grave "
                                                      "qui gonfle et retient le Drive quand il pousse trop fort, sans "
                                                      "rien changer au reste de ta voix ni à tes réglages. Coupe-le si "
                                                      "tu veux garder tout le grave de ta prise.")
                                                : juce::String ("Safety net: never too much low end or drive. It cuts "
                                                                "the lows that swell and holds the drive back when it "
                                                                "pushes too hard, without changing the rest of your "
                                                                "voice or your settings at all. Switch it off to keep "
                                                                "every low note of your take as it is.");

                    if (panel.hoverTip.isNotEmpty())
                    {
                        const auto area = trobe::ui::Panel::statusLineArea (panel.getWidth(), panel.getHeight());
                        EXPECT_EQ (trobe::ui::Panel::fitHoverTip (panel.hoverTip,
                                                                  (float)(area.getWidth() - std::min (16, area.getHeight()) - 8))
                                       .lines,
                                   2);
                    }

                    juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                    GlyphRecorder recorder (image);
                    {
                        juce::Graphics g (recorder);
                        ed->paintEntireComponent (g, true);
                    }
                    auto faults = textFaults (recorder.glyphs, 1.0f);
                    const auto barTop = (float)ed->getHeight() - 50.0f * (float)zoom;
                    if (juce::String (state) == "status")
                    {
                        const auto layout = trobe::ui::Panel::layoutStatus (
                            items, (float)trobe::ui::Panel::statusLineArea (panel.getWidth(), panel.getHeight()).getWidth());
                        EXPECT_EQ (layout.dropped, 0);
                        const auto painted = trobe::test::paintedTexts (recorder.glyphs).joinIntoString ("|").removeCharacters (" ");
                        for (const auto& item : items)
                            EXPECT_TRUE (painted.contains (item.removeCharacters (" "))) << "not drawn whole: " << item;
                    }
                    for (const auto row : borderRows (image, (int)barTop))
                        for (const auto& glyph : recorder.glyphs)
                            if (glyph.ink.getY() > barTop - 4.0f && glyph.ink.getY() <= (float)row
                                && glyph.ink.getBottom() >= (float)row + 1.0f)
                            {
                                faults.push_back ("a border at y " + juce::String (row) + " runs through the glyph at "
                                                  + glyph.ink.toString());
                                break;
                            }
                    trobe::test::reportAndKeep (faults, image, out.getChildFile (name + ".png"));
                }
}

// The bar's layout: one line when the items fit, else whole items over two lines at the largest
// size that holds them, the last items left out only when two lines at the smallest size cannot.
TEST_F (EditorTextBoxes, StatusItemsShareTwoLinesWhole)
{
    using trobe::ui::Panel;
    const auto font = [] (float size) { return trobe::ui::Fonts::make (trobe::ui::Fonts::regularFace, size, "Segoe UI"); };
    juce::StringArray items;
    for (int i = 0; i < 40; ++i)
        items.add ("ITEM " + juce::String (i) + " -2.6 dB");
    const float width = 900.0f;
    // How many of the items one line holds at a size (with the one-line squeeze or without).
    const auto perLine = [&] (float size, float squeeze)
    {
        int n = 0;
        while (n < items.size()
               && font (size).getStringWidthFloat (juce::StringArray (items.begin(), n + 1).joinIntoString (Panel::statusSeparator))
                          * squeeze
                      <= width)
            ++n;
        return n;
    };
    const auto full = perLine (Panel::statusSize, 1.0f), smallest = perLine (Panel::minTipSize, 1.0f);
    ASSERT_GT (smallest, full);
    ASSERT_LT (2 * smallest, items.size());
    struct Case
    {
        const char* name;
        int count, lines;
        bool smaller, dropped;
    };
    const Case cases[]{{"a line", perLine (Panel::statusSize, 0.9f), 1, false, false},
                       {"two full lines", 2 * full, 2, false, false},
                       {"one item more", 2 * full + 1, 2, true, false},
                       {"two lines at the smallest size", 2 * smallest, 2, true, false},
                       {"far too many", items.size(), 2, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray some;
        some.addArray (items, 0, c.count);
        const auto layout = Panel::layoutStatus (some, width);
        EXPECT_EQ (layout.lines.size(), c.lines);
        EXPECT_EQ (layout.fontSize < Panel::statusSize, c.smaller);
        EXPECT_EQ (layout.dropped > 0, c.dropped);
        EXPECT_GE (layout.fontSize, Panel::minTipSize);
        // Every item kept is on a line whole, in order; each line fits.
        const auto kept = some.size() - layout.dropped;
        juce::StringArray back;
        for (auto line : layout.lines)
        {
            EXPECT_LE (font (layout.fontSize).getStringWidthFloat (line) * (c.lines > 1 ? 1.0f : 0.9f), width);
            for (auto at = line.indexOf (Panel::statusSeparator); at >= 0; at = line.indexOf (Panel::statusSeparator))
            {
                back.add (line.substring (0, at));
                line = line.substring (at + Panel::statusSeparator.length());
            }
            back.add (line);
        }
        EXPECT_EQ (back.joinIntoString ("|"), juce::StringArray (some.begin(), kept).joinIntoString ("|"));
    }
}

// Every page in the base theme and in Alu, whose plates are light: each text, dimmed ones
// included (a module off, a page waiting for play), stands off what is under it.
TEST_F (EditorTextBoxes, DimTextsStillReadInEveryTheme)
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile ("tavine_contrast");
    out.createDirectory();
    for (const int theme : {0, 2})
        for (const auto french : {false, true})
            for (int page = 0; page < 28; ++page)
            {
                const auto name = juce::String::formatted ("page_%02d_theme%d_%s", page, theme, french ? "fr" : "en");
                SCOPED_TRACE (name);
                trobe::writeSetting ("theme", theme);
                trobe::writeSetting ("lang", french ? "fr" : "en");
                trobe::LanguageCache::instance().storeLanguage (french);
                trobe::ui::applyTheme (theme);
                VoixProcessor p;
                p.tree()->state.setProperty ("setup_done", true, nullptr);
                if (page == 22) // the Choir role's 3D page, waiting for play
                    p.tree()->getParameter ("role")->setValueNotifyingHost (
                        p.tree()->getParameter ("role")->convertTo0to1 (4.0f));
                p.tree()->state.setProperty ("ui_page5", page, nullptr);
                // A take, so that the take editor and the director's lanes (Creative is off) show.
                if (page != 22) p.takeTuner()->publishRender (nullptr, trobe::test::syntheticTakeView (30.0));
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                ASSERT_NE (ed, nullptr);
                juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    ed->paintEntireComponent (g, true);
                }
                // A control switched off may grey out: it is not there to be read.
                std::vector<juce::Rectangle<float>> inactive;
                std::function<void (juce::Component&)> gather = [&] (juce::Component& c)
                {
                    if (&c != ed.get() && !c.isVisible()) return; // the editor itself is never put on screen
                    if (!c.isEnabled())
                        inactive.push_back (ed->getLocalArea (&c, c.getLocalBounds()).toFloat().expanded (1.0f));
                    else
                        for (auto* child : c.getChildren())
                            gather (*child);
                };
                gather (*ed);
                const auto readOnly = [&inactive] (juce::Rectangle<float> ink)
                { return std::any_of (inactive.begin(), inactive.end(), [ink] (auto r) { return r.contains (ink); }); };
                int low = 0;
                for (const auto& c : trobe::test::textContrasts (recorder.glyphs, image))
                    if (c.ratio < 2.0f && !readOnly (c.ink) && ++low <= 4)
                        ADD_FAILURE() << "\"" << c.text << "\" at " << c.ink.toString() << " reads at "
                                      << juce::String (c.ratio, 2) << ":1";
                EXPECT_EQ (low, 0);
                if (low > 0 || page == 11 || page == 12 || page == 22 || page == 27)
                {
                    juce::FileOutputStream png (out.getChildFile (name + ".png"));
                    png.setPosition (0);
                    png.truncate();
                    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
                }
            }
}

// The Choir role's notice over the tuning page's take view stands alone, in either language:
// without a take the view's own help and status line are not drawn under it, with one neither
// its notes and their names nor a toast that points at the toolbar the notice covers; and the
// view under the notice takes no click.
TEST_F (EditorTextBoxes, TheChoirNoticeIsNotDrawnOverTheTakeViewsHelp)
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile ("tavine_pages");
    out.createDirectory();
    trobe::ui::applyTheme (0);
    for (const auto withTake : {false, true})
        for (const auto french : {false, true})
            for (const auto zoom : {1.0, 1.45})
            {
                const auto name = juce::String::formatted ("choir_tune_%s%s_zoom%.2f", withTake ? "take_" : "",
                                                           french ? "fr" : "en", zoom);
                SCOPED_TRACE (name);
                trobe::writeSetting ("lang", french ? "fr" : "en");
                trobe::LanguageCache::instance().storeLanguage (french);
                VoixProcessor p;
                p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
                p.tree()->state.setProperty ("setup_done", true, nullptr);
                p.tree()->getParameter ("role")->setValueNotifyingHost (
                    p.tree()->getParameter ("role")->convertTo0to1 (4.0f));
                if (withTake)
                {
                    p.takeTuner()->publishRender (nullptr, trobe::test::syntheticTakeView (30.0));
                    p.takeTuner()->renderReady = true;
                }
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                ASSERT_NE (ed, nullptr);
                auto& panel = dynamic_cast<VoixEditor&> (*ed).panel();
                panel.showPage (1);
                panel.watchTick();
                ASSERT_TRUE (panel.takeVeil.isVisible());
                ASSERT_TRUE (panel.takeVeil.text.isNotEmpty());
                EXPECT_EQ (panel.getComponentAt (panel.takeView.getBounds().getCentre()), &panel.takeVeil);
                EXPECT_EQ (panel.getComponentAt (panel.takeView.getBounds().getTopLeft() + juce::Point<int> (40, 24)),
                           &panel.takeVeil)
                    << "the toolbar's REC too";
                if (withTake) panel.takeView.showToast (trobe::ui::takeview::deletedWithEdits.text (french));

                juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    ed->paintEntireComponent (g, true);
                }
                const auto painted = trobe::test::paintedTexts (recorder.glyphs).joinIntoString ("|");
                EXPECT_FALSE (painted.contains (juce::String::fromUTF8 ("\xe2\x97\x80")))
                    << "no toast under the notice";
                trobe::test::reportAndKeep (textFaults (recorder.glyphs, 1.0f), image,
                                            out.getChildFile (name + ".png"));
            }
}

TEST_F (EditorTextBoxes, TheCheckFindsTextThatRunsOut)
{
    struct Overflowing : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::white);
            g.setFont (20.0f);
            g.drawText ("A text far too long for its box", getLocalBounds(), juce::Justification::centredLeft, true);
            g.setFont (28.0f);
            g.drawText ("Tall", juce::Rectangle<int> (0, 0, 60, 12), juce::Justification::centredLeft, false);
            g.setColour (juce::Colours::red);
            g.drawText ("over", juce::Rectangle<int> (10, 0, 60, 30), juce::Justification::centredLeft, false);
        }
    } c;
    c.setSize (80, 30);
    juce::Image image (juce::Image::ARGB, 80, 30, true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        c.paintEntireComponent (g, true);
    }
    const auto faults = textFaults (recorder.glyphs, 1.0f);
    int cut = 0, spill = 0, ellipsis = 0, onEachOther = 0;
    for (const auto& f : faults)
        (f.contains ("ellipsis") ? ellipsis : f.contains ("spills") ? spill : f.contains ("clip") ? cut : onEachOther)++;
    EXPECT_EQ (ellipsis, 1);
    EXPECT_GE (spill, 1);
    EXPECT_GE (spill + cut, 4) << "every glyph of the tall word leaves its 12 px box, some leave the component";
    EXPECT_GT (onEachOther, 0);

    // A character the font has no glyph for (the circled "i" the hover help once started with).
    juce::Image small (juce::Image::ARGB, 80, 30, true);
    GlyphRecorder missing (small);
    {
        juce::Graphics g (missing);
        g.setFont (trobe::ui::Fonts::regular (16.0f));
        g.drawSingleLineText (juce::String::fromUTF8 ("\xe2\x93\x98  Help"), 0, 20);
    }
    const auto found = textFaults (missing.glyphs, 1.0f);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_TRUE (found[0].contains ("U+24D8")) << found[0];
}
} // namespace
