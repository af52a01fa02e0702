#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/character_book.h"
#include "vocal/ui/panel/role_menu.h"
#include "vocal/ui/voix_editor.h"

#include <algorithm>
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
// smallest, the default and the largest zoom.
TEST_F (EditorTextBoxes, NoTextOutsideItsBox)
{
    for (int theme = 0; theme < 5; ++theme)
        for (const auto french : { false, true })
            for (const auto zoom : { 0.7, 1.0, 1.8 })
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
                for (size_t i = 0; i < faults.size() && i < 6; ++i)
                    ADD_FAILURE() << faults[i];
                EXPECT_TRUE (faults.empty()) << faults.size() << " faults";
                juce::FileOutputStream png (out.getChildFile (name + ".png"));
                png.setPosition (0);
                png.truncate();
                EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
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
                    for (size_t i = 0; i < faults.size() && i < 6; ++i)
                        ADD_FAILURE() << faults[i];
                    EXPECT_TRUE (faults.empty()) << faults.size() << " faults";
                    juce::FileOutputStream png (out.getChildFile (name + ".png"));
                    png.setPosition (0);
                    png.truncate();
                    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
                }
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
}
} // namespace
