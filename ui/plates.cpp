/*
 * Draws the metal plates with their grain and bevels, and supplies slider tick values,
 * letter-spaced text and the movement of an eye that follows the mouse. A plate goes through the
 * paint cache, which is handed a function that lays down gradient, grain and, in one theme, a
 * sheen. The grain image and its zoomed copy are built on first use and shared until they are
 * released. The eye works as a loop: each track call keeps a timer alive, and the timer asks for
 * repaints while the mouse moves.
 */
#include "ui/plates.h"

#include "ui/paint_cache.h"
#include "ui/palette.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace trobe::ui
{
namespace
{
// Null until grainImage builds it. No lock guards it or the scaled copy, so all callers must be on
// one thread.
std::unique_ptr<juce::Image> grain;

// The grain resampled once for a zoomed editor, so its tiles fill in device pixels.
struct ScaledGrain
{
    float scale = 0.0f;
    juce::Image image;
};
std::unique_ptr<ScaledGrain> scaledGrain;

// Each row gets a constant offset of up to 0.4 either way, plus a running value that keeps 94% of
// itself from pixel to pixel, so neighbours in a row resemble each other and the noise forms
// horizontal streaks. A positive sum gives a white pixel, any other a black one, and its size sets
// the alpha, at most 41 of 255.
juce::Image buildGrain()
{
    juce::Image image (juce::Image::ARGB, 1024, 128, true);
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    // drand48's generator, so the texture is the same on every machine.
    std::uint64_t s = 4242;
    auto draw = [&s]
    {
        // Keeps 48 bits of state and uses the upper 32. The texture depends on the order of the
        // draws, one per row and then one per pixel, so an extra call would change all that
        // follows.
        s = (s * 25214903917ull + 11ull) & ((1ull << 48) - 1);
        const auto u = (double) (std::uint32_t) (s >> 16) / 4294967296.0;
        return std::min (u, 0.99999988);
    };
    for (int y = 0; y < 128; ++y)
    {
        const auto t = (draw() - 0.5) * 0.8;
        double n = 0.0;
        for (int x = 0; x < 1024; ++x)
        {
            n = (draw() - 0.5) * 0.2 + 0.94 * n;
            // The running value alone could reach about 1.67, so the sum needs limiting.
            const auto v = std::clamp (t + n, -1.0, 1.0);
            const auto a = std::abs (v) * 0.16;
            const auto alpha = a <= 0.0 ? 0 : a >= 1.0 ? 255 : (int) std::lround (a * 255.0);
            // PixelARGB holds premultiplied channels, so white is stored as roughly the alpha
            // itself: v = 0.5 gives alpha 20 and channel 20.
            const auto channel = v > 0.0 ? (juce::uint8) ((255 * alpha + 127) >> 8) : (juce::uint8) 0;
            auto* p = reinterpret_cast<juce::PixelARGB*> (bits.getPixelPointer (x, y));
            p->setARGB ((juce::uint8) alpha, channel, channel, channel);
        }
    }
    return image;
}
} // namespace

// The reference is good only until releaseGrainImage; fetch it again for each use.
const juce::Image& grainImage()
{
    if (grain == nullptr)
        grain = std::make_unique<juce::Image> (buildGrain());
    return *grain;
}

void releaseGrainImage()
{
    // The paint cache is cleared along with both images, so the next paint builds everything
    // afresh.
    grain.reset();
    scaledGrain.reset();
    clearPaintCache();
}
bool grainImageExists() noexcept { return grain != nullptr; }

// Scales the grain amount a caller asks for. It is above 0 in every theme, so only an amount of 0
// or less turns the grain off.
float grainFactor()
{
    switch (activeTheme())
    {
        case 1: return 0.75f;
        case 3: return 0.85f;
        case 4: return 0.8f;
        default: return 1.0f;
    }
}

void fillGrain (juce::Graphics& g, juce::Rectangle<float> area, float corner, float opacity)
{
    opacity = std::min (opacity, 1.0f);
    const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At a scale of about 1 the tiles already match device pixels. The k <= 0 test also keeps the
    // division by k below from being reached with zero.
    if (std::abs (k - 1.0f) < 1.0e-3f || k <= 0.0f)
    {
        juce::FillType tiles (grainImage(), {});
        tiles.setOpacity (opacity);
        g.setFillType (tiles);
        g.fillRoundedRectangle (area, corner);
        return;
    }

    // Under a zoom a tiled image is resampled for every pixel: draw a pre-scaled copy in device
    // pixels instead, which looks the same and fills by plain copies.
    if (scaledGrain == nullptr || scaledGrain->scale != k)
    {
        const auto& source = grainImage();
        scaledGrain = std::make_unique<ScaledGrain>();
        scaledGrain->scale = k;
        scaledGrain->image = source.rescaled (std::max (1, juce::roundToInt ((float) source.getWidth() * k)),
                                              std::max (1, juce::roundToInt ((float) source.getHeight() * k)),
                                              juce::Graphics::highResamplingQuality);
    }
    juce::Graphics::ScopedSaveState saved (g);
    // Cancels the zoom so that one image pixel covers one device pixel. The area and corner are
    // multiplied by k to land in the same place: a width of 200 at k = 1.5 is drawn as 300 shrunk
    // by 1.5. The saved state takes the transform off again.
    g.addTransform (juce::AffineTransform::scale (1.0f / k));
    juce::FillType tiles (scaledGrain->image, {});
    tiles.setOpacity (opacity);
    g.setFillType (tiles);
    g.fillRoundedRectangle (area * k, corner * k);
}

namespace
{
void paintPlateDirect (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour top,
                       juce::Colour bottom, float grainAmount)
{
    // Both ends have x = 0, so the gradient runs straight down. The grain and the sheen are laid
    // over it and need this order.
    g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, corner);

    if (const auto opacity = grainFactor() * grainAmount; opacity > 0.0f)
        fillGrain (g, area, corner, opacity);

    if (activeTheme() == 4 && area.getHeight() > 6.0f)
    {
        juce::ColourGradient sheen (juce::Colours::white.withAlpha ((juce::uint8) 0x21), area.getX(), area.getY(),
                                    juce::Colours::white.withAlpha ((juce::uint8) 0),
                                    area.getX() + 0.45f * area.getWidth(), area.getBottom(), false);
        // White falls from 13% at the top left to nothing at three quarters of the way, then
        // returns as a faint 5% band at 0.9. Without this stop the light would fade straight into
        // that band with no gap.
        sheen.addColour (0.75, juce::Colours::white.withAlpha ((juce::uint8) 0x00));
        sheen.addColour (0.9, juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (area, corner);
    }
}
} // namespace

void paintMetalPlate (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour top,
                      juce::Colour bottom, float grainAmount)
{
    // What changes the pixels must be in the key: a new drawing parameter has to be added here as
    // well as to the lambda. A double holds a 32-bit ARGB value exactly.
    const PaintKey key { 1, { corner, (double) top.getARGB(), (double) bottom.getARGB(), grainAmount } };
    paintCached (g, area, key, [&] (juce::Graphics& cg) { paintPlateDirect (cg, area, corner, top, bottom, grainAmount); });
}

// Light comes from above: a raised plate has its light strip at the top and its dark one at the
// bottom, and a sunken plate swaps them.
void drawPlateBevel (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool raised)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xBF));
    // The half-pixel inset keeps the 1.2 px stroke almost wholly inside the area, and the strips
    // below start just past its inner edge. The max calls stop a tiny area from giving a negative
    // size.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f),
                            std::max (area.getHeight() - 1.0f, 0.0f), corner, 1.2f);
    // The strips cover only the straight part between the corners: width 100 with corner 8 gives
    // 84. If the corners use up the whole width, only the outline is drawn.
    const auto x0 = area.getX() + corner, w = area.getRight() - corner - x0;
    if (w <= 0.0f)
        return;
    const auto light = juce::Colours::white.withAlpha ((juce::uint8) (raised ? 71 : 36));
    const auto dark = juce::Colours::black.withAlpha ((juce::uint8) (raised ? 89 : 128));
    g.setColour (raised ? light : dark);
    g.fillRect (x0, area.getY() + 1.4f, w, 1.2f);
    g.setColour (raised ? dark : light);
    g.fillRect (x0, area.getBottom() - 2.4f, w, 1.2f);
}

