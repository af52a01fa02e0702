#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/fx/fx_texts.h"
#include "vocal/ui/views/fx/fx_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace trobe::fxview;
using trobe::ui::Fonts;

namespace
{
// The accent with its brightness times 0.62.
juce::Colour darkAccent()
{
    const auto a = trobe::ui::accentColour();
    return juce::Colour (a.getHue(), a.getSaturation(), std::min (1.0f, a.getBrightness() * 0.62f), a.getFloatAlpha());
}

juce::Colour at (juce::Colour c, float a)
{
    return c.withAlpha ((juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (255.0f * a)));
}

// A decay line: 97 points from `start` dB at the onset down to -60 dB after `length` seconds.
juce::Path decayPath (const FxModel& m, double start, double length, double wobble)
{
    juce::Path p;
    const double onset = m.shape.onset();
    for (int k = 0; k <= 96; ++k)
    {
        const double e = k / 96.0;
        const float x = m.timeToX (e * length + onset);
        const float y = m.dbToY (start + e * (-60.0 - start))
                        + (float) (std::sin (38.0 * e) * wobble * std::sin (std::numbers::pi * e));
        if (k == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    return p;
}

void line (juce::Graphics& g, float x0, float y0, float x1, float y1, float w)
{
    g.drawLine (x0, y0, x1, y1, w);
}
} // namespace

void FxView::paint (juce::Graphics& g)
{
    const auto screen = trobe::ui::screenColour();
    if (expanded)
    {
        g.setColour (screen);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 9.0f);
        trobe::ui::drawPlateBevel (g, getLocalBounds().toFloat(), 9.0f, true);
    }
    const juce::Rectangle<float> card (cardX, cardY, cardW, cardH);
    g.setColour (screen);
    g.fillRoundedRectangle (card, 9.0f);
    trobe::ui::drawPlateBevel (g, card, 9.0f, true);
    if (isDelay)
        paintDelay (g);
    else
        paintReverb (g, currentModel());
}

namespace
{
double delaySeconds (int note, double tempo)
{
    return noteValues[std::clamp (note, 0, 8)].beats * 60.0 / std::max (tempo, 40.0);
}
} // namespace

juce::String FxView::delayCaption() const
{
    const int n = std::clamp ((int) processor.paramValue ("dly_time"), 0, 8);
    const double d = delaySeconds (n, processor.transport.publishedTempo.load());
    return juce::String (noteValues[n].name) + juce::String::fromUTF8 ("  ·  ") + juce::String (juce::roundToInt (d * 1000.0))
           + " ms";
}

std::vector<FxView::Repeat> FxView::delayRepeats (float barMax) const
{
    const int n = std::clamp ((int) processor.paramValue ("dly_time"), 0, 8);
    const double d = delaySeconds (n, processor.transport.publishedTempo.load());
    const double fb = processor.paramValue ("dly_fb"), mix = processor.paramValue ("dly_mix"),
                 tone = processor.paramValue ("dly_tone");
    const double span = std::max (6.5 * d, 2.0);
    std::vector<Repeat> bars;
    double level = std::clamp (2.2 * mix, 0.0, 1.0);
    for (int i = 1; i <= 23 && i * d < span && level * barMax >= 2.0; ++i)
    {
        const double a = 1.0 - (1.0 - tone / 12000.0) * (0.12 * (i - 1)) * 3.0;
        bars.push_back ({(float) std::min (1.0, i * d / span), (float) (level * barMax),
                         a < 0.25 ? 0.25f : (float) std::min (a, 1.0)});
        level *= fb;
    }
    return bars;
}

void FxView::paintDelay (juce::Graphics& g)
{
    const float vx = cardX + 16.0f, vy = cardY + 12.0f, vw = std::max (cardW - 32.0f, 0.0f),
                vh = std::max (cardH - 40.0f, 0.0f);
    const float bottom = vy + vh, barMax = vh - 22.0f;

    g.setColour (trobe::ui::textColour());
    if (barMax > 0.0f) g.fillRoundedRectangle (vx, bottom - barMax, 10.0f, barMax, 2.0f);
    const auto accent = trobe::ui::accentColour();
    for (const auto& r : delayRepeats (barMax))
    {
        g.setColour (at (accent, r.alpha));
        g.fillRoundedRectangle (vx + (vw - 16.0f) * r.x, bottom - r.height, 10.0f, r.height, 2.0f);
    }
    g.setColour (trobe::ui::outlineColour());
    g.fillRect (juce::Rectangle<float> (vx, bottom, vw, 1.0f));

    g.setFont (Fonts::bold (15.0f));
    g.setColour (accent);
    g.drawText (delayCaption(), juce::Rectangle<float> (vx, vy, vw, 20.0f), juce::Justification::topRight, true);
    g.setFont (Fonts::regular (12.5f));
    g.setColour (trobe::ui::dimTextColour());
    g.drawText (fxTexts.delayLegend.text (french), juce::Rectangle<float> (vx + 22.0f, vy, vw, 20.0f),
                juce::Justification::topLeft, true);
}

namespace
{
// What every step of the reverb graph paints with.
struct ReverbLook
{
    juce::Colour accent, text, soft, dim, outline, screen, dark;
    float w = 1.0f;  // the graph's alpha: 0.45 while the reverb is off
    int active = -1; // the handle dragged, else the one hovered
    juce::Colour handleColours[handleCount]{};
};

// 1-4. Early zone, divider and grids.
void paintTimeGrid (juce::Graphics& g, const FxModel& m, const ReverbLook& k)
{
    const auto G = m.graphArea();
    const float gb = G.getBottom();
    g.setColour (at (k.outline, 0.12f));
    g.fillRect (juce::Rectangle<float> (G.getX(), G.getY(), m.timeToX (0.2) - G.getX(), G.getHeight()));
    {
        juce::Path divider;
        divider.startNewSubPath (m.timeToX (0.2), G.getY());
        divider.lineTo (m.timeToX (0.2), gb);
        juce::Path dashed;
        const float dashes[] = {3.0f, 3.0f};
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, divider, dashes, 2);
        g.setColour (at (k.outline, 0.7f));
        g.fillPath (dashed);
    }
    g.setFont (Fonts::regular (12.5f));
    for (double t : {0.05, 0.1, 0.15})
        if (G.getHeight() > 0.0f)
        {
            g.setColour (at (k.outline, 0.25f));
            g.fillRect (juce::Rectangle<float> (std::floor (m.timeToX (t)), G.getY(), 1.0f, G.getHeight()));
        }
    g.setColour (k.dim);
    g.drawText ("0.1 s", juce::Rectangle<float> (m.timeToX (0.1) - 22.0f, gb + 2.0f, 44.0f, 14.0f),
                juce::Justification::centred, true);
    for (int i = 1; i <= 6; ++i)
    {
        if (G.getHeight() > 0.0f)
        {
            g.setColour (at (k.outline, 0.45f));
            g.fillRect (juce::Rectangle<float> (std::floor (m.timeToX (i)), G.getY(), 1.0f, G.getHeight()));
        }
        g.setColour (k.dim);
        g.drawText (juce::String (i) + " s", juce::Rectangle<float> (m.timeToX (i) - 20.0f, gb + 2.0f, 40.0f, 14.0f),
                    juce::Justification::centred, true);
    }
}

// 5-7. The main decay line and its area, then the lows' and the highs' lines.
void paintDecayLines (juce::Graphics& g, const FxModel& m, const ReverbLook& k)
{
    const auto& s = m.shape;
    const float gb = m.graphArea().getBottom(), w = k.w;
    const double rt1500 = s.decayTime (1500.0), onset = s.onset(), lmix = s.lmix();
    {
        auto main = decayPath (m, lmix, rt1500, 2.6 * s.mod);
        auto area = main;
        area.lineTo (m.timeToX (rt1500 + onset), gb);
        area.lineTo (m.timeToX (onset), gb);
        area.closeSubPath();
        g.setColour (at (k.accent, 0.3f * w));
        g.fillPath (area);
        g.setColour (at (k.accent, w));
        g.strokePath (main, juce::PathStrokeType (2.2f));
    }
    {
        juce::Path lows, dashed;
        lows = decayPath (m, s.m150(), s.decayTime (150.0), 0.0);
        const float dashes[] = {5.0f, 3.0f};
        juce::PathStrokeType (1.6f).createDashedStroke (dashed, lows, dashes, 2);
        g.setColour (at (k.dark, 0.95f * w));
        g.fillPath (dashed);
        g.setColour (at (k.soft, w));
        g.strokePath (decayPath (m, s.m6(), s.decayTime (6000.0), 0.0), juce::PathStrokeType (1.4f));
    }
}

// 8-10. Early reflections (second order first), the pre-delay mark and the dry voice's bar.
void paintReflections (juce::Graphics& g, const FxModel& m, const ReverbLook& k)
{
    const auto& s = m.shape;
    const auto G = m.graphArea();
    const float gb = G.getBottom(), w = k.w;
    const double rt1500 = s.decayTime (1500.0), onset = s.onset(), lmix = s.lmix();
    static const double reflections[] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.7, 73.1};
    for (int order : {2, 1})
        for (double r : reflections)
        {
            const double t = order * r * s.size / 1000.0 + s.pre / 1000.0;
            const double level = lmix - (t - onset) * 60.0 / std::max (rt1500, 0.05) - (order == 1 ? 2.0 : 7.0);
            const float y = m.dbToY (level);
            g.setColour (at (k.text, (order == 1 ? 0.7f : 0.22f) * w));
            g.fillRect (juce::Rectangle<float> (m.timeToX (t) - 0.6f, y, 1.2f, gb - y));
        }
    if (s.pre > 0.5f)
    {
        const float y52 = G.getY() + G.getHeight() * 0.8666667f, xp = m.timeToX (s.pre / 1000.0);
        g.setColour (at (k.soft, 0.8f * w));
        line (g, G.getX() + 4.0f, y52, xp, y52, 1.0f);
        line (g, xp, y52 - 4.0f, xp, y52 + 4.0f, 1.0f);
    }
    g.setColour (k.text);
    g.fillRect (juce::Rectangle<float> (G.getX(), G.getY(), 3.0f, G.getHeight()));
}

