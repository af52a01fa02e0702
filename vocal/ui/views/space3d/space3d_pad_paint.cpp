/*
 * Paints the round pad from back to front: screen, rings and ticks, captions, head, then the
 * motion trace, the home mark and the voice dots. Parameter values are read through owner.plain on
 * each call, and one PadGeometry turns angle and distance into pixels, so marks, trace and dots
 * share a scale. Nothing is stored between calls: a frame follows from the parameters, the live
 * placement and the clock.
 */
#include "vocal/ui/views/space3d/space3d_view.h"

#include "platform/clock.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/space3d/space3d_texts.h"
#include "vocal/dsp/space/spatializer_3d.h"

#include <cmath>

namespace s3 = trobe::ui::space3d;
using trobe::ui::Colour;
using trobe::ui::palette;

namespace
{
// The stroke is centred on the outline, so half the thickness falls outside the given diameter.
void circle (juce::Graphics& g, juce::Point<float> c, float diameter, float thickness)
{
    g.drawEllipse (c.x - diameter * 0.5f, c.y - diameter * 0.5f, diameter, diameter, thickness);
}

void disc (juce::Graphics& g, juce::Point<float> c, float diameter)
{
    g.fillEllipse (c.x - diameter * 0.5f, c.y - diameter * 0.5f, diameter, diameter);
}

// A ring sector between radii r0 and r1, from one angle to another (degrees, clockwise from the top).
juce::Path ringSector (float cx, float cy, float r0, float r1, float fromDeg, float toDeg)
{
    juce::Path p;
    // Straight steps stand in for the curve: over an 80 degree sector 24 of them are about 3.3
    // degrees each.
    constexpr int steps = 24;
    for (int i = 0; i <= steps; ++i)
    {
        const float a = juce::degreesToRadians (fromDeg + (toDeg - fromDeg) * (float)i / steps);
        const juce::Point<float> q (cx + r1 * std::sin (a), cy - r1 * std::cos (a));
        if (i == 0)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
    }
    // The inner arc is walked backwards, so that the closed outline goes round the sector instead
    // of crossing itself.
    for (int i = steps; i >= 0; --i)
    {
        const float a = juce::degreesToRadians (fromDeg + (toDeg - fromDeg) * (float)i / steps);
        p.lineTo (cx + r0 * std::sin (a), cy - r0 * std::cos (a));
    }
    p.closeSubPath();
    return p;
}
} // namespace

