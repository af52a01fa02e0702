/*
 * Keeps the block list, selection and visible range, turns them into screen rectangles and sample
 * positions, and exchanges edits and transport requests with the tuner. resized sets the areas,
 * computeLayout derives the lanes and the time scale from them, and drawing positions, hit tests
 * and snapping build on that layout. commitEdits hands over the whole list and remembers a
 * generation number; poll calls syncPlan, which takes the blocks back from a plan once it is
 * recent enough and no drag is running. An equal zoomStart and zoomEnd stand for the default range
 * instead of a window.
 */
#include "vocal/ui/views/director/director_model.h"

#include "vocal/take/sung_span.h"

#include <algorithm>
#include <cmath>

namespace trobe::director
{
Clip& clipboard()
{
    static Clip clip; // one per process: every director of every instance shares it
    return clip;
}

DirectorModel::DirectorModel (TakeTuner* t, juce::AudioProcessorValueTreeState* p)
    : tuner (t), tree (p), now ([] { return juce::Time::getMillisecondCounter(); })
{
    // This button exists in both the compact and the open form, so it is visible from the start.
    visible[Variation] = true;
}

// ---- Geometry ---------------------------------------------------------------------------------

void DirectorModel::resized (int W, int H, int styleButtons)
{
    W = std::max (0, W);
    H = std::max (0, H);
    // Every size below is limited by what is left, so a window that is too small yields empty
    // rectangles and not negative ones.
    const int th = std::min (H, open ? 40 : 30);
    readoutArea = {};
    for (auto& b : buttonBounds)
        b = {};
    tabBounds.clear();
    if (open)
    {
        int x = 0;
        auto placeLeft = [&] (int button, int width, int gap)
        {
            const int w = std::clamp (W - x, 0, width);
            buttonBounds[(size_t)button] = {x, 0, w, th};
            x = std::min (W, x + w + gap);
        };
        placeLeft (Back, 48, 10);
        placeLeft (Listen, 54, 16);
        placeLeft (Select, 42, 4);
        placeLeft (Copy, 42, 4);
        placeLeft (Paste, 42, 4);
        x = std::min (W, x + 12);
        int r = W;
        // Fills from the right edge inwards but stops at x, where the left group ended. At W = 300
        // that group ends at 278, so Follow gets 22 px and the buttons placed after it get zero
        // width.
        auto placeRight = [&] (int button, int gap)
        {
            const int w = std::clamp (r - x, 0, 42);
            buttonBounds[(size_t)button] = {r - w, 0, w, th};
            r = std::max (x, r - w - gap);
        };
        placeRight (Follow, 4);
        placeRight (Fit, 4);
        placeRight (ZoomIn, 4);
        placeRight (ZoomOut, 4);
        r = std::max (x, r - 12);
        placeRight (Reset, 4);
        placeRight (Redo, 4);
        placeRight (Undo, 4);
        placeRight (Variation, 4);
        readoutArea = juce::Rectangle<float> ((float)x, 0.0f, (float)std::max (0, r - x - 8), (float)th);
    }
    else
    {
        buttonBounds[Variation] = {std::max (0, W - 44), 0, std::min (W, 44), th};
        // At least one is assumed for the division, while the loop uses the real count, so zero
        // styles give no tabs. W = 410 with four styles leaves 356 px, and (356 - 18) / 4 gives
        // tabs of 84 px.
        const int n = std::max (1, styleButtons);
        const int A = std::max (0, W - 44 - 10);
        const int w = std::max (0, (A - 6 * (n - 1)) / n);
        for (int i = 0; i < styleButtons; ++i)
            tabBounds.push_back ({i * (w + 6), 0, w, th});
    }
    const int top = std::min (H, th + 8);
    const int R = H - top;
    if (open)
    {
        // The panel takes up to 100 px at the bottom and the timeline gets the rest, less an 8 px
        // gap. At H = 400 the timeline starts at 48 and is 244 high, and the panel starts at 300.
        const int ph = std::min (R, 100);
        panelArea = juce::Rectangle<float> (0.0f, (float)(top + R - ph), (float)W, (float)ph);
        buttonBounds[Delete] = {W - 56, (int)panelArea.getY() + (int)panelArea.getHeight() / 2 - 20, 44, 40};
        area = juce::Rectangle<float> (0.0f, (float)top, (float)W, (float)std::max (0, R - ph - 8));
    }
    else
    {
        panelArea = {};
        area = juce::Rectangle<float> (0.0f, (float)top, (float)W, (float)std::max (0, R));
    }
}

// Callers take one snapshot and use it for the whole operation, so that length, rate and plan
// belong together. It is null without a tuner.
ViewPtr DirectorModel::snapshot() const { return tuner != nullptr ? tuner->view() : nullptr; }

double DirectorModel::tempo() const noexcept { return tuner != nullptr ? tuner->tempo.load() : 120.0; }

float DirectorModel::param (const char* id) const
{
    if (tree == nullptr) return 0.0f;
    if (auto* v = tree->getRawParameterValue (id)) return v->load();
    return 0.0f;
}

float DirectorModel::autoReverbSeconds() const
{
    const float tail = param ("fx_tail");
    // The square makes the lower half of the range finer: 0 gives 2.5, 0.5 gives 4.875 and 1 gives
    // 12.
    return 2.5f + 9.5f * tail * tail;
}

// Derives the whole geometry from area, the open state and the zoom pair. Nothing is cached, so a
// layout obtained before a zoom change is stale and has to be computed again.
Layout DirectorModel::computeLayout (const View* v) const
{
    Layout L;
    L.labelWidth = open ? 100.0f : 78.0f;
    L.left = area.getX() + 12.0f;
    L.width = std::max (0.0f, area.getWidth() - 24.0f);
    L.timeX = L.left + L.labelWidth;
    L.timeWidth = std::max (0.0f, L.width + L.left - L.timeX);
    const float bottom = area.getY() + std::max (0.0f, area.getHeight());
    if (open)
    {
        const float y0 = area.getY() + 36.0f;
        // A is the height still to be shared out. Each strip takes its size or whatever remains,
        // so in a low window the later strips and the lanes shrink to zero first.
        float A = std::max (0.0f, std::max (0.0f, bottom - y0) - 10.0f);
        const float oh = std::min (A, 28.0f);
        L.overview = {L.timeX, y0, L.timeWidth, oh};
        A -= oh;
        const float g1 = std::min (A, 3.0f);
        A -= g1;
        const float rh = std::min (A, 26.0f);
        L.ruler = {L.timeX, y0 + oh + g1, L.timeWidth, rh};
        A -= rh;
        const float g2 = std::min (A, 2.0f);
        A -= g2;
        L.top = L.ruler.getBottom() + g2;
        const float sh = std::min (A, 10.0f);
        L.scrollbar = {L.timeX, L.top + A - sh, L.timeWidth, sh};
        L.height = A - sh - std::min (A - sh, 6.0f);
    }
    else
    {
        L.top = area.getY() + 32.0f;
        L.height = std::max (0.0f, std::max (0.0f, bottom - L.top) - 10.0f);
    }
    L.lanesTop = L.top;
    L.lanesHeight = L.height;
    L.laneHeight = L.height / (float)kLanes;
    double total = (double)takeLength (v);
    // Without a usable take the length counts as one sample. This keeps the view from being empty
    // and keeps the clamp limits below in order, as total - 1 is not negative.
    if (total < 2.0) total = 1.0;
    if (open && zoomStart < zoomEnd)
    {
        // The stored window may come from a longer take, so it is fitted to the present one and
        // kept at least one sample wide.
        L.viewStart = std::clamp (zoomStart, 0.0, total - 1.0);
        L.viewEnd = std::max (L.viewStart + 1.0, std::min (total, zoomEnd));
    }
    else if (!open && v != nullptr)
    {
        // The compact timeline shows the take's shown frames (its singing), not the silence
        // the capture kept around it.
        const auto [first, last] = shownFrames (*v);
        // Pitch frames are 10 ms long, 480 samples at 48000 Hz.
        const double frame = 0.01 * v->sampleRate;
        L.viewStart = std::clamp ((double)first * frame, 0.0, total - 1.0);
        // When the shown frames reach the end of the pitch data, the view runs to the take's real
        // end, which need not fall on a frame boundary.
        L.viewEnd =
            last + 1 >= (int)v->pitch.size() ? total : std::clamp ((double)last * frame, L.viewStart + 1.0, total);
    }
    else
    {
        L.viewStart = 0.0;
        L.viewEnd = total;
    }
    return L;
}

// Takes the width of a sixteenth in pixels and returns the grid step in sixteenths, picking the
// finest one that is wide enough. At 5 px, two sixteenths make 10 px, too little, while four make
// 20 px, so the step is 4.
int DirectorModel::gridStep (float p, int b) noexcept
{
    if (p >= 10.0f) return 1;
    if (2.0f * p >= 12.0f) return 2;
    if (4.0f * p >= 14.0f) return 4;
    if (16.0f * p >= 18.0f) return 16;
    return 16 * std::max (b, 1);
}

// Snaps a take time to the musical grid. With shift it goes to the nearest sixteenth at any
// distance; otherwise it is pulled in just when the open editor has a grid line within 6 px.
double DirectorModel::snapTime (double t, const View* v, bool shift) const
{
    if (v == nullptr) return t;
    const double sixteenth = beatSeconds (tempo()) * v->sampleRate / 4.0;
    const double start = (double)v->takeStart;
    // The grid counts from host time zero, not from the start of the take. With takeStart 10000
    // and a sixteenth of 6000 samples, t = 3000 is host time 13000, snaps to 12000 and comes back
    // as 2000.
    const double h = start + t;
    const double len = (double)v->sampleCount;
    if (shift) return std::clamp (roundAway (h / sixteenth) * sixteenth - start, 0.0, len);
    if (!open) return t;
    const auto L = computeLayout (v);
    const double s = (L.viewEnd - L.viewStart) / std::max (1.0f, L.timeWidth);
    const double p = sixteenth / s;
    // Doubles the number of 16-step groups until one step covers 54 px: at 1 px per sixteenth b
    // ends at 4, for 64 px. The limit of 4096 ends the loop when p is close to zero.
    int b = 1;
    while (16.0 * p * b < 54.0 && b < 4096)
        b *= 2;
    const double m = gridStep ((float)p, b);
    const double g = roundAway (h / (m * sixteenth)) * m * sixteenth;
    // Dividing by s, the samples per pixel, makes the pull equally strong on screen at any zoom.
    if (std::abs (g - h) / s <= 6.0) return std::clamp (g - start, 0.0, len);
    return t;
}

juce::Rectangle<float> DirectorModel::blockBounds (const Layout& L, const Block& b) const
{
    const float pad = open ? 5.0f : 4.0f;
    float h = std::max (0.0f, L.laneHeight - 2.0f * pad);
    float y = L.top + (float)clampType (b.type) * L.laneHeight + pad;
    // Octave blocks share their lane in two halves, with p2 above 0.5 on top. In an open lane of
    // 40 px, h is 30 and half is 17, which leaves two rows of 13 px with 4 px between them.
    if (b.type == fx::Octave)
    {
        const float half = h / 2.0f + (open ? 2.0f : 1.0f);
        if (b.p2 <= 0.5f) y += half;
        h = std::max (0.0f, h - half);
    }
    const float x = L.timeToX (b.start);
    // At least 4 px wide, so that a very short block can still be seen and grabbed.
    const float w = std::max (L.timeToX (b.end), x + 4.0f) - x;
    return {x, y, w, h};
}

// Looks at the focused block first and then at the others from the end of the list, so the focused
// one wins where the enlarged hit areas overlap. An id of 0 in the result means no block.
Hit DirectorModel::hitBlock (const Layout& L, juce::Point<float> p) const
{
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        {
            if ((pass == 0) != (it->id == focus && focus != 0)) continue;
            const auto r = blockBounds (L, *it);
            const float bx = r.getX(), by = r.getY(), w = r.getWidth(), h = r.getHeight();
            // The hit area reaches 3 px past the sides and 2 px past the top and bottom.
            if (!(p.x >= bx - 3.0f && p.x < bx - 3.0f + std::max (0.0f, w + 6.0f) && p.y >= by - 2.0f
                  && p.y < by - 2.0f + std::max (0.0f, h + 4.0f)))
                continue;
            int edge = 0;
            // Wide blocks have a 5 px handle at each end. Under 14 px only the right end can be
            // stretched, from its last pixel on, which leaves the rest for moving.
            if (w >= 14.0f)
                edge = p.x < bx + 5.0f ? -1 : (p.x > bx + w - 5.0f ? 1 : 0);
            else
                edge = p.x > bx + w - 1.0f ? 1 : 0;
            return {it->id, edge};
        }
    return {};
}

// Decides which blocks may not overlap. The two Octave halves count as separate lanes, split at
// the same p2 value as in blockBounds.
bool DirectorModel::shareLane (const Block& a, const Block& b) noexcept
{
    if (a.type != b.type) return false;
    return a.type != fx::Octave || ((a.p2 > 0.5f) == (b.p2 > 0.5f));
}

bool DirectorModel::overlapsLane (const Block& b) const
{
    for (const auto& o : blocks)
        if (o.id != b.id && shareLane (o, b) && b.start < o.end && o.start < b.end) return true;
    return false;
}

// Finds the start closest to wanted where length samples fit between the lane's other blocks. With
// 1000-2000 and 4000-5000 taken, wanted 3500, length 1000 and limit 10000, the gaps offer 0, 3000
// and 5000, and 3000 wins. If no gap is large enough, b.start is returned.
int DirectorModel::nearestFreeStart (const Block& b, int wanted, int length, int limit) const
{
    std::vector<std::pair<int, int>> used;
    for (const auto& o : blocks)
        if (o.id != b.id && shareLane (o, b)) used.push_back ({o.start, o.end});
    std::sort (used.begin(), used.end());
    bool found = false;
    int best = b.start;
    std::int64_t bestDistance = 0;
    int f = 0;
    auto gap = [&] (int gapEnd)
    {
        if ((std::int64_t)gapEnd - f < length) return;
        const int candidate = wanted >= f ? std::min (gapEnd - length, wanted) : f;
        const auto d = std::abs ((std::int64_t)candidate - wanted);
        if (!found || d < bestDistance)
        {
            found = true;
            best = candidate;
            bestDistance = d;
        }
    };
    for (const auto& [s, e] : used)
    {
        gap (s);
        // The maximum matters when one used range lies inside another; the shorter one must not
        // pull the free position back.
        f = std::max (f, e);
    }
    gap (limit);
    return best;
}

// Id 0 stands for no block. The pointer leads into blocks, so do not keep it across anything that
// adds, removes or replaces elements.
const Block* DirectorModel::findBlock (int id) const
{
    if (id == 0) return nullptr;
    for (const auto& b : blocks)
        if (b.id == id) return &b;
    return nullptr;
}

const Block* DirectorModel::focusedBlock() const { return findBlock (focus); }

Block* DirectorModel::focusedBlockMutable() { return const_cast<Block*> (findBlock (focus)); }

// ---- Window -----------------------------------------------------------------------------------

void DirectorModel::zoomBy (double factor)
{
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount <= 0) return;
    const auto L = computeLayout (v.get());
    const double total = (double)v->sampleCount, span = L.viewEnd - L.viewStart;
    const double start = (double)v->takeStart;
    auto inView = [&] (double t) { return t >= L.viewStart && t <= L.viewEnd; };
    // The zoom holds one point still: the playhead if it is in view, else the listening cursor if
    // that is, else the middle.
    double anchor = (L.viewStart + L.viewEnd) / 2.0;
    const auto play = tuner->playPosition.load();
    const auto cursor = tuner->listenCursor.load();
    if (play >= 0 && (double)play - start >= 0.0 && inView ((double)play - start))
        anchor = (double)play - start;
    else if (cursor >= 0.0 && cursor - start >= 0.0 && inView (cursor - start))
        anchor = cursor - start;
    // The window does not get narrower than one second, or than the whole take if that is shorter.
    const double minSpan = std::min (v->sampleRate, total);
    const double w = std::clamp (span * factor, minSpan, total);
    // Keeps the anchor at the same fraction of the window. For a view of 0 to 10 s, anchor 4 s and
    // factor 0.5, the new view is 2 to 7 s, with the anchor still at 40%.
    double s = anchor - (anchor - L.viewStart) * w / span;
    s = std::min (std::max (s, 0.0), total - w);
    if (w >= total - 1.0)
        zoomStart = zoomEnd = 0.0;
    else
    {
        zoomStart = s;
        zoomEnd = s + w;
    }
    repaint();
}

