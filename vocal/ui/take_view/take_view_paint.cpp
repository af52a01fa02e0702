// The take view's painting: frame, status line, overview strip, ruler, scale lines, notes, noise
// zones, curves, dots, playheads, hovers, the toast and the drop overlay. Reads the model only.
#include "vocal/ui/take_view/take_view.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/ui/take_view/take_status_line.h"
#include "vocal/ui/take_view/take_view_texts.h"

#include <cmath>

namespace trobe::ui
{
namespace
{
const juce::Justification centredLeft = juce::Justification::centredLeft;
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

juce::Path pointerPath (float x, float bottom)
{
    juce::Path p;
    p.startNewSubPath (x - 7.0f, bottom - 15.0f);
    p.lineTo (x + 7.0f, bottom - 15.0f);
    p.lineTo (x + 7.0f, bottom - 8.0f);
    p.lineTo (x, bottom);
    p.lineTo (x - 7.0f, bottom - 8.0f);
    p.closeSubPath();
    return p;
}

void timeBox (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text)
{
    g.setColour (themed (0xff17181b));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (accentColour());
    g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 1.0f);
    g.setFont (Fonts::bold (12.0f));
    g.drawText (text, box, juce::Justification::centred, false);
}
// The status line letter-spaced when it fits, else squeezed (then cut) to stay in its line.
void drawStatusText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    if (spacedTextWidth (g.getCurrentFont(), text, 1.0f) <= area.getWidth())
        drawSpacedText (g, text, area, juce::Justification::left, 1.0f);
    else
        g.drawFittedText (text, area.toNearestInt(), centredLeft, 1, 0.7f);
}
// A whole-box message at the largest size up to `largest` that wraps inside `area` in at most
// `maxLines` lines, centred: the small page's box is far shorter than the big editor's.
void drawBoxMessage (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int maxLines,
                     float largest)
{
    juce::GlyphArrangement glyphs;
    juce::Rectangle<float> bounds;
    for (float size = largest;; size -= 0.5f)
    {
        const auto font = Fonts::regular (size);
        glyphs.clear();
        glyphs.addJustifiedText (font, text, area.getX(), 0.0f, area.getWidth(),
                                 juce::Justification::horizontallyCentred);
        bounds = glyphs.getBoundingBox (0, -1, true);
        const int lines = juce::roundToInt (bounds.getHeight() / font.getHeight());
        if ((bounds.getHeight() <= area.getHeight() && lines <= maxLines) || size <= 9.0f) break;
    }
    glyphs.moveRangeOfGlyphs (0, -1, 0.0f, area.getCentreY() - bounds.getCentreY());
    glyphs.draw (g);
}
} // namespace