void Space3DView::Pad::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    const float cx = geo.cx, cy = geo.cy, R = geo.R, Rr = geo.Rr;
    const juce::Point<float> centre (cx, cy);
    const bool french = owner.french;
    const auto screen = palette (Colour::screen), outline = palette (Colour::outline),
               soft = palette (Colour::softText), dim = palette (Colour::dimText), text = palette (Colour::text),
               accent = palette (Colour::accent);

    // Multiplied into the alpha of the voice drawings: they show at full strength only with s3_on
    // and role both above 0.5, otherwise at 45 %.
    const float w3 = owner.plain ("s3_on") > 0.5f && owner.plain ("role") > 0.5f ? 1.0f : 0.45f;
    const float az = owner.plain ("s3_az"), dist = owner.plain ("s3_dist"), el = owner.plain ("s3_el"),
                motion = owner.plain ("s3_motion");
    // The clamp keeps a stray value within the four known shapes; 3 takes the phrase branch below,
    // 0 to 2 the path branch.
    const int shape = std::clamp ((int)owner.plain ("s3_shape"), 0, 3);

    g.setColour (screen);
    disc (g, centre, 2.0f * R);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    circle (g, centre, 2.0f * R - 1.5f, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    circle (g, centre, 2.0f * R + 1.5f, 1.0f);
    // What follows is scaled by Rr, so a pad too small to have a positive one stops at the bare
    // disc.
    if (Rr <= 0.0f) return;

    // Pairs of radius, as a share of Rr, and alpha. The 0.25 ring is also the inner edge of the
    // shaded sectors.
    const float rings[3][2] = {{0.25f, 0.9f}, {0.625f, 0.5f}, {1.0f, 0.5f}};
    for (const auto& r : rings)
    {
        g.setColour (outline.withAlpha (r[1]));
        circle (g, centre, 2.0f * r[0] * Rr, 1.0f);
    }
    // 48 ticks at 7.5 degrees make a full turn, and i % 12 == 0 picks out 0, 90, 180 and 270
    // degrees as the bright ones.
    for (int i = 0; i < 48; ++i)
    {
        const float a = juce::degreesToRadians (7.5f * (float)i);
        g.setColour (soft.withAlpha (i % 12 == 0 ? 0.8f : 0.22f));
        disc (g, {cx + (Rr + 7.0f) * std::sin (a), cy - (Rr + 7.0f) * std::cos (a)}, 2.2f);
    }
    g.setColour (soft.withAlpha (0.07f));
    // Two 80 degree sectors centred on the front and the back: -40 to 40 and 140 to 220. The edge
    // angles in the next loop must match them.
    for (const float from : {-40.0f, 140.0f})
        g.fillPath (ringSector (cx, cy, 0.25f * Rr, Rr, from, from + 80.0f));
    g.setColour (soft.withAlpha (0.22f));
    for (const float edge : {-40.0f, 40.0f, 140.0f, 220.0f})
    {
        const float a = juce::degreesToRadians (edge);
        g.drawLine (cx + 0.25f * Rr * std::sin (a), cy - 0.25f * Rr * std::cos (a), cx + Rr * std::sin (a),
                    cy - Rr * std::cos (a), 1.0f);
    }

    g.setFont (trobe::ui::Fonts::bold (10.5f));
    g.setColour (dim);
    auto label = [&g] (const juce::String& t, float x, float y, float w)
    { g.drawText (t, juce::Rectangle<float> (x, y, w, 12.0f), juce::Justification::centred, false); };
    label ("LEAD", cx - 40.0f, cy - Rr + 18.0f, 80.0f);
    label (s3::front.text (french), cx - 40.0f, cy - Rr + 5.0f, 80.0f);
    label (s3::behind.text (french), cx - 40.0f, cy + Rr - 17.0f, 80.0f);
    label (s3::left.text (french), cx - Rr + 4.0f, cy - 6.0f, 14.0f);
    label (s3::right.text (french), cx + Rr - 18.0f, cy - 6.0f, 14.0f);

    // The head radius sets the size of nose and ears: with Rr = 100 it is 13, and the nose tip
    // sits 19.5 above the centre. Nose and ears are filled first so that the head disc covers
    // their inner parts.
    const float hr = 0.13f * Rr;
    juce::Path nose;
    nose.addTriangle (cx - 0.35f * hr, cy - 0.85f * hr, cx + 0.35f * hr, cy - 0.85f * hr, cx, cy - 1.5f * hr);
    g.setColour (outline);
    g.fillPath (nose);
    g.fillEllipse (cx - 1.25f * hr, cy - 0.45f * hr, 0.5f * hr, 0.9f * hr);
    g.fillEllipse (cx + 0.75f * hr, cy - 0.45f * hr, 0.5f * hr, 0.9f * hr);
    g.setColour (palette (Colour::controlFill));
    disc (g, centre, 2.0f * hr);
    g.setColour (soft.withAlpha (0.6f));
    circle (g, centre, 2.0f * hr, 1.2f);

    if (owner.plain ("s3_beat") > 0.5f)
    {
        // The time stays in double because a large count of seconds in float would make the pulse
        // step. q swings between 0 and 0.7.
        const double t = frozenSeconds >= 0.0 ? frozenSeconds : trobe::platform::hiResMs() * 0.001;
        const float q =
            (float)((0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * owner.plain ("s3_beat_hz") * t) + 0.5) *
                    0.7);
        // The two ears pulse in opposition: the left alpha runs from 0.2 to 0.9 as q grows, while
        // the right one falls from 0.9 to 0.2.
        g.setColour (accent.withAlpha ((q + 0.2f) * w3));
        g.drawEllipse (cx - 1.7f * hr, cy - 0.95f * hr, 1.4f * hr, 1.9f * hr, 1.6f);
        g.setColour (accent.withAlpha (std::max (0.0f, 0.9f - q) * w3));
        g.drawEllipse (cx + 0.3f * hr, cy - 0.95f * hr, 1.4f * hr, 1.9f * hr, 1.6f);
    }

    if (motion > 0.001f)
    {
        if (shape == 3)
        {
            const auto spots = s3::phraseSpots (geo, motion, az, dist);
            // The highlighted spot is the one after the current count, for example 9 phrases give
            // 10 % 8 = 2. A negative remainder is brought back into 0..7 by the + 8 below.
            const int next = (owner.processor.leadPlacement().phraseCount() + 1) % 8;
            for (int j = 0; j < 8; ++j)
            {
                g.setColour (accent.withAlpha ((j == (next + 8) % 8 ? 0.75f : 0.3f) * w3));
                circle (g, spots[(size_t)j], 9.0f, 1.4f);
            }
        }
        else
        {
            // The path starts at points.front(), so motionPath must return at least one point.
            const auto points = s3::motionPath (geo, shape, motion, az, dist);
            juce::Path path;
            path.startNewSubPath (points.front());
            for (size_t j = 1; j < points.size(); ++j)
                path.lineTo (points[j]);
            g.setColour (accent.withAlpha (0.5f * w3));
            g.strokePath (path,
                          juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    const auto home = geo.pointFor (az, dist);
    const auto zone = trobe::lateralAngle (az, 1.0f);
    if (motion > 0.001f || std::abs (zone.pan) < 0.999f)
    {
        g.setColour (soft.withAlpha (0.7f * w3));
        circle (g, home, 11.0f, 1.5f);
    }

    const auto v = shownVoice();
    const float S = s3::dotSize (el);
    // Fallback anchor for the height label; the loop moves it to the stronger dot. At balance 0
    // both weights are 0.5 and the mirrored dot, drawn second, takes it.
    juce::Point<float> main = home;
    for (int k = 0; k < 2; ++k)
    {
        // Balance is shared between the spot and its mirror image across the front-back axis. With
        // 0.6 the weights are 0.8 and 0.2, which give strengths of 0.86 and 0.44 before w3.
        const float weight = k == 0 ? (1.0f + v.balance) * 0.5f : (1.0f - v.balance) * 0.5f;
        // Strength has a floor of 0.3, so without this skip a copy of almost no weight would still
        // show.
        if (weight < 0.02f) continue;
        const auto P = geo.pointFor (k == 0 ? v.angle : -v.angle, v.distance);
        if (weight >= 0.5f) main = P;
        const float Y = (0.7f * weight + 0.3f) * w3;
        g.setColour (accent.withAlpha (0.28f * Y));
        g.drawLine (cx, cy, P.x, P.y, 1.0f);
        g.setColour (accent.withAlpha (0.22f * Y));
        disc (g, P, 2.5f * S);
        g.setColour (accent.withAlpha (Y));
        disc (g, P, S);
        g.setColour (juce::Colours::white.withAlpha (Y));
        disc (g, P, 3.4f);
    }

    if (std::abs (el) > 0.5f)
    {
        g.setFont (trobe::ui::Fonts::bold (11.0f));
        g.setColour (text.withAlpha (0.9f * w3));
        g.drawText (s3::elevationLabel (el), juce::Rectangle<float> (main.x - 22.0f, main.y - S - 13.0f, 44.0f, 14.0f),
                    juce::Justification::centred, false);
    }
}
