// The wizard's frame, sidebar, role and key pages, and the cover after a phase change.

#include "vocal/ui/welcome/welcome_paint_kit.h"
#include "vocal/ui/welcome/welcome_texts.h"
#include "vocal/ui/welcome/welcome_view.h"

#include "ui/painters.h"

#include <algorithm>

namespace tw = trobe::welcome;
using namespace trobe::welcome::paintkit;

// Draws the frame first, then moves the origin to the box so that the page painters work in box
// coordinates. `phase` picks the page for 0 and 1, and from there `step` does. Any step not named,
// 4 included, lands on the summary.
void WelcomeView::paint (juce::Graphics& g)
{
    const auto box = contentBox();
    paintFrame (g, box);
    g.saveState();
    g.setOrigin (box.getPosition());
    // Pages start right of the sidebar and stop 30 short of the box's right edge: a box 900 wide
    // gives them 642.
    const auto x0 = 228.0f, w = (float)box.getWidth() - 258.0f;
    const auto t = (float)now();
    if (phase == 0)
        paintRolePage (g, x0, w);
    else if (phase == 1)
        paintKeyPage (g, x0, w);
    else if (step == 1 || step == 2)
        paintListening (g, x0, w, t);
    else if (step == 3)
        paintAnalysing (g, x0, w, t);
    else if (step == 5)
        paintAllSet (g, x0, w, t);
    else if (step == 6)
        paintBeat (g, x0, w, t);
    else
        paintSummary (g, x0, w, t);
    g.restoreState();
}

// Works from back to front: the plate over the whole view, the box on top of it, then the sidebar.
// Its own saved state keeps the shifted origin from leaking into paint, which sets the same origin
// again.
void WelcomeView::paintFrame (juce::Graphics& g, juce::Rectangle<int> box)
{
    const auto all = getLocalBounds().toFloat();
    trobe::ui::paintMetalPlate (g, all, 0.0f, themed (0xff2b2c30), themed (0xff17181b), 0.9f);
    trobe::ui::paintScreenBackdrop (g, all);
    const auto b = box.toFloat();
    trobe::ui::paintMetalPlate (g, b, 14.0f, themed (0xff232427), themed (0xff17181a), 0.6f);
    trobe::ui::drawPlateBevel (g, b, 14.0f, true);

    g.saveState();
    g.setOrigin (box.getPosition());
    const auto ch = (float)box.getHeight();

    g.setColour (pal (9));
    g.setFont (trobe::ui::Fonts::bold (11.5f));
    spaced (g, "KAVRO RODURIVEZ", {26.0f, 30.0f, 170.0f, 16.0f}, 2.6f);
    g.setFont (trobe::ui::Fonts::bold (34.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0xcc));
    // The dark copy sits 1.5 lower and must be drawn first to show as a shadow under the coloured
    // one.
    spaced (g, "TAVINE", {26.0f, 49.5f, 170.0f, 40.0f}, 5.0f);
    g.setColour (pal (2));
    spaced (g, "TAVINE", {26.0f, 48.0f, 170.0f, 40.0f}, 5.0f);
    g.setColour (pal (14));
    g.fillRoundedRectangle ({27.0f, 94.0f, 46.0f, 2.5f}, 1.25f);

    // Folds phase and step into one of five sidebar rows: phases 0 and 1 are rows 0 and 1, steps 1
    // and 2 row 2, steps 3 to 5 row 3, and step 6 row 4.
    const auto current = phase < 2 ? phase : step == 6 ? 4 : (step >= 3 && step <= 5) ? 3 : 2;
    for (int i = 0; i < 5; ++i)
    {
        const auto y = 146.0f + 46.0f * (float)i;
        // Row 3 covers both analysing and its result, so on steps 4 and 5 it is current and done
        // at once. It then loses the halo and takes the done dot, while its text keeps the current
        // colour because that test comes first there.
        const auto done = i < current || (i == 3 && (step == 4 || step == 5));
        if (i == current && !done)
        {
            g.setColour (pal (14).withAlpha ((juce::uint8)0x40));
            g.fillEllipse (22.0f, y - 11.0f, 22.0f, 22.0f);
        }
        const auto dot = juce::Rectangle<float> (27.0f, y - 6.0f, 12.0f, 12.0f);
        g.setColour (done ? themed (0xff8a7a50) : i == current ? pal (14) : themed (0xff2a2b2f));
        g.fillEllipse (dot);
        g.setColour (juce::Colours::black);
        g.drawEllipse (dot, 1.0f);
        g.setColour (i == current ? pal (2) : done ? pal (3) : pal (9));
        g.setFont (trobe::ui::Fonts::bold (15.0f));
        spaced (g, tw::sidebarSteps[(size_t)i].text (french), {52.0f, y - 10.0f, 140.0f, 20.0f}, 1.4f);
    }

    g.setColour (pal (17));
    // Placed from the bottom edge, so the panel keeps 60 free below it whatever the box's height.
    g.fillRoundedRectangle ({20.0f, ch - 132.0f, 168.0f, 72.0f}, 7.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x59));
    g.drawRoundedRectangle ({20.5f, ch - 131.5f, 167.0f, 71.0f}, 7.0f, 1.0f);
    // Falls back to the first card when none is toggled on.
    int selected = 0;
    for (int i = 0; i < 5; ++i)
        if (roleCards[(size_t)i].getToggleState()) selected = i;
    g.setColour (pal (15));
    g.setFont (trobe::ui::Fonts::bold (12.0f));
    spaced (g, trobe::ui::upperFr (roleCards[(size_t)selected].title), {32.0f, ch - 122.0f, 144.0f, 16.0f}, 1.6f);
    g.setColour (pal (16));
    g.setFont (trobe::ui::Fonts::bold (17.0f));
    fitted (g, keyLabel(), {32.0f, ch - 102.0f, 144.0f, 32.0f}, juce::Justification::centredLeft, 2, 0.8f);

    g.setColour (pal (10));
    // Two lines side by side, the second a faint white, mark the sidebar's edge, 27 left of where
    // the pages start.
    g.fillRect (200.0f, 24.0f, 1.0f, ch - 48.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x0d));
    g.fillRect (201.0f, 24.0f, 1.0f, ch - 48.0f);
    g.restoreState();
}