// Stores the range a..b for a take of length L with a minimum width m. At the borders it is
// shifted, not cut: -2..8 in a take of 20 becomes 0..10, and 15..25 becomes 10..20. A range that
// covers the take is stored as two zeros.
void DirectorModel::setZoomRange (double a, double b, double L, double m)
{
    const double mm = std::min (m, L);
    const double w = b - a;
    const double span = w < mm ? mm : std::min (w, L);
    const double s = a < 0.0 ? 0.0 : std::min (a, std::max (L - span, 0.0));
    if (span >= L - 1.0)
        zoomStart = zoomEnd = 0.0;
    else
    {
        zoomStart = s;
        zoomEnd = s + span;
    }
}

void DirectorModel::centreOn (double t, const View* v)
{
    if (v == nullptr || v->sampleCount <= 0) return;
    const auto L = computeLayout (v);
    const double len = (double)v->sampleCount, sr = v->sampleRate;
    double w = L.viewEnd - L.viewStart;
    // With the full take in view there is nothing to centre, so the window first shrinks to a
    // third, but not below 4 s unless the take is shorter. A take of 60 s gives 20 s.
    if (w >= len - 1.0) w = std::min (len, std::max (len / 3.0, 4.0 * sr));
    setZoomRange (t - w / 2.0, t + w / 2.0, len, sr);
    repaint();
}