void TakeView::paint (juce::Graphics& g)
{
    prepareFrame (getLocalBounds().toFloat());
    const auto* v = snapshot.get();

    // 1. Toolbar divider between the history buttons and the tools.
    const auto header = getLocalBounds().toFloat().reduced (12.0f, 8.0f).removeFromTop (40.0f);
    const auto& firstTool = toolButtons[0].isVisible() ? toolButtons[0] : toolButtons[2];
    if (firstTool.isVisible())
    {
        const float x = (redoButton.getRight() + firstTool.getX()) * 0.5f;
        g.setColour (palette (Colour::shade));
        g.fillRoundedRectangle (x - 1.0f, header.getY() + 9.0f, 2.0f, std::max (header.getHeight() - 18.0f, 0.0f),
                                1.0f);
    }

    // 2. Screen box.
    const auto box = screenBounds;
    g.setColour (screenColour());
    g.fillRoundedRectangle (box, 12.0f);
    g.setColour (outlineColour());
    g.drawRoundedRectangle (box, 12.0f, 2.0f);

    // Under the panel's notice the view is out of use: the notice alone speaks, nothing of the
    // take (its status, notes and names) is drawn beneath it.
    if (veiled)
    {
        statusText = {};
        hintBounds = {};
        hintShown = false;
        return;
    }

    // 3. Busy shimmer while loading or rendering.
    const int state = tuner.status.load (std::memory_order_acquire);
    if (state == 2 || state == 3)
    {
        juce::Graphics::ScopedSaveState s (g);
        juce::Path clip;
        clip.addRoundedRectangle (box.reduced (2.0f), 10.0f);
        g.reduceClipRegion (clip);
        const double phase = std::fmod (now() * 0.0007, 1.0);
        const float cx = (float)((box.getWidth() + 280.0f) * phase) + box.getX() - 140.0f;
        const auto accent = palette (Colour::accent);
        juce::ColourGradient grad (accent.withAlpha (0.0f), cx - 130.0f, 0.0f, accent.withAlpha (0.0f), cx + 130.0f,
                                   0.0f, false);
        grad.addColour (0.5, accent.withAlpha (0.2f));
        g.setGradientFill (grad);
        g.fillRect (box);
    }

    // 4, 5. Status line (and the whole message while no take is shown).
    paintStatus (g);
    if (frames == 0 || v == nullptr || snapshot == nullptr) return;

    if (bigEditor)
    {
        paintOverview (g);
        paintRuler (g);
    }
    std::vector<Dot> dots;
    if (module == 1)
    {
        paintScale (g);
        paintNotes (g, dots);
    }
    paintZones (g);
    if (module == 0)
        paintCleanPlot (g);
    else
        paintCurves (g);

    // 12. Dots.
    {
        juce::Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (plotBounds.getSmallestIntegerContainer());
        for (const auto& d : dots)
        {
            const float size = d.ringed ? 13.0f : 7.0f;
            const auto sq = juce::Rectangle<float> (size, size).withCentre (d.centre);
            g.setColour (black.withAlpha (0.6f));
            g.fillEllipse (sq.expanded (1.5f));
            g.setColour (d.colour);
            g.fillEllipse (sq);
            if (d.ringed)
            {
                g.setColour (d.ring);
                g.drawEllipse (sq.expanded (2.5f), 1.6f);
            }
        }
    }

    // 13. Playheads.
    const auto pp = tuner.playPosition.load (std::memory_order_acquire);
    if (bigEditor)
    {
        const double cursor = tuner.listenCursor.load (std::memory_order_acquire);
        if (cursor >= 0.0) paintPlayhead (g, cursor, white, pp < 0);
    }
    if (pp >= 0) paintPlayhead (g, (double)pp, hotColour(), true);

    // 14. Hovers, then the cards over the plot (the zone card over the note card).
    if (bigEditor)
    {
        paintHovers (g);
        serveNoteSwitch();
        paintNoteCard (g);
        paintZoneCard (g);
    }
}

