// The key panel's painting: backdrop, top bar, link-name box, harmony card, beat-module strip,
// footer and the animated logo. Message thread, inside paint.

#include "key/key_panel.h"

#include "ui/brand_title.h"
#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <cmath>

namespace
{
using namespace trobe::ui;
using R = juce::Rectangle<float>;

float clamp01 (float x) { return juce::jlimit (0.0f, 1.0f, x); }
// Expects x already in 0 to 1, which is why callers wrap it in clamp01: outside that range the
// curve turns back, and x = 2 gives -4. Its slope is zero at both ends, so a phase of the
// animation starts and stops without a jerk.
float smoothstep (float x) { return x * x * (3.0f - 2.0f * x); }

// The dash a readout shows while there is nothing to read.
juce::Colour dashColour() { return dimTextColour().withMultipliedAlpha (0.5f); }

// The logo word, one entry per column: x offset, stroke and blob widths, up to two strokes
// (A spans) and three blobs (B spans), in units of the logo's scale. It spells "k", a ring
// around the centre dot, and "y".
struct Span
{
    // Top and bottom relative to the logo's centre, before scaling. Y grows downward, so a
    // negative value lies above the centre, and y0 has to be the smaller one for the height y1 -
    // y0 to be positive.
    float y0, y1;
};

struct LogoColumn
{
    float x, wa, wb;
    // Says how many entries of the array below it are drawn. Entries left out of the table are
    // zeros and are skipped through this count.
    int aCount;
    Span a[2];
    int bCount;
    Span b[3];
};

// Columns run from left to right. paintLogo repeats the size 15 and treats indices 0 and 14 as the
// two end strokes, so a column added or moved here needs the same change there.
constexpr LogoColumn kLogo[15] {
    { -0.78f, 0.075f, 0.075f, 1, { { -0.42f, 0.24f } }, 0, {} },
    { -0.66f, 0.06f, 0.085f, 0, {}, 1, { { -0.02f, 0.06f } } },
    { -0.57f, 0.06f, 0.085f, 0, {}, 2, { { -0.11f, -0.05f }, { 0.10f, 0.16f } } },
    { -0.48f, 0.06f, 0.085f, 0, {}, 2, { { -0.20f, -0.14f }, { 0.18f, 0.24f } } },
    { -0.30f, 0.06f, 0.085f, 0, {}, 1, { { -0.06f, 0.06f } } },
    { -0.22f, 0.06f, 0.085f, 0, {}, 2, { { -0.20f, -0.12f }, { 0.12f, 0.20f } } },
    { -0.11f, 0.06f, 0.085f, 0, {}, 2, { { -0.27f, -0.22f }, { 0.22f, 0.27f } } },
    { 0.00f, 0.06f, 0.085f, 0, {}, 2, { { -0.29f, -0.24f }, { 0.24f, 0.29f } } },
    { 0.11f, 0.06f, 0.085f, 0, {}, 2, { { -0.27f, -0.22f }, { 0.22f, 0.27f } } },
    { 0.22f, 0.06f, 0.085f, 0, {}, 2, { { -0.20f, -0.12f }, { 0.12f, 0.20f } } },
    { 0.30f, 0.06f, 0.085f, 0, {}, 1, { { -0.06f, 0.06f } } },
    { 0.47f, 0.06f, 0.085f, 0, {}, 1, { { -0.24f, -0.17f } } },
    { 0.56f, 0.06f, 0.085f, 0, {}, 1, { { -0.10f, -0.03f } } },
    { 0.66f, 0.06f, 0.085f, 0, {}, 1, { { 0.03f, 0.10f } } },
    { 0.78f, 0.075f, 0.075f, 1, { { -0.24f, 0.42f } }, 0, {} },
};

// Accent lightened (each channel a third of the way to white) and darkened (divided by 1.3).
juce::Colour lighter (juce::Colour c)
{
    // Works in int, so the product cannot overflow a byte before it is narrowed: 0 becomes 85, 100
    // becomes 152 and 255 stays 255.
    auto up = [] (juce::uint8 v) { return (juce::uint8) (255 - (255 - v) * 2 / 3); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

juce::Colour darker (juce::Colour c)
{
    // The cast drops the fraction, so 255 gives 196. The alpha is passed on untouched.
    auto down = [] (juce::uint8 v) { return (juce::uint8) ((float) v / 1.3f); };
    return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
}
} // namespace

// Paints from back to front, since each layer covers what lies under it. Widths follow the panel
// while the vertical positions are fixed, except for the footer, which is tied to the bottom edge.
void KeyPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Taken once and handed to each card, so that one frame does not mix values from two readings.
    const auto t = readout();

    // Backdrop and top bar.
    paintMetalPlate (g, { 0.0f, 0.0f, w, h }, 0.0f, themed (0xff2b2c30), themed (0xff1a1b1e), 0.9f);
    paintScreenBackdrop (g, { 0.0f, 0.0f, w, h });
    paintMetalPlate (g, { 0.0f, 0.0f, w, 64.0f }, 0.0f, themed (0xff3a3b40), themed (0xff26272b), 1.0f);
    // This dark line ends at y = 64, where the light one below it begins. Together they form the
    // lower edge of the top bar.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.fillRect (R (0.0f, 62.5f, w, 1.5f));
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (R (0.0f, 64.0f, w, 1.2f));

    R brand (24.0f, 0.0f, 300.0f, 64.0f);
    paintBrandTitle (g, brand, "Key", 0.0f);
    paintLogo (g, w / 2.0f, 32.0f);

    // The link name with the beat's level.
    g.setFont (Fonts::bold (12.5f));
    g.setColour (softTextColour());
    drawSpacedText (g, t.nameCaption, {0.0f, 74.0f, w, 18.0f}, juce::Justification::centred, 2.0f);
    paintWell (g, { 24.0f, 96.0f, w - 48.0f, 56.0f });
    // The frame glows with the beat: its alpha runs from 0.12 at level 0, so that it stays visible
    // in silence, to 0.67 at level 1. It sits 1.5 px inside the well on each side.
    g.setColour (accentColour().withAlpha (0.55f * t.level + 0.12f));
    g.drawRoundedRectangle ({ 25.5f, 97.5f, w - 51.0f, 53.0f }, 7.0f, 1.3f);
    g.setColour (juce::Colours::black.withAlpha (0.07f));
    g.fillRoundedRectangle ({ 42.0f, 142.0f, w - 84.0f, 3.0f }, 1.5f);
    if (t.level > 0.0f)
    {
        // The gradient spans the whole track and not just the filled part, so each point of the
        // track keeps its colour as the bar grows. The pure accent is reached at 70 percent of the
        // width; at half level the tip has not got there yet.
        juce::ColourGradient bar (palette (Colour::accentDim).brighter (0.4f), 42.0f, 0.0f, hotColour(), 42.0f + (w - 84.0f),
                                  0.0f, false);
        bar.addColour (0.7, accentColour());
        g.setGradientFill (bar);
        g.fillRoundedRectangle ({ 42.0f, 142.0f, t.level * (w - 84.0f), 3.0f }, 1.5f);
    }

    // The harmony card.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The card's shadow: the same shape 3 px lower. It must come before the card, which then hides
    // all but its bottom edge.
    g.fillRoundedRectangle ({ 16.0f, 169.0f, w - 32.0f, 236.0f }, 12.0f);
    const R card (16.0f, 166.0f, w - 32.0f, 236.0f);
    paintMetalPlate (g, card, 12.0f, palette (Colour::plateTop), palette (Colour::plateBottom), 1.0f);
    fillScreenArea (g, card, 12.0f, getWidth(), getHeight(), 0.7f);
    drawPlateBevel (g, card, 12.0f, true);
    // The screws sit 11 px in from the card's edges: 16 + 11 = 27 across, 166 + 11 = 177 at the
    // top and 402 - 11 = 391 at the bottom. Moving the card means moving these too.
    for (auto c : { juce::Point<float> (27.0f, 177.0f), { w - 27.0f, 177.0f }, { 27.0f, 391.0f }, { w - 27.0f, 391.0f } })
        drawScrew (g, c, 10.0f);

    paintKeyCard (g, { 40.0f, 186.0f, 300.0f, 196.0f }, t);
    paintChordCard (g, { 352.0f, 186.0f, w - 392.0f, 92.0f }, t);
    // The chord card's width, less a 12 px gap, is shared by the two lower cards. Integer division
    // keeps the edges on whole pixels, and the confidence card takes the remainder: a panel 905
    // wide gives 250 and 251, and the right edge still falls at w - 40.
    const auto k = (float) ((getWidth() - 404) / 2);
    paintTuningCard (g, { 352.0f, 290.0f, k, 92.0f }, t);
    paintConfidence (g, { 364.0f + k, 290.0f, w - 404.0f - k, 92.0f }, t);
    paintBeatModule (g, { 16.0f, 412.0f, w - 32.0f, 40.0f }, t);

    // Footer.
    g.setColour (themed (0xff0e0f11));
    g.fillRect (R (0.0f, h - 26.0f, w, 26.0f));
    g.setColour (juce::Colours::black);
    g.fillRect (R (0.0f, h - 26.0f, w, 1.5f));
    g.setFont (Fonts::bold (13.0f));
    g.setColour (softTextColour());
    g.drawText (t.footer, R (0.0f, h - 26.0f, w, 26.0f), juce::Justification::centred, true);
}

// The bevel goes on after the fill, which would otherwise cover it, and has the same radius so
// that it follows the corners.
void KeyPanel::paintWell (juce::Graphics& g, juce::Rectangle<float> r) const
{
    g.setColour (screenColour());
    g.fillRoundedRectangle (r, 8.0f);
    drawPlateBevel (g, r, 8.0f, false);
}

// Leaves its own font and colour set in g, so a caller has to set both again before it draws its
// values.
void KeyPanel::paintCaption (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text) const
{
    g.setFont (Fonts::bold (12.0f));
    g.setColour (dimTextColour());
    drawSpacedText (g, text, { r.getX() + 14.0f, r.getY() + 8.0f, r.getWidth() - 28.0f, 16.0f },
                    juce::Justification::centredLeft, 1.6f);
}

// Both states draw the readout's own strings, and only the styling and positions differ. The
// relative key is shown just when there is a key.
void KeyPanel::paintKeyCard (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth();
    paintWell (g, r);
    // The accented letter is spelled out as UTF-8 bytes, so the text does not depend on how the
    // source file is encoded. fromUTF8 is needed because the plain String constructor expects
    // ASCII.
    paintCaption (g, r, french ? juce::String::fromUTF8 ("TONALIT\xc3\x89") : juce::String ("KEY"));
    if (t.hasKey)
    {
        g.setFont (Fonts::regular (13.0f));
        g.setColour (dimTextColour());
        // Shares the caption's strip and its 14 px inset, but is aligned to the other side.
        g.drawText (t.relative, R (x + 14.0f, y + 8.0f, w - 28.0f, 16.0f), juce::Justification::centredRight, true);
        // French gets a smaller size for the same box.
        g.setFont (Fonts::suiteDisplay (french ? 70.0f : 86.0f));
        g.setColour (accentColour());
        g.drawText (t.keyName, R (x, y + 22.0f, w, 96.0f), juce::Justification::centred, false);
        g.setFont (Fonts::bold (21.0f));
        g.setColour (textColour());
        drawSpacedText (g, t.modeWord, { x, y + 118.0f, w, 26.0f }, juce::Justification::centred, 3.0f);
        g.setFont (Fonts::regular (15.0f));
        g.setColour (softTextColour());
        // Stays on one line: the notes are squeezed down to 80 percent of their width before they
        // are cut short. The max keeps a narrow card from giving a negative width.
        g.drawFittedText (t.scaleNotes, juce::Rectangle<int> ((int) x + 12, (int) y + 150, std::max ((int) w - 24, 0), 24),
                          juce::Justification::centred, 1, 0.8f);
        return;
    }
    g.setFont (Fonts::suiteDisplay (64.0f));
    g.setColour (dashColour());
    g.drawText (t.keyName, R (x, y + 24.0f, w, 96.0f), juce::Justification::centred, false);
    g.setFont (Fonts::bold (17.0f));
    g.setColour (softTextColour());
    g.drawText (t.modeWord, R (x, y + 124.0f, w, 24.0f), juce::Justification::centred, true);
    g.setFont (Fonts::regular (14.0f));
    g.setColour (dimTextColour());
    g.drawText (t.scaleNotes, R (x, y + 150.0f, w, 20.0f), juce::Justification::centred, true);
}

void KeyPanel::paintChordCard (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const
{
    paintWell (g, r);
    paintCaption (g, r, french ? juce::String::fromUTF8 ("ACCORD JOU\xc3\x89") : juce::String ("CHORD NOW"));
    // The text is placed in panel coordinates, not from r: 366 and 208 are the card's corner (352,
    // 186) plus 14 and 22, and i is the card's width less 14 px on each side. A panel 900 wide has
    // a 508 px card and i = 480. If paint moves the card, these numbers must follow.
    const auto i = (float) std::max (getWidth() - 420, 0);
    if (! t.hasChord)
    {
        g.setFont (Fonts::suiteDisplay (44.0f));
        g.setColour (dashColour());
        g.drawText (t.chord, R (366.0f, 208.0f, i, 64.0f), juce::Justification::centredLeft, false);
        return;
    }
    g.setFont (Fonts::suiteDisplay (50.0f));
    g.setColour (textColour());
    // The 120 px for the degree are held back even when there is none, so the chord name does not
    // change its limit as a degree comes and goes.
    g.drawText (t.chord, R (366.0f, 208.0f, std::max (i - 120.0f, 0.0f), 64.0f), juce::Justification::centredLeft, true);
    if (! t.hasDegree)
        return;
    // The degree's column ends where the text area ends: i = 480 gives m = 120 and n = 726, up to
    // 846. With i below 120 it shrinks to i and starts at 366, so it does not run out to the left.
    const auto m = std::min (i, 120.0f), n = 366.0f + i - m;
    g.setFont (Fonts::suiteDisplay (40.0f));
    g.setColour (t.borrowed ? warmColour() : accentColour());
    g.drawText (t.degree, R (n, 208.0f, m, 48.0f), juce::Justification::centredRight, false);
    g.setFont (Fonts::regular (12.5f));
    g.setColour (dimTextColour());
    g.drawText (t.degreeLabel, R (n, 256.0f, m, 16.0f), juce::Justification::centredRight, true);
}

void KeyPanel::paintTuningCard (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const
{
    paintWell (g, r);
    paintCaption (g, r, french ? juce::String ("ACCORDAGE") : juce::String ("TUNING"));
    g.setFont (Fonts::suiteDisplay (34.0f));
    // The tuning text is drawn with or without a key; without one it takes the dash's colour.
    g.setColour (t.hasKey ? textColour() : dashColour());
    g.drawText (t.tuning, R (r.getX(), r.getY() + 22.0f, r.getWidth(), 44.0f), juce::Justification::centred, false);
    g.setFont (Fonts::regular (13.5f));
    g.setColour (softTextColour());
    g.drawText (t.reference, R (r.getX(), r.getY() + 64.0f, r.getWidth(), 20.0f), juce::Justification::centred, true);
}

void KeyPanel::paintConfidence (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    paintWell (g, r);
    paintCaption (g, r, french ? juce::String ("CONFIANCE") : juce::String ("CONFIDENCE"));
    g.setFont (Fonts::suiteDisplay (34.0f));
    g.setColour (t.hasKey ? textColour() : dashColour());
    g.drawText (t.confidence, R (x, y + 22.0f, w, 44.0f), juce::Justification::centred, false);
    // The cast selects the 0 to 255 overload of withAlpha, where 0x14 is about 8 percent; a bare
    // int would fit the float version equally well and be ambiguous. This empty track is drawn
    // without a key too.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle ({ x + 18.0f, y + h - 20.0f, w - 36.0f, 5.0f }, 2.5f);
    if (t.hasKey)
    {
        g.setColour (t.confidenceWarm ? warmColour() : accentColour());
        // With w = 250 and a fill of 0.5 the bar covers 107 of 214 px. The max guards against a
        // card narrower than 36 px, whose width would turn negative.
        g.fillRoundedRectangle ({ x + 18.0f, y + h - 20.0f, std::max ((w - 36.0f) * t.confidenceFill, 0.0f), 5.0f }, 2.5f);
    }
}

void KeyPanel::paintBeatModule (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const
{
    g.setColour (screenColour());
    g.fillRoundedRectangle (r, 8.0f);
    drawPlateBevel (g, r, 8.0f, false);

    const juce::Point<float> led (r.getX() + 22.0f, r.getCentreY());
    const auto ledArea = R (12.0f, 12.0f).withCentre (led);
    if (t.moduleActive)
    {
        const auto accent = accentColour();
        g.setColour (accent.withAlpha ((juce::uint8) 0x40));
        // A halo at a quarter of full opacity, wider than the lamp by 4 px all round. It is
        // painted first so that the lamp lies on top.
        g.fillEllipse (R (20.0f, 20.0f).withCentre (led));
        g.setGradientFill (juce::ColourGradient (lighter (accent), led.x, ledArea.getY(), darker (accent), led.x,
                                                 ledArea.getBottom(), false));
    }
    else
    {
        // The unlit lamp uses a radial gradient whose centre is shifted up and left, which reads
        // as a dull reflection. Either branch leaves its gradient set for the shared fill below.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff47484c), led.x - 1.8f, ledArea.getY() + 2.4f,
                                                 juce::Colour (0xff26272a), led.x, ledArea.getBottom(), true));
    }
    g.fillEllipse (ledArea);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.drawEllipse (ledArea, 1.0f);

    // Starts 40 px in, clear of the lamp that ends at 28, and leaves 16 px on the right. The title
    // and the value share this rectangle from opposite sides.
    const R text (r.getX() + 40.0f, r.getY(), std::max (r.getWidth() - 56.0f, 0.0f), r.getHeight());
    if (! t.moduleActive)
    {
        g.setFont (Fonts::regular (14.0f));
        g.setColour (softTextColour());
        g.drawFittedText (t.module, text.toNearestInt(), juce::Justification::centredLeft, 1, 0.85f);
        return;
    }
    g.setFont (Fonts::bold (13.0f));
    g.setColour (textColour());
    drawSpacedText (g, t.moduleTitle, text, juce::Justification::centredLeft, 1.4f);
    g.setFont (Fonts::bold (18.0f));
    g.setColour (accentColour());
    g.drawText (t.module, text, juce::Justification::centredRight, true);
}

// Morphs the voice bars into the logo word as logoValue goes from 0 to 1. The cross-fade is
// finished at 0.4, while the widths change until 1 and the scale grows throughout. At 0.2 both
// drawings are at half opacity.
void KeyPanel::paintLogo (juce::Graphics& g, float cx, float cy) const
{
    const auto p = logoValue;
    const auto d = smoothstep (clamp01 (2.5f * p));
    // An almost invisible drawing is skipped, which spares its transparency layer. The layer fades
    // its shapes as one picture, so overlaps do not show through, and each begin needs its
    // matching end.
    if (d < 0.999f)
    {
        g.beginTransparencyLayer (1.0f - d);
        drawVoiceBars (g, cx, cy, 40.0f, 3.0f, juce::Colours::white);
        g.endTransparencyLayer();
    }
    if (d <= 0.001f)
        return;

    g.beginTransparencyLayer (d);
    g.setColour (juce::Colours::white);
    // Two phases in a row: l runs while p goes from 0 to 0.5, u from 0.5 to 1. At p = 0.75, l is 1
    // and u is 0.5.
    const auto l = smoothstep (clamp01 (2.0f * p)), u = smoothstep (clamp01 (2.0f * p - 1.0f));
    const auto s = 40.0f + 18.0f * smoothstep (clamp01 (p));
    for (int i = 0; i < 15; ++i)
    {
        const auto& c = kLogo[i];
        const bool end = i == 0 || i == 14;
        // Start width and halfway width. An end column has its final width for both, so just the
        // scale changes it; an inner column starts at 0.0563.
        const auto w0 = end ? c.wa : 0.0563f, a0 = end ? c.wa : 0.0406f;
        const auto x = cx + s * c.x;
        // Blends from w0 through a0 to wa: l = u = 0 leaves w0, l = 1 gives a0, and u = 1 as well
        // gives wa. The floor of 1 px keeps thin strokes visible. Blobs widen during l alone, from
        // 0.0563 to 0.085 inside the word, or 2.25 px to 4.93 px once the scale has reached 58.
        const auto e = std::max (s * ((c.wa - a0) * u + (a0 - w0) * l + w0), 1.0f);
        const auto wide = std::max (s * ((c.wb - w0) * l + w0), e);
        for (int k = 0; k < c.aCount; ++k)
        {
            const auto& a = c.a[k];
            // The height is at least the width, and the radius is half the width, so the ends are
            // round.
            g.fillRoundedRectangle ({ x - e / 2.0f, cy + s * a.y0, e, std::max (s * (a.y1 - a.y0), e) }, e / 2.0f);
        }
        for (int k = 0; k < c.bCount; ++k)
        {
            const auto& b = c.b[k];
            // Each blob reaches 0.02 past its span at both ends. The span -0.02 to 0.06 has its
            // centre at 0.02 and a half height of 0.06, which is 6.96 px in full at scale 58.
            const auto half = (b.y1 - b.y0) / 2.0f + 0.02f;
            g.fillRoundedRectangle ({ x - wide / 2.0f, cy + s * ((b.y0 + b.y1) / 2.0f - half), wide,
                                      std::max (2.0f * half * s, wide) },
                                    wide / 2.0f);
        }
    }
    // The radius grows with the scale, from 4.5 px at 40 to 6.6 px at 58.
    const auto dot = 0.1136f * s;
    g.fillEllipse (cx - dot, cy - dot, 2.0f * dot, 2.0f * dot);
    g.endTransparencyLayer();
}
