/*
 * Draws the choir page's stage, while the buttons and boxes paint themselves. One pass reads the
 * settings and seats afresh, then lays down background, glow and risers, singers, the user's
 * marker, header and chips, each over what came before. The seat loop also counts the singers per
 * section, which the chips print, so it has to run before them. The movement comes from level,
 * which the timer updates, and from the clock; painting itself changes no member.
 */
#include "vocal/ui/views/choir/choir_view.h"

#include "platform/clock.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/choir/choir_texts.h"
#include "vocal/voices/choir_seats.h"

#include <cmath>

namespace cv = trobe::ui::choir;
using trobe::ui::themed;

void ChoirView::paint (juce::Graphics& g)
{
    const auto screen = themed (0xff0b0c0e), gold = themed (0xffffc75a), outline = themed (0xff4a4b51),
               text = themed (0xfff4f1ea), soft = themed (0xffd6d2c8), dim = themed (0xffa5a299);

    g.setColour (screen);
    g.fillRoundedRectangle (stage, 9.0f);
    trobe::ui::drawPlateBevel (g, stage, 9.0f, true);

    const auto s = settings();
    const auto seats = this->seats();
    const auto geo = cv::StageGeometry::of (stage);
    const float sw = stage.getWidth();

    {
        // The glow is 1.1 stage widths wide, so it is clipped to just inside the bevel. The clip
        // ends with this block and does not affect the singers.
        juce::Graphics::ScopedSaveState clip (g);
        juce::Path inner;
        inner.addRoundedRectangle (stage.reduced (2.0f), 8.0f);
        g.reduceClipRegion (inner);

        // Runs from 0.07 to 0.23 with the level while the choir is on, so the stage stays faintly
        // lit in silence.
        const float glowAlpha = s.choirOn ? level * 0.16f + 0.07f : 0.03f;
        g.setGradientFill (juce::ColourGradient (gold.withAlpha (glowAlpha), geo.cx, geo.baseY, gold.withAlpha (0.0f),
                                                 geo.cx, geo.baseY - 1.7f * geo.ry, true));
        g.fillEllipse (geo.cx - 0.55f * sw, geo.baseY - 1.5f * geo.ry, 1.1f * sw, 2.6f * geo.ry);

        for (int r = 0; r < 3; ++r)
        {
            juce::Path riser;
            for (int j = 0; j <= 48; ++j)
            {
                // Sweeps x past the outermost seat positions at -1 and 1 and drops 9 px, so each
                // riser sticks out at both ends and runs below its singers.
                const auto p =
                    geo.seatPoint (2.24f * (float)j / 48.0f - 1.12f, 0.5f * (float)r).translated (0.0f, 9.0f);
                if (j == 0)
                    riser.startNewSubPath (p);
                else
                    riser.lineTo (p);
            }
            g.setColour (outline.withAlpha (0.55f - 0.12f * (float)r));
            g.strokePath (riser, juce::PathStrokeType (1.2f));
        }
    }

    // A frozenSeconds of 0 or more holds the breathing at one phase, so the same state draws the
    // same frame.
    const auto t = (float)(frozenSeconds >= 0.0 ? frozenSeconds : trobe::platform::hiResMs() * 0.001);
    int counts[4]{};
    for (const auto& seat : seats)
    {
        ++counts[seat.section & 3];
        const auto p = geo.seatPoint (seat.x, seat.depth);
        // Back singers are smaller: u is 6.6 at depth 0 and 5.1 at depth 1, which makes the discs
        // 13.2 and 10.2 px wide.
        const float u = 6.6f - 1.5f * seat.depth;
        const auto C = sectionColour (seat.section);
        // Jitter sets each singer's speed and phase, so differing values keep the stage from
        // pulsing as one. The sine only scales the level: at 0.5, m swings between 0.1 and 0.5.
        const float v = std::sin ((seat.jitter[2] * 1.3f + 2.2f) * t + seat.jitter[4] * 6.28f);
        const float m = s.choirOn ? (0.4f * v + 0.6f) * level : 0.0f;
        auto disc = [&g, p] (float d) { g.fillEllipse (p.x - d * 0.5f, p.y - d * 0.5f, d, d); };
        // The halos have base opacities of 0.1 and 0.18, so without this threshold they would stay
        // visible in silence.
        if (s.choirOn && m > 0.02f)
        {
            g.setColour (C.withAlpha (m * 0.28f + 0.1f));
            disc (5.0f * u);
            g.setColour (C.withAlpha (m * 0.35f + 0.18f));
            disc (3.0f * u);
        }
        // Drawn 3 px wider than the body that follows, which leaves a dark rim of 1.5 px.
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        disc (2.0f * u + 3.0f);
        g.setColour (s.choirOn ? C.interpolatedWith (juce::Colours::white, m * 0.25f)
                               : C.withMultipliedSaturation (0.4f).darker (0.9f));
        disc (2.0f * u);
        g.setColour (juce::Colours::white.withAlpha (s.choirOn ? 0.55f : 0.15f));
        const float hd = 0.7f * u;
        g.fillEllipse (p.x - 0.3f * u - hd * 0.5f, p.y - 0.35f * u - hd * 0.5f, hd, hd);
    }

    // The conductor's place: the user.
    g.setColour (text.withAlpha (level * 0.2f + 0.14f));
    g.drawEllipse (geo.cx - 15.0f, geo.baseY + 7.0f - 6.5f, 30.0f, 13.0f, 1.2f);
    g.setColour (juce::Colours::black);
    g.fillEllipse (geo.cx - 8.0f, geo.baseY + 2.0f - 8.0f, 16.0f, 16.0f);
    g.setColour (text);
    g.fillEllipse (geo.cx - 6.0f, geo.baseY + 2.0f - 6.0f, 12.0f, 12.0f);
    g.setFont (trobe::ui::Fonts::bold (12.5f));
    g.setColour (soft);
    trobe::ui::drawSpacedText (g, cv::you.text (french), {geo.cx + 14.0f, geo.baseY + 2.0f - 8.0f, 50.0f, 16.0f},
                               juce::Justification::centredLeft, 1.4f);

    // Header: title left, status right.
    const auto* tuner = processor.takeTuner();
    const float progress = tuner != nullptr ? tuner->choirProgress.load (std::memory_order_relaxed) : -1.0f;
    const int midiNotes = tuner != nullptr ? tuner->midiNoteCount() : 0;
    // Title and status share this one rectangle, aligned to opposite ends.
    const auto header = stage.reduced (14.0f, 8.0f).withHeight (18.0f);
    g.setFont (trobe::ui::Fonts::bold (13.0f));
    g.setColour (s.choirOn ? gold : dim);
    trobe::ui::drawSpacedText (g, titleText(), header, juce::Justification::centredLeft, 1.3f);
    g.setFont (trobe::ui::Fonts::regular (13.0f));
    g.setColour (s.choirOn && progress >= 0.0f ? text : dim);
    g.drawText (statusText(), header, juce::Justification::centredRight, true);

    // Progress below 0 means no render is running, while exactly 0 shows an empty track. At 0.5
    // the fill is 85 of the 170 px.
    if (s.choirOn && progress >= 0.0f)
    {
        const juce::Rectangle<float> track (header.getRight() - 170.0f, header.getBottom() + 3.0f, 170.0f, 3.0f);
        g.setColour (outline.withAlpha (0.7f));
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (gold);
        g.fillRoundedRectangle (track.withWidth (std::clamp (progress, 0.0f, 1.0f) * 170.0f), 1.5f);
    }

    for (int k = 0; k < 4; ++k)
    {
        // The same rectangles that chipAt() tests, so the drawn chip and its click area match.
        const auto chip = cv::chipBounds (stage, k);
        const auto C = sectionColour (k);
        const bool on = s.lit[k], hover = k == hoverSection;
        g.setColour (on ? C.withAlpha (hover ? 0.3f : 0.2f) : juce::Colours::white.withAlpha (hover ? 0.08f : 0.04f));
        g.fillRoundedRectangle (chip, 6.0f);
        g.setColour (on ? C.withAlpha (0.85f) : outline);
        g.drawRoundedRectangle (chip.reduced (0.5f), 6.0f, 1.2f);
        g.setColour (on ? C : dim.withAlpha (0.6f));
        g.fillEllipse (chip.getX() + 13.0f - 4.0f, chip.getY() + 12.0f - 4.0f, 8.0f, 8.0f);

        const auto name = cv::sections[(size_t)k].chip.text (french);
        const auto nameFont = trobe::ui::Fonts::bold (11.5f);
        g.setFont (nameFont);
        // The name's box starts 24 px in, after the dot, and the detail begins 4 px past its end:
        // with w = 60 the detail starts at 88 and has 43 px on a 138 px chip.
        const float w = trobe::ui::spacedTextWidth (nameFont, name, 0.6f) + 4.0f;
        g.setColour (on ? text : dim);
        trobe::ui::drawSpacedText (g, name, chip.withTrimmedLeft (24.0f).withWidth (w),
                                   juce::Justification::centredLeft, 0.6f);
        g.setFont (trobe::ui::Fonts::regular (11.5f));
        g.setColour (on ? text : dim.withAlpha (0.7f));
        const auto detail = chip.withTrimmedLeft (w + 28.0f).withTrimmedRight (7.0f).toNearestInt();
        // Kept to one line, and squeezed to no less than 60 % of its normal width when the chip is
        // narrow.
        g.drawFittedText (cv::chipDetail (s, k, counts[k], midiNotes, french), detail,
                          juce::Justification::centredRight, 1, 0.6f);
    }
}