void TakeView::paintStatus (juce::Graphics& g)
{
    const auto in = readStatusInputs (tuner, french);
    const auto inner = screenBounds.reduced (10.0f, 8.0f);
    if (in.liveOnly)
    {
        // CLEAN off: nothing is recorded, so no take is drawn whatever the tuner still holds.
        frames = 0;
        hintBounds = {};
        hintShown = false;
        snapshot.reset();
        statusText = {};
        g.setColour (softTextColour());
        drawBoxMessage (g, liveOnlyMessage (french), messageArea (inner), 6, 17.0f);
        return;
    }
    const auto line = chooseStatusLine (in, module == 0, french, now());
    statusText = line.text;
    switch (line.tone)
    {
        case StatusTone::hot: statusColour = hotColour(); break;
        case StatusTone::warm: statusColour = warmColour(); break;
        case StatusTone::accentLight: statusColour = accentLightColour(); break;
        case StatusTone::module: statusColour = moduleTint(); break;
        case StatusTone::soft: statusColour = softTextColour(); break;
    }
    g.setColour (statusColour);
    g.setFont (Fonts::bold (12.5f));
    if (frames == 0)
    {
        drawStatusText (g, statusText, statusBounds);
        const auto message = noTakeMessage (in, french);
        hintBounds = screenBounds;
        hintShown = message.clickable;
        g.setColour (softTextColour());
        drawBoxMessage (g, message.text, messageArea (inner.withTrimmedTop (statusBounds.getHeight())),
                        message.maxLines, 17.0f);
        return;
    }
    const auto top = statusBounds;
    const float share = bigEditor && top.getWidth() > 560.0f ? 0.42f : 1.0f;
    drawStatusText (g, statusText, top.withWidth (top.getWidth() * share));
    if (share >= 1.0f) return;

    // The tool's hint, or in CLEAN the colour legend of the chips.
    const auto right = top.withTrimmedLeft (top.getWidth() * share);
    if (tool == 0 || module != 0)
    {
        const Txt hints[]{
            {"Click a note = its settings · drag = move it · Space = listen",
             "Clic sur une note = ses réglages · glisser = la déplacer · Espace = écouter"},
            {"Draw the pitch · right-drag = erase  ·  Space = listen",
             "Dessine la hauteur · clic droit = effacer  ·  Espace = écouter"},
            {"Drag over a noise to clean it · red = removed  ·  Space = listen",
             "Glisse sur un bruit pour le nettoyer · rouge = retiré  ·  Espace = écouter"},
        };
        g.setColour (softTextColour());
        g.setFont (Fonts::regular (13.0f));
        g.drawFittedText (hints[std::clamp (tool, 0, 2)].text (french), right.toNearestInt(),
                          juce::Justification::centredRight, 1, 0.8f);
        return;
    }
    struct Entry
    {
        Txt text;
        int swatch; // 0 none, 1 outline, 2 filled
        juce::Colour colour;
    };
    const Entry legend[]{
        {{"edges = stretch · Del = undo", "bords = étirer · Suppr = annuler"}, 0, dimTextColour()},
        {{"original", "origine"}, 1, captionColour()},
        {{"yours", "à toi"}, 1, white.withAlpha (0.7f)},
        {{"click", "clic"}, 2, themed (0xffc4a4ff)},
        {{"breath", "souffle"}, 2, themed (0xff7cc4ff)},
    };
    g.setFont (Fonts::regular (12.5f));
    float x = top.getRight();
    for (const auto& e : legend)
    {
        const auto text = e.text.text (french);
        const float w = std::ceil (g.getCurrentFont().getStringWidthFloat (text));
        x -= w;
        if (x < right.getX()) break;
        g.setColour (e.swatch == 0 ? e.colour : softTextColour());
        g.drawText (text, juce::Rectangle<float> (x, top.getY(), w + 2.0f, top.getHeight()), centredLeft, true);
        if (e.swatch > 0)
        {
            x -= 14.0f;
            const auto sw = juce::Rectangle<float> (10.0f, 10.0f).withCentre ({x + 5.0f, top.getCentreY()});
            g.setColour (e.colour);
            if (e.swatch == 1)
                g.drawRoundedRectangle (sw, 2.5f, 1.2f);
            else
                g.fillRoundedRectangle (sw, 2.5f);
        }
        x -= 16.0f;
    }
}

void TakeView::paintOverview (juce::Graphics& g)
{
    const auto ov = overviewBounds;
    if (ov.isEmpty()) return;
    const auto* v = snapshot.get();
    g.setColour (frameColour().withAlpha (0.35f));
    g.fillRoundedRectangle (ov, 5.0f);
    const int step = std::max (1, frames / 900);
    const auto xOf = [&] (int i) { return ov.getX() + ov.getWidth() * (float)i / (float)std::max (1, frames - 1); };
    juce::Path path;
    if (module == 0)
    {
        const auto& env = v->leadPeaks;
        if ((int)env.size() >= frames)
        {
            float peak = 1e-6f;
            for (int i = 0; i < frames; ++i)
                peak = std::max (peak, env[(size_t)i]);
            const float cy = ov.getCentreY();
            for (int i = 0; i < frames; i += step)
            {
                float m = 0.0f;
                for (int k = i; k < std::min (frames, i + step); ++k)
                    m = std::max (m, env[(size_t)k]);
                const float h = std::clamp (std::pow (m / peak, 0.75f), 0.0f, 1.0f) * (ov.getHeight() * 0.5f - 3.0f);
                path.startNewSubPath (xOf (i), cy - h);
                path.lineTo (xOf (i), cy + h);
            }
        }
    }
    else
    {
        const auto [lo, hi] = takeRange();
        bool open = false;
        for (int i = 0; i < frames && i < (int)v->tuned.size(); i += step)
        {
            const float p = v->tuned[(size_t)i];
            if (std::isnan (p))
            {
                open = false;
                continue;
            }
            const float y =
                ov.getBottom() - 3.0f - std::clamp ((p - lo) / (hi - lo), 0.0f, 1.0f) * (ov.getHeight() - 6.0f);
            if (open)
                path.lineTo (xOf (i), y);
            else
                path.startNewSubPath (xOf (i), y);
            open = true;
        }
    }
    g.setColour (dimTextColour());
    g.strokePath (path, juce::PathStrokeType (1.2f));

    const float x1 = (float)(viewStart / std::max (1, frames - 1)) * ov.getWidth() + ov.getX();
    const float x2 = (float)(viewEnd / std::max (1, frames - 1)) * ov.getWidth() + ov.getX();
    const auto window = juce::Rectangle<float> (x1, ov.getY(), std::max (4.0f, x2 - x1), ov.getHeight());
    g.setColour (moduleTint().withAlpha (0.16f));
    g.fillRoundedRectangle (window, 4.0f);
    g.setColour (moduleTint());
    g.drawRoundedRectangle (window.reduced (0.75f), 4.0f, 1.5f);

    const double cursor = tuner.listenCursor.load (std::memory_order_acquire);
    if (cursor >= 0.0)
    {
        const double f = (cursor - (double)takeStart) / (sampleRate * 0.01);
        if (f >= 0.0 && f <= frames - 1)
        {
            g.setColour (white.withAlpha (0.85f));
            g.fillRect (xOf (0) + (float)(f / std::max (1, frames - 1)) * ov.getWidth() - 0.75f, ov.getY() + 1.0f, 1.5f,
                        ov.getHeight() - 2.0f);
        }
    }
    if (playheadFrame >= 0.0)
    {
        g.setColour (hotColour().withAlpha (tuner.playPosition.load() >= 0 ? 1.0f : 0.55f));
        g.fillRect (ov.getX() + (float)(playheadFrame / std::max (1, frames - 1)) * ov.getWidth() - 0.75f,
                    ov.getY() + 1.0f, 1.5f, ov.getHeight() - 2.0f);
    }
}

