/*
 * Draws one frame of the effect director from the model and a snapshot of the take. paintDirector
 * gathers the graphics, model, view, layout and time scale into one Ctx, and the helpers then
 * paint over each other from the background up to the panel and toast. Two time scales meet here:
 * blocks, pitch and the visible window count samples from the take's start, while the play
 * position, the listen cursor and the bar grid count from the timeline's zero, with takeStart as
 * the difference between them. Most helpers divide by the take's length or follow the view
 * pointer, so they run only after paintDirector has found a take with samples in it. The open view
 * shows the model's editable blocks and its tools, the closed one the plan's blocks and a hover
 * badge.
 */
#include "vocal/dsp/dsp_math.h"
#include "vocal/ui/views/director/director_paint_parts.h"
#include "vocal/ui/views/director/director_view.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>
#include <cmath>

namespace trobe::director
{
// Gives the colour that stands for a lane in both the open and the closed view. The type is
// clamped before it indexes the table, so a type outside the lanes still gets a colour.
juce::Colour laneColour (int type)
{
    const juce::Colour own (kLaneInfo[(size_t)clampType (type)].colour);
    const juce::Colour themed (ui::themed (own.getARGB()));
    // Lanes are told apart by their hue, which themes such as Phosphor and Ember bend toward their
    // own: a coloured lane keeps its hue and takes the theme's brightness (the grey Room follows
    // the theme).
    if (own.getSaturation() < 0.22f) return themed;
    // The saturation never falls below 60 % of the lane's own: a lane at 0.8 keeps at least 0.48
    // even in a nearly grey theme, so its hue stays readable.
    return juce::Colour (own.getHue(), std::max (themed.getSaturation(), 0.6f * own.getSaturation()),
                         themed.getBrightness(), own.getFloatAlpha());
}

namespace
{
using ui::Fonts;
using PC = ui::Colour;

// One marker: a line over the lanes and a pin under the ruler.
void drawMarker (Ctx& c, double t, juce::Colour colour, bool line, bool pin)
{
    // Expects t in samples from the take's start, so callers subtract takeStart first. A marker
    // outside the visible window is dropped whole, line and pin alike; one exactly on either edge
    // is still drawn.
    const auto& L = c.L;
    if (t < L.viewStart || t > L.viewEnd) return;
    const float px = L.timeToX (t);
    auto& g = c.g;
    if (line)
    {
        g.setColour (kBlack.withAlpha ((juce::uint8)0x73));
        g.fillRect (px - 1.75f, L.lanesTop, 3.5f, L.lanesHeight);
        g.setColour (colour);
        g.fillRect (px - 1.0f, L.lanesTop, 2.0f, L.lanesHeight);
    }
    if (pin && L.ruler.getWidth() > 0 && L.ruler.getHeight() > 0)
    {
        // The pin is a five-cornered flag 14 px wide whose tip lies 1 px below the ruler, exactly
        // on the marker's time.
        const float gy = L.ruler.getBottom() + 1.0f;
        juce::Path p;
        p.startNewSubPath (px - 7, gy - 15);
        p.lineTo (px + 7, gy - 15);
        p.lineTo (px + 7, gy - 8);
        p.lineTo (px, gy);
        p.lineTo (px - 7, gy - 8);
        p.closeSubPath();
        g.setColour (colour);
        g.fillPath (p);
        g.setColour (kBlack.withAlpha ((juce::uint8)0x99));
        g.strokePath (p, juce::PathStrokeType (1.0f));
    }
}

// Draws either the ruler's ticks and bar numbers or the lines over the lanes, from the same
// positions, so both passes line up. A bar counts as four beats of four sixteenths throughout.
void paintGrid (Ctx& c, bool ruler)
{
    const auto& L = c.L;
    auto& g = c.g;
    // Samples per sixteenth: a beat of 0.5 s at 44100 Hz gives 5512.5. It stays fractional so that
    // rounding does not add up over a long take.
    const double s = beatSeconds (c.tempo) * c.sr / 4.0;
    const double span = L.viewEnd - L.viewStart;
    if (s <= 0.0 || span <= 0.0) return;
    // Pixels per sixteenth at the current zoom: the width divided by the number of sixteenths in
    // the window.
    const float p = (float)(L.timeWidth / (span / s));
    // Bars from one numbered bar to the next, doubled until the numbers are at least 54 px apart
    // or b reaches 4096. With p at 1 px a bar is 16 px, so b goes 1, 2, 4 and stops at 64 px.
    int b = 1;
    while (16.0f * p * b < 54.0f && b < 4096)
        b *= 2;
    const int m = DirectorModel::gridStep (p, b);
    // The first line at or after the left edge, as a multiple of m counted from the timeline's
    // zero rather than from the take's start. With m = 4 and the edge at sixteenth 9.5, ceil
    // (2.375) is 3 and i starts at 12. Because of this anchor, lines keep their place while the
    // view scrolls.
    auto i = (std::int64_t)std::ceil ((L.viewStart + c.takeStart) / s / m) * m;
    if (ruler) g.setFont (Fonts::bold (13.5f));
    // The loop normally ends at the right edge of the window; the count of 6000 bounds the work if
    // the step is tiny against the window.
    for (int n = 0; n < 6000; ++n, i += m)
    {
        const double t = (double)i * s - c.takeStart;
        if (t > L.viewEnd) break;
        const float x = L.timeToX (t);
        // B is the place within the bar and C within the beat. The second modulo keeps them
        // positive before the timeline's zero, where % yields negatives: i = -3 gives -3, then 13.
        const int B = (int)(((i % 16) + 16) % 16), C = (int)(((i % 4) + 4) % 4);
        // Rounds down rather than toward zero, so sixteenth -3 belongs to bar index -1 and not to
        // bar 0.
        const auto D = (std::int64_t)std::floor ((double)i / 16.0);
        if (ruler)
        {
            const float bottom = L.ruler.getBottom();
            if (B != 0)
            {
                // Ticks grow with their weight: 2.5 px on odd sixteenths, 3.5 px on even ones and
                // 6 px on beats, against 7 or 10 px for bars.
                const float h = C != 0 ? ((i % 2) == 0 ? 3.5f : 2.5f) : 6.0f;
                g.setColour (ui::dimTextColour().withAlpha (C != 0 ? 0.32f : 0.6f));
                g.fillRect (x, bottom - h, 1.0f, h);
            }
            else
            {
                // D counts from 0 but the label shows D + 1, so with b = 4 the numbered bars read
                // 1, 5, 9.
                const bool labelled = D % b == 0;
                g.setColour (ui::dimTextColour().withAlpha (labelled ? 0.9f : 0.5f));
                const float h = labelled ? 10.0f : 7.0f;
                g.fillRect (x, bottom - h, 1.0f, h);
                // A number that the ruler's end would cut is left out.
                const juce::String label (D + 1);
                if (labelled && x + 5.0f + g.getCurrentFont().getStringWidthFloat (label) + 1.0f <= L.ruler.getRight())
                {
                    g.setColour (ui::textColour());
                    g.drawText (label, juce::Rectangle<float> (x + 5, L.ruler.getY(), 50, L.ruler.getHeight() - 2),
                                juce::Justification::centredLeft, false);
                }
            }
        }
        else
        {
            float a = 0.0f;
            // Bar lines are drawn fainter once the step is a bar or more, when no weaker lines
            // stand between them.
            if (B == 0)
                a = m < 16 ? 0.3f : 0.22f;
            else if (C == 0)
                a = 0.14f;
            else
                a = (i % 2) != 0 ? 0.045f : 0.07f;
            g.setColour (kWhite.withAlpha (a));
            g.fillRect (x - 0.5f, L.lanesTop, 1.0f, L.lanesHeight);
        }
    }
}

// Draws a single line that may be squeezed horizontally to minScale. The box is rounded outward to
// whole pixels, so it never gets smaller than r.
void fittedText (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Justification j, float minScale)
{
    g.drawFittedText (s, r.getSmallestIntegerContainer(), j, 1, minScale);
}

// One line that never ends in an ellipsis: squeezed down to minScale, then set smaller.
void shrunkText (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Justification j, float minScale)
{
    auto f = g.getCurrentFont();
    // Squeezing alone can fit a text up to width / minScale. Beyond that the font is set smaller
    // so the squeeze just suffices, with 2 % to spare: a 200 px text in a 100 px box at 0.7
    // shrinks to about 140 px, then squeezes to 98. The height stops at 6.
    const float w = f.getStringWidthFloat (s);
    if (w > r.getWidth() * 1.0f / minScale && w > 0.0f)
        g.setFont (f.withHeight (std::max (6.0f, f.getHeight() * r.getWidth() / (w * minScale) * 0.98f)));
    g.drawFittedText (s, r.getSmallestIntegerContainer(), j, 1, minScale);
    // The caller's font goes back in place, so one long label does not shrink the text drawn after
    // it.
    g.setFont (f);
}

// Shows the focused block's settings: a column with its name, position and length at the left,
// then one cell per control. Without a focused block or a take, four lines of help fill the panel
// instead.
void paintControlPanel (Ctx& c)
{
    auto& g = c.g;
    auto& m = c.m;
    const auto P = m.panelArea;
    if (P.isEmpty()) return;
    g.setColour (ui::screenColour());
    g.fillRoundedRectangle (P, 9.0f);
    ui::drawPlateBevel (g, P, 9.0f, true);
    const auto* b = m.focusedBlock();
    if (b == nullptr || c.v == nullptr)
    {
        // The rows share the height left after 8 px of padding at top and bottom. The differences
        // are held at zero so that a very low panel gives empty rows rather than negative heights.
        const float lh = std::max (0.0f, P.getHeight() - 16.0f) / 4.0f;
        for (int i = 0; i < 4; ++i)
        {
            const float y = P.getY() + 8 + i * lh;
            const float hh = i == 3 ? std::max (0.0f, P.getHeight() - 16.0f) - 3 * lh : lh;
            g.setFont (i == 0 ? Fonts::bold (15.0f) : Fonts::regular (13.0f));
            g.setColour (i == 0 ? ui::accentColour() : ui::textColour());
            // Without a take there are no lanes to click in yet.
            const auto& line = i == 0 && c.v == nullptr ? text::noLanesYet : text::help[i];
            fittedText (g, line.text (c.french), {P.getX() + 18, y, std::max (0.0f, P.getWidth() - 36), hh},
                        juce::Justification::centredLeft, 0.8f);
        }
        return;
    }
    const auto col = laneColour (b->type);
    g.setColour (col);
    g.fillRoundedRectangle (P.getX() + 12, P.getY() + 14, 5, P.getHeight() - 28, 2.5f);
    g.setFont (Fonts::bold (19.0f));
    ui::drawSpacedText (g, kLaneInfo[(size_t)clampType (b->type)].name.text (c.french),
                        {P.getX() + 26, P.getY() + 12, 118, std::min (28.0f, std::max (0.0f, P.getHeight() - 24))},
                        juce::Justification::centredLeft, 1.2f);
    const double beat = beatSeconds (c.tempo);
    // The position is counted on the timeline, not within the take, and held at zero, so a block
    // that starts before it reads 1.1. With 0.5 s beats, t = 5.25 s lies two whole bars and two
    // beats in and reads 3.3.
    const double t = std::max (0.0, (c.takeStart + b->start) / c.sr);
    const juce::String pos = text::bar.text (c.french) + juce::String (1 + (int)(t / (4 * beat))) + "."
                             + juce::String ((int)(std::fmod (t, 4 * beat) / beat) + 1);
    g.setFont (Fonts::regular (13.0f));
    g.setColour (ui::textColour());
    const float ty = P.getY() + 12 + std::min (28.0f, std::max (0.0f, P.getHeight() - 24));
    g.drawText (pos, juce::Rectangle<float> (P.getX() + 26, ty, 118, 22), juce::Justification::centredLeft, true);
    // Counts the blocks of the focused block's own type that are selected, the focused one
    // included. Other types in the selection do not count, so a mixed selection with a single
    // block of this type still shows that block's length.
    int together = 0;
    for (const auto& o : m.blocks)
        if (o.type == b->type && (o.id == m.focus || m.isSelected (o.id))) ++together;
    // The last row is cut at the panel's bottom: its top never lies below the edge and its height
    // shrinks toward zero instead of spilling out.
    const float ly = std::min (ty + 22, P.getBottom());
    const float lh = std::clamp (P.getBottom() - ly, 0.0f, 22.0f);
    if (m.selection.size() >= 2 && together >= 2)
    {
        g.setColour (col);
        g.drawText (juce::String::fromUTF8 ("×") + juce::String (together) + text::together.text (c.french),
                    juce::Rectangle<float> (P.getX() + 26, ly, 118, lh), juce::Justification::centredLeft, true);
    }
    else
        g.drawText (text::length.text (c.french) + juce::String ((b->end - b->start) / c.sr, 2) + " s",
                    juce::Rectangle<float> (P.getX() + 26, ly, 118, lh), juce::Justification::centredLeft, true);
    const auto kinds = controlsFor (*b);
    // Both lists are read with the same index and no size check, so controlBounds must return a
    // rectangle for each entry of controlsFor, in the same order.
    const auto rects = m.controlBounds (*b);
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const int kind = kinds[i];
        const auto R = rects[i];
        const float cx = R.getX(), cy = R.getY(), cw = R.getWidth(), ch = R.getHeight();
        // Used below as a position from 0 to 1, whatever unit the control itself has;
        // controlValueText makes the readable text for sliders.
        const float v = controlValue (*b, kind, c.tempo, c.sr);
        g.setFont (Fonts::bold (12.5f));
        g.setColour (ui::softTextColour());
        shrunkText (g, kControlInfo[(size_t)kind].label.text (c.french), {cx, cy, cw, 20}, juce::Justification::centredLeft, 0.7f);
        // The step count picks the form: two to four steps become a row of buttons, other counts a
        // slider. The two on/off kinds are taken out first and become switches.
        const int n = controlSteps (kind);
        if (kind == UpFront || kind == Blend)
        {
            const bool on = v > 0.5f;
            g.setColour (on ? col : ui::outlineColour().withAlpha ((juce::uint8)0xb2));
            g.fillRoundedRectangle (cx, cy + ch - 27, 46, 24, 12);
            // The knob's centre sits 12 px from either end of the 46 px track: at cx + 12 when off
            // and cx + 34 when on.
            const float kx = on ? cx + 34 : cx + 12, ky = cy + ch - 15;
            g.setColour (kBlack.withAlpha (0.45f));
            g.fillEllipse (kx - 9.5f, ky - 8.5f, 19, 19);
            g.setColour (ui::textColour());
            g.fillEllipse (kx - 9, ky - 9, 18, 18);
            g.setFont (Fonts::bold (15.0f));
            g.setColour (on ? ui::textColour() : ui::softTextColour());
            const auto& tx = kind == UpFront ? (on ? text::inFront : text::behind) : (on ? text::intoWord : text::stopsDead);
            shrunkText (g, tx.text (c.french), {cx, cy + 21, cw, 22}, juce::Justification::centredLeft, 0.7f);
        }
        else if (n >= 2 && n <= 4)
        {
            // Maps the value to the nearest segment: with three choices, 0, 0.5 and 1 select 0, 1
            // and 2.
            const int sel = (int)roundAway ((n - 1) * v);
            // The segments share the width left after the 4 px gaps: three in a 128 px cell are 40
            // px each.
            const float sw = (cw - 4.0f * (n - 1)) / n;
            for (int k = 0; k < n; ++k)
            {
                const juce::Rectangle<float> seg (cx + k * (sw + 4), cy + ch - 28, sw, 26);
                g.setColour (k == sel ? col : ui::outlineColour().withAlpha ((juce::uint8)0x73));
                g.fillRoundedRectangle (seg, 6.0f);
                g.setFont (Fonts::bold (12.5f));
                g.setColour (k == sel ? pal (PC::inkOnAccent) : ui::textColour());
                shrunkText (g, choiceText (kind, k).text (c.french), seg.reduced (2.0f, 0.0f), juce::Justification::centred, 0.7f);
            }
        }
        else
        {
            g.setFont (Fonts::bold (15.0f));
            g.setColour (ui::textColour());
            shrunkText (g, controlValueText (*b, kind, c.tempo, c.french, c.m.autoReverbSeconds()), {cx, cy + 21, cw, 22},
                        juce::Justification::centredLeft, 0.7f);
            const float ty2 = cy + ch - 18;
            g.setColour (ui::outlineColour().withAlpha ((juce::uint8)0x8c));
            g.fillRoundedRectangle (cx, ty2, cw, 6, 3);
            const float px = cx + v * cw;
            g.setColour (col);
            // These three have their neutral point in the middle, so the bar grows from there to
            // the left or right and a thin line marks the centre. Other sliders fill from the left
            // and show at least 3 px, so even zero leaves a trace of colour.
            if (kind == Side || kind == Formant || kind == Pitch)
            {
                const float mid = cx + cw / 2;
                g.fillRoundedRectangle (std::min (mid, px), ty2, std::abs (px - mid), 6, 3);
                g.setColour (ui::dimTextColour());
                g.fillRect (mid, ty2 - 3, 1.0f, 12.0f);
            }
            else
                g.fillRoundedRectangle (cx, ty2, std::max (3.0f, v * cw), 6, 3);
            // Smaller step counts have already become segments, so ticks appear from five steps
            // up. There are n - 1 gaps between n ticks, which puts the first and last on the
            // track's ends.
            if (n > 3)
            {
                g.setColour (ui::dimTextColour().withAlpha (0.7f));
                for (int k = 0; k < n; ++k)
                    g.fillRect (cx + k * cw / (n - 1), ty2 + 8, 1.0f, 3.0f);
            }
            // Volume gets one tick as a landmark, at half the track for an Octave block and at
            // three quarters for other types: 100 px or 150 px along a 200 px track.
            if (kind == Volume)
            {
                g.setColour (ui::dimTextColour().withAlpha ((juce::uint8)0xcc));
                g.fillRect (cx + 18.0f / (b->type == fx::Octave ? 36.0f : 24.0f) * cw, ty2 + 8, 1.0f, 3.0f);
            }
            // The thumb is three discs: a dark one set 1 px lower as a shadow, a light one over
            // it, and a coloured dot centred on the track.
            g.setColour (kBlack.withAlpha ((juce::uint8)0x80));
            g.fillEllipse (px - 8, ty2 - 4, 16, 16);
            g.setColour (ui::textColour());
            g.fillEllipse (px - 7, ty2 - 4, 14, 14);
            g.setColour (col);
            g.fillEllipse (px - 3, ty2, 6, 6);
        }
    }
}

// Shows one of three things, in this order of priority: the seek notice while its time runs and
// the tuner plays, the hint when there is neither a play position nor a cursor, or the bar and
// time of the play head or cursor.
void paintReadout (Ctx& c)
{
    auto& g = c.g;
    auto& m = c.m;
    auto R = m.readoutArea;
    if (R.getWidth() <= 60.0f || m.tuner == nullptr) return;
    // Position and cursor are each read once into a local, because they can change during the
    // paint; the choice of label and the numbers shown then agree. A negative value means there is
    // none.
    const auto play = m.tuner->playPosition.load();
    const double cursor = m.tuner->listenCursor.load();
    if (m.tuner->playing.load() && m.now() < m.flNoticeUntil)
    {
        g.setFont (Fonts::bold (12.5f));
        g.setColour (ui::accentColour());
        // One row per line of the notice: a line squeezed rather than wrapped, so that no word of
        // the first sentence is left alone on the second row.
        const auto lines = juce::StringArray::fromLines (text::seekNotice (c.french));
        const auto rowH = R.getHeight() / (float)std::max (1, lines.size());
        for (int i = 0; i < lines.size(); ++i)
            g.drawFittedText (lines[i], R.withY (R.getY() + rowH * (float)i).withHeight (rowH).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.7f);
        return;
    }
    if (play < 0 && cursor < 0.0)
    {
        g.setFont (Fonts::regular (13.5f));
        g.setColour (ui::softTextColour());
        g.drawFittedText (text::cursorHint.text (c.french), R.toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
        return;
    }
    // A running play head wins over the cursor. Both count from the timeline's zero, so takeStart
    // is not added here.
    const double P = play >= 0 ? (double)play : cursor;
    const double s = std::max (P / std::max (c.sr, 1.0), 0.0);
    const double b = beatSeconds (c.tempo);
    // With 0.5 s beats, s = 63.27 reads 32.3: 31 whole bars take 62 s, and the remaining 1.27 s
    // lies in the third beat. The time beside it reads 1:03.2, with the tenths cut off rather than
    // rounded.
    const juce::String barText = juce::String (1 + (int)(s / (4 * b))) + "." + juce::String (1 + (int)(std::fmod (s, 4 * b) / b));
    const int whole = (int)s;
    const juce::String timeText = juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2) + "."
                                  + juce::String ((int)(std::fmod (s, 1.0) * 10.0));
    const auto& label = play < 0 ? text::cursorLabel : (m.previewPlaying() ? text::listeningLabel : text::playingLabel);
    float x = R.getX(), w = R.getWidth();
    const float y = R.getY(), h = R.getHeight();
    g.setColour (play >= 0 ? ui::hotColour() : kWhite);
    g.fillRoundedRectangle (x, y + h / 2 - 9, 4, 18, 2);
    x += 12;
    w -= std::min (12.0f, w);
    const auto labelFont = Fonts::bold (12.5f);
    const float lw = ui::spacedTextWidth (labelFont, label.text (c.french), 1.0f) + 12.0f;
    const auto barFont = Fonts::bold (22.0f);
    const float bw = barFont.getStringWidthFloat (barText) + 12.0f;
    // When space is short the label goes first and then the time; the bar number is always drawn,
    // cut to the width that is left.
    if (lw + bw + 20.0f < w)
    {
        g.setFont (labelFont);
        g.setColour (ui::softTextColour());
        ui::drawSpacedText (g, label.text (c.french), {x, y, std::min (lw, w), h}, juce::Justification::centredLeft, 1.0f);
        x += std::min (lw, w);
        w -= std::min (lw, w);
    }
    g.setFont (barFont);
    g.setColour (ui::textColour());
    g.drawText (barText, juce::Rectangle<float> (x, y, std::min (bw, w), h), juce::Justification::centredLeft, false);
    // The time needs more than 50 px after the bar number, otherwise it is left out whole.
    if (w - std::min (bw, w) > 50.0f)
    {
        g.setFont (Fonts::regular (14.5f));
        g.setColour (ui::softTextColour());
        g.drawText (timeText, juce::Rectangle<float> (x + std::min (bw, w), y, w - std::min (bw, w), h),
                    juce::Justification::centredLeft, false);
    }
}

// Fills the title row from the left with a count per effect, or with the notice that the effects
// are off, and gives what remains to the right-aligned status. x moves along as each piece is
// drawn and finally marks where the status may begin.
void paintHeader (Ctx& c, juce::Rectangle<float> H, const BlockList& list)
{
    auto& g = c.g;
    float x = H.getX();
    if (c.fxOn)
    {
        // Types outside the lanes are skipped here, whereas colours and overview rows clamp them
        // to a lane; clamping would inflate that lane's count.
        std::array<int, kLanes> counts{};
        for (const auto& b : list)
            if (b.type >= 0 && b.type < kLanes) ++counts[(size_t)b.type];
        for (int type : {0, 1, 2, 3, 5, 6, 7})
        {
            const int n = counts[(size_t)type];
            const auto numFont = Fonts::bold (c.open ? 16.0f : 14.0f);
            const juce::String num (n);
            const float nw = numFont.getStringWidthFloat (num);
            g.setFont (numFont);
            g.setColour (n > 0 ? laneColour (type) : ui::dimTextColour());
            g.drawText (num, juce::Rectangle<float> (x, H.getY(), nw + 2, H.getHeight()), juce::Justification::centredLeft, false);
            const auto nameFont = Fonts::bold (c.open ? 13.0f : 12.0f);
            const auto name = kLaneInfo[(size_t)type].name.text (c.french);
            const float sw = ui::spacedTextWidth (nameFont, name, 0.8f);
            g.setFont (nameFont);
            g.setColour (n > 0 ? ui::textColour() : ui::dimTextColour());
            ui::drawSpacedText (g, name, {x + nw + 5, H.getY(), sw + 1, H.getHeight()}, juce::Justification::centredLeft, 0.8f);
            x += nw + 5 + sw + (c.open ? 18.0f : 13.0f);
        }
    }
    else
    {
        const auto f = Fonts::bold (14.0f);
        g.setFont (f);
        g.setColour (ui::softTextColour());
        const auto s = text::modeOff.text (c.french);
        const float sw = ui::spacedTextWidth (f, s, 0.8f);
        ui::drawSpacedText (g, s, {x, H.getY(), sw + 1, H.getHeight()}, juce::Justification::centredLeft, 0.8f);
        x += sw;
    }
    // A plain pointer into the snapshot, valid because paintDirector holds the shared view until
    // the frame is done. It is null when the take has no plan, and the status then leaves out what
    // the plan would tell.
    const fx::Plan* plan = c.v != nullptr ? c.v->plan.get() : nullptr;
    juce::String status;
    if (plan != nullptr && plan->edited) status << text::edited.text (c.french);
    // The parameter counts from zero and the text from one, so seed 0 reads as variation 1.
    status << "variation " << juce::String ((int)roundAway (c.m.param ("fx_seed")) + 1);
    // Below a coverage of 0.3 the beat counts as not heard, and the test further down adds that
    // wording instead. A coverage of 0.42 shows as 42 %.
    if (plan != nullptr && plan->beatCoverage >= 0.3f)
    {
        status << text::beatHeard.text (c.french) << juce::String (juce::roundToInt (100.0f * plan->beatCoverage)) << " %";
        if (plan->stops > 0) status << juce::String::fromUTF8 ("  ·  ") << juce::String (plan->stops) << text::stops.text (c.french);
    }
    g.setFont (Fonts::regular (13.0f));
    g.setColour (ui::softTextColour());
    const juce::Rectangle<float> rest (x + 8, H.getY(), std::max (0.0f, H.getRight() - x - 8), H.getHeight());
    if (plan == nullptr || plan->beatCoverage < 0.3f)
    {
        // The longer form only where it fits whole: a cut "(sidech…" says nothing.
        const auto full = status + text::beatNotHeard.text (c.french);
        // The factor 0.75 is the same squeeze the final draw allows, so the test and the drawing
        // agree: 300 px of room takes a text of up to 400 px. It measures with the current font,
        // which must therefore be set before this point.
        const auto fits = g.getCurrentFont().getStringWidthFloat (full) * 0.75f <= rest.getWidth();
        status << (fits ? text::beatNotHeard : text::beatNotHeardShort).text (c.french);
    }
    g.drawFittedText (status, rest.getSmallestIntegerContainer(), juce::Justification::centredRight, 1, 0.75f);
}
// The runs where the take is sung, lightly shaded behind the lanes.
void paintSungRuns (Ctx& c, juce::Rectangle<float> region)
{
    // Pitch holds one value per 10 ms, with NaN where nothing is sung. Each unbroken stretch of
    // numbers is merged into a single rectangle, so neighbouring translucent fills do not overlap
    // and show seams.
    const auto& L = c.L;
    const auto* v = c.v;
    c.g.setColour (kWhite.withAlpha (c.open ? 0.014f : 0.055f));
    const int n = (int)v->pitch.size();
    for (int i = 0; i < n;)
    {
        if (std::isnan (v->pitch[(size_t)i]))
        {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && !std::isnan (v->pitch[(size_t)j + 1]))
            ++j;
        // The run ends where its last frame ends, hence j + 1: frames 10 to 19 at 44100 Hz cover
        // samples 4410 to 8820. Zoomed out, a short run still gets 1 px.
        const float x1 = L.timeToX (i * c.sr * 0.01), x2 = std::max (L.timeToX ((j + 1) * c.sr * 0.01), x1 + 1.0f);
        if (x2 >= region.getX() && x1 <= region.getRight()) c.g.fillRect (x1, L.lanesTop, x2 - x1, L.lanesHeight);
        i = j + 1;
    }
}

// The beat's level as filled hills under the lanes, where the plan measured it.
void paintBeatLevel (Ctx& c)
{
    const auto* v = c.v;
    if (v->plan == nullptr || v->plan->beatLevel.empty() || v->plan->beatRate <= 0.0) return;
    const auto& L = c.L;
    const auto& curve = v->plan->beatLevel;
    // Take samples per value of the curve, which has its own rate.
    const double R = c.sr / v->plan->beatRate;
    const int cn = (int)curve.size();
    // One extra value on either side of the window lets the outline run past the edges, where the
    // clip set by paintBackground cuts it, instead of ending visibly inside.
    const int a = std::max (0, (int)(L.viewStart / R) - 1), e = std::min (cn, (int)(L.viewEnd / R) + 2);
    // Thins the curve when zoomed out: 6000 values in view are read in steps of 10, while fewer
    // than 1200 are all used.
    const int step = std::max (1, (e - a) / 600);
    juce::Path p;
    bool inRun = false;
    float lastX = 0;
    const float bottom = L.lanesTop + L.lanesHeight;
    for (int f = a; f < e; f += step)
    {
        const float val = curve[(size_t)f];
        const float x = L.timeToX (f * R);
        // A negative value marks a place without a measurement. It ends the current hill, so
        // separate stretches become separate closed shapes rather than being joined across the
        // gap.
        if (val >= 0.0f)
        {
            if (!inRun)
            {
                p.startNewSubPath (x, bottom);
                inRun = true;
            }
            p.lineTo (x, bottom - 0.9f * val * L.lanesHeight);
            lastX = x;
        }
        else if (inRun)
        {
            p.lineTo (lastX, bottom);
            p.closeSubPath();
            inRun = false;
        }
    }
    // A hill that is still open at the end of the range is brought down to the base line here;
    // without this the fill would close along a slanted edge.
    if (inRun)
    {
        p.lineTo (lastX, bottom);
        p.closeSubPath();
    }
    c.g.setColour (ui::themed (0xff7fb2ff).withAlpha (c.fxOn ? 0.13f : 0.06f));
    c.g.fillPath (p);
}

void paintBackground (Ctx& c, juce::Rectangle<float> region)
{
    // The saved state restores the clip on return, so the narrowed region does not affect what is
    // painted next.
    juce::Graphics::ScopedSaveState save (c.g);
    c.g.reduceClipRegion (region.getSmallestIntegerContainer());
    paintSungRuns (c, region);
    paintBeatLevel (c);
}

// The whole take's pitch line in the overview strip.
void paintOverviewPitch (Ctx& c, juce::Rectangle<float> O)
{
    const auto* v = c.v;
    const int n = (int)v->pitch.size();
    float lo = 1e9f, hi = -1e9f;
    for (float p : v->pitch)
        if (!std::isnan (p))
        {
            lo = std::min (lo, p);
            hi = std::max (hi, p);
        }
    // Covers both a take without a sung frame, where lo and hi keep their start values, and one
    // whose pitch never changes, which has no range to scale by.
    if (hi <= lo) return;
    juce::Path path;
    bool run = false;
    // Limits the work on long takes: 9000 frames are read in steps of 10.
    const int step = std::max (1, n / 900);
    for (int f = 0; f < n; f += step)
    {
        const float p = v->pitch[(size_t)f];
        if (std::isnan (p))
        {
            run = false;
            continue;
        }
        const float x = O.getX() + f * O.getWidth() / std::max (1, n - 1);
        // Scales the pitch between 4 px margins. The divisor is at least 1, so a range of 0.5
        // fills only half the height and a nearly steady voice is not blown up into wide swings.
        const float y = O.getBottom() - 4 - std::clamp ((p - lo) / std::max (1.0f, hi - lo), 0.0f, 1.0f) * (O.getHeight() - 8);
        if (!run)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        run = true;
    }
    c.g.setColour (ui::dimTextColour().withAlpha (0.75f));
    c.g.strokePath (path, juce::PathStrokeType (1.2f));
}

void paintOverviewBlocks (Ctx& c, juce::Rectangle<float> O, const BlockList& list)
{
    // Splits the strip into eight rows inside 3 px margins, one per lane. A 46 px strip gives 5 px
    // rows holding 4 px bars with a gap of 1 px.
    const float r = (O.getHeight() - 6) / 8;
    for (const auto& b : list)
    {
        const float x1 = O.getX() + (float)(b.start / c.len) * O.getWidth();
        // Short blocks keep a width of 2 px, since on the scale of the whole take they could
        // otherwise vanish.
        const float x2 = std::max (O.getX() + (float)(b.end / c.len) * O.getWidth(), x1 + 2);
        c.g.setColour (laneColour (b.type).withAlpha (0.9f));
        c.g.fillRect (x1, O.getY() + 3 + clampType (b.type) * r, x2 - x1, std::max (2.0f, r - 1));
    }
}

// The visible window, then the listen cursor and the play head over the whole take.
void paintOverviewWindow (Ctx& c, juce::Rectangle<float> O)
{
    const auto& L = c.L;
    auto& g = c.g;
    // The frame maps the window's start and span to fractions of the take. It stays at least 4 px
    // wide, so it can still be seen at the deepest zoom.
    const juce::Rectangle<float> win (O.getX() + (float)(L.viewStart / c.len) * O.getWidth(), O.getY(),
                                      std::max (4.0f, (float)((L.viewEnd - L.viewStart) / c.len) * O.getWidth()), O.getHeight());
    g.setColour (ui::accentColour().withAlpha (0.16f));
    g.fillRoundedRectangle (win, 4.0f);
    g.setColour (ui::accentColour());
    g.drawRoundedRectangle (win.reduced (0.75f), 4.0f, 1.5f);
    if (c.m.tuner == nullptr) return;
    const double cur = c.m.tuner->listenCursor.load() - c.takeStart;
    // The sign is tested on the raw cursor, where negative means unset. The difference cur may
    // also be negative for a cursor that is set but lies before the take, which is not drawn
    // either.
    if (c.m.tuner->listenCursor.load() >= 0.0 && cur >= 0.0 && cur <= c.len)
    {
        g.setColour (kWhite.withAlpha (0.85f));
        g.fillRect (O.getX() + (float)(cur / c.len) * O.getWidth() - 0.75f, O.getY() + 1, 1.5f, O.getHeight() - 2);
    }
    const auto pp = c.m.tuner->playPosition.load();
    const double play = (double)pp - c.takeStart;
    if (pp >= 0 && play >= 0.0 && play <= c.len)
    {
        g.setColour (ui::hotColour());
        g.fillRect (O.getX() + (float)(play / c.len) * O.getWidth() - 1.0f, O.getY() + 1, 2.0f, O.getHeight() - 2);
    }
}

// The order matters: pitch line first, blocks over it, then the translucent window frame with the
// two markers, so that the markers stay visible over everything.
void paintOverview (Ctx& c, const BlockList& list)
{
    juce::Graphics::ScopedSaveState save (c.g);
    const auto O = c.L.overview;
    c.g.reduceClipRegion (O.getSmallestIntegerContainer());
    c.g.setColour (ui::outlineColour().withAlpha (0.3f));
    c.g.fillRoundedRectangle (O, 5.0f);
    paintOverviewPitch (c, O);
    if (c.fxOn) paintOverviewBlocks (c, O, list);
    paintOverviewWindow (c, O);
}

// Each lane's band, its separator and its name chip.
void paintLanes (Ctx& c)
{
    const auto& L = c.L;
    auto& g = c.g;
    const float k = c.open ? 3.0f : 2.0f;
    for (int i = 0; i < kLanes; ++i)
    {
        const float ry = L.top + i * L.laneHeight;
        const auto col = laneColour (i);
        // The open view keeps its bands almost neutral so the blocks carry the colour; the closed
        // view tints each band with its lane's colour. Both get fainter when the effects are off.
        g.setColour (c.open ? kWhite.withAlpha (c.fxOn ? 0.012f : 0.006f) : col.withAlpha (c.fxOn ? 0.055f : 0.025f));
        g.fillRect (L.timeX, ry + k, L.timeWidth, L.laneHeight - 2 * k);
        // The separator is a 2 px dark strip with a 1 px light line in its middle, centred on the
        // border of two lanes. The last lane has no lower neighbour and gets none.
        if (i < kLanes - 1)
        {
            g.setColour (kBlack.withAlpha (0.55f));
            g.fillRect (L.left, ry + L.laneHeight - 1.0f, L.width, 2.0f);
            g.setColour (ui::outlineColour().withAlpha (0.55f));
            g.fillRect (L.left, ry + L.laneHeight - 0.5f, L.width, 1.0f);
        }
        const juce::Rectangle<float> chip (L.left, ry + k, L.labelWidth - 8, L.laneHeight - 2 * k);
        g.setColour (col.withAlpha (c.fxOn ? 0.13f : 0.05f));
        g.fillRoundedRectangle (chip, 4.0f);
        const auto bar = col.withAlpha (c.fxOn ? 0.95f : 0.4f);
        // This colour stays set after the bar is filled and also serves the lane's name while the
        // effects are on.
        g.setColour (bar);
        g.fillRoundedRectangle (chip.withWidth (3.0f), 1.5f);
        // Off, the names go grey rather than faint: a faded lane colour vanishes on a light theme.
        if (!c.fxOn) g.setColour (ui::dimTextColour());
        g.setFont (Fonts::bold (c.open ? 14.5f : 12.0f));
        ui::drawSpacedText (g, kLaneInfo[(size_t)i].name.text (c.french), chip.withTrimmedLeft (c.open ? 12.0f : 8.0f),
                            juce::Justification::centredLeft, c.open ? 1.0f : 0.8f);
    }
}

void paintGridClipped (Ctx& c, juce::Rectangle<float> clip, bool ruler)
{
    // Grid lines straddle their position by half a pixel and tall ticks or numbers could reach
    // past the strip, so the clip keeps each pass within its own area.
    juce::Graphics::ScopedSaveState save (c.g);
    c.g.reduceClipRegion (clip.getSmallestIntegerContainer());
    paintGrid (c, ruler);
}

void paintBlocks (Ctx& c, juce::Rectangle<float> region, const BlockList& list)
{
    auto& m = c.m;
    juce::Graphics::ScopedSaveState save (c.g);
    c.g.reduceClipRegion (region.getSmallestIntegerContainer());
    const int selectedCount = (int)m.selection.size();
    for (const auto& b : list)
    {
        const auto r = m.blockBounds (c.L, b);
        // Skips blocks well out of sight. The margin is 400 px on the left but only 4 px on the
        // right, so anything paintBlock draws up to that far beyond a block's right end still
        // appears after the block itself has scrolled out.
        if (r.getRight() < region.getX() - 400.0f || r.getX() > region.getRight() + 4.0f) continue;
        // The closed view never marks a block as selected, even though the model keeps its focus
        // and selection.
        paintBlock (c, b, m.open && (b.id == m.focus || m.isSelected (b.id)), selectedCount);
    }
}

// The rubber band of a selection drag.
void paintBand (Ctx& c, juce::Rectangle<float> region)
{
    // Building the rectangle from two corners puts them in order, so the band works for a drag in
    // any direction. The intersection keeps it within the lanes when the mouse leaves them.
    const auto band = juce::Rectangle<float> (c.m.bandFrom, c.m.bandTo).getIntersection (region);
    c.g.setColour (ui::accentColour().withAlpha (0.12f));
    c.g.fillRect (band);
    c.g.setColour (ui::accentColour());
    c.g.drawRect (band, 1.5f);
}

// Needs a tuner, which paintDirector checks. The play head comes second and so lies over the
// cursor.
void paintMarkers (Ctx& c)
{
    auto& m = c.m;
    juce::Graphics::ScopedSaveState save (c.g);
    const auto pp = m.tuner->playPosition.load();
    const double cur = m.tuner->listenCursor.load();
    // While something plays, the cursor keeps its pin but gives up its line, so only the play head
    // crosses the lanes. The closed view shows no cursor, and its play head has no pin.
    if (m.open && cur >= 0.0) drawMarker (c, cur - c.takeStart, kWhite, pp < 0, true);
    if (pp >= 0) drawMarker (c, (double)pp - c.takeStart, ui::hotColour(), true, m.open);
}

void paintScrollbar (Ctx& c)
{
    const auto& L = c.L;
    const auto S = L.scrollbar;
    c.g.setColour (ui::outlineColour().withAlpha (0.35f));
    c.g.fillRoundedRectangle (S, 4.0f);
    // The visible part of the take sets the thumb's width: a window over the third quarter puts it
    // at half the bar with a quarter of its width, and never under 10 px. Above 0.995 the thumb is
    // dimmed, as there is practically nothing to scroll.
    const float share = (float)((L.viewEnd - L.viewStart) / c.len);
    c.g.setColour (ui::accentColour().withAlpha (share > 0.995f ? 0.25f : 0.75f));
    c.g.fillRoundedRectangle (S.getX() + (float)(L.viewStart / c.len) * S.getWidth(), S.getY(), std::max (10.0f, share * S.getWidth()),
                              S.getHeight(), 4.0f);
}

// The closed view under the mouse: an outline and the badge that invites a click.
void paintHoverBadge (Ctx& c, juce::Rectangle<float> area)
{
    auto& g = c.g;
    g.setColour (ui::accentColour().withAlpha (0.8f));
    g.drawRoundedRectangle (area.reduced (1.0f), 9.0f, 1.6f);
    // 226 px, wider when the language's text needs it.
    const auto f = Fonts::bold (12.5f);
    const float bw = std::max (226.0f, ui::spacedTextWidth (f, text::clickToEdit.text (c.french), 0.8f) + 24.0f);
    const juce::Rectangle<float> badge (area.getRight() - 10 - bw, area.getBottom() - 32, bw, 24);
    g.setColour (ui::accentColour());
    g.fillRoundedRectangle (badge, 12.0f);
    g.setFont (f);
    g.setColour (pal (PC::inkOnAccent));
    ui::drawSpacedText (g, text::clickToEdit.text (c.french), badge, juce::Justification::centred, 0.8f);
}

// The last action's toast, fading over its last half second.
void paintToast (Ctx& c, juce::Rectangle<float> area)
{
    auto& m = c.m;
    const auto now = m.now();
    // This test has to come before the subtraction below: both times are unsigned, and a toast
    // already past its end would wrap to a huge remainder and show at full strength.
    if (now >= m.toastUntil) return;
    auto& g = c.g;
    // Stays at 1 until 500 ms remain, then falls in step with the time: 250 ms left gives 0.5.
    // Background, outline and text all use it, so they fade together.
    const float e = std::clamp ((float)(m.toastUntil - now) / 500.0f, 0.0f, 1.0f);
    const auto f = Fonts::regular (14.5f);
    // The text gets 22 px on each side, and a long one is capped 20 px short of either edge of the
    // view, where the fitted drawing squeezes it.
    const float w = std::min (f.getStringWidthFloat (m.toastText) + 44.0f, area.getWidth() - 40.0f);
    const juce::Rectangle<float> r (area.getCentreX() - w / 2, area.getBottom() - 40 - 17, w, 34);
    g.setColour (ui::themed (0xff17181b).withAlpha (0.96f * e));
    g.fillRoundedRectangle (r, 9.0f);
    g.setColour (ui::accentColour().withAlpha (e));
    g.drawRoundedRectangle (r.reduced (0.75f), 9.0f, 1.5f);
    g.setFont (f);
    g.setColour (ui::textColour().withAlpha (e));
    g.drawFittedText (m.toastText, r.reduced (14.0f, 2.0f).getSmallestIntegerContainer(), juce::Justification::centred, 1, 0.8f);
}
} // namespace

