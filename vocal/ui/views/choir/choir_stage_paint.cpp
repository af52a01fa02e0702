/*
 * Draws the choir stage page: the status line and section cards of the view, and the round top
 * view of its Pad child. Both top-level paint methods fetch their own copy through
 * ChoirStageView::scene() and stop early when there is none or it has no voices. Per slot they
 * combine that copy with lamp level, and on the cards gain, asked from the view at that moment;
 * colour and letter follow the slot's register class. No parameter is written here.
 */
#include "vocal/ui/views/choir/choir_stage_view.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/choir/choir_stage_texts.h"
#include "vocal/dsp/space/spatializer_3d.h"

#include <cmath>

namespace cs = trobe::ui::cstage;
using trobe::ui::themed;

namespace
{
// A ring sector between radii r0 and r1, from one angle to another (degrees, clockwise from the top).
juce::Path ringSector (float cx, float cy, float r0, float r1, float fromDeg, float toDeg)
{
    juce::Path p;
    constexpr int steps = 24;
    // The outer arc runs forwards and the inner one backwards, so closing the path joins the two
    // ends without crossing the shape. Sine goes to x and minus cosine to y because y grows
    // downwards and 0 degrees is the top.
    for (int i = 0; i <= steps; ++i)
    {
        const float a = juce::degreesToRadians (fromDeg + (toDeg - fromDeg) * (float)i / steps);
        const juce::Point<float> q (cx + r1 * std::sin (a), cy - r1 * std::cos (a));
        if (i == 0)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
    }
    for (int i = steps; i >= 0; --i)
    {
        const float a = juce::degreesToRadians (fromDeg + (toDeg - fromDeg) * (float)i / steps);
        p.lineTo (cx + r0 * std::sin (a), cy - r0 * std::cos (a));
    }
    p.closeSubPath();
    return p;
}
} // namespace

void ChoirStageView::paint (juce::Graphics& g)
{
    // The optional owns the copy and `s` points into it, so it has to live until the last card is
    // drawn.
    const auto shown = scene();
    const auto* s = shown ? &*shown : nullptr;
    const auto header = listArea.toFloat().withHeight (22.0f);
    auto area = listArea.toFloat().withTrimmedTop (26.0f);

    // The list stands on the page plate: plate inks, which stay dark on Alu's light plate.
    g.setFont (trobe::ui::Fonts::bold (13.0f));
    g.setColour (trobe::ui::palette (trobe::ui::Colour::plateInk));
    trobe::ui::drawSpacedText (g, statusText (s), header, juce::Justification::centredLeft, 0.6f);

    // A missing scene and one without voices both end here, which also keeps zero out of the
    // division by n below.
    if (s == nullptr || s->voices <= 0)
    {
        g.setFont (trobe::ui::Fonts::regular (14.5f));
        g.setColour (trobe::ui::palette (trobe::ui::Colour::plateSoftInk));
        g.drawFittedText (cs::explanation.text (french), area.reduced (2.0f, 6.0f).toNearestInt(),
                          juce::Justification::topLeft, 5, 1.0f);
        return;
    }
    const int n = s->voices;
    // Cards share the height up to 58 px each, so a single section leaves the rest of the list
    // empty instead of stretching.
    const float r = std::min (area.getHeight() / (float)n, 58.0f);
    for (int k = 0; k < n; ++k)
        paintCard (g, *s, k, {area.getX(), area.getY() + r * (float)k, area.getWidth(), r});
}