void DirectorModel::followPlayhead (bool recentre)
{
    // During a drag the window must stay still, as moving it would change the time under the
    // mouse. Without a zoom window there is nothing to follow.
    if (!open || drag != DragMode::None || !(zoomStart < zoomEnd)) return;
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount <= 0) return;
    const auto pos = tuner->playPosition.load();
    if (pos < 0) return;
    const double p = (double)(pos - v->takeStart), len = (double)v->sampleCount;
    if (p < 0.0 || p > len) return;
    const double w = zoomEnd - zoomStart;
    if (recentre)
        setZoomRange (p - 0.33 * w, p + 0.67 * w, len, v->sampleRate);
    else if (p < zoomStart || p >= zoomStart + w)
        setZoomRange (p - 0.01 * w, p + 0.99 * w, len, v->sampleRate);
    else
        return;
    repaint();
}

void DirectorModel::wheel (float x, float y, float dx, float dy, bool shift)
{
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount <= 0) return;
    const auto L = computeLayout (v.get());
    const double len = (double)v->sampleCount, sr = v->sampleRate, span = L.viewEnd - L.viewStart;
    juce::ignoreUnused (y);
    if (shift || std::abs (dx) > std::abs (dy))
    {
        // The larger of the two movements sets the scroll, so shift also makes a vertical wheel
        // scroll sideways.
        const double d = std::abs (dx) > std::abs (dy) ? dx : dy;
        const double e = -d * span * 0.6;
        setZoomRange (L.viewStart + e, L.viewEnd + e, len, sr);
    }
    else
    {
        const double t = std::clamp (L.xToTime (x), L.viewStart, L.viewEnd);
        // The exponential makes equal movements in opposite directions cancel out, as long as the
        // limits are not hit. A dy of 0.5 multiplies the span by about 0.52.
        const double w = std::clamp (span * std::exp (-1.3 * dy), std::min (sr, len), len);
        double s = t - (t - L.viewStart) * w / span;
        s = std::min (std::max (s, 0.0), len - w);
        if (w >= len - 1.0)
            zoomStart = zoomEnd = 0.0;
        else
        {
            zoomStart = s;
            zoomEnd = s + w;
        }
    }
    repaint();
}