// A handle's dot on the screen colour, larger while active.
void handleDot (juce::Graphics& g, const FxModel& m, const ReverbLook& k, int h, juce::Colour c)
{
    const auto p = m.handlePos (h);
    const float d = h == k.active ? 13.0f : 9.0f;
    g.setColour (k.screen);
    g.fillEllipse (p.x - (d + 3.0f) / 2.0f, p.y - (d + 3.0f) / 2.0f, d + 3.0f, d + 3.0f);
    g.setColour (c);
    g.fillEllipse (p.x - d / 2.0f, p.y - d / 2.0f, d, d);
}

// 11. Handles on the graph.
void paintGraphHandles (juce::Graphics& g, const FxModel& m, const ReverbLook& k)
{
    for (int h = 0; h <= 6; ++h)
    {
        const auto p = m.handlePos (h);
        if (h == 6)
        {
            g.setColour (at (k.accent, 0.6f * k.w));
            line (g, p.x, p.y, p.x, p.y + 9.0f + 30.0f * m.shape.mod, 1.0f);
        }
        handleDot (g, m, k, h, at (k.handleColours[h], h == k.active ? 1.0f : 0.9f * k.w));
    }
}

// 12, 13. The heard length, then the legend or the active handle's readout left of it.
void paintLengthAndLegend (juce::Graphics& g, const FxModel& m, const ReverbLook& k, const FxView& view)
{
    const auto G = m.graphArea();
    const auto lengthBox = m.lengthBoxArea();
    g.setFont (Fonts::bold (15.0f));
    g.setColour (k.accent);
    g.drawText (lengthText (m.shape.heardLength()), lengthBox, juce::Justification::topRight, true);

    g.setFont (Fonts::regular (12.5f));
    const float r0 = lengthBox.getX() - 8.0f, u = std::min (r0, G.getX()), room = std::max (r0 - G.getX(), 0.0f);
    if (k.active >= 0)
    {
        auto readout = view.handleName (k.active) + "  " + view.valueText (k.active);
        if (k.active == 0 || k.active == 9)
            readout << juce::String::fromUTF8 ("   ·   Decay ") << juce::String (m.shape.time, 2) << " s";
        g.setColour (k.accent);
        g.drawText (readout, juce::Rectangle<float> (u, G.getY(), room, 20.0f), juce::Justification::topRight, true);
        return;
    }
    float x = u + room;
    const float c = G.getY() + 8.0f;
    const trobe::Txt* items[] = {&fxTexts.legendRoom, &fxTexts.legendLows, &fxTexts.legendHighs, &fxTexts.legendTail};
    for (int i = 0; i < 4; ++i)
    {
        const auto label = items[i]->text (view.french);
        const float tw = g.getCurrentFont().getStringWidthFloat (label) + 2.0f;
        x -= tw;
        g.setColour (k.soft);
        g.drawText (label, juce::Rectangle<float> (x, G.getY(), tw, 16.0f), juce::Justification::centredLeft, true);
        x -= 18.0f;
        if (i == 0)
        {
            g.setColour (at (k.text, 0.8f));
            for (float dx : {1.0f, 5.5f, 10.0f})
                g.fillRect (juce::Rectangle<float> (x + dx, c - 5.0f, 1.3f, 10.0f));
        }
        else if (i == 1)
        {
            juce::Path swatch, dashed;
            swatch.startNewSubPath (x, c);
            swatch.lineTo (x + 13.0f, c);
            const float dashes[] = {4.0f, 2.0f};
            juce::PathStrokeType (1.6f).createDashedStroke (dashed, swatch, dashes, 2);
            g.setColour (k.dark);
            g.fillPath (dashed);
        }
        else
        {
            g.setColour (i == 2 ? k.soft : k.accent);
            line (g, x, c, x + 13.0f, c, i == 2 ? 1.4f : 2.2f);
        }
        if (i < 3) x -= 12.0f;
    }
}

