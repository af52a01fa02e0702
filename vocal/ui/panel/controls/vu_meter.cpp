/*
 * Draws a needle gauge above a strip of lamps and moves both on a timer. Each tick takes the
 * compressors' published reductions and the peak level from the processor, smooths the reduction,
 * stores both values in the component and asks for a repaint; paint then works from those stored
 * values and the current size. One angle function places the ticks, the coloured arc and the
 * needle, so they agree at any size. The timer runs only after a change of visibility has started
 * it.
 */
#include "vocal/ui/panel/controls/vu_meter.h"

#include "foundation/texts.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

VuMeter::VuMeter (VoixProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

VuMeter::~VuMeter()
{
    stopTimer();
}

float VuMeter::angleOf (float g)
{
    // The power 0.55 spreads out small reductions: 0 dB gives -0.72, 5 dB about -0.05 (nearly
    // upright), 10 dB about 0.26 and 20 dB or more 0.72.
    return 1.44f * std::pow (std::clamp (g / 20.0f, 0.0f, 1.0f), 0.55f) - 0.72f;
}

int VuMeter::litLamps (float levelDb)
{
    const auto f = std::clamp ((levelDb + 42.0f) / 42.0f, 0.0f, 1.0f);
    int n = 0;
    // Counts up to the next whole lamp, so any level above -42 dB lights at least one: -41 dB
    // gives 0.67 and lights 1, -21 dB gives exactly 14 and lights 14.
    while (n < 28 && (float)n < f * 28.0f)
        ++n;
    return n;
}

void VuMeter::setLanguage (bool f)
{
    if (f == french) return;
    french = f;
    repaint();
}

void VuMeter::visibilityChanged()
{
    // isVisible is this component's own flag, so hiding just a parent leaves the timer running.
    if (isVisible())
        startTimer (16);
    else
        stopTimer();
}

void VuMeter::timerCallback()
{
    const auto& m = processor.statusMeters;
    const auto target = std::clamp (std::abs (m.punchReductionDb.load (std::memory_order_relaxed))
                                        + std::abs (m.smoothReductionDb.load (std::memory_order_relaxed)),
                                    0.0f, 20.0f);
    // The needle rises fast and falls slowly: from 0 towards 10 dB it reads 8.5 after one tick,
    // from 10 towards 0 it reads 8.3. The factors apply per tick, so another timer period changes
    // the speed.
    reduction += (target - reduction) * (target > reduction ? 0.85f : 0.17f);
    level = processor.postCorePeakDb();
    repaint();
}

void VuMeter::paint (juce::Graphics& g)
{
    using trobe::ui::Colour;
    using trobe::ui::palette;
    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto w0 = std::max (0.0f, W - 4.0f), h0 = std::max (0.0f, H - 4.0f);
    g.setColour (palette (Colour::plateInk));
    g.fillRoundedRectangle (2.0f, 2.0f, w0, h0, 9.0f);
    const auto w = std::max (0.0f, w0 - 14.0f), h = std::max (0.0f, h0 - 14.0f);
    g.setColour (palette (Colour::paper));
    g.fillRoundedRectangle (9.0f, 9.0f, w, h, 5.0f);

    // The radius is held back by the width, so that a point 24 px outside the arc's end stays 6 px
    // inside the face, and by the height.
    const auto R = std::max (0.0f, std::min ((w * 0.5f - 6.0f) / std::sin (0.72f) - 24.0f, h * 1.18f));
    // Puts the arc's top 37 % down the face; the pivot falls below the face once R exceeds 0.63 h.
    const auto cx = w * 0.5f + 9.0f, cy = h + 9.0f - h * 0.63f + R;
    const auto at = [cx, cy] (float radius, float a)
    { return juce::Point<float> (cx + radius * std::sin (a), cy - radius * std::cos (a)); };
    const auto arc = [&] (float from, float to, float width, juce::Colour c)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, R, R, 0.0f, from, to, true);
        g.setColour (c);
        g.strokePath (p, juce::PathStrokeType (width));
    };
    arc (-0.72f, 0.72f, 1.3f, palette (Colour::plateInk));
    arc (angleOf (8.0f), 0.72f, 3.5f, palette (Colour::plateAccent));

    g.setFont (trobe::ui::Fonts::bold (13.0f));
    for (auto db : {20, 10, 5, 2, 0})
    {
        const auto a = angleOf ((float)db);
        g.setColour (db >= 8 ? palette (Colour::plateAccent) : palette (Colour::plateInk));
        g.drawLine (juce::Line<float> (at (R, a), at (R + 6.0f, a)), 1.4f);
        g.drawText (juce::String (db), juce::Rectangle<float> (30.0f, 12.0f).withCentre (at (R + 15.0f, a)),
                    juce::Justification::centred, false);
    }

    // The caption shrinks rather than run past the face (the French one is longer).
    const auto caption = trobe::Txt{"GAIN REDUCTION  dB", "RÉDUCTION DE GAIN  dB"}.text (french);
    auto font = trobe::ui::Fonts::bold (12.0f);
    const auto natural = trobe::ui::spacedTextWidth (font, caption, 1.5f);
    if (natural > w - 8.0f && natural > 0.0f)
        font = trobe::ui::Fonts::bold (std::max (7.0f, 12.0f * (w - 8.0f) / natural));
    g.setFont (font);
    g.setColour (palette (Colour::plateSoftInk));
    trobe::ui::drawSpacedText (g, caption, {9.0f, h * 0.55f + 9.0f, w, 14.0f}, juce::Justification::centred, 1.5f);

    {
        // The needle starts at the pivot, which can lie below the face, so it is clipped to the
        // face; the scope lifts the clip before the lamps are drawn.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (9.0f, 9.0f, w, h).toNearestInt());
        const auto a = angleOf (reduction);
        g.setColour (palette (Colour::plateInk));
        g.drawLine (juce::Line<float> ({cx, cy}, at (R + 4.0f, a)), 1.8f);
    }

    g.setColour (palette (Colour::plateInk));
    g.fillRoundedRectangle (9.0f, h - 3.0f, w, 12.0f, 3.0f);
    const auto s = (w - 12.0f) / 28.0f;
    const auto lit = litLamps (level);
    for (int i = 0; i < 28; ++i)
    {
        // A lamp stands for 1.5 dB: the second colour starts above -13.5 dB (lamp 19), the third
        // above -4.5 dB (lamp 25).
        auto c = i < 19 ? trobe::ui::themed (0xff8fd36a) : i < 25 ? palette (Colour::accent) : palette (Colour::plateAccent);
        if (i >= lit) c = c.withAlpha ((juce::uint8)0x29);
        g.setColour (c);
        g.fillRoundedRectangle (16.0f + (float)i * s, h + 0.5f, std::max (0.0f, s - 2.0f), 5.0f, 1.2f);
    }
}
