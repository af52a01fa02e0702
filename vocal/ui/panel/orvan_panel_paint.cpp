/*
 * Draws the panel's plates, title row and character field, and over the children the page fade,
 * the notice pill and the drop hint. paintHeader() chooses between a bare plate for the full-page
 * views and the body of a normal page. Fade and pill are computed from the time since
 * pageSwitchStart and noticeTime, so a late or skipped frame does not slow them. animTick()
 * requests repaints until both have run out, and paintOverChildren() starts its timer when it
 * finds a fade under way. Many coordinates repeat those of the layout and have to change together
 * with it.
 */
#include "vocal/ui/panel/orvan_panel.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/panel_pages.h"

#include <algorithm>
#include <cmath>

using namespace trobe::ui;

namespace
{
const trobe::Txt kDropTitle{"Drop your vocal file", "Dépose le fichier de ta voix"};
const trobe::Txt kDropLine{"Instant analysis, without playing the whole song.",
                           "Analyse immédiate, sans lire tout le morceau."};

juce::Colour pal (Colour c)
{
    return palette (c);
}
} // namespace

void OrvanPanel::paintHeader (juce::Graphics& g)
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    // From bigTake upwards one view fills the page, so there is no left column, title row or
    // character field to draw.
    if (currentPage >= page::bigTake)
    {
        const auto area = bigPageArea().toFloat();
        paintMetalPlate (g, area, 12.0f, themed (0xff1e1f22), themed (0xff121315), 0.7f);
        drawPlateBevel (g, area, 12.0f, true);
        return;
    }
    paintPageBody (g);

    // hoverTab is an index into expandButtons, with -1 for none. The whole section behind the
    // button is lightened, not just the button.
    if (hoverTab >= 0 && hoverTab < (int)expandButtons.size())
    {
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.fillRoundedRectangle (sectionBox (expandButtons[(size_t)hoverTab].section).toFloat(), 9.0f);
    }
    juce::ignoreUnused (W, H);
}

void OrvanPanel::paintPageBody (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto left = leftColumn().toFloat();
    paintMetalPlate (g, left, 12.0f, themed (0xff1e1f22), themed (0xff121315), 0.7f);
    fillScreenArea (g, left, 12.0f, W, H, 0.8f);
    drawPlateBevel (g, left, 12.0f, true);

    const auto voice = voiceBoxArea.toFloat();
    g.setColour (pal (Colour::screen));
    g.fillRoundedRectangle (voice, 8.0f);
    drawPlateBevel (g, voice, 8.0f, true);
    drawModuleIcon (g, "mic", {voice.getX() + 8.0f, voice.getCentreY() - 10.0f, 20.0f, 20.0f},
                    pal (controls.scanButton.getToggleState() ? Colour::hot : Colour::softText));

    const auto content = contentArea().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (content.translated (0.0f, 3.0f), 12.0f);
    paintMetalPlate (g, content, 12.0f, pal (Colour::plateTop), pal (Colour::plateBottom), 1.0f);
    fillScreenArea (g, content, 12.0f, W, H, 0.7f);
    drawPlateBevel (g, content, 12.0f, false);
    // Each screw sits 11 units in from the content plate's edges, which run from 230 to W - 24 and
    // from 138 to H - 92.
    for (auto [x, y] : {std::pair{241.0f, 149.0f},
                        {(float)W - 35.0f, 149.0f},
                        {241.0f, (float)H - 103.0f},
                        {(float)W - 35.0f, (float)H - 103.0f}})
        drawScrew (g, {x, y}, 10.0f);

    // The power button shows the module's switch.
    powerButton.setToggleState (voix.paramValue (kModules[(size_t)currentModule].power) > 0.5f,
                                juce::dontSendNotification);

    g.setFont (Fonts::bold (21.0f));
    g.setColour (pal (Colour::plateInk));
    // Detail pages start the title 12 units after the back button, which ends at 396; other pages
    // start it 12 after the power button.
    const auto titleX = isDetailPage (currentPage) ? 408.0f : 294.0f;
    // With the mix knob showing, the title stops 4 units before the MIX label, which begins 44
    // left of the knob. At a width of 1000 a main page then has 520 - 294 = 226 units for it;
    // without the knob the cap of 330 applies.
    const auto titleRight =
        moduleMixKnob.isVisible() ? (float)moduleMixKnob.getX() - 48.0f : (float)prevCharButton.getX() - 8.0f;
    // A long title (French detail pages) is narrowed to its box rather than running under the MIX label.
    const auto title = pageTitle();
    const auto box = std::min (330.0f, std::max (0.0f, titleRight - titleX));
    const auto natural = spacedTextWidth (g.getCurrentFont(), title, 2.6f);
    // Glyphs and letter spacing shrink together, since narrowing only the glyphs would leave the
    // gaps at full width. A title 300 wide in a box of 226 gets a scale of about 0.74 and a
    // spacing of about 1.96. Below a scale of 0.55 the glyphs are narrowed no further.
    if (natural > box && natural > 0.0f)
        g.setFont (g.getCurrentFont().withHorizontalScale (std::max (0.55f, box / natural - 0.01f)));
    drawSpacedText (g, title, {titleX, 150.0f, box, 34.0f}, juce::Justification::centredLeft,
                    2.6f * std::min (1.0f, box / std::max (1.0f, natural)));

    if (currentPage != page::choir3d) paintCharacterField (g);

    if (moduleMixKnob.isVisible())
    {
        const auto k = moduleMixKnob.getBounds();
        g.setFont (Fonts::bold (12.5f));
        g.setColour (pal (Colour::plateInk));
        drawSpacedText (g, "MIX", juce::Rectangle<int> (k.getX() - 44, k.getY(), 40, k.getHeight()).toFloat(),
                        juce::Justification::centredRight, 1.8f);
        g.setFont (Fonts::bold (13.5f));
        g.drawFittedText (moduleMixKnob.getTextFromValue (moduleMixKnob.getValue()),
                          {k.getRight() + 4, k.getY(), 62, k.getHeight()}, juce::Justification::centredLeft, 1);
    }

    // The cast selects the 0 to 255 overload of withAlpha, where 89 is about 35 percent; the float
    // overload takes 0 to 1. The dark line with a light one directly under it reads as a groove
    // below the title row.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)89));
    g.fillRect (246, 192, W - 286, 1);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)128));
    g.fillRect (246, 193, W - 286, 1);
}