// Paints back to front, so the order of the calls decides what covers what. The time scale in c is
// filled in only after the check for an empty take, and helpers that need it must come after that.
void paintDirector (juce::Graphics& g, DirectorModel& m)
{
    // Held for the whole frame: Ctx keeps only a plain pointer, and the tuner may publish a new
    // view while this one is being drawn.
    const auto view = m.snapshot();
    const View* v = view.get();
    Ctx c{g, m, v, m.computeLayout (v), m.open, m.french, m.fxOn(), 44100.0, m.tempo(), 0.0, 0.0};
    const auto& L = c.L;
    const auto area = m.area;
    g.setColour (ui::screenColour());
    g.fillRoundedRectangle (area, 9.0f);
    ui::drawPlateBevel (g, area, 9.0f, true);
    const auto body = area.reduced (14.0f, 8.0f);
    const auto header = body.withHeight (std::min (body.getHeight(), m.open ? 22.0f : 18.0f));
    g.setFont (Fonts::bold (14.0f));
    // An empty take is treated like none, which also keeps a length of zero out of the divisions
    // by c.len. The open view still draws its control panel here, so the help text is there before
    // the first take.
    if (v == nullptr || v->sampleCount <= 0)
    {
        g.setColour (ui::softTextColour());
        g.drawText (text::pressPlay.text (m.french), area, juce::Justification::centred, true);
        if (m.open) paintControlPanel (c);
        return;
    }
    // Painting also updates the model: its sample rate follows the take on display.
    m.sampleRate = v->sampleRate;
    c.sr = v->sampleRate;
    c.takeStart = (double)v->takeStart;
    c.len = (double)v->sampleCount;
    static const BlockList kNone;
    // The open view draws the model's own copy, so a drag shows at once, before it is committed.
    // The closed view draws what the plan holds, or the static empty list, which has to outlive
    // this reference.
    const BlockList& list = m.open ? m.blocks : (v->plan != nullptr ? v->plan->blocks : kNone);
    const auto region = L.timeRegion();
    paintBackground (c, region);
    if (m.open && !L.ruler.isEmpty()) paintGridClipped (c, L.ruler, true);
    if (m.open && !L.overview.isEmpty()) paintOverview (c, list);
    paintLanes (c);
    if (m.open) paintGridClipped (c, region, false);
    if (c.fxOn) paintBlocks (c, region, list);
    if (m.open && m.drag == DragMode::Band) paintBand (c, region);
    if (m.tuner != nullptr) paintMarkers (c);
    if (m.open && !L.scrollbar.isEmpty()) paintScrollbar (c);
    if (m.open) paintReadout (c);
    paintHeader (c, header, list);
    if (!m.open && m.hover) paintHoverBadge (c, area);
    if (m.open) paintControlPanel (c);
    if (m.open && m.toastText.isNotEmpty() && m.toastUntil != 0) paintToast (c, area);
}
} // namespace trobe::director