juce::ColourGradient prestigeCapGradient (juce::Point<float> top, juce::Point<float> bottom, bool lit)
{
    juce::ColourGradient grad (juce::Colour (lit ? 0xFFFFF0B8 : 0xFFF7DF96), top, juce::Colour (0xFF6E4C1A), bottom,
                               false);
    // Being lit changes just the two upper stops. The stop at 0.8 is lighter than the one at 0.62,
    // which puts a second glint above the dark lower edge.
    grad.addColour (0.38, juce::Colour (lit ? 0xFFE8C06A : 0xFFD8AC52));
    grad.addColour (0.62, juce::Colour (0xFFA87A30));
    grad.addColour (0.8, juce::Colour (0xFFC99A46));
    return grad;
}

// Returns tick values in rising order, or nothing for an empty or reversed range. A linear mapping
// gets ticks on round values, a skewed one gets ticks at even distances along the track; a default
// strictly between the ends gets its exact tick in both cases.
std::vector<double> tickValues (double min, double max, const std::function<double (double)>& proportion,
                                const std::function<double (double)>& valueAt, std::optional<double> def)
{
    std::vector<double> out;
    if (max - min <= 0.0)
        return out;
    // A default on an end needs no tick of its own, and one outside the range must not get one.
    if (def && ! (*def > min && *def < max))
        def.reset();
    // Read once: GCC 12 takes a copied optional for one that may be empty.
    const bool hasDef = def.has_value();
    const double defValue = def.value_or (0.0);

    // A linear mapping puts the middle value at 0.5; a shift of more than 0.02 counts as skewed.
    if (std::abs (proportion ((min + max) * 0.5) - 0.5) > 0.02)
    {
        const auto defProportion = hasDef ? proportion (defValue) : 0.0;
        for (int i = 0; i <= 20; ++i)
        {
            const auto q = i / 20.0;
            // Leaves room for the default, which is added after the loop with its exact value.
            if (hasDef && std::abs (q - defProportion) < 0.02)
                continue;
            auto v = valueAt (q);
            // Rounds to two significant digits: 1234 has step 100 and becomes 1200. The ends are
            // left unrounded, and values near zero are skipped because log10 has no finite result
            // at 0. Rounding can step past an end, hence the clamp below.
            if (i >= 1 && i <= 19 && std::abs (v) > 1e-9)
            {
                const auto step = std::pow (10.0, std::floor (std::log10 (std::abs (v))) - 1.0);
                v = std::round (v / step) * step; // halves away from zero
            }
            out.push_back (std::clamp (v, min, max));
        }
        if (hasDef)
            out.push_back (defValue);
    }
    else
    {
        const auto span = max - min;
        // Picks the smallest round step that gives at most 24 intervals. A span of 100 gives base
        // 1; steps 1, 2 and 2.5 give 100, 50 and 40 intervals, so step 5 with 20 is taken. A
        // factor of 10 always fits, and the small excess over 24 absorbs rounding error.
        const auto base = std::pow (10.0, std::floor (std::log10 (span / 24.0)));
        auto step = base;
        for (auto m : { 1.0, 2.0, 2.5, 5.0, 10.0 })
            if (span / (base * m) <= 24.000000001)
            {
                step = base * m;
                break;
            }
        out.push_back (min);
        // Counts multiples of the step from zero, not from min, so the values are round, and
        // multiplying avoids a growing sum error. Ticks too near an end or the default are
        // dropped: with step 5 and default 34, 35 is closer than 1.75 and gives way.
        for (auto k = std::ceil (min / step - 1e-9);; k += 1.0)
        {
            const auto v = k * step;
            if (v >= max - 0.3 * step)
                break;
            if (v < min + 0.3 * step || (hasDef && std::abs (v - defValue) < 0.35 * step))
                continue;
            out.push_back (v);
        }
        if (hasDef)
            out.push_back (defValue);
        out.push_back (max);
    }
    // The default was appended out of order.
    std::sort (out.begin(), out.end());
    return out;
}