void OrvanPanel::paintCharacterField (juce::Graphics& g)
{
    const auto F = charFieldArea().toFloat();
    g.setColour (pal (Colour::screen));
    g.fillRoundedRectangle (F, 7.0f);
    drawPlateBevel (g, F, 7.0f, true);
    // The current character; a modified one carries " *" and the save mark at the field's left.
    const auto modified = isCharacterModified();
    const auto label = characters.headerLabel (currentModule);
    if (modified)
    {
        const auto mark = modifiedMarkArea().toFloat();
        g.setColour (pal (Colour::accent).withAlpha (0.18f));
        g.fillRoundedRectangle (mark, 5.0f);
        drawIcon (g, "save", mark.reduced (4.0f), pal (Colour::accent));
    }
    g.setFont (Fonts::bold (16.0f));
    g.setColour (pal (Colour::accent));
    // The label starts further right when the save mark is there, but its right edge stays 168
    // units into the field, just before the chevron at 170.
    const auto left = modified ? 30.0f : 6.0f;
    g.drawFittedText (label, juce::Rectangle<float> (F.getX() + left, 149.0f, 168.0f - left, 36.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.8f);
    drawIcon (g, "chevronR", {F.getX() + 170.0f, 161.0f, 12.0f, 12.0f},
              pal (charFieldHover ? Colour::text : Colour::accent));
    if (charFieldHover)
    {
        // The 1.5-unit stroke is centred on its path, so the path is inset by 0.75 to keep the
        // outline inside the field.
        g.setColour (pal (Colour::accent).withAlpha (0.7f));
        g.drawRoundedRectangle (F.getX() + 0.75f, 149.75f, 188.5f, 34.5f, 7.0f, 1.5f);
    }
}

void OrvanPanel::paintOverChildren (juce::Graphics& g)
{
    const auto t = now();
    // The frame draws the logo's glow and the bypass overlay; its own page fade is switched off.
    Panel::paintOverChildren (g);

    const auto W = getWidth(), H = getHeight();
    // The fade lasts 0.2 s and eases out with the square of the time left: the cover starts at an
    // alpha of 0.92 and is down to 0.23 after 0.1 s.
    const auto p = std::clamp ((t - pageSwitchStart) / 0.2, 0.0, 1.0);
    if (p < 1.0)
    {
        // Tells animTick() that one full repaint is still owed once the fade is over.
        pageFadePending = true;
        if (!anim.isTimerRunning()) anim.startTimer (33);
        const auto alpha = (float)(0.92 * (1.0 - p) * (1.0 - p));
        if (currentPage < page::bigTake)
        {
            // The cover starts at 200, below the groove at 192, so the title row shows at full
            // strength during the fade.
            g.setColour (pal (Colour::plateFlat).withAlpha (alpha));
            g.fillRoundedRectangle (
                juce::Rectangle<int> (235, 200, std::max (0, W - 264), std::max (0, H - 296)).toFloat(), 10.0f);
        }
        else
        {
            g.setColour (themed (0xff17181b).withAlpha (alpha));
            g.fillRoundedRectangle (bigPageArea().reduced (3).toFloat(), 10.0f);
        }
    }
    paintNotice (g, t);
    if (dropHover) paintDropHint (g);
}

void OrvanPanel::paintNotice (juce::Graphics& g, double t)
{
    // A negative noticeTime means that no notice is up.
    if (noticeTime < 0.0) return;
    const auto e = t - noticeTime;
    // Fades in over 0.25 s while sliding up 14 units, holds, then fades out between 2.2 and 2.6 s.
    // At 0.1 s fIn is 0.4, so the pill has 40 percent strength and sits 8.4 units low; at 2.4 s
    // fOut brings it to half.
    const auto fIn = (float)std::clamp (4.0 * e, 0.0, 1.0);
    const auto fOut = (float)std::clamp ((2.6 - e) / 0.4, 0.0, 1.0);
    const auto v = std::min (fIn, fOut);
    if (v <= 0.0f) return;
    // Centres the 420-unit pill on the content plate: its middle is 230 + (W - 254) / 2, and 230
    // less half the pill's width is 20.
    const auto x = (float)(getWidth() - 254) / 2.0f + 20.0f;
    const auto y = (float)getHeight() - 157.0f + 14.0f * (1.0f - fIn);
    g.setColour (themed (0xff121315).withAlpha (0.94f * v));
    g.fillRoundedRectangle (x, y, 420.0f, 42.0f, 21.0f);
    g.setColour (pal (Colour::accent).withAlpha (v));
    g.drawRoundedRectangle (x + 1.0f, y + 1.0f, 418.0f, 40.0f, 20.0f, 1.6f);
    juce::Path tick;
    tick.startNewSubPath (x + 20.0f, y + 21.0f);
    tick.lineTo (x + 27.0f, y + 28.0f);
    tick.lineTo (x + 38.0f, y + 14.0f);
    g.strokePath (tick, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (Fonts::bold (16.0f));
    g.setColour (pal (Colour::text).withAlpha (v));
    g.drawFittedText (noticeText, juce::Rectangle<float> (x + 50.0f, y, 356.0f, 42.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1);
}

void OrvanPanel::paintDropHint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto f = french();
    const auto c = contentArea().toFloat();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)184));
    g.fillRoundedRectangle (c, 12.0f);
    g.setColour (pal (Colour::accent));
    g.drawRoundedRectangle (juce::Rectangle<int> (236, 144, std::max (0, W - 266), std::max (0, H - 242)).toFloat(),
                            10.0f, 3.0f);
    // The vertical middle of the content plate, 413 at a height of 780; the two lines of text are
    // set around it.
    const auto yc = (H - 230) / 2 + 138;
    g.setFont (Fonts::bold (26.0f));
    g.drawFittedText (kDropTitle.text (f), {230, yc - 36, W - 254, 40}, juce::Justification::centred, 1);
    g.setColour (pal (Colour::text));
    g.setFont (Fonts::regular (16.0f));
    g.drawFittedText (kDropLine.text (f), {230, yc + 10, W - 254, 24}, juce::Justification::centred, 1);
}

