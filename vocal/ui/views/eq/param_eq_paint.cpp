/*
 * Draws the plot part of the page from back to front: grid and ticks, the live spectrum, peak
 * hints, the response curve, the pins, the bubble and the info line. Positions come from the
 * model, so that what is drawn agrees with its hit tests, although the plot's left edge also
 * appears here as the literal 40. Painting is not free of side effects: paintLive moves livePeak
 * and fills liveX, liveY and liveLevel, which paintHints reads, so it has to run first in the same
 * paint. The response is designed anew from the current parameters each time it is needed.
 */
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/eq_texts.h"
#include "vocal/ui/views/eq/param_eq_view.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using trobe::ui::Fonts;

// Each channel c becomes 255 - (255 - c) / 1.4.
juce::Colour brighter (juce::Colour c)
{
    // Each channel moves part of the way to white: 0 becomes 73, 115 becomes 155 and 255 stays.
    // Alpha is kept.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) / 1.4); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

juce::PathStrokeType roundStroke (float w)
{
    return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

juce::Point<float> ParamEqView::mouseNow() const
{
    // Read at paint time and not stored, so a highlight that depends on it changes only with a
    // repaint; moveMouse asks for one while the pointer is in the bubble.
    return getMouseXYRelative().toFloat();
}

void ParamEqView::paint (juce::Graphics& g)
{
    using trobe::eqview::ParamEqModel;
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto plot = model.plotArea();
    const float pw = plot.getWidth();
    const float bottom = plot.getBottom(), right = plot.getRight();
    // The plot ends 26 px above this edge, which leaves room for the 16 px tick labels that start
    // 4 px below the plot.
    const float hTop = std::max (0.0f, H - (float) ParamEqModel::stripHeight);
    const auto outline = trobe::ui::outlineColour(), dim = trobe::ui::dimTextColour(),
               accent = trobe::ui::accentColour(), screen = trobe::ui::screenColour();

    // 1. Background.
    g.setColour (screen);
    g.fillRoundedRectangle (0.0f, 0.0f, W, hTop, 12.0f);
    trobe::ui::drawPlateBevel (g, {0.0f, 0.0f, W, hTop}, 12.0f, true);

    // 2, 3. Gain grid.
    g.setFont (Fonts::regular (12.5f));
    for (int v : {-12, -6, 0, 6, 12})
    {
        // The 0 dB line is solid and stronger; the others are dashes of 3 px repeated every 9 px.
        const float y = model.gainToY ((float) v);
        g.setColour (outline.withAlpha (v == 0 ? 0.9f : 0.28f));
        if (v == 0)
            g.fillRect (juce::Rectangle<float> (40.0f, y - 0.5f, pw, 1.0f));
        else
            for (float x = 40.0f; x < right; x += 9.0f)
                g.fillRect (juce::Rectangle<float> (x, y - 0.5f, 3.0f, 1.0f));
        g.setColour (dim);
        g.drawText ((v > 0 ? "+" : "") + juce::String (v), juce::Rectangle<int> (0, (int) y - 8, 32, 16),
                    juce::Justification::centredRight, true);
    }

    // 4. Frequency ticks.
    static const std::pair<double, const char*> ticks[] = {{50, "50"},     {100, "100"}, {200, "200"}, {500, "500"},
                                                           {1000, "1k"},   {2000, "2k"}, {5000, "5k"}, {10000, "10k"}};
    for (const auto& [f, label] : ticks)
    {
        const float x = model.freqToX (f);
        g.setColour (outline.withAlpha (0.6f));
        g.fillRect (juce::Rectangle<float> (x - 0.5f, bottom - 5.0f, 1.0f, 5.0f));
        g.setColour (dim);
        g.drawText (label, juce::Rectangle<int> ((int) x - 20, (int) bottom + 4, 40, 16), juce::Justification::centred,
                    true);
    }

    // 5, 6. The live voice and its peak hints.
    paintLive (g, plot);
    if (hintAlpha > 0.01f) paintHints (g, plot);

    // 7. The response curve, from the sections the chain designs.
    {
        // The mix scales the gains behind the curve but not the pins: at a mix of 0.5 a pin set to
        // +6 dB is drawn at +6 while its filter is designed for +3.
        const auto response = model.response (processor.getSampleRate(), processor.paramValue ("eq_mix"));
        juce::Path curve;
        // One point every 2 px. An empty plot would still pass x <= right once, so the width test
        // is what prevents the division by zero below.
        for (float x = 40.0f; x <= right && pw > 0.0f; x += 2.0f)
        {
            const double f = 20.0 * std::pow (1000.0, (x - 40.0) / pw);
            const float y = model.gainToY ((float) std::clamp (response.db (f), -18.0, 18.0));
            if (x == 40.0f)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        // The curve is clamped to 18 dB either way and can run along the plot's edge, where the 7
        // px stroke would spill over without the clip.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (plot.toNearestInt());
        g.setColour (accent.withAlpha (0.16f));
        g.strokePath (curve, roundStroke (7.0f));
        g.setColour (accent);
        g.strokePath (curve, roundStroke (2.2f));
    }

    // 8, 9. Pins and the bubble.
    paintPins (g);
    paintBubble (g);

    // 10. Info line.
    const int pin = dragPin >= 0 ? dragPin : hoverPin >= 0 ? hoverPin : selectedPin;
    g.setFont (Fonts::bold (13.0f));
    g.setColour (accent);
    // A dragged pin goes before a hovered one, and that before the selected one. As select keeps
    // selectedPin within 0..5, there is a pin to describe even with the mouse away.
    trobe::ui::drawSpacedText (g, model.infoLine (pin, french), {48.0f, 18.0f, std::max (0.0f, pw - 16.0f), 18.0f},
                               juce::Justification::centredLeft, 1.0f);
}

void ParamEqView::paintLive (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const float bottom = plot.getBottom(), ph = plot.getHeight(), pw = plot.getWidth();
    const auto& centres = processor.leadEqLearner().centreHz;
    float m = -90.0f;
    for (float v : live)
        m = std::max (m, v);
    // The peak rises at once and falls 0.15 dB per paint, about 3 dB a second at the timer's 20
    // repaints; further repaints make it fall faster.
    livePeak = std::max (livePeak - 0.15f, m);
    // The display shows the 42 dB below the peak. With the peak at -30 the floor is -72, and a
    // band at -51 gets level 0.5. The -70 limit stops faint noise from being scaled up to full
    // height.
    const float top = std::max (-70.0f, livePeak), floor = top - 42.0f;

    // Bands skipped below keep level 0, so paintHints cannot pick them up by an old position.
    liveLevel.fill (0.0f);
    juce::Path outline;
    float lastX = 0.0f;
    bool started = false;
    for (int k = 0; k < bands; ++k)
    {
        const float fc = centres[(size_t) k];
        if (fc < 20.0f || fc > 20000.0f) continue;
        const float v = live[(size_t) k];
        // The -84 dB gate is needed with a quiet input: when top rests at -70 the floor is -112,
        // and a band idling at -90 would otherwise show at about half height.
        const float a = v < -84.0f ? 0.0f : std::clamp ((v - floor) / 42.0f, 0.0f, 1.0f);
        const float x = 40.0f + pw * std::log (fc / 20.0f) / std::log (1000.0f);
        // Full level reaches 86 % of the plot's height, which leaves some air above the loudest
        // band.
        const float y = bottom - ph * 0.86f * a;
        liveX[(size_t) k] = x;
        liveY[(size_t) k] = y;
        liveLevel[(size_t) k] = a;
        if (! started)
        {
            // The outline starts on the bottom edge under the first band and returns there under
            // the last, so that closing it gives an area to fill.
            outline.startNewSubPath (x, bottom);
            outline.lineTo (x, y);
            started = true;
        }
        else
        {
            // The control point lies halfway across at the new band's height, so the curve arrives
            // at each band level instead of in a corner.
            outline.quadraticTo ((lastX + x) / 2.0f, y, x, y);
        }
        lastX = x;
    }
    // With no band between 20 Hz and 20 kHz there is no path to close or fill.
    if (! started) return;
    outline.lineTo (lastX, bottom);
    outline.closeSubPath();

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (plot.toNearestInt());
    const auto base = trobe::ui::themed (0xffd8d6d0);
    g.setGradientFill (juce::ColourGradient (base.withAlpha (0.2f), 0.0f, 14.0f, base.withAlpha (0.03f), 0.0f, bottom,
                                             false));
    g.fillPath (outline.createPathWithRoundedCorners (10.0f));
}

void ParamEqView::paintHints (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const float right = plot.getRight();
    const auto& centres = processor.leadEqLearner().centreHz;
    std::vector<int> candidates;
    // Each band is compared with both neighbours, so bands 0 to 20 must exist in the level array.
    for (int k = 1; k <= 19; ++k)
    {
        const auto u = (size_t) k;
        // A peak need only equal its neighbours, so two equal bands side by side both qualify; the
        // spacing rule further down decides whether both stay.
        if (liveLevel[u] > 0.15f && liveLevel[u] >= liveLevel[u - 1] && liveLevel[u] >= liveLevel[u + 1]
            && liveX[u] > 40.0f && liveX[u] < right)
            candidates.push_back (k);
    }
    // Loudest first, because the selection below is greedy. Equal levels keep their order, so the
    // lower band wins.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [this] (int a, int b) { return liveLevel[(size_t) a] > liveLevel[(size_t) b]; });
    std::vector<int> chosen;
    for (int k : candidates)
    {
        if (chosen.size() >= 3) break;
        // A new hint must lie more than 0.7 octave from each one chosen: 1600 Hz beside 1000 Hz is
        // 0.68 octave and is dropped, 1700 Hz is 0.77 and stays.
        const bool apart = std::all_of (chosen.begin(), chosen.end(),
                                        [&] (int c)
                                        { return std::abs (std::log2 (centres[(size_t) k] / centres[(size_t) c])) > 0.7f; });
        if (apart) chosen.push_back (k);
    }

    const auto accent = trobe::ui::accentColour();
    const auto font = Fonts::bold (12.5f);
    for (int k : chosen)
    {
        const float x = liveX[(size_t) k], y = liveY[(size_t) k];
        g.setColour (accent.withAlpha (hintAlpha));
        g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
        g.setFont (font);
        const auto text = trobe::eqview::ParamEqModel::frequencyText (centres[(size_t) k]);
        const float w = font.getStringWidthFloat (text) + 14.0f;
        // The label is centred on the peak but pushed back inside the plot at either side; its tip
        // stays at the peak's own x.
        const float bx = x - w / 2.0f < 40.0f ? 40.0f : std::min (right - w, x - w / 2.0f);
        const float by = std::max (y - 29.5f, 38.0f); // under the info line, never over it
        g.fillRoundedRectangle (bx, by, w, 19.0f, 4.0f);
        juce::Path tip;
        // The tip's base starts half a pixel inside the label so that no seam shows between them.
        tip.addTriangle (x - 4.0f, by + 18.5f, x + 4.0f, by + 18.5f, x, by + 23.0f);
        g.fillPath (tip);
        g.setColour (juce::Colour (0xff17181a).withAlpha (hintAlpha));
        g.drawText (text, juce::Rectangle<float> (bx, by, w, 19.0f), juce::Justification::centred, true);
    }
}

void ParamEqView::paintPins (juce::Graphics& g)
{
    const auto accent = trobe::ui::accentColour(), screen = trobe::ui::screenColour(),
               soft = trobe::ui::softTextColour();
    // Only the active flags are used here, to dim pins that do not shape the sound at present.
    const auto response = model.response (processor.getSampleRate(), processor.paramValue ("eq_mix"));
    const float z = model.gainToY (0.0f);
    for (int i = 0; i < trobe::eqview::ParamEqModel::pinCount; ++i)
    {
        const auto p = model.pinPosition (i);
        const bool emphasised = i == hoverPin || i == dragPin || i == selectedPin;
        // An off pin that is neither emphasised nor active ends at 0.45 * 0.5 = 0.225; emphasis
        // lifts the second factor, so an off pin under the mouse shows at 0.45.
        const float a = (model.pinOn (i) ? 1.0f : 0.45f) * (emphasised || response.active[(size_t) i] ? 1.0f : 0.5f);
        g.setColour (accent.withAlpha (std::min (1.0f, 0.55f * a)));
        // The stem joins the 0 dB line to the pin, whichever is higher. For shapes 3 to 5 both
        // ends coincide and it has no height.
        g.fillRect (juce::Rectangle<float> (p.x - 0.75f, std::min (z, p.y), 1.5f, std::abs (p.y - z)));

        const float r = emphasised ? 9.5f : 8.0f;
        juce::Path diamond;
        diamond.startNewSubPath (p.x, p.y - r);
        diamond.lineTo (p.x + r, p.y);
        diamond.lineTo (p.x, p.y + r);
        diamond.lineTo (p.x - r, p.y);
        diamond.closeSubPath();
        // A plain pin is filled with the background colour, which hides the curve and stem behind
        // the diamond.
        g.setColour (emphasised ? accent.withAlpha (a) : screen);
        g.fillPath (diamond);
        if (i == selectedPin)
        {
            g.setColour (accent.withAlpha (0.4f));
            g.drawEllipse (p.x - 1.6f * r, p.y - 1.6f * r, 3.2f * r, 3.2f * r, 1.4f);
        }
        g.setColour (accent.withAlpha (a));
        g.strokePath (diamond, juce::PathStrokeType (emphasised ? 2.2f : 1.7f, juce::PathStrokeType::mitered,
                                                     juce::PathStrokeType::butt));

        g.setFont (Fonts::bold (12.0f));
        g.setColour (emphasised ? accent : soft.withAlpha (0.75f * a + 0.2f));
        // Near the top the name moves below the pin to keep clear of the info line: at y 40 it is
        // centred at 59, while at y 100 it is centred at 82.
        const float c = p.y < 44.0f ? p.y + r + 11.0f : p.y - r - 10.0f;
        trobe::ui::drawSpacedText (g, trobe::eqview::pinNames[i].text (french), {p.x - 45.0f, c - 7.0f, 90.0f, 14.0f},
                                   juce::Justification::centred, 1.3f);
    }
}

void ParamEqView::paintBubble (juce::Graphics& g)
{
    // During a drag the bubble belongs to the dragged pin, even before the first drag event has
    // set bubblePin.
    const int pin = dragPin >= 0 ? dragPin : bubblePin;
    if (pin < 0) return;
    const auto b = model.bubbleArea (pin);
    // The part under the mouse is looked up for bubblePin, so with no hover bubble the result is
    // -1 and nothing lights up.
    const int hovered = model.bubblePartAt (mouseNow(), bubblePin);
    const auto accent = trobe::ui::accentColour(), text = trobe::ui::textColour(), soft = trobe::ui::softTextColour(),
               dim = trobe::ui::dimTextColour();

    // The cast selects the overload that takes alpha as 0 to 255, where 128 is about half; the
    // float overload expects 0 to 1.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 128));
    g.fillRoundedRectangle (b.translated (0.0f, 3.0f), 8.0f);
    g.setColour (trobe::ui::themed (0xff26272b).withAlpha ((juce::uint8) 247));
    g.fillRoundedRectangle (b, 8.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 140));
    g.drawRoundedRectangle (b.reduced (0.5f), 8.0f, 1.2f);

    // On/off glyph.
    {
        const float cx = b.getX() + 16.0f, cy = b.getY() + 17.0f;
        juce::Path power;
        // Angles run clockwise from the top, so the arc leaves a gap of 0.65 radians on either
        // side of twelve o'clock for the upright stroke.
        power.addCentredArc (cx, cy, 6.5f, 6.5f, 0.0f, 0.65f, 2.0f * std::numbers::pi_v<float> - 0.65f, true);
        power.startNewSubPath (cx, cy - 8.0f);
        power.lineTo (cx, cy);
        auto c = model.pinOn (pin) ? accent : dim;
        g.setColour (hovered == 0 ? brighter (c) : c);
        g.strokePath (power, roundStroke (1.8f));
    }

    // Shape glyph.
    {
        // The glyph is centred in the lower half of the left column, the area bubblePartAt reports
        // as 1; the power glyph sits in the upper half, part 0.
        const float cx = b.getX() + 16.0f, y0 = b.getY() + 46.0f, L = cx - 8.0f, R = cx + 8.0f;
        juce::Path s;
        // The y axis points down, so y0 - 4 is the raised level: shape 1 steps down from left to
        // right and shape 2 steps up. The default branch is shape 5, since pinShape stays within
        // 0..5.
        switch (model.pinShape (pin))
        {
            case 0:
                s.startNewSubPath (L, y0 + 4.0f);
                s.quadraticTo (cx, y0 - 10.0f, R, y0 + 4.0f);
                break;
            case 1:
                s.startNewSubPath (L, y0 - 4.0f);
                s.lineTo (cx - 2.0f, y0 - 4.0f);
                s.lineTo (cx + 2.0f, y0 + 4.0f);
                s.lineTo (R, y0 + 4.0f);
                break;
            case 2:
                s.startNewSubPath (L, y0 + 4.0f);
                s.lineTo (cx - 2.0f, y0 + 4.0f);
                s.lineTo (cx + 2.0f, y0 - 4.0f);
                s.lineTo (R, y0 - 4.0f);
                break;
            case 3:
                s.startNewSubPath (cx - 7.0f, y0 + 6.0f);
                s.quadraticTo (cx - 2.0f, y0 - 4.0f, cx + 2.0f, y0 - 4.0f);
                s.lineTo (R, y0 - 4.0f);
                break;
            case 4:
                s.startNewSubPath (L, y0 - 4.0f);
                s.lineTo (cx - 2.0f, y0 - 4.0f);
                s.quadraticTo (cx + 2.0f, y0 - 4.0f, cx + 7.0f, y0 + 6.0f);
                break;
            default:
                s.startNewSubPath (L, y0 - 4.0f);
                s.lineTo (cx - 1.5f, y0 - 4.0f);
                s.lineTo (cx, y0 + 6.0f);
                s.lineTo (cx + 1.5f, y0 - 4.0f);
                s.lineTo (R, y0 - 4.0f);
                break;
        }
        g.setColour (hovered == 1 ? text : soft);
        g.strokePath (s, roundStroke (1.6f));
    }

    // Separators.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
    // These two lines mark the borders that bubblePartAt tests, 30 px from the left and 34 px from
    // the right; the numbers must change together.
    g.fillRect (juce::Rectangle<float> (b.getX() + 30.0f, b.getY() + 8.0f, 1.0f, b.getHeight() - 16.0f));
    g.fillRect (juce::Rectangle<float> (b.getRight() - 34.0f, b.getY() + 8.0f, 1.0f, b.getHeight() - 16.0f));

    // Text column.
    {
        const int shape = model.pinShape (pin);
        // In the 176 px bubble the column is 98 px wide and ends 6 px before the right separator.
        const float x0 = b.getX() + 38.0f, tw = b.getWidth() - 78.0f;
        g.setFont (Fonts::bold (14.0f));
        g.setColour (text);
        g.drawText (trobe::eqview::ParamEqModel::frequencyText (model.paramValue (pin, 0)),
                    juce::Rectangle<float> (x0, b.getY() + 5.0f, tw, 18.0f), juce::Justification::centredLeft, true);
        juce::String second;
        // The second row shows what the shape makes use of: gain for 0 to 2, slope for 3 and 4,
        // and just the shape's name for 5.
        if (shape <= 2)
        {
            const float gain = model.paramValue (pin, 1);
            second = (gain > 0.0f ? "+" : "") + juce::String (gain, 2) + " dB";
        }
        else if (shape <= 4)
            second = juce::String (model.pinSlope (pin)) + " dB/oct";
        else
            second = trobe::eqview::shapeNames[5].text (french);
        g.setFont (Fonts::regular (13.5f));
        g.setColour (shape <= 2 ? soft : dim);
        g.drawText (second, juce::Rectangle<float> (x0, b.getY() + 23.0f, tw, 18.0f), juce::Justification::centredLeft,
                    true);
        g.setColour (soft);
        g.drawText ("Q " + juce::String (model.paramValue (pin, 2), 3),
                    juce::Rectangle<float> (x0, b.getY() + 41.0f, tw, 18.0f), juce::Justification::centredLeft, true);
    }

    // Listen glyph.
    {
        const float hx = b.getRight() - 17.0f, hy = b.getY() + b.getHeight() / 2.0f;
        // eqAudition holds the index of the pin being listened to, or -1 for none, so at most one
        // bubble shows as heard.
        const bool heard = processor.eqAudition.load() == pin;
        const auto c = heard ? accent : hovered == 2 ? text : soft;
        juce::Path band;
        // The arc reaches 0.1 radians past a quarter turn on both sides of the top, a little over
        // a half circle, and ends at the two ear pads.
        band.addCentredArc (hx, hy + 1.0f, 7.0f, 7.0f, 0.0f, -1.670796f, 1.670796f, true);
        g.setColour (c);
        g.strokePath (band, roundStroke (1.7f));
        g.fillRoundedRectangle (hx - 9.0f, hy + 0.5f, 4.0f, 7.5f, 1.5f);
        g.fillRoundedRectangle (hx + 5.0f, hy + 0.5f, 4.0f, 7.5f, 1.5f);
        if (heard)
        {
            // The tint is laid over the finished glyph, hence its low alpha of 64 out of 255.
            g.setColour (accent.withAlpha ((juce::uint8) 64));
            g.fillRoundedRectangle (hx - 14.0f, hy - 13.0f, 28.0f, 28.0f, 6.0f);
        }
    }
}