void TakeView::paintRuler (juce::Graphics& g)
{
    const auto ruler = rulerBounds;
    if (ruler.isEmpty()) return;
    const bool hot = ruler.contains (mousePos) || cursorDragging;
    g.setColour (white.withAlpha (hot ? 0.07f : 0.025f));
    g.fillRoundedRectangle (ruler.reduced (0.0f, 1.0f), 4.0f);

    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (ruler.getUnion (plotBounds).toNearestInt());
    g.setFont (Fonts::bold (13.5f));
    const double base = (double)takeStart / sampleRate;
    const double pxPerSec = plotBounds.getWidth() / std::max (1e-6, (viewEnd - viewStart) * 0.01);
    const double t0 = viewStart * 0.01 + base, t1 = viewEnd * 0.01 + base;
    const double step = rulerStep (pxPerSec);
    for (auto n = (std::int64_t)std::ceil (std::max (0.0, t0) / step);; ++n)
    {
        const double t = (double)n * step;
        if (t > t1) break;
        const float x = frameToX ((t - base) / 0.01);
        g.setColour (white.withAlpha (0.1f));
        g.fillRect (x, plotBounds.getY(), 1.0f, plotBounds.getHeight());
        g.setColour (softTextColour());
        g.fillRect (x, ruler.getBottom() - 9.0f, 1.0f, 9.0f);
        // A label that would run past the ruler's end, or lies under the hover's time box, is left out.
        const auto label = rulerLabel (t, step);
        const juce::Rectangle<float> box (x + 5.0f, ruler.getY(), 70.0f, ruler.getHeight() - 2.0f);
        if (x + 5.0f + g.getCurrentFont().getStringWidthFloat (label) <= ruler.getRight() &&
            !box.intersects (hoverBox()))
            g.drawText (label, box, centredLeft, false);
    }
}