void WelcomeView::paintRolePage (juce::Graphics& g, float x0, float w)
{
    titleBlock (g, x0, w, tw::roleTitle.text (french), tw::roleSubtitle.text (french));
}

void WelcomeView::paintKeyPage (juce::Graphics& g, float x0, float w)
{
    titleBlock (g, x0, w, tw::keyTitle.text (french), tw::keySubtitle.text (french));
    // S is the top of the key strip. It moves down by 48 when more scales are shown, and the
    // well's height follows it: the well ends at S + 70, 16 below the strip.
    const auto S = moreScales ? 352.0f : 304.0f;
    // A negative note means none is chosen. This test also guards the note list further down,
    // which adds intervals to `note`.
    const auto known = !autoKey && note >= 0;
    well (g, {x0, 112.0f, w, S - 42.0f}, 10.0f);
    if (known)
    {
        g.setColour (pal (1));
        g.drawRoundedRectangle ({x0 + 1.0f, 113.0f, w - 2.0f, S - 44.0f}, 10.0f, 1.2f);
    }
    caption (g, tw::noteCaption.text (french), {x0 + 18.0f, 126.0f, 200.0f, 22.0f});
    caption (g, tw::scaleCaption.text (french), {x0 + 18.0f, 216.0f, 200.0f, 20.0f});

    g.setColour (known ? pal (17) : pal (17).withAlpha (0.45f));
    g.fillRoundedRectangle ({x0 + 16.0f, S, w - 32.0f, 54.0f}, 7.0f);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawRoundedRectangle ({x0 + 16.5f, S + 0.5f, w - 33.0f, 53.0f}, 7.0f, 1.0f);
    g.setColour (pal (16));
    g.setFont (trobe::ui::Fonts::bold (21.0f));
    g.drawText (known ? keyLabel() : tw::noKeyStrip.text (french), juce::Rectangle<float> (x0 + 32.0f, S, w - 64.0f, 54.0f),
                juce::Justification::centredLeft, true);
    if (!known) return;
    juce::StringArray names;
    // Same clamp and same end-of-row test as scaleMask, so the names listed are those of the notes
    // in the mask.
    const auto& row = tw::scaleIntervals[std::clamp (scale, 0, 6)];
    for (int i = 0; i < 12 && row[i] >= 0; ++i)
        names.add (noteName (note + row[i]));
    // The names begin 38 % of the way along and end 32 before the page's right edge, leaving the
    // left part to the key label. With x0 = 228 and w = 642 they run from about 492 to 838.
    const auto left = x0 + 32.0f + 0.38f * (w - 32.0f);
    g.setColour (pal (15));
    g.setFont (trobe::ui::Fonts::bold (14.0f));
    fitted (g, names.joinIntoString ("  "), {left, S, x0 + w - 32.0f - left, 54.0f}, juce::Justification::centredRight, 1,
            0.7f);
}

// JUCE calls this after the child components are painted, so the cover hides them as well as the
// page. It starts opaque and clears as the phase ages: halfway through the 0.3 its opacity is
// already down to 0.125.
void WelcomeView::paintOverChildren (juce::Graphics& g)
{
    const auto f = tw::easeOutCubic ((float)((now() - phaseStart) / 0.3));
    if (f >= 1.0f) return;
    const auto b = contentBox().toFloat();
    // Leaves the sidebar out of the fade, since only the page changes. In a box narrower than the
    // sidebar the sizes below stop at 0 rather than go negative.
    const auto s = std::min (b.getWidth(), 218.0f);
    g.setColour (themed (0xff1d1e21).withAlpha (1.0f - f));
    g.fillRoundedRectangle ({b.getX() + s + 4.0f, b.getY() + 4.0f, std::max (b.getWidth() - s - 8.0f, 0.0f),
                             std::max (b.getHeight() - 8.0f, 0.0f)},
                            12.0f);
}
