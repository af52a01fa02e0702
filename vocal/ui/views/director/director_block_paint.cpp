// The effect director's blocks: each kind of block with what it shows of its settings, its tag
// and its selection.
#include "vocal/dsp/dsp_math.h"
#include "vocal/ui/views/director/director_paint_parts.h"
#include "vocal/ui/views/director/director_view.h"

#include "ui/fonts.h"

#include <algorithm>
#include <cmath>

namespace trobe::director
{
namespace
{
using ui::Fonts;
using PC = ui::Colour;

// A 24-bit hash of two integers: the beats where a skip block is drawn with a gap.
std::uint32_t noise01Bits (int a, int b) noexcept
{
    std::uint32_t v = ((std::uint32_t)a * 0x9E3779B1u) ^ ((std::uint32_t)b * 0x9E37u + 0x9E37u);
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    v *= 0x297A2D39u;
    v ^= v >> 15;
    return v & 0xFFFFFFu;
}

// The lane's colour, lighter for an octave up.
juce::Colour blockColour (const Block& b)
{
    auto col = laneColour (b.type);
    if (b.type == fx::Octave && b.p2 > 0.5f)
    {
        auto up = [] (juce::uint8 v) { return (juce::uint8)(255 - (255 - v) / 1.5); };
        col = juce::Colour (up (col.getRed()), up (col.getGreen()), up (col.getBlue()), col.getAlpha());
    }
    return col;
}

// The block itself, as opaque as it is strong; the room's is fainter unless it is being edited.
void paintBlockBody (Ctx& c, const Block& b, juce::Rectangle<float> r, juce::Colour col, bool selected)
{
    double strength = b.type == fx::Filter || b.type == fx::Glitch ? b.level : levelDb (b.level) / 24.0 + 0.75;
    strength = std::clamp (strength, 0.0, 1.0);
    float alpha = (float)std::clamp (0.8 * strength + 0.25, 0.35, 0.92);
    if (b.type == fx::Room && !(c.open && selected)) alpha *= 0.5f;
    c.g.setColour (col.withAlpha (alpha));
    c.g.fillRoundedRectangle (r, 3.0f);
}

// The repeats after the block, fading by the feedback, upper and lower halves as they pan.
void paintEchoRepeats (Ctx& c, const Block& b, juce::Rectangle<float> r, juce::Colour col)
{
    const auto& L = c.L;
    const float y = r.getY(), h = r.getHeight();
    const double sr = c.sr;
    const float d = echoFeedbackGain (b.p3, b.p1, 0.6f);
    const float x0 = L.timeToX (b.end), x1 = L.timeToX (b.end + b.p1 * sr);
    const int k = std::max (1, (int)std::ceil (5.0f / std::max (0.01f, x1 - x0)));
    float s = 0.7f;
    for (int j = 1; s > 0.08f && j <= 400; ++j, s *= d)
    {
        if (j % k != 0) continue;
        const bool lower = (b.p2 >= 0.0f) != (b.p4 > 0.5f && j % 2 == 0);
        c.g.setColour (col.withAlpha (s));
        c.g.fillRoundedRectangle (L.timeToX (b.end + j * b.p1 * sr), lower ? y + h / 2 : y, 4.0f, h / 2, 1.5f);
    }
}

// The reverb's tail fading out after the block.
void paintLushTail (Ctx& c, const Block& b, juce::Rectangle<float> r, juce::Colour col)
{
    const float y = r.getY(), h = r.getHeight(), right = r.getRight();
    const float lvl = std::min (b.level, 1.0f);
    const double T = b.p2 > 0.05f ? b.p2 : c.m.autoReverbSeconds();
    const float x2 = c.L.timeToX (b.end + 0.55 * T * c.sr);
    if (x2 > right)
    {
        c.g.setGradientFill (
            juce::ColourGradient (col.withAlpha (b.p1 * 0.55f * lvl), right, y, col.withAlpha (0.0f), x2, y, false));
        c.g.fillRect (right, y + 2, x2 - right, h - 4);
    }
}

// The rising ramp of the reversed sound (cut into beats for the tremolo), with its tail when on.
void paintReverseRamp (Ctx& c, const Block& b, juce::Rectangle<float> r, juce::Colour col)
{
    auto& g = c.g;
    const auto& L = c.L;
    const float x = r.getX(), y = r.getY(), h = r.getHeight(), right = r.getRight();
    const double sr = c.sr;
    const float lvl = std::min (b.level, 1.0f);
    if (b.p4 > 0.5f)
    {
        const float x2 = L.timeToX (b.end + 1.4 * sr);
        if (x2 > right)
        {
            g.setGradientFill (
                juce::ColourGradient (col.withAlpha (lvl * 0.45f), right, y, col.withAlpha (0.0f), x2, y, false));
            g.fillRect (right, y + 0.35f * h, x2 - right, 0.65f * h - 2);
        }
    }
    juce::Path ramp;
    ramp.addTriangle (x, y + h - 2, right, y + 2, right, y + h - 2);
    g.setColour (kWhite.withAlpha (lvl * 0.35f));
    if ((int)roundAway (b.p1) == 3)
    {
        const double P = std::max ((double)b.p3, 1.0 / 12.0) * beatSeconds (c.tempo) * sr;
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (ramp);
        double k = std::floor ((c.takeStart + b.start) / P) * P;
        for (int n = 0; k < c.takeStart + b.end && n < 4000; ++n, k += P)
        {
            const float a = L.timeToX (k - c.takeStart), e = L.timeToX (k + P / 2 - c.takeStart);
            if (e - a >= 1.0f) g.fillRect (a, y + 2, e - a, h - 4);
        }
    }
    else
        g.fillPath (ramp);
}

// A roll's silences, from the block's end back: quarter pieces first, then halves, then whole ones.
void paintRollGates (Ctx& c, const Block& b, float top, float bh, double P, double gate)
{
    double e = b.end;
    for (int j = 0; j < 400; ++j)
    {
        const double piece = j < 4 ? P / 4 : (j < 6 ? P / 2 : P);
        const double silent = e - (1.0 - gate) * piece;
        if (silent < b.start) break;
        const float a = c.L.timeToX (silent), z = c.L.timeToX (e);
        if (z - a >= 1.0f) c.g.fillRect (a, top, z - a, bh);
        e -= piece;
    }
}

// On the beat grid: a skip's short gaps where it skips, a chop's silences after each gate, and a
// repeat's mark on every second piece.
void paintGridGates (Ctx& c, const Block& b, float top, float bh, double P, double gate, int type)
{
    auto& g = c.g;
    const auto& L = c.L;
    double k = std::floor ((c.takeStart + b.start) / P) * P;
    for (int n = 0; k < c.takeStart + b.end && n < 4000; ++n, k += P)
    {
        if (type == 2)
        {
            if (k > c.takeStart + b.start && noise01Bits ((int)roundAway (k / P), b.id) / 16777216.0f <= 0.6f)
            {
                const float a = L.timeToX (k - c.takeStart);
                const double gapSec = std::max (0.012, (1.0 - gate) * 0.036 / 0.35);
                const float z = L.timeToX (k - c.takeStart + gapSec * c.sr);
                g.fillRect (a, top, std::max (1.5f, z - a), bh);
            }
            continue;
        }
        if (gate < 0.999)
        {
            const float a = L.timeToX (k + gate * P - c.takeStart), z = L.timeToX (k + P - c.takeStart);
            if (z - a >= 1.0f) g.fillRect (a, top, z - a, bh);
        }
        if (type == 1 && n % 2 == 1)
        {
            g.setColour (kWhite.withAlpha (0.55f));
            g.fillRect (L.timeToX (k - c.takeStart), top, 2.0f, bh);
            g.setColour (kBlack.withAlpha (0.38f));
        }
    }
}

// The glitch's silences darkened inside the block.
void paintGlitchGates (Ctx& c, const Block& b, juce::Rectangle<float> r)
{
    auto& g = c.g;
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (r.getSmallestIntegerContainer());
    const double P = std::max ((double)b.p3, 1.0 / 12.0) * beatSeconds (c.tempo) * c.sr;
    const double gate = std::clamp ((double)(b.p2 > 0.0f ? b.p2 : 0.65f), 0.25, 1.0);
    const int type = (int)roundAway (b.p1);
    g.setColour (kBlack.withAlpha (0.38f));
    const float top = r.getY() + 3, bh = r.getHeight() - 6;
    if (type == 3)
        paintRollGates (c, b, top, bh, P, gate);
    else
        paintGridGates (c, b, top, bh, P, gate, type);
}

// The block's tag, centred in the part of the block the window shows, so the window's edge never
// cuts it; left out where it would not fit.
void paintBlockTag (Ctx& c, const juce::String& tag, juce::Rectangle<float> r)
{
    if (tag.isEmpty()) return;
    const int n = tag.length();
    const float est = n == 1 ? 13.0f : n * (c.open ? 8.6f : 7.6f) + 10.0f;
    const auto shown = r.getIntersection (c.L.timeRegion());
    if (est < r.getWidth() && est < shown.getWidth())
    {
        c.g.setFont (Fonts::bold (std::min (0.72f * r.getHeight(), c.open ? 13.5f : 11.0f)));
        c.g.setColour (pal (PC::inkOnAccent));
        c.g.drawText (tag, shown, juce::Justification::centred, false);
    }
}

// A selected block's outline (thicker with the focus), a veil when several are selected, and the
// focused block's edge grips when it has no tag.
void paintBlockSelection (Ctx& c, const Block& b, juce::Rectangle<float> r, int selectedCount, bool untagged)
{
    auto& g = c.g;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight(), right = x + w;
    const bool focused = b.id == c.m.focus;
    const auto rr = r.reduced (0.9f);
    g.setColour (kWhite);
    g.drawRoundedRectangle (rr, 3.0f, focused ? 2.2f : 1.8f);
    if (selectedCount >= 2)
    {
        g.setColour (kWhite.withAlpha (0.16f));
        g.fillRoundedRectangle (rr, 3.0f);
    }
    if (focused && w > 30.0f && untagged)
    {
        g.fillRoundedRectangle (x + 2, y + h / 2 - 6, 2, 12, 1);
        g.fillRoundedRectangle (right - 4, y + h / 2 - 6, 2, 12, 1);
    }
}
} // namespace

void paintBlock (Ctx& c, const Block& b, bool selected, int selectedCount)
{
    const auto r = c.m.blockBounds (c.L, b);
    const auto col = blockColour (b);
    paintBlockBody (c, b, r, col, selected);
    switch (b.type)
    {
    case fx::Echo:
        paintEchoRepeats (c, b, r, col);
        break;
    case fx::Lush:
        paintLushTail (c, b, r, col);
        break;
    case fx::Reverse:
        paintReverseRamp (c, b, r, col);
        break;
    case fx::Glitch:
        paintGlitchGates (c, b, r);
        break;
    default:
        break;
    }
    const auto tag = blockTag (b, c.french);
    paintBlockTag (c, tag, r);
    if (c.open && selected) paintBlockSelection (c, b, r, selectedCount, tag.isEmpty());
}
} // namespace trobe::director