void TakeView::paintScale (juce::Graphics& g)
{
    const auto* v = snapshot.get();
    juce::Graphics::ScopedSaveState s (g);
    const auto inner = plotBounds.withTrimmedLeft (-44.0f);
    const float pxPerSemitone = plotBounds.getHeight() / (pitchHi - pitchLo);
    const float cents = v->scale.tuningCents / 100.0f;
    g.setFont (Fonts::regular (12.0f));
    float lastLabel = 1e9f;
    for (int n = (int)std::ceil (pitchLo); n <= (int)std::floor (pitchHi); ++n)
    {
        const int pc = ((n % 12) + 12) % 12;
        if ((v->scale.mask >> pc & 1) == 0) continue;
        const bool root = pc == ((v->scale.root % 12) + 12) % 12;
        const float y = pitchToY ((float)n + cents);
        if (pxPerSemitone >= 3.0f)
        {
            const float top = std::max (plotBounds.getY(), pitchToY ((float)n + cents + 0.5f));
            const float bottom = std::min (plotBounds.getBottom(), pitchToY ((float)n + cents - 0.5f));
            if (bottom > top)
            {
                g.setColour (root ? accentLightColour().withAlpha (0.11f) : white.withAlpha (0.045f));
                g.fillRect (plotBounds.getX(), top, plotBounds.getWidth(), bottom - top);
            }
        }
        g.setColour (root ? accentLightColour().withAlpha (0.45f) : white.withAlpha (0.11f));
        g.fillRect (plotBounds.getX(), y - 0.5f, plotBounds.getWidth(), 1.0f);
        if (lastLabel - y >= (root ? 7.0f : 13.0f))
        {
            lastLabel = y;
            g.setColour (root ? accentLightColour() : dimTextColour());
            g.drawText (noteName (pc, french) + juce::String (n / 12 - 1),
                        juce::Rectangle<float> (inner.getX(), y - 7.0f, 38.0f, 14.0f),
                        juce::Justification::centredRight, false);
        }
    }
}

void TakeView::paintNotes (juce::Graphics& g, std::vector<Dot>& dots)
{
    const auto* v = snapshot.get();
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotBounds.getSmallestIntegerContainer());
    const float pxPerSemitone = plotBounds.getHeight() / (pitchHi - pitchLo);
    const float cents = v->scale.tuningCents / 100.0f;
    const auto x0 = plotBounds.getX() - 20.0f, x9 = plotBounds.getRight() + 20.0f;
    for (int i = 0; i < (int)v->notes.size(); ++i)
    {
        const auto& n = v->notes[(size_t)i];
        if (!n.held && tool != 0) continue;
        const float x1 = frameToX (n.first), x2 = frameToX (n.last + 1);
        if (x2 < x0 || x1 > x9) continue;
        const float p = shownNotePitch (i), y = pitchToY (p);
        const float h = std::max (10.0f, 0.9f * pxPerSemitone);
        const juce::Rectangle<float> bar (x1, y - std::max (5.0f, 0.45f * pxPerSemitone), std::max (3.0f, x2 - x1), h);
        const bool selected = tool == 0 && bigEditor && selectedFrame >= n.first && selectedFrame <= n.last;
        const bool moved = i != dragNote && heldFrame >= n.first && heldFrame <= n.last;
        const bool hotNote = tool == 0 && (i == hoverNote || i == dragNote);
        const bool edited = n.edited || !std::isnan (drawnNotePitch (n));
        const auto outline = selected ? white : (edited || moved || i == dragNote) ? warmColour() : accentLightColour();
        const bool strong = hotNote || selected;
        if (bigEditor && bar.getWidth() < 12.0f && i != dragNote)
        {
            dots.push_back ({{bar.getCentreX(), y},
                             ((edited || moved) ? warmColour() : palette (Colour::accent))
                                 .withAlpha (strong   ? 1.0f
                                             : n.held ? 0.9f
                                                      : 0.5f),
                             outline,
                             strong});
            continue;
        }
        const float corner = bar.getHeight() * 0.5f;
        g.setColour (((edited || moved) ? warmColour() : accentColour())
                         .withAlpha (strong   ? 0.38f
                                     : n.held ? 0.22f
                                              : 0.08f));
        g.fillRoundedRectangle (bar, corner);
        const float alpha = strong                           ? 1.0f
                            : !n.held                        ? 0.25f
                            : edited                         ? 0.85f
                            : std::abs (n.correction) > 1e-6 ? 0.85f
                                                             : 0.4f;
        g.setColour (outline.withAlpha (alpha));
        g.drawRoundedRectangle (bar, corner, strong ? 2.4f : 1.8f);
        if (bigEditor && i < (int)v->noteEffects.size() && !v->noteEffects[(size_t)i].isNeutralWithGain())
        {
            g.setColour (black.withAlpha (0.6f));
            g.fillEllipse (bar.getRight() - 9.0f, bar.getY() - 4.0f, 10.0f, 10.0f);
            g.setColour (palette (Colour::warm));
            g.fillEllipse (bar.getRight() - 8.0f, bar.getY() - 3.0f, 8.0f, 8.0f);
        }
        if (bigEditor && i != dragNote && bar.getWidth() > 34.0f && bar.getHeight() > 11.0f)
        {
            g.setFont (Fonts::bold (std::clamp (bar.getHeight() * 0.72f, 10.0f, 13.5f)));
            g.setColour (textColour().withAlpha (n.held ? 0.95f : 0.6f));
            const int name = (int)std::lround (p - cents);
            const auto shown = bar.getIntersection (plotBounds); // a bar cut by the plot's edge names its visible part
            if (shown.getWidth() > 34.0f)
                g.drawText (noteName (name, french), shown, juce::Justification::centred, true);
        }
        if (i == dragNote)
        {
            g.setFont (Fonts::bold (13.0f));
            const int name = (int)std::lround (dragPitch - cents);
            g.drawText (noteName (name, french) + juce::String (name / 12 - 1),
                        juce::Rectangle<float> (bar.getX() - 30.0f, y - 18.0f - 8.0f, bar.getWidth() + 60.0f, 16.0f),
                        juce::Justification::centred, true);
        }
    }
}