// ---- Tuner ------------------------------------------------------------------------------------

void DirectorModel::commitEdits()
{
    if (tuner == nullptr) return;
    // The number kept here is what syncPlan compares with a plan's editGeneration.
    committed = tuner->edits.setFxEvents (blocks);
}

void DirectorModel::syncPlan (bool force)
{
    const auto v = snapshot();
    const auto plan = v != nullptr ? v->plan : nullptr;
    if (!(plan != seenPlan || force)) return;
    // Returning before seenPlan is set keeps the plan pending, so a later poll picks it up after
    // the drag.
    if (drag != DragMode::None) return;
    // This plan was made before the latest commit. Taking its blocks would bring the old state
    // back on screen until the next plan arrives.
    if (plan != nullptr && plan->editGeneration < committed) return;
    seenPlan = plan;
    if (v != nullptr) sampleRate = v->sampleRate; // keys and buttons may act before the first paint
    blocks = plan != nullptr ? plan->blocks : BlockList{};
    pruneSelection();
    repaint();
}

void DirectorModel::dropHandEdits()
{
    if (tuner == nullptr || !tuner->edits.fxManual()) return;
    pushUndo (blocks);
    focus = 0;
    selection.clear();
    // With committed at 0, the next plan passes the generation test in syncPlan.
    committed = 0;
    tuner->edits.clearFxEdits();
    repaint();
}

