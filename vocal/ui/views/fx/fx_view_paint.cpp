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

void FxView::paintReverb (juce::Graphics& g, const FxModel& m)
{
    const auto accent = trobe::ui::accentColour(), text = trobe::ui::textColour(), soft = trobe::ui::softTextColour(),
               dim = trobe::ui::dimTextColour(), outline = trobe::ui::outlineColour(),
               screen = trobe::ui::screenColour(), dark = darkAccent();
    const auto& s = m.shape;
    const float w = processor.paramValue ("rev_on") > 0.5f ? 1.0f : 0.45f;
    const auto G = m.graphArea();
    const float gb = G.getBottom();
    const double rt1500 = s.decayTime (1500.0), onset = s.onset(), lmix = s.lmix();

    // 1-4. Early zone, divider and grids.
    g.setColour (at (outline, 0.12f));
    g.fillRect (juce::Rectangle<float> (G.getX(), G.getY(), m.timeToX (0.2) - G.getX(), G.getHeight()));
    {
        juce::Path divider;
        divider.startNewSubPath (m.timeToX (0.2), G.getY());
        divider.lineTo (m.timeToX (0.2), gb);
        juce::Path dashed;
        const float dashes[] = {3.0f, 3.0f};
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, divider, dashes, 2);
        g.setColour (at (outline, 0.7f));
        g.fillPath (dashed);
    }
    g.setFont (Fonts::regular (12.5f));
    for (double t : {0.05, 0.1, 0.15})
        if (G.getHeight() > 0.0f)
        {
            g.setColour (at (outline, 0.25f));
            g.fillRect (juce::Rectangle<float> (std::floor (m.timeToX (t)), G.getY(), 1.0f, G.getHeight()));
        }
    g.setColour (dim);
    g.drawText ("0.1 s", juce::Rectangle<float> (m.timeToX (0.1) - 22.0f, gb + 2.0f, 44.0f, 14.0f),
                juce::Justification::centred, true);
    for (int i = 1; i <= 6; ++i)
    {
        if (G.getHeight() > 0.0f)
        {
            g.setColour (at (outline, 0.45f));
            g.fillRect (juce::Rectangle<float> (std::floor (m.timeToX (i)), G.getY(), 1.0f, G.getHeight()));
        }
        g.setColour (dim);
        g.drawText (juce::String (i) + " s", juce::Rectangle<float> (m.timeToX (i) - 20.0f, gb + 2.0f, 40.0f, 14.0f),
                    juce::Justification::centred, true);
    }

    // 5. Main decay line and its area.
    {
        auto main = decayPath (m, lmix, rt1500, 2.6 * s.mod);
        auto area = main;
        area.lineTo (m.timeToX (rt1500 + onset), gb);
        area.lineTo (m.timeToX (onset), gb);
        area.closeSubPath();
        g.setColour (at (accent, 0.3f * w));
        g.fillPath (area);
        g.setColour (at (accent, w));
        g.strokePath (main, juce::PathStrokeType (2.2f));
    }
    // 6, 7. Lows and highs.
    {
        juce::Path lows, dashed;
        lows = decayPath (m, s.m150(), s.decayTime (150.0), 0.0);
        const float dashes[] = {5.0f, 3.0f};
        juce::PathStrokeType (1.6f).createDashedStroke (dashed, lows, dashes, 2);
        g.setColour (at (dark, 0.95f * w));
        g.fillPath (dashed);
        g.setColour (at (soft, w));
        g.strokePath (decayPath (m, s.m6(), s.decayTime (6000.0), 0.0), juce::PathStrokeType (1.4f));
    }
    // 8. Early reflections, second order first.
    static const double reflections[] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.7, 73.1};
    for (int order : {2, 1})
        for (double r : reflections)
        {
            const double t = order * r * s.size / 1000.0 + s.pre / 1000.0;
            const double level = lmix - (t - onset) * 60.0 / std::max (rt1500, 0.05) - (order == 1 ? 2.0 : 7.0);
            const float y = m.dbToY (level);
            g.setColour (at (text, (order == 1 ? 0.7f : 0.22f) * w));
            g.fillRect (juce::Rectangle<float> (m.timeToX (t) - 0.6f, y, 1.2f, gb - y));
        }
    // 9. Pre-delay mark.
    if (s.pre > 0.5f)
    {
        const float y52 = G.getY() + G.getHeight() * 0.8666667f, xp = m.timeToX (s.pre / 1000.0);
        g.setColour (at (soft, 0.8f * w));
        line (g, G.getX() + 4.0f, y52, xp, y52, 1.0f);
        line (g, xp, y52 - 4.0f, xp, y52 + 4.0f, 1.0f);
    }
    // 10. Dry voice bar.
    g.setColour (text);
    g.fillRect (juce::Rectangle<float> (G.getX(), G.getY(), 3.0f, G.getHeight()));

    // 11. Handles on the graph.
    const int active = dragHandle >= 0 ? dragHandle : hoverHandle;
    const juce::Colour handleColours[handleCount] = {accent, soft, dark, text, text, accent, accent, dark, soft, accent};
    const auto dot = [&] (int h, juce::Colour c)
    {
        const auto p = m.handlePos (h);
        const float d = h == active ? 13.0f : 9.0f;
        g.setColour (screen);
        g.fillEllipse (p.x - (d + 3.0f) / 2.0f, p.y - (d + 3.0f) / 2.0f, d + 3.0f, d + 3.0f);
        g.setColour (c);
        g.fillEllipse (p.x - d / 2.0f, p.y - d / 2.0f, d, d);
    };
    for (int h = 0; h <= 6; ++h)
    {
        const auto p = m.handlePos (h);
        if (h == 6)
        {
            g.setColour (at (accent, 0.6f * w));
            line (g, p.x, p.y, p.x, p.y + 9.0f + 30.0f * s.mod, 1.0f);
        }
        dot (h, at (handleColours[h], h == active ? 1.0f : 0.9f * w));
    }

    // 12. Heard length.
    const auto lengthBox = m.lengthBoxArea();
    g.setFont (Fonts::bold (15.0f));
    g.setColour (accent);
    g.drawText (juce::String (rt1500, 2) + " s", lengthBox, juce::Justification::topRight, true);

    // 13. Legend, or the active handle's readout.
    g.setFont (Fonts::regular (12.5f));
    const float r0 = lengthBox.getX() - 8.0f, u = std::min (r0, G.getX()), room = std::max (r0 - G.getX(), 0.0f);
    if (active < 0)
    {
        float x = u + room;
        const float c = G.getY() + 8.0f;
        const trobe::Txt* items[] = {&fxTexts.legendRoom, &fxTexts.legendLows, &fxTexts.legendHighs, &fxTexts.legendTail};
        for (int i = 0; i < 4; ++i)
        {
            const auto label = items[i]->text (french);
            const float tw = g.getCurrentFont().getStringWidthFloat (label) + 2.0f;
            x -= tw;
            g.setColour (soft);
            g.drawText (label, juce::Rectangle<float> (x, G.getY(), tw, 16.0f), juce::Justification::centredLeft, true);
            x -= 18.0f;
            if (i == 0)
            {
                g.setColour (at (text, 0.8f));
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
                g.setColour (dark);
                g.fillPath (dashed);
            }
            else
            {
                g.setColour (i == 2 ? soft : accent);
                line (g, x, c, x + 13.0f, c, i == 2 ? 1.4f : 2.2f);
            }
            if (i < 3) x -= 12.0f;
        }
    }
    else
    {
        auto readout = handleName (active) + "  " + valueText (active);
        if (active == 0 || active == 9)
            readout << juce::String::fromUTF8 ("   ·   Decay ") << juce::String (s.time, 2) << " s";
        g.setColour (accent);
        g.drawText (readout, juce::Rectangle<float> (u, G.getY(), room, 20.0f), juce::Justification::topRight, true);
    }

    // 14. Advanced toggle: brackets outward to expand, inward to collapse.
    {
        const auto t = m.toggleArea();
        g.setColour (at (outline, 0.55f));
        g.fillRoundedRectangle (t, 4.0f);
        const float x0 = t.getX() + 7.0f, y0 = t.getY() + 5.0f;
        juce::Path corners;
        const float c[4][4] = {{x0, y0, 1, 1}, {x0 + 12, y0, -1, 1}, {x0 + 12, y0 + 12, -1, -1}, {x0, y0 + 12, 1, -1}};
        for (const auto& k : c)
        {
            const float cx = k[0], cy = k[1], dx = k[2], dy = k[3];
            if (! expanded)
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
        g.setColour (expanded ? accent : soft);
        g.strokePath (corners, juce::PathStrokeType (1.6f));
    }
    if (! expanded) return;

    // 15. The decay per frequency and the chips.
    const auto F = m.spectrumArea();
    g.setColour (soft);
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
            g.setColour (at (outline, major ? 0.45f : 0.2f));
            g.fillRect (juce::Rectangle<float> (std::floor (m.freqToX (f)), F.getY(), 1.0f, F.getHeight()));
        }
    g.setColour (dim);
    for (auto [f, label] : {std::pair {100.0, "100 Hz"}, std::pair {1000.0, "1 kHz"}, std::pair {10000.0, "10 kHz"}})
        g.drawText (label, juce::Rectangle<float> (m.freqToX (f) - 26.0f, F.getBottom() + 2.0f, 52.0f, 14.0f),
                    juce::Justification::centred, true);
    for (double t : {0.5, 1.0, 2.0, 4.0, 6.0})
    {
        if (F.getWidth() > 0.0f)
        {
            g.setColour (outline.withAlpha ((juce::uint8) 76));
            g.fillRect (juce::Rectangle<float> (F.getX(), std::floor (m.decayToY (t)), F.getWidth(), 1.0f));
        }
        g.setColour (dim);
        g.drawText ((t < 1.0 ? juce::String (t, 1) : juce::String ((int) t)) + " s",
                    juce::Rectangle<float> (F.getX() - 34.0f, m.decayToY (t) - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }
    {
        juce::Path curve;
        for (int k = 0; k <= 120; ++k)
        {
            const double f = 60.0 * std::pow (16000.0 / 60.0, k / 120.0);
            const juce::Point<float> p (m.freqToX (f), m.decayToY (s.decayTime (f)));
            if (k == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        auto area = curve;
        area.lineTo (F.getRight(), F.getBottom());
        area.lineTo (F.getX(), F.getBottom());
        area.closeSubPath();
        g.setColour (at (accent, 0.25f * w));
        g.fillPath (area);
        g.setColour (at (accent, w));
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }
    g.setColour (screen.withAlpha ((juce::uint8) 153));
    g.fillRect (juce::Rectangle<float> (F.getX(), F.getY(), m.freqToX (s.lowCut) - F.getX(), F.getHeight()));
    g.setColour (screen.withAlpha ((juce::uint8) 89));
    const float hx = m.freqToX (std::min (1.4 * s.hf, 16000.0));
    g.fillRect (juce::Rectangle<float> (hx, F.getY(), F.getRight() - hx, F.getHeight()));
    for (int h : {7, 8, 9})
    {
        const auto colour = handleColours[h];
        if (h != 9)
        {
            juce::Path stem, dashed;
            const float x = m.handlePos (h).x;
            stem.startNewSubPath (x, F.getY());
            stem.lineTo (x, F.getBottom());
            const float dashes[] = {3.0f, 3.0f};
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, stem, dashes, 2);
            g.setColour (colour.withAlpha ((juce::uint8) 204));
            g.fillPath (dashed);
        }
        dot (h, colour);
    }
    for (int c = 0; c < 7; ++c)
    {
        const int h = chipHandles[c];
        const bool lit = h == active || (active == 9 && h == 0) || (active == 8 && h == 1) || (active == 7 && h == 2);
        const auto chip = m.chipArea (c);
        g.setColour (lit ? accent.withAlpha ((juce::uint8) 56) : outline.withAlpha ((juce::uint8) 89));
        g.fillRoundedRectangle (chip, 5.0f);
        // The suite fonts run larger than their nominal height: these keep name and value apart.
        g.setFont (Fonts::regular (9.0f));
        g.setColour (dim);
        g.drawText (handleName (h), juce::Rectangle<float> (chip.getX() + 7.0f, chip.getY() + 1.0f, chip.getWidth() - 7.0f, 14.0f),
                    juce::Justification::centredLeft, true);
        g.setFont (Fonts::bold (11.0f));
        g.setColour (lit ? accent : text);
        g.drawText (valueText (h),
                    juce::Rectangle<float> (chip.getX() + 7.0f, chip.getY() + 12.6f, chip.getWidth() - 7.0f, 15.4f),
                    juce::Justification::centredLeft, true);
    }
}