void TakeView::paintZones (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotBounds.getSmallestIntegerContainer());
    const auto drawZone = [&] (float xa, float xb, bool active)
    {
        const float x = std::min (xa, xb), w = std::max (2.0f, std::abs (xb - xa));
        g.setColour (hotColour().withAlpha (active ? (module == 0 ? 0.13f : 0.06f) : 0.03f));
        g.fillRect (x, plotBounds.getY(), w, plotBounds.getHeight());
        const bool band = active && w > 50.0f;
        g.setColour (hotColour().withAlpha (active ? 0.5f : 0.35f));
        g.fillRect (x, plotBounds.getY(), w, band ? 15.0f : 4.0f);
        if (band)
        {
            g.setColour (white.withAlpha ((juce::uint8)0xd9));
            g.setFont (Fonts::make (Fonts::boldFace, 14.0f, "Segoe UI"));
            g.drawText (takeview::cleaned.text (french), juce::Rectangle<float> (x, plotBounds.getY(), w, 15.0f),
                        juce::Justification::centred, true);
        }
    };
    if (module == 1)
        for (const auto& z : tuner.zones())
        {
            if (edgeDragging && z.start == edgeMarkStart && z.end == edgeMarkEnd) continue;
            drawZone (xOfSample ((double)z.start), xOfSample ((double)z.end), tool == 2);
        }
    if (noiseAnchorX >= 0.0f && noiseDragX >= 0.0f) drawZone (noiseAnchorX, noiseDragX, true);
}

float TakeView::levelReference (const std::vector<float>& envelope)
{
    std::vector<float> values;
    values.reserve (envelope.size());
    for (const auto x : envelope)
        if (x > 1e-6f) values.push_back (x);
    if (values.empty()) return 1.0f;
    const auto at = values.begin() + (std::ptrdiff_t) (values.size() * 995 / 1000);
    std::nth_element (values.begin(), at, values.end());
    return std::max (*at, 1e-6f);
}

// The snapshot switches: a card opened once per view, for pictures of the window.
void TakeView::serveMarkSwitch()
{
    if (markSwitchServed || !bigEditor || zoneKind >= 0) return;
    const auto value = juce::SystemStats::getEnvironmentVariable ("KAVRO_MOD_CARD", {});
    if (value.isEmpty()) return;
    markSwitchServed = true;
    const int kind = value.getIntValue();
    for (int j = 0; j < (int)edits.size(); ++j)
    {
        const auto& m = edits[(size_t)j];
        if (m.kind == kind && xOfSample ((double)m.start) > plotBounds.getX() + 0.2f * plotBounds.getWidth() &&
            xOfSample ((double)m.end) < plotBounds.getRight())
        {
            selectEdit (j);
            layoutZoneCard();
            return;
        }
    }
}

