#pragma once

// A check that every text stays inside its box, for the editor's views: a drawing context that
// records each glyph's ink with its clip and box, and the faults found in a recording.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace trobe::test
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
        bool dot;             // the glyph of "."
        bool missing = false; // the font has no glyph for this character: it draws a box or nothing
        juce::String fontName;
    };

    explicit GlyphRecorder (juce::Image& image) : inner (image) {}

    std::vector<Glyph> glyphs;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        inner.setOrigin (o);
        transform = juce::AffineTransform::translation (o).followedBy (transform);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        inner.addTransform (t);
        transform = t.followedBy (transform);
    }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override
    {
        inner.clipToImageAlpha (i, t);
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        box = r.toFloat().transformedBy (transform);
        boxRun = ++run;
        return inner.clipRegionIntersects (r);
    }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }
    void saveState() override
    {
        inner.saveState();
        saved.push_back (transform);
    }
    void restoreState() override
    {
        inner.restoreState();
        if (!saved.empty())
        {
            transform = saved.back();
            saved.pop_back();
        }
    }
    void beginTransparencyLayer (float o) override
    {
        inner.beginTransparencyLayer (o);
        saved.push_back (transform);
    }
    void endTransparencyLayer() override
    {
        inner.endTransparencyLayer();
        if (!saved.empty())
        {
            transform = saved.back();
            saved.pop_back();
        }
    }
    void setFill (const juce::FillType& f) override
    {
        ++run;
        inner.setFill (f);
    }
    void setOpacity (float o) override { inner.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        ++run;
        inner.fillRect (r, replace);
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        ++run;
        inner.fillRect (r);
    }
    void fillRectList (const juce::RectangleList<float>& r) override
    {
        ++run;
        inner.fillRectList (r);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        ++run;
        inner.fillPath (p, t);
    }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
    {
        ++run;
        inner.drawImage (i, t);
    }
    void drawLine (const juce::Line<float>& l) override
    {
        ++run;
        inner.drawLine (l);
    }
    void setFont (const juce::Font& f) override { inner.setFont (f); }
    const juce::Font& getFont() override { return inner.getFont(); }

    void drawGlyph (int number, const juce::AffineTransform& t) override
    {
        const auto& font = inner.getFont();
        juce::Path outline;
        auto typeface = font.getTypefacePtr();
        if (typeface != nullptr) typeface->getOutlineForGlyph (number, outline);
        // Glyph numbers are characters here; one the font lacks comes out as the font's own
        // "missing" outline (or as nothing at all).
        if (typeface != nullptr && !juce::CharacterFunctions::isWhitespace ((juce::juce_wchar)number) && number > 32 &&
            (outline.isEmpty() || outline.toString() == missingOutline (*typeface)))
        {
            Glyph g{run, number, {}, {}, {}, font.getHeight(), false};
            g.missing = true;
            g.fontName = typeface->getName() + " " + typeface->getStyle();
            glyphs.push_back (g);
        }
        else if (!outline.isEmpty())
        {
            const auto h = font.getHeight();
            const auto local = juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t);
            const auto ink = outline.getBoundsTransformed (local.followedBy (transform));
            const auto clip = inner.getClipBounds().toFloat().transformedBy (transform);
            glyphs.push_back (
                {run, number, ink, clip, boxRun == run ? box : juce::Rectangle<float>(), h, number == dotGlyph (font)});
        }
        inner.drawGlyph (number, t);
    }

private:
    // The outline a typeface gives a character it has no glyph for (one from a private-use plane).
    juce::String missingOutline (juce::Typeface& typeface)
    {
        const auto key = typeface.getName() + "/" + typeface.getStyle();
        if (const auto it = missing.find (key); it != missing.end()) return it->second;
        juce::Path p;
        typeface.getOutlineForGlyph (0x10fffd, p);
        return missing[key] = p.isEmpty() ? juce::String ("-") : p.toString();
    }

    std::map<juce::String, juce::String> missing;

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

// The texts drawn, one per run of glyphs (glyph numbers are characters here). Spaces are not
// drawn: a gap of a fifth of the height between two glyphs of a line reads as one.
inline juce::StringArray paintedTexts (const std::vector<GlyphRecorder::Glyph>& glyphs)
{
    juce::StringArray out;
    int run = -1;
    juce::String text;
    const GlyphRecorder::Glyph* last = nullptr;
    for (const auto& g : glyphs)
    {
        if (g.run != run && text.isNotEmpty()) out.add (std::exchange (text, {}));
        if (g.run == run && last != nullptr && !g.ink.isEmpty() && !last->ink.isEmpty() &&
            (g.ink.getX() > last->ink.getRight() + 0.2f * g.height || g.ink.getY() > last->ink.getBottom()))
            text += " ";
        run = g.run;
        last = &g;
        text += juce::String::charToString ((juce::juce_wchar)g.number);
    }
    if (text.isNotEmpty()) out.add (text);
    return out;
}

