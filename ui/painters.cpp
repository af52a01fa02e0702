/*
 * Draws the panels' backdrops, cards, screws and the animated voice bars. The full backdrop and
 * the screen glow go through the paint cache, each with its own key kind, and are painted by a
 * direct function when no image fits. The backdrop paints the screen glow inside its own cached
 * render, where the nested call draws straight into the image. Colours come from the active theme,
 * and some themes have no screen glow at all.
 */
#include "ui/painters.h"

#include "ui/fonts.h"
#include "ui/paint_cache.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
namespace
{
float clamp01 (float u) { return std::clamp (u, 0.0f, 1.0f); }
float smoothstep (float u)
{
    u = clamp01 (u);
    return u * u * (3.0f - 2.0f * u);
}
// Rises from 0 at u = 0 to 1 at u = 1, passing about 1.12 near u = 0.56, which gives the bars, eye
// and dot their slight bounce. The result is never negative.
float back (float u)
{
    const auto c = clamp01 (u) - 1.0f;
    return 1.0f + 2.9f * c * c * c + 1.9f * c * c;
}
} // namespace

namespace
{
// Paints from back to front: base plate, screen glow, the two header strips (0 to 52 and 52 to
// 120), their seams, then the bottom bar. The strips must follow the glow, or it would tint them.
void paintBackdropDirect (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    paintMetalPlate (g, { 0.0f, 0.0f, w, h }, 0.0f, themed (0xff2b2c30), themed (0xff1a1b1e), 0.9f);
    paintScreenBackdrop (g, { 0.0f, 0.0f, w, h });
    paintMetalPlate (g, { 0.0f, 0.0f, w, 52.0f }, 0.0f, themed (0xff46474d), themed (0xff2e2f33), 1.0f);
    paintMetalPlate (g, { 0.0f, 52.0f, w, 68.0f }, 0.0f, themed (0xff3a3b40), themed (0xff26272b), 1.0f);
    for (auto y : { 52.0f, 120.0f })
    {
        // A dark line just above each seam and a light one just below make it look like a cut
        // edge.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
        g.fillRect (0.0f, y - 1.5f, w, 1.5f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 41));
        g.fillRect (0.0f, y, w, 1.2f);
    }
    paintBottomBar (g, w, h, 30.0f);
}
} // namespace

void paintBottomBar (juce::Graphics& g, float width, float height, float barHeight)
{
    // A bar taller than the area starts at 0 instead of above it.
    const auto top = height - std::min (height, barHeight);
    g.setColour (themed (0xff0e0f11));
    g.fillRect (0.0f, top, width, height - top);
    g.setColour (juce::Colours::black);
    g.fillRect (0.0f, top, width, 1.5f);
}

void paintPanelBackdrop (juce::Graphics& g, int width, int height, float)
{
    const auto accent = palette (Colour::accent).getARGB(); // the screen glow's colour
    // The cache compares area, scale and theme itself; the key adds the accent, which the glow
    // uses. Kind 4 must differ from the kinds of other cached drawings, or one could be given
    // another's image.
    paintCached (g, juce::Rectangle<int> (width, height).toFloat(), { 4, { (double) accent } },
                 [&] (juce::Graphics& cg) { paintBackdropDirect (cg, width, height); }, true);
}

namespace
{
void paintScreenDirect (juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::uint32 base = 0, tint = 0;
    float glow = 0.0f;
    switch (activeTheme())
    {
        case 1: base = 0xff020604; tint = 0xff0e2617; glow = 0.08f; break;
        case 3: base = 0xff080504; tint = 0xff2a170d; glow = 0.1f; break;
        case 4: base = 0xff060607; tint = 0xff1e1d21; glow = 0.1f; break;
        default: return;
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (tint), 0.0f, area.getY(), juce::Colour (base), 0.0f,
                                             area.getBottom(), false));
    g.fillRect (area);

    // The glow is centred 12% down from the top and fades out at 55% of the width. Its outer
    // colour is the same accent at zero alpha, so the hue does not shift on the way.
    const auto accent = palette (Colour::accent);
    const juce::Point<float> centre (area.getCentreX(), area.getY() + 0.12f * area.getHeight());
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (glow), centre, accent.withAlpha (0.0f),
                                             centre.translated (0.55f * area.getWidth(), 0.0f), true));
    g.fillRect (area);

    fillGrain (g, area, 0.0f, 0.7f);
}
} // namespace

void paintScreenBackdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Leaving here keeps an empty image out of the cache for themes that paint nothing. The list
    // must match the cases in paintScreenDirect.
    const auto t = activeTheme();
    if (t != 1 && t != 3 && t != 4)
        return;
    const PaintKey key { 2, { (double) palette (Colour::accent).getARGB() } };
    paintCached (g, area, key, [&] (juce::Graphics& cg) { paintScreenDirect (cg, area); });
}

// Shows the part of a width x height backdrop that lies under `area`, so its gradient and glow
// line up with a backdrop painted at that size. Theme 4 has a backdrop but is left out here.
void fillScreenArea (juce::Graphics& g, juce::Rectangle<float> area, float corner, int width, int height,
                     float opacity)
{
    const auto t = activeTheme();
    if (t != 1 && t != 3)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (area, corner);
    g.reduceClipRegion (clip);
    // The opacity needs a layer because paintCached draws its image at full opacity, whatever the
    // context was set to.
    g.beginTransparencyLayer (opacity);
    paintScreenBackdrop (g, { 0.0f, 0.0f, (float) width, (float) height });
    g.endTransparencyLayer();
}

// Returns the space left for content. The 36 pixel title row is taken off even when the title is
// empty, and a card lower than that returns a height of 0.
juce::Rectangle<float> drawCard (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, juce::Colour)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 18));
    g.fillRoundedRectangle (r, 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 115));
    // Insetting by 0.6, half the stroke, keeps the outline inside r. The light line that follows
    // falls just below r.
    g.drawRoundedRectangle (r.getX() + 0.6f, r.getY() + 0.6f, std::max (r.getWidth() - 1.2f, 0.0f),
                            std::max (r.getHeight() - 1.2f, 0.0f), 9.0f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 153));
    g.fillRect (r.getX() + 9.0f, r.getBottom() + 0.4f, r.getWidth() - 18.0f, 1.2f);

    if (title.isNotEmpty())
    {
        g.setFont (Fonts::bold (15.0f));
        g.setColour (palette (Colour::plateInk));
        drawSpacedText (g, upperFr (title), { r.getX() + 14.0f, r.getY() + 2.0f, std::max (r.getWidth() - 14.0f, 0.0f), 36.0f },
                        juce::Justification::centredLeft, 1.8f);
    }
    return { r.getX(), r.getY() + 36.0f, r.getWidth(), std::max (r.getHeight() - 36.0f, 0.0f) };
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float d)
{
    const juce::Rectangle<float> head (c.x - d / 2.0f, c.y - d / 2.0f, d, d);
    if (activeTheme() == 4)
    {
        juce::ColourGradient gold (juce::Colour (0xfff7df96), 0.0f, head.getY(), juce::Colour (0xff6e4c1a), 0.0f,
                                   head.getBottom(), false);
        gold.addColour (0.38, juce::Colour (0xffd8ac52));
        gold.addColour (0.62, juce::Colour (0xffa87a30));
        gold.addColour (0.8, juce::Colour (0xffc99a46));
        g.setGradientFill (gold);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (themed (0xffe6e4de), 0.0f, head.getY(), themed (0xff86847e), 0.0f,
                                                 head.getBottom(), false));
    }
    g.fillEllipse (head);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
    g.drawEllipse (head, 0.9f);
    g.drawLine (c.x - d / 2.0f + 2.2f, c.y + 1.0f, c.x + d / 2.0f - 2.2f, c.y - 1.0f, 1.3f);
}

// A radial gradient, lightest left of the middle near the top. For a 100 x 100 area the centre is
// (35, 20) and the darkest tone is reached at the distance to (50, 100), about 81 pixels.
juce::ColourGradient metalGradient (juce::Rectangle<float> r)
{
    return juce::ColourGradient (juce::Colour (0xff47484c), r.getX() + r.getWidth() / 2.0f - 0.15f * r.getWidth(),
                                 r.getY() + 0.2f * r.getHeight(), juce::Colour (0xff26272a),
                                 r.getX() + r.getWidth() / 2.0f, r.getBottom(), true);
}

// The width is that of the wider text line and is not limited by `area`, so the result can be
// wider than what was passed in.
juce::Rectangle<float> brandBlockBounds (juce::Rectangle<float> area, const juce::String& productName)
{
    const auto w1 = spacedTextWidth (Fonts::bold (13.5f), "KAVRO RODURIVEZ", 3.4f);
    const auto w2 = spacedTextWidth (Fonts::bold (32.0f), upperFr (productName), 2.4f);
    return { area.getX(), area.getY(), std::max ({ w1, w2, 0.0f }), area.getHeight() };
}