// 14. Advanced toggle: brackets outward to expand, inward to collapse.
void paintAdvancedToggle (juce::Graphics& g, const FxModel& m, const ReverbLook& k, bool expanded)
{
    const auto t = m.toggleArea();
    g.setColour (at (k.outline, 0.55f));
    g.fillRoundedRectangle (t, 4.0f);
    const float x0 = t.getX() + 7.0f, y0 = t.getY() + 5.0f;
    juce::Path corners;
    const float c[4][4] = {{x0, y0, 1, 1}, {x0 + 12, y0, -1, 1}, {x0 + 12, y0 + 12, -1, -1}, {x0, y0 + 12, 1, -1}};
    for (const auto& q : c)
    {
        const float cx = q[0], cy = q[1], dx = q[2], dy = q[3];
        if (!expanded)
        {
            corners.startNewSubPath (cx, cy + 4 * dy);
            corners.lineTo (cx, cy);
            corners.lineTo (cx + 4 * dx, cy);
        }
        else
        {
            corners.startNewSubPath (cx, cy + 4 * dy);
            corners.lineTo (cx + 4 * dx, cy + 4 * dy);
            corners.lineTo (cx + 4 * dx, cy);
        }
    }
    g.setColour (expanded ? k.accent : k.soft);
    g.strokePath (corners, juce::PathStrokeType (1.6f));
}

