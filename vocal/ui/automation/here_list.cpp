/*
 * Shows the recorded control moves as a scrolling list of small curves, either for the 16-beat
 * passage around the playhead or for the whole song, and lets the user erase them, undo that, or
 * open one for editing. refresh copies the recorder's lanes into rows and ends in layout, which
 * fixes the list rectangle and clamps the scroll. Painting and mouse handling both derive row,
 * cross and thumb positions from that geometry through the same helpers, so what is drawn is what
 * can be clicked. Tabs and bottom buttons instead repeat their pixel bounds in the paint, tooltip
 * and mouse methods, and these must change together. After a click alters the recorder or the tab,
 * a forced refresh rebuilds the rows.
 */
#include "vocal/ui/automation/here_list.h"
#include "vocal/ui/automation/lane_names.h"

#include "foundation/texts.h"
#include "ui/icons.h"
#include "ui/plates.h"
#include "vocal/ui/automation/auto_paint.h"
#include "vocal/ui/automation/host_texts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavro::autodraw
{
namespace
{
using trobe::ui::Fonts;

// Beat of the point from which a list keeps its final value.
double lastChangeBeat (const std::vector<AutoRec::Point>& pts)
{
    // The list must not be empty, or size() - 1 wraps round to a huge index; refresh checks this
    // before calling. Walking back over equal values, points 0.2 at beat 0, 0.8 at beat 4 and 0.8
    // at beat 8 give beat 4.
    auto j = pts.size() - 1;
    while (j > 0 && std::abs (pts[j].value - pts[j - 1].value) < 1.0e-5f)
        --j;
    return pts[j].beat;
}

// Whether a list does something in [start, end): a point inside, or different values at the ends.
bool movesIn (const std::vector<AutoRec::Point>& pts, bool stepped, double start, double end)
{
    if (pts.empty())
        return false;
    // The binary search needs the points sorted by beat. It finds the first point at or after
    // start; a point exactly at end belongs to the next passage.
    const auto it = std::lower_bound (pts.begin(), pts.end(), start, [] (const AutoRec::Point& p, double b) { return p.beat < b; });
    if (it != pts.end() && it->beat < end)
        return true;
    // With no point inside, a long ramp that began before start and finishes after end still shows
    // up as a difference between the two ends.
    return std::abs (AutoRec::curveValue (pts, stepped, start) - AutoRec::curveValue (pts, stepped, end)) > 1.0e-4f;
}
} // namespace

HereList::HereList (AutoRec& recorder) : rec (recorder)
{
    // The language is asked for through a function, so the painting code picks up a change of
    // language at its next repaint without being told.
    french = [] { return trobe::isFrench(); };
    startTimer (66);
}

HereList::~HereList() { stopTimer(); }

// The gap after the last row is not counted. With no rows this comes out as minus one gap, which
// maxScroll and thumbHeight both guard against.
float HereList::contentHeight() const noexcept { return (float) (rowCount * rowHeight - rowGap); }

// Never below zero, so it can serve as the upper bound of the clamps on scroll.
float HereList::maxScroll() const noexcept { return std::max (contentHeight() - (float) listH, 0.0f); }

// Must run after any change of size, rowHeight or rows, since hit tests and painting read the
// values it stores.
void HereList::layout()
{
    const auto w = getWidth(), h = getHeight();
    listX = 6;
    listY = 48;
    listW = w < 13 ? 0 : w - 12;
    // This is wellHeight() less 12, leaving 6 px of the well above and below the list: a height of
    // 300 gives a well of 218 and a list of 206.
    listH = h - 82 > 60 ? h - 94 : 48;
    rowCount = (int) rows.size();
    // Erasing rows or growing the component can shorten the scroll range, so an old scroll
    // position is pulled back into it.
    scroll = std::clamp (scroll, 0.0f, maxScroll());
}

void HereList::resized() { layout(); }

// tick does nothing while the list is hidden, so the rows may be stale by the time it is shown
// again.
void HereList::visibilityChanged()
{
    if (isVisible())
        refresh (true);
}

juce::Rectangle<int> HereList::rowBox (int j) const noexcept
{
    // The scroll is rounded to whole pixels here, once for both painting and hit tests. When the
    // list scrolls, rows give up 10 px on the right to the scroll bar.
    return { listX, listY + j * rowHeight - (int) std::lround (scroll), scrollable() ? listW - 10 : listW, rowHeight - rowGap };
}

bool HereList::inRowsArea (juce::Point<int> p) const noexcept
{
    return p.x >= listX && p.x < listX + listW && p.y >= listY && p.y < listY + listH;
}

// Returns -1 outside the visible list, on the scroll bar strip and in the gaps between rows. The
// area test comes first because scrolled rows have boxes that reach beyond the list, under the
// title or the buttons.
int HereList::rowAt (juce::Point<int> p) const noexcept
{
    if (! inRowsArea (p) || rows.empty() || (scrollable() && p.x >= listX + listW - 10))
        return -1;
    for (int j = 0; j < (int) rows.size(); ++j)
        if (rowBox (j).contains (p))
            return j;
    return -1;
}

juce::Rectangle<int> HereList::eraseButtonRect (int j) const noexcept
{
    const auto b = rowBox (j);
    return { b.getRight() - 34, b.getY(), 34, b.getHeight() };
}

// The thumb takes the share of the track that the visible list takes of the content, but at least
// 24 px so it can still be grabbed. A 206 px list over 412 px of content gives 202 * 206 / 412 =
// 101 px.
float HereList::thumbHeight() const noexcept
{
    auto content = contentHeight();
    // An empty list has a content height of zero or less, which must not reach the division.
    if (content < 2.0f)
        content = 1.0f;
    return std::max ((float) (listH - 4) * (float) listH / content, 24.0f);
}

juce::Rectangle<int> HereList::thumbRect() const noexcept
{
    const auto th = thumbHeight();
    const auto m = maxScroll();
    // The thumb travels the track less its own height while scroll runs from 0 to its maximum.
    // With the 101 px thumb above, half the scroll range puts it 50 px down a 101 px travel.
    const auto y = (float) (listY + 2) + (m > 0.0f ? ((float) listH - 4.0f - th) * scroll / m : 0.0f);
    return { listX + listW - 6, (int) y, 4, (int) th };
}

// Samples the curve about once per pixel of width. With a positive tolerance, samples that a
// straight line passes closely enough are dropped, which keeps the path short; otherwise each
// sample becomes a vertex.
juce::Path HereList::curvePath (const std::vector<AutoRec::Point>& points, bool stepped, double fromBeat, double toBeat,
                                juce::Rectangle<float> box, float tolerance)
{
    juce::Path path;
    if (points.empty() || fromBeat >= toBeat)
        return path;
    const int n = std::max ((int) box.getWidth(), 8);
    // A line segment takes three floats in a juce::Path: a marker, x and y.
    path.preallocateSpace (3 * (n + 1));
    auto sample = [&] (int i)
    {
        const auto beat = fromBeat + (toBeat - fromBeat) * i / n;
        const auto v = AutoRec::curveValue (points, stepped, beat);
        // Values grow upwards while y grows downwards, so 0 lies on the bottom edge of the box and
        // 1 on the top.
        return juce::Point<float> (box.getX() + (float) i * box.getWidth() / (float) n, box.getBottom() - v * box.getHeight());
    };
    auto anchor = sample (0);
    path.startNewSubPath (anchor);
    // Written as a negation so that a NaN tolerance also takes the plain path.
    if (! (tolerance > 0.0f))
    {
        for (int i = 1; i <= n; ++i)
            path.lineTo (sample (i));
        return path;
    }
    // Slopes from the anchor that pass within the tolerance of every sample since it.
    auto lo = -std::numeric_limits<float>::infinity(), hi = std::numeric_limits<float>::infinity();
    auto previous = anchor;
    for (int i = 1; i <= n; ++i)
    {
        const auto p = sample (i);
        const auto dx = p.x - anchor.x;
        const auto slope = (p.y - anchor.y) / dx;
        // Example with tolerance 0.5 and the anchor at (0, 0): sample (1, 0) allows slopes -0.5 to
        // 0.5, and (2, 0.4) narrows that to -0.05 to 0.45. Sample (3, 3) needs slope 1, so the
        // line ends at (2, 0.4) and a new one starts there. A box of zero width fails the dx test
        // and never relies on the slope.
        if (! (dx > 0.0f && slope >= lo && slope <= hi))
        {
            path.lineTo (previous);
            anchor = previous;
            lo = -std::numeric_limits<float>::infinity();
            hi = std::numeric_limits<float>::infinity();
        }
        // Measured again because the anchor may just have moved; the sample then sets the first
        // limits of the new line.
        const auto ex = p.x - anchor.x;
        if (ex > 0.0f)
        {
            lo = std::max (lo, (p.y - tolerance - anchor.y) / ex);
            hi = std::min (hi, (p.y + tolerance - anchor.y) / ex);
        }
        previous = p;
    }
    // The last sample is still pending when the loop ends; without this the curve would stop short
    // of the right edge.
    path.lineTo (previous);
    return path;
}

// Rebuilds the rows when the recorder's version or the passage has changed. The tab is not part of
// that comparison, so switching it needs force.
void HereList::refresh (bool force)
{
    const auto b = rec.currentBeat();
    // Passages are 16 beats long and start at multiples of 16: beat 37.5 gives floor(2.34) * 16 =
    // 32, so the passage is 32 to 48. Beats before 0 count as 0.
    const auto start = 16.0 * std::floor (std::max (b, 0.0) * 0.0625);
    // The version is read before the snapshot. If it moves on in between, the stored number is
    // already old and the next refresh rebuilds again; the other order could miss that change.
    const auto v = rec.version.load();
    if (! force && v == seenVersion && std::abs (start - passageStart) < 1.0e-9)
        return;
    seenVersion = v;
    passageStart = start;
    passageEnd = start + 16.0;

    auto copies = rec.snapshot();
    const auto here = rec.listHere();
    rows.clear();
    laneCount = 0;
    for (auto& c : copies)
    {
        if (c.points.empty() && c.hostPoints.empty())
            continue;
        // Counts the lanes with content even when the passage hides them; the empty-list message
        // and the erase button depend on this total.
        ++laneCount;
        // The span covers both lists, from the earliest first point to the latest last change. At
        // least one list has points here, so both starting values get replaced.
        double first = 1.0e300, last = -1.0e300;
        for (const auto* list : { &c.points, &c.hostPoints })
            if (! list->empty())
            {
                first = std::min (first, list->front().beat);
                last = std::max (last, lastChangeBeat (*list));
            }
        bool touching = false;
        for (const auto& r : here)
            if (r.lane == c.lane)
                touching = r.touching;
        // A lane being touched stays listed even if it is flat in this passage, and "All" lists
        // each lane that has points.
        if (! touching && ! wholeSong && ! movesIn (c.points, c.stepped, start, start + 16.0)
            && ! movesIn (c.hostPoints, c.stepped, start, start + 16.0))
            continue;
        // Gives a near-instant move some width to be drawn in, and keeps the playhead's division
        // away from zero: a single point at beat 10 is shown from 8 to 12.
        if (last - first < 0.25)
        {
            first -= 2.0;
            last += 2.0;
        }
        // The point lists are moved out of the copy, so anything that reads c.points or
        // c.hostPoints has to come before this.
        rows.push_back ({ c.lane, c.name, std::move (c.points), std::move (c.hostPoints), c.hostActive, c.stepped,
                          touching, first, last });
    }
    // Set before layout, whose scroll clamp depends on the row height.
    rowHeight = 54;
    layout();
    repaint();
}

juce::String HereList::lineTwoLeft() const
{
    const bool fr = isFr();
    if (wholeSong)
        return tr (fr, "Whole song", "Tout le morceau");
    // Bars are counted as four beats each and from 1: a passage of 32 to 48 reads 9 to 12. The
    // tiny offset keeps a value just below a whole bar from being floored to the one before.
    return juce::String (fr ? "Mesures " : "Bars ") + juce::String ((juce::int64) std::floor (passageStart * 0.25 + 1.0e-9) + 1)
           + u8 (" \xe2\x86\x92 ") + juce::String ((juce::int64) std::floor (passageEnd * 0.25 + 1.0e-9));
}

juce::String HereList::countText() const
{
    const auto n = (int) rows.size();
    // English counts 0 in the plural ("0 controls"), French in the singular ("0 réglage").
    const auto plural = isFr() ? n >= 2 : n != 1;
    return juce::String (n) + (isFr() ? u8 (" r\xc3\xa9glage") : juce::String (" control")) + (plural ? "s" : "");
}

// The order matters: the shades have to cover the rows they fade out.
void HereList::paint (juce::Graphics& g)
{
    paintTitleAndTabs (g);
    paintLineTwo (g);
    paintWell (g);
    if (rows.empty())
        paintNothingRecorded (g);
    else
        paintRows (g);
    if (scrollable())
        paintScrollShades (g);
    paintBottomButtons (g);
}

void HereList::paintTitleAndTabs (juce::Graphics& g) const
{
    const bool fr = isFr();
    const auto w = getWidth();
    g.setColour (pal (16));
    g.setFont (Fonts::bold (13.5f));
    trobe::ui::drawSpacedText (g, tr (fr, "MOVING HERE", "BOUGE ICI"), { 0.0f, 0.0f, (float) w - 100.0f, 20.0f },
                               juce::Justification::centredLeft, 1.4f);

    const juce::Rectangle<float> tabs[] { { (float) w - 96.0f, 0.0f, 46.0f, 20.0f }, { (float) w - 48.0f, 0.0f, 46.0f, 20.0f } };
    const juce::String tabText[] { tr (fr, "Here", "Ici"), tr (fr, "All", "Tout") };
    for (int t = 0; t < 2; ++t)
    {
        // True for the second tab when the whole song is shown and for the first when it is not,
        // so exactly one tab is lit.
        const bool chosen = (t == 1) == wholeSong;
        g.setColour (chosen ? pal (0) : juce::Colours::black.withAlpha (0.1f));
        g.fillRoundedRectangle (tabs[t], 6.0f);
        g.setColour (chosen ? pal (14) : pal (15));
        g.setFont (Fonts::bold (12.5f));
        g.drawText (tabText[t], tabs[t], juce::Justification::centred, false);
    }
}

// The passage (or the whole song) on the left, the count of controls on the right.
void HereList::paintLineTwo (juce::Graphics& g) const
{
    const auto w = getWidth();
    g.setFont (Fonts::regular (13.0f));
    g.setColour (pal (15));
    const auto count = countText();
    // The count is measured first and keeps its full width; the text on the left gets what
    // remains.
    const auto countW = (int) std::ceil (g.getCurrentFont().getStringWidthFloat (count)) + 2;
    g.drawText (lineTwoLeft(), juce::Rectangle<int> (0, 21, std::max (w - countW - 4, 0), 18), juce::Justification::centredLeft, false);
    g.drawText (count, juce::Rectangle<int> (std::max (w - countW, 0), 21, countW, 18), juce::Justification::centredRight, false);
}

int HereList::wellHeight() const noexcept { return std::max (getHeight() - 82, 60); }

void HereList::paintWell (juce::Graphics& g) const
{
    const juce::Rectangle<float> well (0.0f, 42.0f, (float) getWidth(), (float) wellHeight());
    g.setColour (pal (12));
    g.fillRoundedRectangle (well, 8.0f);
    trobe::ui::drawPlateBevel (g, well, 8.0f, true);
}

void HereList::paintNothingRecorded (juce::Graphics& g) const
{
    const bool fr = isFr();
    g.setFont (Fonts::regular (14.0f));
    g.setColour (pal (9));
    // Lanes that exist but have no row can only be outside this passage, so the text points to
    // "All"; with no lanes at all it says nothing is recorded.
    const auto text = laneCount > 0 ? tr (fr, "Nothing recorded in this passage.\n\"All\" shows the rest of the song.",
                                          "Rien d'enregistr\xc3\xa9 dans ce passage.\n\xc2\xab Tout \xc2\xbb montre le reste du morceau.")
                                    : tr (fr, "Nothing recorded yet.", "Aucun r\xc3\xa9glage enregistr\xc3\xa9 pour l'instant.");
    g.drawFittedText (text, { 12, 50, std::max (getWidth() - 24, 0), std::max (wellHeight() - 16, 0) }, juce::Justification::centred, 3);
}

void HereList::paintRows (juce::Graphics& g) const
{
    juce::Graphics::ScopedSaveState save (g);
    // Half-scrolled rows would otherwise paint over the title and the bottom buttons.
    g.reduceClipRegion (listX, listY, listW, listH);
    const auto beatNow = rec.currentBeat();
    const bool fr = isFr();
    for (int j = 0; j < (int) rows.size(); ++j)
    {
        const auto box = rowBox (j);
        if (box.getBottom() < listY || box.getY() > listY + listH)
            continue;
        g.setColour (j == hoverRow ? pal (6) : pal (22));
        g.fillRoundedRectangle (box.toFloat(), 6.0f);
        paintRowName (g, rows[(size_t) j], box, fr);
        paintRowCurve (g, rows[(size_t) j], box, beatNow);
        paintEraseCross (g, j, box);
    }
}

// The control's name, and the host's badge when its automation drives it.
void HereList::paintRowName (juce::Graphics& g, const Row& row, juce::Rectangle<int> box, bool fr) const
{
    const auto x = (float) box.getX(), y = (float) box.getY(), rw = (float) box.getWidth();
    // Leaves 10 px on the left and 36 px on the right, which clears the 34 px erase button.
    const auto nameW = std::max (std::max (rw - 10.0f, 0.0f) - 36.0f, 0.0f);
    g.setFont (Fonts::regular (14.0f));
    g.setColour (row.touching ? pal (18) : pal (2));
    const auto name = laneTitle (rec, row.lane, row.name, fr);
    g.drawFittedText (name, juce::Rectangle<float> (x + 10.0f, y + 3.0f, nameW, 20.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.8f);
    if (! row.hostActive)
        return;
    // Measured while the name's font is still set, and capped because drawFittedText squeezes a
    // longer name into nameW.
    const auto tw = std::min (g.getCurrentFont().getStringWidthFloat (name), nameW);
    // "FL" fits the 24 px badge; another host's name widens it.
    const auto label = hosttext::listBadge();
    const auto labelFont = Fonts::bold (10.5f);
    const auto bw = std::max (24.0f, std::ceil (labelFont.getStringWidthFloat (label)) + 8.0f);
    // The badge sits 6 px after the name but is pulled back to end within nameW. With nameW 154
    // and a 24 px badge, a 60 px name puts it at x + 76, while a name filling the width puts it at
    // x + 140, over the name's end.
    const juce::Rectangle<float> badge (std::max (x + 10.0f, std::min (x + 10.0f + tw + 6.0f, x + 10.0f + nameW - bw)),
                                        y + 6.0f, bw, 14.0f);
    g.setColour (pal (8));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (pal (0));
    g.setFont (labelFont);
    g.drawText (label, badge, juce::Justification::centred, false);
}

// The row's curve over the passage (or its own span of the song), the host's over it, the playhead.
void HereList::paintRowCurve (juce::Graphics& g, const Row& row, juce::Rectangle<int> box, double beatNow) const
{
    const auto x = (float) box.getX(), y = (float) box.getY(), rw = (float) box.getWidth(), rh = (float) box.getHeight();
    const auto bx = x + 10.0f, by = y + 25.0f;
    // The curve ends 40 px before the row's right edge, 6 px clear of the erase button.
    const auto bw = std::max (std::max (rw - 10.0f, 0.0f) - 40.0f, 0.0f);
    const auto bh = std::max (std::max (rh - 25.0f, 0.0f) - 6.0f, 0.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (bx - 2.0f, by - 1.0f, bw + 4.0f, bh + 2.0f, 3.0f);
    const auto from = wholeSong ? row.firstBeat : passageStart;
    const auto to = wholeSong ? row.lastBeat : passageEnd;
    // The three lines split the 16 beats into four bars. A whole-song row has its own span, where
    // quarters would not fall on bars.
    if (! wholeSong)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
        for (int k = 1; k < 4; ++k)
            g.fillRect (bx + (float) k * bw / 4.0f, by, 1.0f, bh);
    }
    const juce::Rectangle<float> cbox (bx, by, bw, bh);
    if (! row.points.empty())
    {
        // The recorded curve is dimmed while the host drives the control, so the host's curve
        // drawn over it stands out.
        g.setColour (row.hostActive ? pal (9).withAlpha (0.6f) : pal (14));
        g.strokePath (curvePath (row.points, row.stepped, from, to, cbox), juce::PathStrokeType (1.6f));
    }
    if (! row.hostPoints.empty())
    {
        g.setColour (pal (8));
        g.strokePath (curvePath (row.hostPoints, row.stepped, from, to, cbox), juce::PathStrokeType (1.6f));
    }
    if (to > from && beatNow >= from && beatNow <= to)
    {
        g.setColour (pal (18));
        // Subtracting 0.75 centres the 1.5 px line on the beat. In a passage of 32 to 48, beat 36
        // falls a quarter of the way across.
        g.fillRect ((float) (bx + (beatNow - from) / (to - from) * bw - 0.75), by - 1.0f, 1.5f, bh + 2.0f);
    }
}

void HereList::paintEraseCross (juce::Graphics& g, int j, juce::Rectangle<int> box) const
{
    const auto ex = (float) eraseButtonRect (j).getX();
    const auto cy = (float) box.getY() + (float) box.getHeight() / 2.0f;
    g.setColour (j == hoverRow ? pal (2) : pal (9));
    g.drawLine (ex + 10.0f, cy - 6.0f, ex + 22.0f, cy + 6.0f, 1.6f);
    g.drawLine (ex + 22.0f, cy - 6.0f, ex + 10.0f, cy + 6.0f, 1.6f);
}

// Shades where more rows hide above or below, and the scroll bar.
void HereList::paintScrollShades (juce::Graphics& g) const
{
    const auto rw = (float) (listW - 10);
    const auto m = maxScroll();
    // Less than half a pixel of hidden content is not worth a shade; the same margin applies at
    // the bottom.
    if (scroll > 0.5f)
    {
        g.setGradientFill (juce::ColourGradient (pal (12), 0.0f, (float) listY, pal (12).withAlpha (0.0f), 0.0f, (float) listY + 16.0f, false));
        g.fillRect ((float) listX, (float) listY, rw, 16.0f);
    }
    if (scroll < m - 0.5f)
    {
        const auto bottom = (float) (listY + listH);
        g.setGradientFill (juce::ColourGradient (pal (12).withAlpha (0.0f), 0.0f, bottom - 18.0f, pal (12), 0.0f, bottom, false));
        g.fillRect ((float) listX, bottom - 18.0f, rw, 18.0f);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.fillRoundedRectangle ((float) (listX + listW - 6), (float) (listY + 2), 4.0f, (float) (listH - 4), 2.0f);
    g.setColour (pal (14).withAlpha (dragMode == 2 ? 1.0f : 191.0f / 255.0f));
    g.fillRoundedRectangle (thumbRect().toFloat(), 2.0f);
}

// "Advanced view" on the left; "Erase all" (or "Undo" once all is erased) on the right.
void HereList::paintBottomButtons (juce::Graphics& g) const
{
    const bool fr = isFr();
    const auto w = getWidth(), h = getHeight();
    const auto bw = w * 62 / 100;
    const juce::Rectangle<float> adv (0.0f, (float) h - 34.0f, (float) bw, 32.0f);
    // mouseExit sets mousePos to (-1, -1), so the button goes dark again once the pointer leaves.
    const bool overAdv = mousePos.x >= 0 && mousePos.x < bw && mousePos.y >= h - 34 && mousePos.y < h - 2;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.fillRoundedRectangle (adv.translated (0.0f, 2.0f), 7.0f);
    trobe::ui::paintMetalPlate (g, adv, 7.0f, trobe::ui::themed (overAdv ? 0xff55565c : 0xff3a3b40), trobe::ui::themed (0xff1f2023), 0.8f);
    trobe::ui::drawPlateBevel (g, adv, 7.0f, true);
    trobe::ui::drawModuleIcon (g, "expand", { 11.0f, (float) h - 27.0f, 18.0f, 18.0f }, pal (14));
    g.setColour (pal (2));
    g.setFont (Fonts::bold (13.5f));
    // The literal is split before its last letter because a hex escape takes in all hex digits
    // that follow, and "e" is one.
    g.drawFittedText (tr (fr, "Advanced view", "Vue avanc\xc3\xa9" "e"), { 34, h - 34, std::max (bw - 34 - 4, 0), 32 },
                      juce::Justification::centredLeft, 1, 0.8f);
    // With nothing recorded and nothing to undo, no label is drawn, and mouseUp ignores a click
    // there too.
    if (laneCount > 0 || rec.canUndo())
    {
        const juce::Rectangle<int> right (bw + 6, h - 34, std::max (w - bw - 6, 0), 32);
        g.setColour (right.contains (mousePos) ? pal (16) : pal (15));
        g.setFont (Fonts::regular (13.0f));
        g.drawFittedText (laneCount == 0 ? tr (fr, "\xe2\x86\xb6 Undo", "\xe2\x86\xb6 Annuler") : tr (fr, "Erase all", "Tout effacer"),
                          right, juce::Justification::centred, 1, 0.8f);
    }
}

juce::String HereList::tooltipAt (juce::Point<int> p) const
{
    const bool fr = isFr();
    const auto w = getWidth(), h = getHeight();
    const auto j = rowAt (p);
    if (j >= 0)
    {
        if (eraseButtonRect (j).contains (p))
            return tr (fr, "Erases this control's moves (can be undone).", "Efface les mouvements de ce r\xc3\xa9glage (annulable).");
        if (rows[(size_t)j].hostActive) return hosttext::listRowTip (fr);
        return tr (fr, "Click: edit this move in the advanced view.", "Clic : r\xc3\xa9gler ce mouvement dans la vue avanc\xc3\xa9" "e.");
    }
    if (p.x >= 0 && p.x < w * 62 / 100 && p.y >= h - 34 && p.y < h - 2)
        return tr (fr, "Opens the timeline of recorded effects over the plugin: move, add, erase points, snapped to the grid.",
                   "Ouvre la timeline des effets enregistr\xc3\xa9s par-dessus le plugin : d\xc3\xa9place, ajoute, efface les points, aimant\xc3\xa9s sur la grille.");
    if (p.x >= w - 96 && p.x < w - 50 && p.y >= 0 && p.y < 20)
        return tr (fr, "The controls recorded in the 4-bar passage you are in.", "Les r\xc3\xa9glages enregistr\xc3\xa9s dans le passage de 4 mesures o\xc3\xb9 tu es.");
    if (p.x >= w - 48 && p.x < w - 2 && p.y >= 0 && p.y < 20)
        return tr (fr, "Every control recorded in the song.", "Tous les r\xc3\xa9glages enregistr\xc3\xa9s dans le morceau.");
    return {};
}

void HereList::mouseMove (const juce::MouseEvent& e)
{
    mousePos = e.getPosition();
    hoverRow = rowAt (mousePos);
    const auto tip = tooltipAt (mousePos);
    // The tooltip is set only when its text changes, not on each pixel of movement.
    if (tip != tipText)
    {
        tipText = tip;
        setTooltip (tip);
    }
    const auto w = getWidth(), h = getHeight();
    const bool hand = hoverRow >= 0 || (mousePos.y >= h - 34 && mousePos.y < h - 2)
                      || (mousePos.y >= 0 && mousePos.y < 20 && mousePos.x >= w - 96 && mousePos.x < w - 2);
    setMouseCursor (hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void HereList::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    mousePos = { -1, -1 };
    repaint();
}

void HereList::mouseDown (const juce::MouseEvent& e)
{
    // dragMode is 0 for no drag, 1 for dragging the rows and 2 for the scroll bar. It is reset
    // first, so a press outside a scrollable list stays a plain click.
    dragMode = 0;
    dragged = false;
    const auto p = e.getPosition();
    if (! scrollable() || ! inRowsArea (p))
        return;
    scrollAtPress = scroll;
    dragStartY = p.y;
    if (p.x < listX + listW - 10)
        dragMode = 1;
    else
    {
        dragMode = 2;
        const auto t = thumbRect();
        // A press on the track beside the thumb jumps so that the thumb's middle lands under the
        // pointer, the reverse of thumbRect. The new scroll then becomes the starting point of the
        // drag.
        if (! t.contains (p))
        {
            const auto th = thumbHeight();
            scroll = std::clamp (((float) p.y - (float) (listY + 2) - th / 2.0f) / std::max ((float) listH - 4.0f - th, 1.0f) * maxScroll(),
                                 0.0f, maxScroll());
            scrollAtPress = scroll;
        }
    }
    repaint();
}

void HereList::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == 0)
        return;
    const auto y = e.getPosition().y;
    if (dragMode == 1)
    {
        // Movement under 4 px still counts as a click, so a slightly shaky press opens the row.
        // Once past that, small movements count as well.
        if (! dragged && std::abs (y - dragStartY) < 4)
            return;
        // The rows follow the pointer: pulling down by 20 px lowers scroll by 20.
        scroll = scrollAtPress - (float) (y - dragStartY);
    }
    else
        scroll = scrollAtPress + (float) (y - dragStartY) / std::max ((float) listH - 4.0f - thumbHeight(), 1.0f) * maxScroll();
    // Both kinds of drag can run past the ends. In scroll bar mode the pointer's movement is
    // scaled up: with a travel of 101 px and a range of 206, 10 px scrolls by about 20.
    scroll = std::clamp (scroll, 0.0f, maxScroll());
    dragged = true;
    hoverRow = -1;
    repaint();
}

// Clicks act on release, so that a drag can be told apart from a click first.
void HereList::mouseUp (const juce::MouseEvent& e)
{
    // The end of a drag, or any press on the scroll bar, must not also open or erase the row under
    // the pointer.
    if (dragged || dragMode == 2)
    {
        dragMode = 0;
        dragged = false;
        repaint();
        return;
    }
    dragMode = 0;
    const auto p = e.getPosition();
    const auto w = getWidth(), h = getHeight();
    if (p.x >= w - 96 && p.x < w - 50 && p.y >= 0 && p.y < 20)
    {
        wholeSong = false;
        refresh (true);
        return;
    }
    if (p.x >= w - 48 && p.x < w - 2 && p.y >= 0 && p.y < 20)
    {
        wholeSong = true;
        refresh (true);
        return;
    }
    if (p.x >= 0 && p.x < w * 62 / 100 && p.y >= h - 34 && p.y < h - 2)
    {
        // Lane -1 opens the view on the passage without picking a control.
        if (onOpen)
            onOpen (-1, passageStart, passageEnd);
        return;
    }
    if (p.x >= w * 62 / 100 + 6 && p.x < w && p.y >= h - 34 && p.y < h - 2)
    {
        // Erases all lanes, including those the passage hides. Undo is offered here only once no
        // lane has content, matching the label painted on the button.
        if (laneCount > 0)
        {
            rec.clearAll();
            refresh (true);
            return;
        }
        if (rec.canUndo())
        {
            rec.undo();
            refresh (true);
            return;
        }
    }
    const auto j = rowAt (p);
    if (j < 0)
        return;
    const auto& row = rows[(size_t) j];
    if (eraseButtonRect (j).contains (p))
    {
        // The refresh rebuilds rows and leaves the reference row dangling, so nothing may use it
        // after this.
        rec.clearLane (row.lane);
        refresh (true);
        return;
    }
    if (! onOpen)
        return;
    if (wholeSong)
    {
        // The span is widened to whole bars of four beats, with the end at least 16 beats after
        // the rounded start, and never starts before 0. A move from beat 10 to 13 opens 8 to 24.
        const auto from = std::max (std::floor (row.firstBeat / 4.0) * 4.0, 0.0);
        const auto to = std::max (std::ceil (row.lastBeat / 4.0) * 4.0, std::floor (row.firstBeat / 4.0) * 4.0 + 16.0);
        onOpen (row.lane, from, to);
    }
    else
        onOpen (row.lane, passageStart, passageEnd);
}

void HereList::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // When there is nothing to scroll here, the base class passes the wheel on to the parent.
    if (! scrollable() || ! inRowsArea (e.getPosition()))
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Smooth devices scroll 160 px per unit of delta and notched wheels eight rows: a notch of
    // 0.25 moves 8 * 54 * 0.25 = 108 px, two rows.
    const auto step = wheel.isSmooth ? 160.0f : 8.0f * (float) rowHeight;
    const auto before = scroll;
    scroll = std::clamp (scroll - delta * step, 0.0f, maxScroll());
    if (std::abs (scroll - before) > 0.01f)
    {
        // The rows moved under a still pointer, so the highlighted row has to be looked up again.
        hoverRow = rowAt (e.getPosition());
        repaint();
    }
}

// Meant to be called repeatedly: it picks up recorder changes through refresh and otherwise keeps
// only the playhead moving.
void HereList::tick (bool showing)
{
    if (! showing)
        return;
    refresh (false);
    const auto b = rec.currentBeat();
    // Only the well is repainted, with the same bounds as in paintWell, as the playhead is drawn
    // nowhere else. A stopped song still repaints when its position is moved.
    if (rec.playing.load() || std::abs (b - lastBeat) > 1.0e-6)
        repaint (0, 42, getWidth(), std::max (getHeight() - 82, 60));
    lastBeat = b;
}
} // namespace kavro::autodraw