void DirectorModel::variation()
{
    if (tree == nullptr) return;
    auto* p = tree->getParameter ("fx_seed");
    if (p == nullptr) return;
    const float v = p->convertFrom0to1 (std::clamp (p->getValue(), 0.0f, 1.0f));
    // Steps the value by one and wraps from 31 to 0. It is read and written through the
    // parameter's own range, since the host works with 0 to 1.
    const float next = std::fmod (v + 1.0f, 32.0f);
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (next));
    p->endChangeGesture();
}

bool DirectorModel::previewPlaying() const
{
    // A negative listenPosition means that no preview is running.
    return tuner != nullptr && tuner->listenPosition.load (std::memory_order_acquire) >= 0;
}

void DirectorModel::stopPreview()
{
    // This raises a stop request and leaves listenPosition alone, so previewPlaying can still be
    // true right after the call.
    if (previewPlaying()) tuner->listenStop.exchange (true, std::memory_order_acq_rel);
}

void DirectorModel::setOpen (bool o, bool showing)
{
    juce::ignoreUnused (showing);
    if (open == o) return;
    open = o;
    // Delete is left out because it depends on a focused block; poll shows and hides it.
    for (int b = Back; b < buttonCount; ++b)
        visible[(size_t)b] = o && b != Delete;
    visible[Variation] = true;
    if (o && juce::SystemStats::getEnvironmentVariable ("KAVRO_FX_SELTOOL", {}).isNotEmpty()) selectTool = true;
    if (!o) stopPreview();
    visible[Delete] = false;
    drag = DragMode::None;
    hover = false;
    if (o)
    {
        zoomStart = zoomEnd = 0.0;
        // Takes of up to 14 s open in full. Longer ones get a window, chosen from the clicked spot
        // first and the playhead second.
        if (const auto v = snapshot(); v != nullptr && (std::int64_t)(v->sampleRate * 14.0) < v->sampleCount)
        {
            const double len = (double)v->sampleCount, sr = v->sampleRate;
            const auto [first, last] = shownFrames (*v);
            const double from = first * 0.01 * sr, to = last + 1 >= (int)v->pitch.size() ? len : last * 0.01 * sr;
            double g = -1.0; // nothing asked: the singing
            const double play = tuner->playPosition.load() >= 0 ? (double)(tuner->playPosition.load() - v->takeStart) : -1.0;
            if (openAt >= 0.0)
                g = openAt;
            else if (play >= 0.0 && play <= len)
                g = play;
            // A spot in the silence the take keeps around the singing opens on the singing:
            // all of it up to 14 s, else 10 s from its start or up to its end.
            if (g >= from && g <= to)
                setZoomRange (g - 3.3 * sr, g + 6.7 * sr, len, sr);
            else if (to - from <= 14.0 * sr)
                setZoomRange (from, to, len, sr);
            else if (g < from)
                setZoomRange (from, from + 10.0 * sr, len, sr);
            else
                setZoomRange (to - 10.0 * sr, to, len, sr);
        }
        focus = 0;
        selection.clear();
    }
    openAt = -1.0;
    // Forced, so the blocks are reloaded even if the plan was seen before. drag has to be None by
    // now, or syncPlan would return without loading them.
    syncPlan (true);
    if (o)
    {
        // These variables preselect blocks by type number when the editor opens. They are applied
        // after syncPlan because they search the list it has just loaded.
        const auto sel = juce::SystemStats::getEnvironmentVariable ("KAVRO_FX_SEL", {});
        const auto multi = juce::SystemStats::getEnvironmentVariable ("KAVRO_FX_MULTI", {});
        if (sel.isNotEmpty())
        {
            const int type = sel.getIntValue();
            for (const auto& b : blocks)
                if (b.type == type)
                {
                    selectBlock (b.id);
                    visible[Delete] = true;
                    break;
                }
        }
        if (multi.isNotEmpty())
        {
            const int type = multi.getIntValue();
            clearSelection();
            for (const auto& b : blocks)
                if (b.type == type) selection.push_back (b.id);
            if (!selection.empty()) focus = selection.front();
            visible[Delete] = focusedBlock() != nullptr;
            if (juce::SystemStats::getEnvironmentVariable ("KAVRO_FX_TOAST", {}).isNotEmpty())
                showToast (selectionStatus (french));
        }
    }
    repaint();
}