std::vector<double> sliderTickValues (const juce::Slider& slider)
{
    auto& s = const_cast<juce::Slider&> (slider); // proportion mapping is const in use, not in signature
    std::optional<double> def;
    // Without double-click return the slider has no default, and no tick is held for one.
    if (s.isDoubleClickReturnEnabled())
        def = s.getDoubleClickReturnValue();
    return tickValues (
        s.getMinimum(), s.getMaximum(), [&s] (double v) { return s.valueToProportionOfLength (v); },
        [&s] (double q) { return s.proportionOfLengthToValue (q); }, def);
}

namespace
{
// The text laid out on one line from x = 0 on baseline 0 with the spacing added, and the union of its glyph boxes.
juce::Rectangle<float> layoutSpaced (juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text,
                                     float spacing)
{
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Rectangle<float> box;
    bool any = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        auto& glyph = glyphs.getGlyph (i);
        if (spacing != 0.0f)
            glyph.moveBy ((float) i * spacing, 0.0f);
        const auto w = glyph.getRight() - glyph.getLeft();
        const auto h = font.getHeight();
        if (w <= 0.0f || h <= 0.0f)
            continue;
        const juce::Rectangle<float> r (glyph.getLeft(), glyph.getBaselineY() - font.getAscent(), w, h);
        box = any ? box.getUnion (r) : r;
        any = true;
    }
    return box;
}
} // namespace

float spacedTextWidth (const juce::Font& font, const juce::String& text, float spacing)
{
    juce::GlyphArrangement glyphs;
    return layoutSpaced (glyphs, font, text, spacing).getWidth();
}

