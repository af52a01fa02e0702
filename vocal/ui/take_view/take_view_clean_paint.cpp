// The take view's clean plot: the level before and after the cleaning, the marks' bands and
// their lane of chips, the card mark's remove button and the hover caption. Reads the model only.
#include "vocal/ui/take_view/take_view.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "vocal/ui/take_view/take_view_texts.h"

#include <cmath>

namespace trobe::ui
{
namespace
{
// Draws the cleaned take by passing one CleanPlot through a fixed series of steps. paintCleanPlot
// sets the band's geometry and the selected mark, cleanColumns reduces the visible frames to pixel
// heights, and the later steps mirror those heights around the centre line. Marks are drawn twice,
// as bands behind the levels and as chips in the lane, and both brighten for the hovered mark and
// the card's mark. The order of the steps decides what covers what, with the hover caption on top.
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;
} // namespace

// What the clean plot's steps share: the envelope's band, its centre and half height, the card's
// mark and the level columns.
struct TakeView::CleanPlot
{
    // The x is a pixel position. The three levels are already pixel distances from the centre
    // line, between 0 and h, so the painters need no further scaling.
    struct Column
    {
        float x, before, after, rms;
    };
    juce::Rectangle<float> env;
    float c = 0.0f, h = 0.0f;
    // Index into edits, or -1 when no mark is selected.
    int sel = -1;
    std::vector<Column> cols;
};

void TakeView::paintCleanPlot (juce::Graphics& g)
{
    // Undoes the clip below when painting ends, so it does not reach whatever is drawn next.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (plotBounds.getSmallestIntegerContainer());
    serveMarkSwitch();
    CleanPlot plot;
    plot.env = plotBounds.withTrimmedTop (28.0f);
    plot.c = plot.env.getCentreY();
    // Slightly under half, so a full-scale peak stays clear of the edge: a band 200 px high gives
    // 94 px, with 6 px free above and below.
    plot.h = plot.env.getHeight() * 0.47f;
    plot.sel = selectedEditIndex();
    // Has to come before paintCleanLevels, which draws nothing from an empty column list.
    cleanColumns (plot);
    paintCleanGuides (g, plot);
    paintMarkBands (g, plot);
    paintCleanLevels (g, plot);
    paintMarkChips (g, plot.sel);
    paintRemoveButton (g, plot.sel);
    paintMarkCaption (g, plot.sel);
}

// Columns: one per pixel at most.
void TakeView::cleanColumns (CleanPlot& plot)
{
    // Needs a snapshot: the pointer is used without a check.
    const auto* v = snapshot.get();
    // Input and cleaned voice are scaled by their own reference. The RMS shares the cleaned peaks'
    // reference, so the body and its outline can be compared.
    const auto refBefore = levelReference (v->inputPeaks), refAfter = levelReference (v->leadPeaks);
    // The power of 0.75 lifts quiet sound: half the reference level reaches about 0.59 of the
    // height. Negative values count as silence and louder ones stop at the full height.
    const auto height = [h = plot.h] (float value, float ref)
    { return std::clamp (std::pow (std::max (value, 0.0f) / ref, 0.75f), 0.0f, 1.0f) * h; };
    // The three level lists may differ in length; frames outside a list read as silence.
    const auto read = [] (const std::vector<float>& e, int i)
    { return i >= 0 && i < (int)e.size() ? e[(size_t)i] : 0.0f; };
    auto& cols = plot.cols;
    // Takes a little more than the view on both sides so the shapes run to the plot's edges. i1 is
    // exclusive.
    const int i0 = std::max (0, (int)viewStart - 1), i1 = std::min (frames, (int)viewEnd + 2);
    const int n = std::max (2, (int)plotBounds.getWidth());
    const double spanFrames = viewEnd - viewStart;
    // A shape needs at least two frames; with fewer, the column list stays empty.
    if (i1 - i0 <= 1) return;
    // With more frames than pixels, frames are gathered per pixel. Otherwise each frame gets one
    // column at its centre, i + 0.5.
    if (n < i1 - i0)
        for (int j = 0; j <= n; ++j)
        {
            // Floor and ceil let neighbouring columns share a frame instead of skipping one. With
            // the view at 0, 1000 frames and n = 400, column 1 covers 2.5 to 5 and reads frames 2,
            // 3 and 4.
            const int k = std::clamp ((int)std::floor (j * spanFrames / n + viewStart), i0, i1 - 1);
            // At least one frame past k, so the division by e - k below never meets zero.
            const int e = std::clamp ((int)std::ceil ((j + 1) * spanFrames / n + viewStart), k + 1, i1);
            float before = 0.0f, after = 0.0f;
            double squares = 0.0;
            for (int f = k; f < e; ++f)
            {
                // Peaks keep their maximum, so a one-frame click survives zooming out; the RMS is
                // averaged as squares and rooted afterwards.
                before = std::max (before, read (v->inputPeaks, f));
                after = std::max (after, read (v->leadPeaks, f));
                squares += (double)read (v->leadRms, f) * read (v->leadRms, f);
            }
            cols.push_back ({frameToX (j * spanFrames / n + viewStart), height (before, refBefore),
                             height (after, refAfter), height ((float)std::sqrt (squares / (e - k)), refAfter)});
        }
    else
        for (int i = i0; i < i1; ++i)
            cols.push_back ({frameToX (i + 0.5), height (read (v->inputPeaks, i), refBefore),
                             height (read (v->leadPeaks, i), refAfter), height (read (v->leadRms, i), refAfter)});
}

// Centre line and the -6 / -12 dB guides.
void TakeView::paintCleanGuides (juce::Graphics& g, const CleanPlot& plot)
{
    const auto& env = plot.env;
    const float c = plot.c, h = plot.h;
    g.setColour (white.withAlpha (0.08f));
    g.fillRect (env.getX(), c - 0.5f, env.getWidth(), 1.0f);
    g.setColour (white.withAlpha (0.045f));
    for (const float db : {-6.0f, -12.0f})
    {
        // Uses the same 0.75 power as the columns, without which the guides would not line up with
        // the levels: -6 dB falls at about 0.60 of the height and -12 dB at about 0.35.
        const float gh = std::pow (std::pow (10.0f, db / 20.0f), 0.75f) * h;
        // Dashes of 3 px every 8 px, mirrored above and below the centre.
        for (float x = env.getX(); x < env.getRight(); x += 8.0f)
        {
            g.fillRect (x, c - gh, 3.0f, 1.0f);
            g.fillRect (x, c + gh, 3.0f, 1.0f);
        }
    }
}

void TakeView::paintMarkBands (juce::Graphics& g, const CleanPlot& plot)
{
    const auto& env = plot.env;
    for (int j = 0; j < (int)edits.size(); ++j)
    {
        const auto& m = edits[(size_t)j];
        const float x1 = xOfSample ((double)m.start), x2 = xOfSample ((double)m.end);
        // A mark that is partly in view is still drawn; the clip cuts off the rest.
        if (x2 < plotBounds.getX() || x1 > plotBounds.getRight()) continue;
        const bool hl = j == hoverMark || j == plot.sel;
        const auto colour = markColour (m);
        // Kind 1 and anything under 3 px becomes a line at the mark's middle, since a faint tint
        // that narrow would hardly show.
        if (m.kind == 1 || x2 - x1 < 3.0f)
        {
            const float w = hl ? 2.0f : 1.0f;
            g.setColour (colour.withAlpha (hl ? 0.9f : 0.35f));
            g.fillRect ((x1 + x2) * 0.5f - w * 0.5f, env.getY(), w, env.getHeight());
        }
        else
        {
            g.setColour (colour.withAlpha (hl ? 0.16f : 0.07f));
            g.fillRect (x1, env.getY(), x2 - x1, env.getHeight());
        }
    }
}

// Removed sound, cleaned voice and its peak outline.
void TakeView::paintCleanLevels (juce::Graphics& g, const CleanPlot& plot)
{
    using Column = CleanPlot::Column;
    const auto& cols = plot.cols;
    const float c = plot.c, h = plot.h;
    // Builds a closed outline, along the top from left to right and back along the bottom, with
    // radius choosing which height of a column to use. Without columns the path stays empty.
    const auto shape = [&] (auto radius)
    {
        juce::Path p;
        if (cols.empty()) return p;
        p.startNewSubPath (cols.front().x, c - radius (cols.front()));
        for (const auto& col : cols)
            p.lineTo (col.x, c - radius (col));
        for (auto it = cols.rbegin(); it != cols.rend(); ++it)
            p.lineTo (it->x, c + radius (*it));
        p.closeSubPath();
        return p;
    };
    g.setColour (hotColour().withAlpha (0.32f));
    // Shows the input where it clearly exceeds the cleaned peak and otherwise falls to the centre
    // line, so small differences leave no fringe. With 20 px after, the limit is 27 px. Drawn
    // first, so the cleaned body lies over it.
    g.fillPath (shape ([] (const Column& k) { return k.before > k.after * 1.3f + 1.0f ? k.before : 0.0f; }));
    const auto tint = moduleTint();
    g.setGradientFill (
        juce::ColourGradient (tint.withAlpha (0.95f), 0.0f, c, tint.withAlpha (0.62f), 0.0f, c + h, true));
    g.fillPath (shape ([] (const Column& k) { return k.rms; }));
    // The calls to front() below need at least one column.
    if (cols.empty()) return;
    // Two open paths, because a closed one would add vertical strokes at both ends of the plot.
    juce::Path top, bottom;
    top.startNewSubPath (cols.front().x, c - cols.front().after);
    bottom.startNewSubPath (cols.front().x, c + cols.front().after);
    for (const auto& col : cols)
    {
        top.lineTo (col.x, c - col.after);
        bottom.lineTo (col.x, c + col.after);
    }
    g.setColour (tint.withAlpha (0.26f));
    g.strokePath (top, juce::PathStrokeType (1.0f));
    g.strokePath (bottom, juce::PathStrokeType (1.0f));
}

namespace
{
// The widest part of a chip's span inside the plot that the chips drawn after it leave uncovered.
template <typename SpanOf>
juce::Range<float> chipTextRoom (juce::Range<float> span, juce::Range<float> plot, const std::vector<int>& order,
                                 size_t o, SpanOf spanOf)
{
    // Starts from the visible part of the span and cuts away the chips painted on top of it. For a
    // span of 100 to 200 and a later chip from 150 to 170, the 2 px margin leaves 100 to 148 and
    // 172 to 200, and the first is returned.
    std::vector<juce::Range<float>> pieces{span.getIntersectionWith (plot)};
    for (size_t later = o + 1; later < order.size(); ++later)
    {
        const auto cut = spanOf (order[later]).expanded (2.0f);
        std::vector<juce::Range<float>> next;
        for (const auto& piece : pieces)
        {
            if (!piece.intersects (cut))
            {
                next.push_back (piece);
                continue;
            }
            // A cut in the middle leaves two pieces, one at an end leaves one, and full cover
            // leaves none.
            if (cut.getStart() > piece.getStart()) next.push_back ({piece.getStart(), cut.getStart()});
            if (cut.getEnd() < piece.getEnd()) next.push_back ({cut.getEnd(), piece.getEnd()});
        }
        pieces = std::move (next);
    }
    // Stays empty when nothing is left, so no text fits. On equal lengths the leftmost piece wins.
    juce::Range<float> room;
    for (const auto& piece : pieces)
        if (piece.getLength() > room.getLength()) room = piece;
    return room;
}
} // namespace

// Lane of chips: zones first, then breaths, then the rest.
void TakeView::paintMarkChips (juce::Graphics& g, int sel)
{
    g.setColour (black.withAlpha (0.28f));
    g.fillRoundedRectangle (laneBounds, 5.0f);
    g.setFont (Fonts::bold (11.0f));
    // Later entries are painted over earlier ones, which keeps short marks visible on top of long
    // zones. The last pass also takes unknown kinds, so each mark is listed exactly once.
    std::vector<int> order;
    for (const int kind : {2, 0, 1})
        for (int j = 0; j < (int)edits.size(); ++j)
            if (edits[(size_t)j].kind == kind ||
                (kind == 1 && edits[(size_t)j].kind != 2 && edits[(size_t)j].kind != 0))
                order.push_back (j);
    for (size_t o = 0; o < order.size(); ++o)
    {
        const int j = order[o];
        const auto& m = edits[(size_t)j];
        const auto span = chipSpan (m);
        // Skips chips well outside the plot; the 40 px margin keeps those near the edge.
        if (span.getEnd() < plotBounds.getX() - 40.0f || span.getStart() > plotBounds.getRight() + 40.0f) continue;
        const juce::Rectangle<float> chip (span.getStart(), laneBounds.getY() + 4.0f, span.getLength(),
                                           laneBounds.getHeight() - 8.0f);
        const bool hl = j == hoverMark || j == sel;
        const auto colour = markColour (m);
        // A kept mark is an outline without fill, which tells it apart from marks where the
        // cleaning applies.
        if (m.kept)
        {
            g.setColour (colour.withAlpha (hl ? 0.9f : 0.6f));
            g.drawRoundedRectangle (chip.reduced (0.5f), 4.0f, 1.2f);
        }
        else
        {
            g.setColour (colour.withAlpha (hl ? 1.0f : m.kind == 2 ? 0.9f : 0.75f));
            g.fillRoundedRectangle (chip, 4.0f);
        }
        // The highlight ring lies outside the chip, while the plain rim of a zone lies inside it.
        if (hl)
        {
            g.setColour (white);
            g.drawRoundedRectangle (chip.expanded (1.5f), 5.0f, 1.4f);
        }
        else if (m.kind == 2)
        {
            g.setColour (white.withAlpha (0.55f));
            g.drawRoundedRectangle (chip.reduced (0.6f), 4.0f, 1.1f);
        }
        // Uses the same order as the painting, so the text avoids the chips that will cover this
        // one.
        const auto room = chipTextRoom (span, {plotBounds.getX(), plotBounds.getRight()}, order, o,
                                        [&] (int k) { return chipSpan (edits[(size_t)k]); });
        const auto font = g.getCurrentFont();
        // Tries the mark's full text, then for zones the bare type name, and draws the first that
        // fits with 5 px free at both ends. If neither fits, the chip stays blank. Widths are
        // measured in the font set before the loop, which is also the one drawn.
        for (const auto& text : {editText (m, true), m.kind == 2 ? kindLabel (m.zoneType) : juce::String()})
        {
            if (text.isEmpty() || std::ceil (font.getStringWidthFloat (text)) + 10.0f > room.getLength()) continue;
            g.setColour (m.kept ? softTextColour() : palette (Colour::inkOnAccent));
            g.drawText (text, juce::Rectangle<float> (room.getStart(), chip.getY(), room.getLength(), chip.getHeight()),
                        juce::Justification::centred, false);
            break;
        }
    }
}

// Remove button of the card's mark.
void TakeView::paintRemoveButton (juce::Graphics& g, int sel)
{
    const auto box = removeBoxBounds();
    // An empty box or no selected mark means there is no button to draw.
    if (box.isEmpty() || sel < 0) return;
    const auto& m = edits[(size_t)sel];
    const bool over = box.contains (mousePos);
    g.setColour (black.withAlpha (0.45f));
    g.fillEllipse (box.translated (0.0f, 1.0f));
    g.setColour (over ? markColour (m).brighter (0.2f) : themed (0xff17181b));
    g.fillEllipse (box);
    g.setColour (white.withAlpha (over ? 1.0f : 0.85f));
    g.drawEllipse (box.reduced (0.6f), 1.3f);
    drawModuleIcon (g,
                    m.kind == 2 ? "x"
                    : m.kept    ? "redo"
                                : "undo",
                    box.reduced (m.kind == 2 ? 4.5f : 3.5f), over ? palette (Colour::inkOnAccent) : white);
}

// Hover caption of a mark other than the card's.
void TakeView::paintMarkCaption (juce::Graphics& g, int sel)
{
    // The index is checked against the list because the marks can change after the hover was
    // found. The selected mark already has its card, and over the card the pointer is not on the
    // plot.
    if (!bigEditor || hoverMark < 0 || hoverMark >= (int)edits.size() || hoverMark == sel ||
        zoneCardBounds.contains (mousePos))
        return;
    const auto& m = edits[(size_t)hoverMark];
    const auto text = editText (m, false) + Txt{"  ·  click = settings · edges = stretch · double-click = undo",
                                                "  ·  clic = réglages · bords = étirer · double-clic = annuler"}
                                                .text (french);
    g.setFont (Fonts::bold (12.5f));
    // Adds 10 px of padding at both ends of the text.
    const float w = std::ceil (g.getCurrentFont().getStringWidthFloat (text)) + 20.0f;
    // Starts at the mark but stays inside the plot: from 0 to 500 with w = 300, x is held within 2
    // to 198. The inner max keeps the upper limit from dropping below the lower one when the
    // caption is wider than the plot; it then sits at the left edge.
    const float x = std::clamp (xOfSample ((double)m.start), plotBounds.getX() + 2.0f,
                                std::max (plotBounds.getX() + 2.0f, plotBounds.getRight() - w - 2.0f));
    const juce::Rectangle<float> box (x, laneBounds.getBottom() + 4.0f, w, 22.0f);
    g.setColour (themed (0xff17181b).withAlpha (0.95f));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (markColour (m));
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.2f);
    g.setColour (textColour());
    g.drawText (text, box, juce::Justification::centred, false);
}
} // namespace trobe::ui