void DirectorModel::placeCursor (double t, const View* v, bool shift)
{
    if (v == nullptr || tuner == nullptr) return;
    t = std::clamp (t, 0.0, (double)v->sampleCount);
    const double c = snapTime (t, v, shift);
    // The cursor is stored in host time, so takeStart is added to the take position.
    const double host = (double)v->takeStart + c;
    tuner->listenCursor.store (host);
    // With no preview running, the host is asked to seek, and poll checks later whether it did. A
    // running preview is moved directly instead.
    if (!previewPlaying())
    {
        if (tuner->seekHook.request (host))
        {
            seekTarget = host;
            // At least 1, because 0 in seekAsked means that no request is waiting.
            seekAsked = std::max<std::uint32_t> (1, now());
        }
    }
    else
    {
        tuner->listenStop.store (false, std::memory_order_release);
        // Kept at 0 or above, since a negative position would read as a stopped preview.
        tuner->listenPosition.store ((std::int64_t)std::max (host, 0.0), std::memory_order_release);
    }
    repaint();
}

void DirectorModel::toggleListen()
{
    if (tuner == nullptr) return;
    if (previewPlaying())
    {
        tuner->listenStop.exchange (true, std::memory_order_acq_rel);
        return;
    }
    const auto v = snapshot();
    // A preview is not started while the host is playing.
    if (v == nullptr || v->sampleCount <= 0 || tuner->playing.load()) return;
    const auto L = computeLayout (v.get());
    double s = tuner->listenCursor.load();
    const double start = (double)v->takeStart;
    // A cursor outside the take, or in its last 50 ms, leaves next to nothing to hear, so
    // listening starts at the left edge of the view.
    if (s < start || s > start + (double)v->sampleCount - 0.05 * v->sampleRate)
    {
        s = start + L.viewStart;
        tuner->listenCursor.store (s);
    }
    // The stop request is cleared before the position is published, so a leftover request cannot
    // end the new preview. The release order lets a reader that acquires the position also see the
    // cleared flag.
    tuner->listenStop.store (false, std::memory_order_release);
    tuner->listenPosition.store ((std::int64_t)std::max (s, 0.0), std::memory_order_release);
    repaint();
}