void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int justification,
                     float spacing)
{
    // As the framework's text calls do: nothing to draw off the clip.
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    const auto font = g.getCurrentFont();
    juce::GlyphArrangement glyphs;
    const auto width = layoutSpaced (glyphs, font, text, spacing).getWidth();
    float x = area.getX();
    // Centring is tested before right, and anything else is left-aligned. Vertical flags are
    // ignored, and text wider than the area is neither cut nor shrunk.
    if ((justification & juce::Justification::horizontallyCentred) != 0)
        x = area.getX() + area.getWidth() / 2.0f - width / 2.0f;
    else if ((justification & juce::Justification::right) != 0)
        x = area.getRight() - width;
    // Puts the middle of ascent plus descent on the middle of the area: height 20, ascent 12 and
    // descent 4 give a baseline at 14, with text from 2 to 18.
    const auto y = area.getY() + area.getHeight() / 2.0f + font.getAscent() / 2.0f - font.getDescent() / 2.0f;
    glyphs.moveRangeOfGlyphs (0, -1, x, y);
    glyphs.draw (g);
}

juce::String upperFr (const juce::String& text)
{
    static const juce::juce_wchar pairs[][2] {
        { 0xE9, 0xC9 }, { 0xE8, 0xC8 }, { 0xEA, 0xCA }, { 0xEB, 0xCB }, { 0xE0, 0xC0 }, { 0xE2, 0xC2 },
        { 0xE4, 0xC4 }, { 0xEE, 0xCE }, { 0xEF, 0xCF }, { 0xF4, 0xD4 }, { 0xF6, 0xD6 }, { 0xF9, 0xD9 },
        { 0xFB, 0xDB }, { 0xFC, 0xDC }, { 0xE7, 0xC7 }, { 0x153, 0x152 }, { 0xFF, 0x178 },
    };
    // The pairs then raise accented letters that toUpperCase may have left; those already raised
    // match no pair and stay.
    auto out = text.toUpperCase();
    for (const auto& p : pairs)
        out = out.replaceCharacter (p[0], p[1]);
    return out;
}

juce::Point<float> EyeFollow::pupilOffset (juce::Point<float> mouse, float x, float y, float r)
{
    const auto ex = mouse.x - x, ey = mouse.y - y;
    const auto d = std::sqrt (ex * ex + ey * ey);
    if (d < 0.001f || r <= 0.0f)
        return {};
    // The pupil moves towards the mouse by a share that grows with distance but stays below 0.165.
    // With r = 10 and the mouse 9 to the right, 1 - exp(-1) = 0.63 gives 0.104. Dividing by d
    // makes the direction a unit vector, which is why a mouse on the centre returned early.
    const auto k = (1.0f - std::exp (-d / (0.9f * r))) * 0.165f / d;
    return { ex * k, ey * k };
}

juce::Point<float> EyeFollow::track (juce::Component& c, const juce::Identifier& key, float x, float y, float r)
{
    // One follower is kept per component and key, so two eyes in the same component need different
    // keys. The property's var holds the reference that keeps it alive.
    auto* eye = dynamic_cast<EyeFollow*> (c.getProperties()[key].getObject());
    if (eye == nullptr)
    {
        eye = new EyeFollow (c);
        c.getProperties().set (key, juce::var (eye));
    }
    const auto w = std::max (2.0f * r + 6.0f, 0.0f);
    eye->eyeArea = juce::Rectangle<float> (x - r - 3.0f, y - r - 3.0f, w, w).getSmallestIntegerContainer();
    // This call answers the repaint that poll asked for, so its time limit is lifted.
    eye->movedAt = 0;
    const auto mouse = c.getMouseXYRelative();
    if (! eye->isTimerRunning())
    {
        eye->lastMouse = mouse;
        eye->startTimer (33);
    }
    return pupilOffset (mouse.toFloat(), x, y, r);
}

void EyeFollow::poll (juce::uint32 now)
{
    // Nothing to follow while hidden; the next track call starts the timer again.
    if (component == nullptr || ! component->isShowing())
    {
        movedAt = 0;
        stopTimer();
        return;
    }
    // A repaint was requested but no track call came within 700 ms, so the eye is no longer drawn
    // and polling ends. The unsigned difference stays right when the millisecond counter wraps.
    if (movedAt != 0 && now - movedAt > 700)
    {
        movedAt = 0;
        stopTimer();
        return;
    }
    const auto mouse = component->getMouseXYRelative();
    if (mouse != lastMouse)
    {
        lastMouse = mouse;
        // Only the first unanswered move sets the time, so a mouse that keeps moving cannot put
        // off the limit. Zero means nothing is pending, so a clock reading of 0 is stored as 1.
        if (movedAt == 0)
            movedAt = now == 0 ? 1 : now;
        component->repaint (eyeArea);
    }
}
} // namespace trobe::ui