void ChoirStageView::paintCard (juce::Graphics& g, const cs::Info& s, int k, juce::Rectangle<float> row)
{
    const float x = row.getX(), y = row.getY(), w = row.getWidth();
    const float c = std::max (row.getHeight() - 6.0f, 0.0f);
    g.setColour (themed (0xff0b0c0e));
    g.fillRoundedRectangle (x, y + 3.0f, w, c, 7.0f);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.drawRoundedRectangle (x + 0.5f, y + 3.5f, w - 1.0f, std::max (c - 1.0f, 0.0f), 7.0f, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (x + 7.0f, y + 4.4f, w - 14.0f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.fillRect (x + 7.0f, y + 3.0f + c - 2.4f, w - 14.0f, 1.2f);

    // R is the space not yet used. The removeFrom calls below cut pieces off it, so their order is
    // the layout: badge column, values, gap, name line, and what remains becomes the envelope
    // strip.
    auto R = juce::Rectangle<float> (x + 8.0f, y + 8.0f, std::max (w - 16.0f, 0.0f), std::max (c - 10.0f, 0.0f));
    const float L = lampLevel (k);
    const int cls = s.section[k];
    const auto C = sectionColour (cls);
    // Indexed without a clamp: sanitised() and demoScene() both keep the class within 0..3.
    const auto& look = cs::sectionLooks[(size_t)cls];

    const juce::Rectangle<float> badge (x + 8.0f, R.getCentreY() - 11.0f, 22.0f, 22.0f);
    // The halo reaches 3 px beyond the badge at lamp level 0 and 7 px at level 1.
    const float a = 4.0f * L + 3.0f;
    g.setColour (C.withAlpha (0.5f * L + 0.18f));
    g.fillEllipse (badge.expanded (a));
    g.setColour (C);
    g.fillEllipse (badge);
    g.setFont (trobe::ui::Fonts::bold (13.0f));
    g.setColour (themed (0xff17181a));
    g.drawText (look.letter, badge, juce::Justification::centred, false);

    R.removeFromLeft (32.0f);
    auto values = R.removeFromRight (128.0f);
    const float db = gainDb (k);
    g.setFont (trobe::ui::Fonts::bold (13.0f));
    g.setColour (themed (0xfff4f1ea));
    g.drawText ((db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB",
                values.removeFromTop (values.getHeight() * 0.5f), juce::Justification::centredRight, false);
    g.setColour (themed (0xffd6d2c8));
    g.drawText (cs::sings.text (french) + juce::String ((int)std::lround (s.presence[k] * 100.0f)) + " %", values,
                juce::Justification::centredRight, false);

    R.removeFromRight (8.0f);
    auto nameLine = R.removeFromTop (R.getHeight() * 0.55f);
    const auto nameFont = trobe::ui::Fonts::bold (15.0f);
    const auto name = look.name.text (french);
    g.setFont (nameFont);
    g.setColour (themed (0xfff4f1ea));
    // Measured because the name's length changes with the language; the pitch range starts 12 px
    // after it.
    const float nameW = std::ceil (nameFont.getStringWidthFloat (name));
    g.drawText (name, nameLine.withWidth (std::min (nameW + 1.0f, nameLine.getWidth())),
                juce::Justification::centredLeft, false);
    g.setFont (trobe::ui::Fonts::bold (12.5f));
    g.setColour (themed (0xffd6d2c8));
    g.drawText (cs::pitchName (s.low[k], french) + juce::String::fromUTF8 (" – ") + cs::pitchName (s.high[k], french),
                nameLine.withTrimmedLeft (nameW + 12.0f), juce::Justification::centredLeft, false);

    const juce::Rectangle<float> E (R.getX(), R.getY() + 2.0f, R.getWidth(), std::max (R.getHeight() - 4.0f, 0.0f));
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRoundedRectangle (E, 2.0f);
    // On a strip narrower than 480 px the bars would be thinner than a pixel, so they are held at
    // 1 px and overlap.
    const float barW = std::max (E.getWidth() / 480.0f, 1.0f);
    for (int i = 0; i < 480; ++i)
    {
        const float v = (float)s.envelope[k][i] / 255.0f;
        // Bytes below 64 leave a gap. The lowest bar drawn already has about 0.44 of the strip's
        // height (0.75 * 0.25 + 0.25), and 255 fills it.
        if (v < 0.25f) continue;
        const float h = (0.75f * v + 0.25f) * E.getHeight();
        g.setColour (C.withAlpha (0.65f * v + 0.25f));
        g.fillRect (E.getX() + (float)i * E.getWidth() / 480.0f, E.getBottom() - h, barW, h);
    }

    if (const auto* tuner = processor.takeTuner())
        if (const auto view = tuner->view())
        {
            const auto pos = tuner->playPosition.load (std::memory_order_relaxed);
            // The play line shows only inside the take, end excluded, and the count test also
            // guards the division. With start 48000 and 480000 samples, position 288000 falls at
            // half the strip.
            if (view->sampleCount > 0 && pos >= view->takeStart && pos < view->takeStart + view->sampleCount)
            {
                g.setColour (themed (0xfff4f1ea).withAlpha (0.85f));
                g.fillRect (E.getX() + (float)(pos - view->takeStart) / (float)view->sampleCount * E.getWidth() - 0.5f,
                            E.getY() - 1.0f, 1.5f, E.getHeight() + 2.0f);
            }
        }
}

void ChoirStageView::Pad::paint (juce::Graphics& g)
{
    const auto geo = cs::PadGeometry::of ((float)getWidth(), (float)getHeight());
    const float cx = geo.cx, cy = geo.cy, R = geo.R;
    const bool french = owner.french;
    // With placement off the lamps stay visible at 45 % of their strength.
    const float o = owner.plain ("s3_on") > 0.5f ? 1.0f : 0.45f;
    const auto outline = themed (0xff4a4b51), soft = themed (0xffd6d2c8), dim = themed (0xffa5a299);

    g.setColour (themed (0xff0b0c0e));
    g.fillEllipse (geo.square);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (geo.square.reduced (0.75f), 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawEllipse (geo.square.expanded (0.75f), 1.0f);
    // A pad too small for a positive ring radius shows just its disc.
    if (R <= 0.0f) return;

    // Lamps at depth 0, 0.5 and 1 land on these rings, because rho below is R * (0.75 * depth +
    // 0.25). Change both together.
    const float rings[3] = {0.25f, 0.625f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        const float rr = R * rings[i];
        g.setColour (outline.withAlpha (i == 0 ? 0.9f : 0.5f));
        g.drawEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr, 1.0f);
    }
    g.setColour (soft.withAlpha (0.07f));
    // One sector spans -40 to 40 degrees, in front of the head, the other 140 to 220, behind it.
    for (const float from : {-40.0f, 140.0f})
        g.fillPath (ringSector (cx, cy, 0.25f * R, R, from, from + 80.0f));

    g.setFont (trobe::ui::Fonts::bold (10.5f));
    g.setColour (dim);
    g.drawText (cs::stage.text (french), juce::Rectangle<float> (cx - 40.0f, cy - R + 5.0f, 80.0f, 12.0f),
                juce::Justification::centred, false);
    g.drawText ("LEAD", juce::Rectangle<float> (cx - 40.0f, cy - R + 18.0f, 80.0f, 12.0f), juce::Justification::centred,
                false);
    g.drawText (cs::left.text (french), juce::Rectangle<float> (cx - R + 4.0f, cy - 6.0f, 14.0f, 12.0f),
                juce::Justification::centred, false);
    g.drawText (cs::right.text (french), juce::Rectangle<float> (cx + R - 18.0f, cy - 6.0f, 14.0f, 12.0f),
                juce::Justification::centred, false);

    // The head's radius. Nose and ears are filled before the head disc, which then covers the
    // nose's base and the inner half of each ear.
    const float l = 0.13f * R;
    juce::Path nose;
    nose.addTriangle (cx - 0.35f * l, cy - 0.85f * l, cx + 0.35f * l, cy - 0.85f * l, cx, cy - 1.5f * l);
    g.setColour (outline);
    g.fillPath (nose);
    g.fillEllipse (cx - l - 0.25f * l, cy - 0.45f * l, 0.5f * l, 0.9f * l);
    g.fillEllipse (cx + l - 0.25f * l, cy - 0.45f * l, 0.5f * l, 0.9f * l);
    g.setColour (themed (0xff3a3b40));
    g.fillEllipse (cx - l, cy - l, 2.0f * l, 2.0f * l);
    g.setColour (soft.withAlpha (0.6f));
    g.drawEllipse (cx - l, cy - l, 2.0f * l, 2.0f * l, 1.2f);

    const auto shown = owner.scene();
    if (!shown || shown->voices <= 0) return;
    const auto& s = *shown;
    const float width = owner.plain ("cs_width"), depth = owner.plain ("cs_depth"), height = owner.plain ("cs_height");
    for (int k = 0; k < s.voices; ++k)
    {
        // Recomputed on each paint, so a parameter change shows at the next repaint. cs_balance
        // plays no part in where a lamp stands.
        const auto place = trobe::choirStagePlacement (k, s.voices, width, depth, height, s.centre[k]);
        const auto zone = trobe::lateralAngle (place.azimuth, 1.0f);
        const auto C = owner.sectionColour (s.section[k]);
        const float L = owner.lampLevel (k);
        // Elevation shows as lamp size: 15 px across at 0, 22 px at 30 and 8 px at -30.
        const float m = place.elevation / 30.0f * 7.0f + 15.0f;
        // A section can appear as two lamps, one at the lateral angle and one mirrored to the
        // other side, with shares q that add up to 1. A pan of 1 gives shares 1 and 0, so the
        // second is skipped; a pan of 0 gives two lamps of 0.5.
        for (int side = 0; side < 2; ++side)
        {
            const float q = side == 0 ? (1.0f + zone.pan) * 0.5f : (1.0f - zone.pan) * 0.5f;
            if (q < 0.02f) continue;
            const float theta = juce::degreesToRadians (side == 0 ? zone.lateral : -zone.lateral);
            const float rho = R * (0.75f * place.depth + 0.25f);
            const juce::Point<float> P (cx + std::sin (theta) * rho, cy - std::cos (theta) * rho);
            // The 0.35 floor keeps a lamp with a small share visible: q = 0.5 gives 0.675 with
            // placement on and about 0.30 with it off.
            const float J = (0.65f * q + 0.35f) * o;
            g.setColour (C.withAlpha (0.25f * J));
            g.drawLine (cx, cy, P.x, P.y, 1.0f);
            // A diameter, 2 to 3.2 times the lamp's. The glow is painted first so that disc and
            // letter stay on top.
            const float glow = (1.2f * L + 2.0f) * m;
            g.setColour (C.withAlpha ((0.4f * L + 0.12f) * J));
            g.fillEllipse (P.x - glow * 0.5f, P.y - glow * 0.5f, glow, glow);
            g.setColour (C.withAlpha (J));
            g.fillEllipse (P.x - m * 0.5f, P.y - m * 0.5f, m, m);
            g.setFont (trobe::ui::Fonts::bold (11.5f));
            g.setColour (themed (0xff17181a).withAlpha (J));
            g.drawText (cs::sectionLooks[(size_t)s.section[k]].letter,
                        juce::Rectangle<float> (P.x - m * 0.5f, P.y - m * 0.5f, m, m), juce::Justification::centred,
                        false);
        }
    }
}