// Meant to be called repeatedly: it takes in new plans, checks a pending seek, follows the
// playhead and updates the buttons. The result tells the caller how much to repaint.
DirectorModel::Refresh DirectorModel::poll()
{
    syncPlan (false);
    const auto t = now();
    if (seekAsked != 0 && drag != DragMode::Cursor && t - seekAsked > 700)
    {
        if (tuner != nullptr && tuner->playing.load())
        {
            // After 700 ms a playing host should be near the target. For a seek to 10 s, anything
            // from 9.7 to 12.5 s is accepted; outside that a notice is set for 7 s.
            const double r = std::max (1.0, tuner->edits.sampleRate());
            const auto p = (double)tuner->playPosition.load();
            if (p < seekTarget - 0.3 * r || p > seekTarget + 2.5 * r) flNoticeUntil = t + 7000;
        }
        seekAsked = 0;
    }
    if (follow) followPlayhead (false);
    // Drops the oldest steps from the front and keeps the latest kUndoDepth.
    if ((int)undoStack.size() > kUndoDepth)
        undoStack.erase (undoStack.begin(), undoStack.end() - kUndoDepth);
    const auto v = snapshot();
    Refresh refresh = Refresh::None;
    if (open)
    {
        enabled[Undo] = !undoStack.empty();
        enabled[Redo] = !redoStack.empty();
        enabled[Reset] = tuner != nullptr && tuner->edits.fxManual();
        const bool focused = focusedBlock() != nullptr;
        visible[Delete] = focused;
        enabled[Copy] = focused;
        enabled[Paste] = !clipboard().blocks.empty();
        if (toastUntil != 0)
        {
            // Repainting goes on for 200 ms past the end of the toast before it is cleared.
            if (t >= toastUntil + 200)
                toastUntil = 0;
            else
                refresh = Refresh::Area;
        }
        const bool playing = previewPlaying();
        if (playing != previewIcon)
        {
            previewIcon = playing;
            refresh = Refresh::All;
        }
        enabled[Listen] = playing || (tuner != nullptr && !tuner->playing.load() && v != nullptr);
    }
    const int pick = currentPick ? currentPick() : -1;
    float s = (float)pick;
    // The added 0.5 separates a plan without blocks from no plan at all, which adds 0.
    if (v != nullptr) s += v->plan != nullptr ? (float)v->plan->blocks.size() + 0.5f : 0.0f;
    // Multiplying before each addition gives every parameter its own weight, so the same change in
    // two different ones leads to different sums.
    for (const char* id : {"fx_on", "fx_style", "fx_amount", "fx_seed", "fx_tail"})
        s = s * 1.37f + param (id);
    const auto plan = v != nullptr ? v->plan : nullptr;
    // The plan pointer is compared too, because a new plan with the same number of blocks leaves
    // the sum unchanged.
    if (std::abs (s - watchSig) > 1e-6f || plan != watchPlan)
    {
        watchSig = s;
        watchPlan = plan;
        return Refresh::All;
    }
    // A moving playhead needs just the timeline redrawn, and a stronger request made above is
    // kept.
    if (tuner != nullptr && tuner->playPosition.load() >= 0 && refresh == Refresh::None) refresh = Refresh::Area;
    return refresh;
}
} // namespace trobe::director