void TakeView::serveNoteSwitch()
{
    if (noteSwitchServed || !bigEditor || snapshot == nullptr || noteCardNote >= 0) return;
    const auto value = juce::SystemStats::getEnvironmentVariable ("KAVRO_NOTE_CARD", {});
    if (value.isEmpty()) return;
    noteSwitchServed = true;
    // The first held note starting 30 % into the view and ending inside it.
    const auto& notes = snapshot->notes;
    int pick = -1;
    for (int i = 0; i < (int)notes.size() && pick < 0; ++i)
        if (notes[(size_t)i].held && notes[(size_t)i].first >= viewStart + 0.3 * span() &&
            notes[(size_t)i].last <= viewEnd)
            pick = i;
    if (pick < 0) return;
    selectedFrame = (notes[(size_t)pick].first + notes[(size_t)pick].last) / 2;
    openNoteCard (pick);
    if (value == "2")
    {
        noteCardValues[1] = 60.0f;
        noteCardValues[2] = 0.4f;
        noteCardValues[4] = 3.0f;
    }
}

juce::Path TakeView::curvePath (const std::vector<float>& curve) const
{
    juce::Path p;
    const int a = std::max (0, (int)viewStart - 2);
    const int b = std::min ((int)viewEnd + 3, (int)curve.size()) - 1;
    if (b < a) return p;
    const int stride = std::max (1, (b - a + 1) / 1600);
    bool open = false;
    for (int f = a; f <= b; f += stride)
    {
        const float value = curve[(size_t)f];
        if (std::isnan (value))
        {
            open = false;
            continue;
        }
        const juce::Point<float> q (frameToX (f), pitchToY (value));
        if (open)
            p.lineTo (q);
        else
            p.startNewSubPath (q);
        open = true;
    }
    return p;
}