// Lengths are fractions of s around (cx, cy), and t is the time in the opening animation. Bars
// fade in and grow from the middle outwards, the eye opens, the dot pops up and a ring spreads.
// From t = 1.5 on nothing moves, so any later time draws the resting picture. `colour` replaces
// the bar and dot colours but not the ring's.
void drawVoiceBars (juce::Graphics& g, float cx, float cy, float s, float t, std::optional<juce::Colour> colour,
                    juce::Point<float> dot, const std::array<float, 15>* gains)
{
    const auto eye = t >= 0.75f ? 0.3f * back ((t - 0.75f) / 0.35f) : 0.0f;
    const auto n = 0.052f * s;
    const auto pi = juce::MathConstants<float>::pi;
    const juce::Colour blue (0xff4aa8ff), pale (0xffbfe3ff), red (0xffff3b30);

    for (int i = 0; i < 15; ++i)
    {
        const auto k = (float) (i - 7);
        const auto x = 0.92f * k / 7.0f;
        const auto a = std::abs (k);
        // e is the half height at rest, 0.44 in the middle and about 0.075 at the ends. x stops at
        // 0.92, so the cosine stays positive and the power is defined.
        auto e = std::max (0.44f * std::pow (std::cos (x * pi / 2.0f), 0.85f), 0.03f);
        if (gains != nullptr)
            e = std::max (e * (*gains)[(size_t) i], 0.03f);
        // Each bar starts later the further it is from the middle: the outermost (a = 7) fades in
        // from 0.14 and grows from 0.41 to 0.91.
        const auto r = clamp01 ((t - 0.02f * a) / 0.18f);
        const auto b = back ((t - 0.2f - 0.03f * a) * 2.0f);
        const auto q = std::sin (1.7f * (float) i + 22.0f * t);
        const auto f = smoothstep ((t - 0.3f) / 0.75f);
        // The wobble of up to 35% dies away as f reaches 1 at t = 1.05.
        const auto b2 = ((1.0f - f) * 0.35f * q + 1.0f) * b;
        const auto m = std::max ((e - 0.03f) * std::max (b2, 0.0f) + 0.03f, 0.03f);

        juce::Colour c;
        if (colour)
            c = *colour;
        else
        {
            const auto p = (x + 1.0f) / 2.0f;
            c = p < 0.55f ? blue.interpolatedWith (pale, p / 0.55f) : pale.interpolatedWith (red, (p - 0.55f) / 0.45f);
        }
        c = c.withAlpha (std::min (c.getFloatAlpha() * smoothstep (r), 1.0f));
        g.setColour (c);

        const auto left = cx + x * s - n / 2.0f;
        if (eye > std::abs (x))
        {
            // z is half the eye's height at this bar plus 0.026, half a bar width, so the rounded
            // ends clear the circle. At rest the five middle bars are split; for the centre one z
            // = 0.326 against m = 0.44. A bar no taller than z is not drawn.
            const auto z = std::sqrt (eye * eye - x * x) + 0.026f;
            if (m > z)
            {
                g.fillRoundedRectangle (left, cy - m * s - n / 2.0f, n, (m - z) * s + n, n / 2.0f);
                g.fillRoundedRectangle (left, cy + z * s - n / 2.0f, n, (m - z) * s + n, n / 2.0f);
            }
        }
        else
        {
            g.fillRoundedRectangle (left, cy - m * s - n / 2.0f, n, 2.0f * m * s + n, n / 2.0f);
        }
    }

    if (t > 0.82f)
    {
        // The radius overshoots, then settles at 0.105 s by t = 1.12.
        const auto pr = 0.105f * s * std::max (back ((t - 0.82f) / 0.3f), 0.0f);
        g.setColour (colour ? *colour : juce::Colour (0xfff2f1ee));
        g.fillEllipse (cx + dot.x * s - pr, cy + dot.y * s - pr, 2.0f * pr, 2.0f * pr);
    }

    if (t > 0.85f && t < 1.5f)
    {
        const auto o = (t - 0.85f) / 0.65f;
        // The ring grows from the dot's resting radius to 0.605 s while its opacity falls from 0.6
        // to 0. It is centred on (cx, cy), not on the dot's offset.
        const auto rr = (0.5f * o + 0.105f) * s;
        g.setColour (pale.withAlpha ((1.0f - o) * 0.6f));
        g.drawEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr, std::max (0.008f * s, 1.0f));
    }
}
} // namespace trobe::ui