void OrvanPanel::animTick()
{
    const auto t = now();
    const auto d = t - pageSwitchStart;
    // Both limits run a little past the effects themselves (0.3 against 0.2 s, 2.8 against 2.6 s),
    // leaving time for a frame that draws the area without them before the timer stops.
    const auto busy = d <= 0.3 || (noticeTime >= 0.0 && t - noticeTime <= 2.8);
    const auto area = currentPage < page::bigTake ? contentArea() : bigPageArea();
    repaint (area.expanded (4)
                 .withWidth (std::max (0, area.getWidth() + 8))
                 .withHeight (std::max (0, area.getHeight() + 8)));
    // The fade is over, so the whole panel is repainted once; the other ticks only refresh the
    // page area and 4 units around it.
    if (pageFadePending && d > 0.2)
    {
        pageFadePending = false;
        repaint();
    }
    if (!busy)
    {
        // Cleared only when the page fade has run out too, so a notice still showing is not cut
        // off by the end of a fade.
        noticeTime = -1.0;
        anim.stopTimer();
    }
}

void OrvanPanel::TakeVeil::paint (juce::Graphics& g)
{
    // Darker behind a message, to keep the white text readable; without one the veil only dims.
    // Clicks pass through it, as its constructor turns mouse interception off.
    g.setColour (juce::Colours::black.withAlpha (text.isNotEmpty() ? 0.72f : 0.6f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 9.0f);
    if (text.isEmpty()) return;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)235));
    g.setFont (15.0f);
    g.drawFittedText (text, {24, 12, std::max (0, getWidth() - 48), std::max (0, getHeight() - 24)},
                      juce::Justification::centred, 3);
}
