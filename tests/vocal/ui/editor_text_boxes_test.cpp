#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// A drawing context that paints normally and records the ink of every glyph drawn, with the clip
// it was drawn into and the text's box (a text call first asks whether its box meets the clip:
// that question names the box). Faults: ink outside the clip or the box (cut or spilling out),
// a text cut short with an ellipsis (it did not fit its box), and two texts on each other.
class GlyphRecorder : public juce::LowLevelGraphicsContext
{
public:
    struct Glyph
    {
        int run, number;
        juce::Rectangle<float> ink, clip, box; // in the window's pixels; box empty when unknown
        float height;
        bool dot; // the glyph of "."
    };

    explicit GlyphRecorder (juce::Image& image) : inner (image) {}

    std::vector<Glyph> glyphs;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override { inner.setOrigin (o); transform = juce::AffineTransform::translation (o).followedBy (transform); }
    void addTransform (const juce::AffineTransform& t) override { inner.addTransform (t); transform = t.followedBy (transform); }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { inner.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        box = r.toFloat().transformedBy (transform);
        boxRun = ++run;
        return inner.clipRegionIntersects (r);
    }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }
    void saveState() override { inner.saveState(); saved.push_back (transform); }
    void restoreState() override
    {
        inner.restoreState();
        if (! saved.empty())
        {
            transform = saved.back();
            saved.pop_back();
        }
    }
    void beginTransparencyLayer (float o) override { inner.beginTransparencyLayer (o); saved.push_back (transform); }
    void endTransparencyLayer() override
    {
        inner.endTransparencyLayer();
        if (! saved.empty())
        {
            transform = saved.back();
            saved.pop_back();
        }
    }
    void setFill (const juce::FillType& f) override { ++run; inner.setFill (f); }
    void setOpacity (float o) override { inner.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { ++run; inner.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { ++run; inner.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { ++run; inner.fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { ++run; inner.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { ++run; inner.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { ++run; inner.drawLine (l); }
    void setFont (const juce::Font& f) override { inner.setFont (f); }
    const juce::Font& getFont() override { return inner.getFont(); }

    void drawGlyph (int number, const juce::AffineTransform& t) override
    {
        const auto& font = inner.getFont();
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph (number, outline);
        if (! outline.isEmpty())
        {
            const auto h = font.getHeight();
            const auto local = juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t);
            const auto ink = outline.getBoundsTransformed (local.followedBy (transform));
            const auto clip = inner.getClipBounds().toFloat().transformedBy (transform);
            glyphs.push_back ({ run, number, ink, clip, boxRun == run ? box : juce::Rectangle<float>(), h,
                                number == dotGlyph (font) });
        }
        inner.drawGlyph (number, t);
    }

private:
    int dotGlyph (const juce::Font& font)
    {
        juce::Array<int> numbers;
        juce::Array<float> xs;
        font.getGlyphPositions (".", numbers, xs);
        return numbers.isEmpty() ? -1 : numbers[0];
    }

    juce::LowLevelGraphicsSoftwareRenderer inner;
    juce::Rectangle<float> box;
    int boxRun = -1;
    juce::AffineTransform transform;
    std::vector<juce::AffineTransform> saved;
    int run = 0;
};


// Everything wrong with the recorded glyphs, in the window's pixels; `slack` allows antialiasing.
std::vector<juce::String> textFaults (const std::vector<GlyphRecorder::Glyph>& glyphs, float slack)
{
    std::vector<juce::String> out;
    for (const auto& g : glyphs)
    {
        if (! g.clip.expanded (slack).contains (g.ink))
            out.push_back ("glyph " + juce::String (g.number) + " of height " + juce::String (g.height, 1) + " at "
                           + g.ink.toString() + " cut by the clip " + g.clip.toString());
        else if (! g.box.isEmpty() && ! g.box.expanded (slack).contains (g.ink))
            out.push_back ("glyph " + juce::String (g.number) + " of height " + juce::String (g.height, 1) + " at "
                           + g.ink.toString() + " spills out of its box " + g.box.toString());
    }

    // Runs: the same glyphs drawn twice (a shadow under its text) are one text.
    std::vector<std::vector<const GlyphRecorder::Glyph*>> runs;
    for (const auto& g : glyphs)
    {
        if (runs.empty() || runs.back().front()->run != g.run)
            runs.emplace_back();
        runs.back().push_back (&g);
    }
    for (const auto& r : runs)
        if (r.size() >= 4 && r[r.size() - 1]->dot && r[r.size() - 2]->dot && r[r.size() - 3]->dot
            && ! r.front()->box.isEmpty())
            out.push_back ("a text cut short with an ellipsis in its box " + r.front()->box.toString());

    const auto sameText = [] (const auto& a, const auto& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i]->number != b[i]->number)
                return false;
        return true;
    };
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t j = i + 1; j < runs.size(); ++j)
        {
            if (sameText (runs[i], runs[j]))
                continue;
            for (const auto* a : runs[i])
                for (const auto* b : runs[j])
                {
                    const auto overlap = a->ink.reduced (slack).getIntersection (b->ink.reduced (slack));
                    if (! overlap.isEmpty() && a->clip.intersects (b->ink) && b->clip.intersects (a->ink))
                        out.push_back ("glyphs of two texts on each other at " + a->ink.toString() + " and "
                                       + b->ink.toString());
                }
        }
    return out;
}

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