void TakeView::paintCurves (juce::Graphics& g)
{
    const auto* v = snapshot.get();
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (plotBounds.getSmallestIntegerContainer());
    g.setColour (captionColour().withAlpha (0.8f));
    g.strokePath (curvePath (v->pitch), juce::PathStrokeType (1.4f));
    g.setColour (accentColour());
    g.strokePath (curvePath (v->tuned),
                  juce::PathStrokeType (2.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (!v->drawn.empty())
    {
        g.setColour (warmColour().withAlpha (0.55f));
        g.strokePath (curvePath (v->drawn), juce::PathStrokeType (1.4f));
    }
    if (stroke.size() > 1)
    {
        juce::Path p;
        p.startNewSubPath (frameToX (stroke[0].frame), pitchToY (stroke[0].pitch));
        for (size_t i = 1; i < stroke.size(); ++i)
            p.lineTo (frameToX (stroke[i].frame), pitchToY (stroke[i].pitch));
        g.setColour (eraseStroke ? hotColour().withAlpha (0.8f) : warmColour());
        g.strokePath (p, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void TakeView::paintPlayhead (juce::Graphics& g, double position, juce::Colour colour, bool line)
{
    const double frame = (position - (double)takeStart) / (sampleRate * 0.01);
    if (frame < viewStart || frame > viewEnd) return;
    const float x = frameToX (frame);
    if (line)
    {
        g.setColour (black.withAlpha ((juce::uint8)0x73));
        g.fillRect (x - 1.75f, plotBounds.getY(), 3.5f, plotBounds.getHeight());
        g.setColour (colour);
        g.fillRect (x - 1.0f, plotBounds.getY(), 2.0f, plotBounds.getHeight());
    }
    if (bigEditor && rulerBounds.getWidth() > 0.0f && rulerBounds.getHeight() > 0.0f)
    {
        const auto p = pointerPath (x, rulerBounds.getBottom() + 1.0f);
        g.setColour (colour);
        g.fillPath (p);
        g.setColour (black.withAlpha ((juce::uint8)0x99));
        g.strokePath (p, juce::PathStrokeType (1.0f));
    }
}

juce::Rectangle<float> TakeView::hoverBox() const
{
    if (!bigEditor || rulerBounds.isEmpty()) return {};
    if (rulerBounds.contains (mousePos) && !cursorDragging)
    {
        const float x = std::clamp (mousePos.x, plotBounds.getX(), plotBounds.getRight());
        auto box = juce::Rectangle<float> (x + 10.0f, rulerBounds.getY() + 2.0f, 56.0f, 17.0f);
        if (box.getRight() > rulerBounds.getRight()) box.setX (x - 10.0f - 56.0f);
        return box;
    }
    if (plotBounds.contains (mousePos) && dragNote < 0 && !panning && !cursorDragging)
    {
        auto box = juce::Rectangle<float> (64.0f, rulerBounds.getHeight() - 4.0f)
                       .withCentre ({mousePos.x, rulerBounds.getCentreY() - 1.0f});
        box.setX (std::clamp (box.getX(), rulerBounds.getX(), rulerBounds.getRight() - 64.0f));
        return box;
    }
    return {};
}

void TakeView::paintHovers (juce::Graphics& g)
{
    if (rulerBounds.isEmpty()) return;
    const auto box = hoverBox();
    if (rulerBounds.contains (mousePos) && !cursorDragging)
    {
        const float x = std::clamp (mousePos.x, plotBounds.getX(), plotBounds.getRight());
        g.setColour (white.withAlpha (0.22f));
        g.fillRect (x - 0.75f, plotBounds.getY(), 1.5f, plotBounds.getHeight());
        const auto p = pointerPath (x, rulerBounds.getBottom() + 1.0f);
        g.setColour (white.withAlpha (0.55f));
        g.fillPath (p);
        g.setColour (black.withAlpha (0.5f));
        g.strokePath (p, juce::PathStrokeType (1.0f));
        timeBox (g, box, timeText (frameAtX (x)));
    }
    else if (plotBounds.contains (mousePos) && dragNote < 0 && !panning && !cursorDragging)
    {
        g.setColour (white.withAlpha (0.16f));
        g.fillRect (mousePos.x, plotBounds.getY(), 1.0f, plotBounds.getHeight());
        timeBox (g, box, timeText (frameAtX (mousePos.x)));
    }
}

juce::Rectangle<float> TakeView::messageArea (juce::Rectangle<float> area) const
{
    // A toast (a take just deleted) sits at the bottom: the message stays above it.
    if (now() < toastUntil && toastText.isNotEmpty())
        area.setBottom (std::min (area.getBottom(), (float)getHeight() - toastRise - 4.0f));
    return area;
}

void TakeView::paintOverChildren (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const double t = now();
    if (t < toastUntil && toastText.isNotEmpty() && !veiled)
    {
        const float a = (float)std::clamp ((toastUntil - t) / 600.0, 0.0, 1.0);
        const auto font = Fonts::make (Fonts::regularFace, 16.39f, "Segoe UI");
        g.setFont (font);
        const float width = std::min (font.getStringWidthFloat (toastText) + 40.0f, w - 40.0f);
        float y = h - toastRise;
        const float x = w / 2.0f - width / 2.0f;
        if (zoneCardBounds.getWidth() > 0.0f && zoneCardBounds.getHeight() > 0.0f &&
            zoneCardBounds.intersects (juce::Rectangle<float>{x, y, width, 34.0f}))
            y = zoneCardBounds.getY() - 34.0f - 8.0f;
        g.setColour (themed (0xff17181b).withMultipliedAlpha (0.96f * a));
        g.fillRoundedRectangle (x, y, width, 34.0f, 9.0f);
        g.setColour (accentColour().withMultipliedAlpha (a));
        g.drawRoundedRectangle (x + 0.75f, y + 0.75f, width - 1.5f, 32.5f, 9.0f, 1.5f);
        g.setColour (textColour().withMultipliedAlpha (a));
        g.drawText (toastText, juce::Rectangle<float> (x + 14.0f, y + 2.0f, std::max (width - 28.0f, 0.0f), 30.0f),
                    juce::Justification::centred, true);
    }
    if (dragHover)
    {
        g.setColour (juce::Colour (0xed0b0c0f));
        g.fillRoundedRectangle (6.0f, 6.0f, w - 12.0f, h - 12.0f, 10.0f);
        juce::Path frame, dashed;
        frame.addRoundedRectangle (10.0f, 10.0f, std::max (w - 20.0f, 0.0f), std::max (h - 20.0f, 0.0f), 10.0f);
        const float dashes[]{10.0f, 7.0f};
        juce::PathStrokeType (2.5f).createDashedStroke (dashed, frame, dashes, 2);
        g.setColour (accentColour());
        g.fillPath (dashed);
        drawModuleIcon (g, "folder", {w / 2.0f - 22.0f, h / 2.0f - 48.0f, 44.0f, 44.0f}, accentColour());
        g.setFont (Fonts::make (Fonts::boldFace, 20.0f, "Segoe UI"));
        g.drawText (takeview::dropHere.text (french), juce::Rectangle<float> (6.0f, h / 2.0f + 6.0f, w - 12.0f, 30.0f),
                    juce::Justification::centredTop, true);
    }
}
} // namespace trobe::ui