// 15. The decay per frequency: caption, grids, the curve and its area, the shaded cuts.
void paintDecaySpectrum (juce::Graphics& g, const FxModel& m, const ReverbLook& k, bool french)
{
    const auto& s = m.shape;
    const auto F = m.spectrumArea();
    g.setColour (k.soft);
    // From over the time labels to the toggle, squeezed a little rather than cut.
    g.drawFittedText (fxTexts.spectrumCaption.text (french),
                      juce::Rectangle<float> (F.getX() - 34.0f, F.getY() - 22.0f,
                                              m.toggleArea().getX() - 6.0f - (F.getX() - 34.0f), 18.0f)
                          .toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.8f);
    for (double f : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0})
        if (F.getHeight() > 0.0f)
        {
            const bool major = f == 100.0 || f == 1000.0 || f == 10000.0;
            g.setColour (at (k.outline, major ? 0.45f : 0.2f));
            g.fillRect (juce::Rectangle<float> (std::floor (m.freqToX (f)), F.getY(), 1.0f, F.getHeight()));
        }
    g.setColour (k.dim);
    for (auto [f, label] : {std::pair{100.0, "100 Hz"}, std::pair{1000.0, "1 kHz"}, std::pair{10000.0, "10 kHz"}})
        g.drawText (label, juce::Rectangle<float> (m.freqToX (f) - 26.0f, F.getBottom() + 2.0f, 52.0f, 14.0f),
                    juce::Justification::centred, true);
    for (double t : {0.5, 1.0, 2.0, 4.0, 6.0})
    {
        if (F.getWidth() > 0.0f)
        {
            g.setColour (k.outline.withAlpha ((juce::uint8)76));
            g.fillRect (juce::Rectangle<float> (F.getX(), std::floor (m.decayToY (t)), F.getWidth(), 1.0f));
        }
        g.setColour (k.dim);
        g.drawText ((t < 1.0 ? juce::String (t, 1) : juce::String ((int)t)) + " s",
                    juce::Rectangle<float> (F.getX() - 34.0f, m.decayToY (t) - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }
    {
        juce::Path curve;
        for (int q = 0; q <= 120; ++q)
        {
            const double f = 60.0 * std::pow (16000.0 / 60.0, q / 120.0);
            const juce::Point<float> p (m.freqToX (f), m.decayToY (s.decayTime (f)));
            if (q == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        auto area = curve;
        area.lineTo (F.getRight(), F.getBottom());
        area.lineTo (F.getX(), F.getBottom());
        area.closeSubPath();
        g.setColour (at (k.accent, 0.25f * k.w));
        g.fillPath (area);
        g.setColour (at (k.accent, k.w));
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }
    g.setColour (k.screen.withAlpha ((juce::uint8)153));
    g.fillRect (juce::Rectangle<float> (F.getX(), F.getY(), m.freqToX (s.lowCut) - F.getX(), F.getHeight()));
    g.setColour (k.screen.withAlpha ((juce::uint8)89));
    const float hx = m.freqToX (std::min (1.4 * s.hf, 16000.0));
    g.fillRect (juce::Rectangle<float> (hx, F.getY(), F.getRight() - hx, F.getHeight()));
}

// 15. The spectrum's handles and the chips, each a name over its value.
void paintSpectrumHandles (juce::Graphics& g, const FxModel& m, const ReverbLook& k, const FxView& view)
{
    const auto F = m.spectrumArea();
    const int active = k.active;
    for (int h : {7, 8, 9})
    {
        const auto colour = k.handleColours[h];
        if (h != 9)
        {
            juce::Path stem, dashed;
            const float x = m.handlePos (h).x;
            stem.startNewSubPath (x, F.getY());
            stem.lineTo (x, F.getBottom());
            const float dashes[] = {3.0f, 3.0f};
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, stem, dashes, 2);
            g.setColour (colour.withAlpha ((juce::uint8)204));
            g.fillPath (dashed);
        }
        handleDot (g, m, k, h, colour);
    }
    for (int c = 0; c < 7; ++c)
    {
        const int h = chipHandles[c];
        const bool lit = h == active || (active == 9 && h == 0) || (active == 8 && h == 1) || (active == 7 && h == 2);
        const auto chip = m.chipArea (c);
        g.setColour (lit ? k.accent.withAlpha ((juce::uint8)56) : k.outline.withAlpha ((juce::uint8)89));
        g.fillRoundedRectangle (chip, 5.0f);
        // The suite fonts run larger than their nominal height: these keep name and value apart.
        g.setFont (Fonts::regular (9.0f));
        g.setColour (k.dim);
        g.drawText (view.handleName (h),
                    juce::Rectangle<float> (chip.getX() + 7.0f, chip.getY() + 1.0f, chip.getWidth() - 7.0f, 14.0f),
                    juce::Justification::centredLeft, true);
        g.setFont (Fonts::bold (11.0f));
        g.setColour (lit ? k.accent : k.text);
        g.drawText (view.valueText (h),
                    juce::Rectangle<float> (chip.getX() + 7.0f, chip.getY() + 12.6f, chip.getWidth() - 7.0f, 15.4f),
                    juce::Justification::centredLeft, true);
    }
}
} // namespace

void FxView::paintReverb (juce::Graphics& g, const FxModel& m)
{
    ReverbLook k{trobe::ui::accentColour(),
                 trobe::ui::textColour(),
                 trobe::ui::softTextColour(),
                 trobe::ui::dimTextColour(),
                 trobe::ui::outlineColour(),
                 trobe::ui::screenColour(),
                 darkAccent()};
    k.w = processor.paramValue ("rev_on") > 0.5f ? 1.0f : 0.45f;
    k.active = dragHandle >= 0 ? dragHandle : hoverHandle;
    const juce::Colour handleColours[handleCount] = {k.accent, k.soft,   k.dark, k.text, k.text,
                                                     k.accent, k.accent, k.dark, k.soft, k.accent};
    std::copy (std::begin (handleColours), std::end (handleColours), std::begin (k.handleColours));

    paintTimeGrid (g, m, k);
    paintDecayLines (g, m, k);
    paintReflections (g, m, k);
    paintGraphHandles (g, m, k);
    paintLengthAndLegend (g, m, k, *this);
    paintAdvancedToggle (g, m, k, expanded);
    if (!expanded) return;
    paintDecaySpectrum (g, m, k, french);
    paintSpectrumHandles (g, m, k, *this);
}