// Everything wrong with the recorded glyphs, in the window's pixels; `slack` allows antialiasing.
inline std::vector<juce::String> textFaults (const std::vector<GlyphRecorder::Glyph>& glyphs, float slack)
{
    std::vector<juce::String> out;
    for (const auto& g : glyphs)
    {
        if (g.missing)
            out.push_back ("character U+" + juce::String::toHexString (g.number).toUpperCase().paddedLeft ('0', 4) +
                           " has no glyph in " + g.fontName + ": it draws as a box or not at all");
        else if (!g.clip.expanded (slack).contains (g.ink))
            out.push_back ("glyph " + juce::String (g.number) + " of height " + juce::String (g.height, 1) + " at " +
                           g.ink.toString() + " cut by the clip " + g.clip.toString());
        else if (!g.box.isEmpty() && !g.box.expanded (slack).contains (g.ink))
            out.push_back ("glyph " + juce::String (g.number) + " of height " + juce::String (g.height, 1) + " at " +
                           g.ink.toString() + " spills out of its box " + g.box.toString());
    }

    // Runs: the same glyphs drawn twice (a shadow under its text) are one text.
    std::vector<std::vector<const GlyphRecorder::Glyph*>> runs;
    for (const auto& g : glyphs)
    {
        if (g.missing) continue;
        if (runs.empty() || runs.back().front()->run != g.run) runs.emplace_back();
        runs.back().push_back (&g);
    }
    for (const auto& r : runs)
        if (r.size() >= 4 && r[r.size() - 1]->dot && r[r.size() - 2]->dot && r[r.size() - 3]->dot &&
            !r.front()->box.isEmpty())
            out.push_back ("a text cut short with an ellipsis in its box " + r.front()->box.toString());

    const auto sameText = [] (const auto& a, const auto& b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i]->number != b[i]->number) return false;
        return true;
    };
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t j = i + 1; j < runs.size(); ++j)
        {
            if (sameText (runs[i], runs[j])) continue;
            for (const auto* a : runs[i])
                for (const auto* b : runs[j])
                {
                    const auto overlap = a->ink.reduced (slack).getIntersection (b->ink.reduced (slack));
                    if (!overlap.isEmpty() && a->clip.intersects (b->ink) && b->clip.intersects (a->ink))
                        out.push_back ("glyphs of two texts on each other at " + a->ink.toString() + " and " +
                                       b->ink.toString());
                }
        }
    return out;
}
// How well each text reads on what is under it, from the finished picture: the WCAG contrast
// ratio between the ground (the median of a ring of pixels just outside the text's ink) and the
// pixel of the text farthest from it. One entry per text run with at least two glyphs.
struct TextContrast
{
    juce::String text;
    juce::Rectangle<float> ink;
    float ratio = 21.0f;
};

inline float relativeLuminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    return (float)(0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue()));
}

inline std::vector<TextContrast> textContrasts (const std::vector<GlyphRecorder::Glyph>& glyphs, const juce::Image& image)
{
    std::vector<TextContrast> out;
    const auto bounds = image.getBounds().toFloat();
    size_t i = 0;
    while (i < glyphs.size())
    {
        size_t j = i;
        juce::Rectangle<float> ink;
        juce::String text;
        for (; j < glyphs.size() && glyphs[j].run == glyphs[i].run; ++j)
            if (!glyphs[j].missing && !glyphs[j].ink.isEmpty())
            {
                ink = ink.isEmpty() ? glyphs[j].ink : ink.getUnion (glyphs[j].ink);
                text += juce::String::charToString ((juce::juce_wchar)glyphs[j].number);
            }
        const auto clip = glyphs[i].clip.getIntersection (bounds);
        i = j;
        if (text.length() < 2) continue;
        const auto area = ink.getIntersection (clip).getSmallestIntegerContainer();
        const auto ring = ink.expanded (2.0f).getIntersection (clip).getSmallestIntegerContainer();
        if (area.getWidth() < 2 || area.getHeight() < 2 || ring == area) continue;
        std::vector<float> ground;
        for (int y = ring.getY(); y < ring.getBottom(); ++y)
            for (int x = ring.getX(); x < ring.getRight(); ++x)
                if (!area.contains (x, y)) ground.push_back (relativeLuminance (image.getPixelAt (x, y)));
        if (ground.empty()) continue;
        std::nth_element (ground.begin(), ground.begin() + (long)ground.size() / 2, ground.end());
        const auto g = ground[ground.size() / 2];
        float far = g;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto l = relativeLuminance (image.getPixelAt (x, y)); std::abs (l - g) > std::abs (far - g)) far = l;
        out.push_back ({text, ink, (std::max (far, g) + 0.05f) / (std::min (far, g) + 0.05f)});
    }
    return out;
}
} // namespace trobe::test
