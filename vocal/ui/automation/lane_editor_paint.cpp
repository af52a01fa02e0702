#include "vocal/ui/automation/lane_editor.h"

#include "ui/paint_cache.h"
#include "ui/painters.h"
#include "ui/plates.h"
#include "vocal/ui/automation/auto_paint.h"
#include "vocal/ui/automation/here_list.h"
#include "vocal/ui/automation/host_texts.h"
#include "vocal/ui/automation/lane_names.h"

#include <algorithm>
#include <cmath>

namespace kavro::autodraw
{
using trobe::ui::Fonts;

namespace
{
// How far (in pixels, up or down) a row's curve may pass from samples it leaves out: at a
// fiftieth of a pixel an edge's shading moves by a few levels at most.
constexpr float curveTolerance = 0.02f;

// The backdrop's rim around the card, the card's shadow, the card and its outline.
void paintCard (juce::Graphics& g, int w, int h)
{
    const auto card = juce::Rectangle<int> (w, h).toFloat().reduced (8.0f);
    {
        // The opaque card hides the backdrop but for its rim and rounded corners.
        juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (card.reduced (12.0f).toNearestInt());
        g.fillAll (pal (7));
        trobe::ui::paintPanelBackdrop (g, w, h, 0.0f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (card.translated (0.0f, 3.0f), 12.0f);
    g.setColour (pal (19));
    g.fillRoundedRectangle (card, 12.0f);
    g.setColour (pal (21));
    g.drawRoundedRectangle (card, 12.0f, 1.5f);
}

// The card depends on the size and the theme only: drawn once, then its rim is copied. Its inside
// is one colour, filled directly (cheaper than copying it) between edges that fall on whole device
// pixels, so that no pixel is half copied and half filled.
void paintFrame (juce::Graphics& g, int w, int h)
{
    const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool opaque = pal (7).isOpaque() && pal (19).isOpaque();
    const trobe::ui::PaintKey key { 40, { (double) pal (7).getARGB(), (double) pal (19).getARGB(), (double) pal (21).getARGB(),
                                          (double) pal (14).getARGB() } };
    const auto draw = [w, h] (juce::Graphics& cg) { paintCard (cg, w, h); };
    if (! opaque || ! std::isfinite (k) || k <= 0.0f || w <= 60 || h <= 60)
    {
        trobe::ui::paintCached (g, juce::Rectangle<int> (w, h).toFloat(), key, draw, opaque);
        return;
    }
    const auto inside = juce::Rectangle<float>::leftTopRightBottom (std::ceil (21.0f * k) / k, std::ceil (21.0f * k) / k,
                                                                     std::floor ((float) (w - 21) * k) / k, std::floor ((float) (h - 21) * k) / k);
    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path rim;
        rim.addRectangle (juce::Rectangle<int> (w, h).toFloat().expanded (1.0f));
        rim.addRectangle (inside);
        rim.setUsingNonZeroWinding (false);
        g.reduceClipRegion (rim);
        trobe::ui::paintCached (g, juce::Rectangle<int> (w, h).toFloat(), key, draw, true);
    }
    g.setColour (pal (19));
    g.fillRect (inside);
}
} // namespace

void LaneEditor::paint (juce::Graphics& g)
{
    const bool fr = french();
    const auto w = getWidth(), h = getHeight();
    const auto cw = std::max (w - 40, 0);
    const auto la = model.lanesAreaHeight();

    paintFrame (g, w, h);

    for (const auto& b : buttons())
        paintButton (g, b);

    g.setColour (pal (2));
    g.setFont (Fonts::bold (15.0f));
    trobe::ui::drawSpacedText (g, tr (fr, "EFFECTS TIMELINE", "TIMELINE DES EFFETS"), { 20.0f, 64.0f, (float) std::max (w - 496, 0), 34.0f },
                               juce::Justification::centredLeft, 1.6f);
    g.setColour (pal (3));
    g.setFont (Fonts::regular (13.0f));
    g.drawText (model.headerText(), juce::Rectangle<float> (250.0f, 64.0f, (float) std::max (std::max (w - 496, 0) - 230, 0), 34.0f),
                juce::Justification::centredLeft, true);

    paintOverview (g);
    paintRuler (g);

    const bool toast = model.toastText.isNotEmpty() && model.toastUntilMs > nowMs();
    g.setFont (Fonts::regular (13.0f));
    g.setColour (toast ? pal (14) : pal (3));
    g.drawFittedText (toast ? model.toastText : model.toolHint(), { 20, h - 36, cw, 20 }, juce::Justification::centredLeft, 1, 0.8f);

    const juce::Rectangle<int> area (20, LaneEditorModel::lanesTop, cw, la);
    if (model.lanes.empty())
    {
        curveLayers.clear();
        g.setFont (Fonts::regular (16.0f));
        g.setColour (pal (9));
        g.drawFittedText (tr (fr, "No recorded move.\nArm REC in the drawer and move a control while the song plays, or \"+ Control\" to draw one here.",
                              "Aucun mouvement enregistr\xc3\xa9.\nArme REC dans le volet et bouge un r\xc3\xa9glage pendant la lecture, ou \xc2\xab + R\xc3\xa9glage \xc2\xbb pour en dessiner un ici."),
                          area.reduced (30), juce::Justification::centred, 4);
    }
    else
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (area);
        for (auto& e : curveLayers)
            e.used = false;
        for (int row = 0; row < (int) model.lanes.size(); ++row)
            paintLane (g, row);
        curveLayers.erase (std::remove_if (curveLayers.begin(), curveLayers.end(), [] (const CurveLayer& e) { return ! e.used; }), curveLayers.end());
        const auto b = store.currentBeat();
        if (b >= view.viewStart && b <= view.viewEnd)
        {
            g.setColour (pal (18));
            g.fillRect (model.beatToX (b) - 1.0f, (float) LaneEditorModel::lanesTop, 2.0f, (float) la);
        }
        if (view.dragMode == DragMode::Marquee)
        {
            const auto r = juce::Rectangle<int> (downPos, lastPos).toFloat();
            g.setColour (pal (14).withAlpha (0.12f));
            g.fillRect (r);
            g.setColour (pal (14).withAlpha (0.8f));
            g.drawRect (r, 1.0f);
        }
    }

    if (model.maxScroll() > 0.5f)
    {
        const bool hot = view.dragMode == DragMode::ScrollDrag || model.scrollColumn().contains (view.mouseX, view.mouseY);
        const auto track = model.scrollTrack();
        g.setColour (juce::Colours::black.withAlpha (hot ? 0.45f : 0.3f));
        g.fillRoundedRectangle (track, track.getWidth() / 2.0f);
        const auto thumb = model.scrollThumb();
        g.setColour (pal (14).withAlpha (view.dragMode == DragMode::ScrollDrag ? 1.0f : hot ? 0.85f : 0.6f));
        g.fillRoundedRectangle (thumb, thumb.getWidth() / 2.0f);
    }
}

void LaneEditor::paintLane (juce::Graphics& g, int row)
{
    if (! laneShows (row))
        return;
    paintLaneHeader (g, row);
    paintLaneErase (g, row);
    const auto c = model.curveBounds (row);
    const auto bL = model.xToBeat (c.getX()), bR = model.xToBeat (c.getRight());
    paintLaneCurves (g, row, c, bL, bR);
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (c);
    const auto& pts = model.lanes[(size_t) row].points;
    auto byBeat = [] (const AutoRec::Point& q, double b) { return q.beat < b; };
    const auto first = (int) (std::lower_bound (pts.begin(), pts.end(), bL, byBeat) - pts.begin());
    const auto last = (int) (std::upper_bound (pts.begin(), pts.end(), bR, [] (double b, const AutoRec::Point& q) { return b < q.beat; }) - pts.begin());
    // Every point and handle while they stand apart; else only the chosen and hovered points.
    const bool all = (float) c.getWidth() / 7.0f > (float) (last - first);
    if (all)
        paintBendHandles (g, row, first, last);
    paintLanePoints (g, row, first, last, all);
    paintMoveGuides (g, row, c);
    paintPointerReadout (g, row, c);
}

bool LaneEditor::laneShows (int row) const
{
    const auto cw = std::max (getWidth() - 40, 0);
    const auto la = model.lanesAreaHeight();
    const juce::Rectangle<int> area (20, LaneEditorModel::lanesTop, cw, la);
    const auto rb = model.rowBounds (row);
    return ! (row < 0 || row >= (int) model.lanes.size() || ! rb.intersects (area) || rb.isEmpty() || cw <= 0 || la <= 0);
}

// The row's card on the left, outlined for the current lane.
void LaneEditor::paintLaneHeader (juce::Graphics& g, int row)
{
    const bool current = model.lanes[(size_t) row].lane == view.currentLane;
    const auto header = model.headerBounds (row).toFloat();
    g.setColour (current ? pal (6) : pal (22));
    g.fillRoundedRectangle (header, 8.0f);
    if (current)
    {
        g.setColour (pal (14));
        g.drawRoundedRectangle (header.getX() + 0.75f, header.getY() + 0.75f, std::max (header.getWidth() - 1.5f, 0.0f),
                                std::max (header.getHeight() - 1.5f, 0.0f), 8.0f, 1.5f);
    }
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (header.toNearestInt());
    paintLaneTexts (g, row, header);
}

// The control's name, its value at the playhead (the host's while a host clip drives it) and the
// host clip's badge.
void LaneEditor::paintLaneTexts (juce::Graphics& g, int row, juce::Rectangle<float> header)
{
    const auto& L = model.lanes[(size_t) row];
    const auto now = store.currentBeat();
    g.setColour (pal (2));
    g.setFont (Fonts::bold (14.0f));
    g.drawFittedText (laneTitle (store, L.lane, L.name, french()), juce::Rectangle<float> (header.getX() + 10.0f, header.getY() + 6.0f,
                                                      std::max (std::max (header.getWidth() - 20.0f, 0.0f) - 26.0f, 0.0f), 36.0f)
                                  .toNearestInt(),
                      juce::Justification::topLeft, 2, 0.8f);
    const bool host = L.hostActive && ! L.hostPoints.empty();
    const auto& live = host ? L.hostPoints : L.points;
    if (! live.empty() && header.getHeight() >= 62.0f)
    {
        g.setFont (Fonts::regular (13.0f));
        g.setColour (pal (14));
        g.drawFittedText (store.valueText (L.lane, AutoRec::curveValue (live, L.stepped, now)),
                          juce::Rectangle<float> (header.getX() + 10.0f, header.getY() + 44.0f, std::max (header.getWidth() - 20.0f, 0.0f), 18.0f)
                              .toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }
    if (L.hostActive)
    {
        const auto badge = model.hostBadgeBounds (row);
        const juce::Point<int> mp (view.mouseX, view.mouseY);
        g.setColour (badge.contains (mp.toFloat()) ? pal (8).brighter (0.3f) : pal (8));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (pal (0));
        g.setFont (Fonts::bold (11.0f));
        g.drawFittedText (hosttext::laneBadge (french()), badge.toNearestInt(), juce::Justification::centred, 1, 0.7f);
    }
}

void LaneEditor::paintLaneErase (juce::Graphics& g, int row)
{
    const juce::Point<int> mp (view.mouseX, view.mouseY);
    const auto eb = model.eraseButtonBounds (row).toFloat();
    g.setColour (eb.contains (mp.toFloat()) ? pal (2) : pal (9));
    g.drawLine (eb.getX() + 8.0f, eb.getY() + 8.0f, eb.getRight() - 8.0f, eb.getBottom() - 8.0f, 1.6f);
    g.drawLine (eb.getRight() - 8.0f, eb.getY() + 8.0f, eb.getX() + 8.0f, eb.getBottom() - 8.0f, 1.6f);
}

// The curve area with the drawn and the host's curves between beats bL and bR.
void LaneEditor::paintLaneCurves (juce::Graphics& g, int row, juce::Rectangle<int> c, double bL, double bR)
{
    const auto& L = model.lanes[(size_t) row];
    const auto vb = model.valueBounds (row);
    paintCurveLayer (g, row, c, L.points.empty() ? juce::Path() : HereList::curvePath (L.points, L.stepped, bL, bR, vb, curveTolerance),
                     L.hostPoints.empty() ? juce::Path() : HereList::curvePath (L.hostPoints, L.stepped, bL, bR, vb, curveTolerance));
}

// The bend handles halfway along the segments of the current or hovered lane, points first to last.
void LaneEditor::paintBendHandles (juce::Graphics& g, int row, int first, int last)
{
    const auto& L = model.lanes[(size_t) row];
    const bool current = L.lane == view.currentLane;
    const auto& pts = L.points;
    if (! (current || row == view.hoverRow) || pts.size() < 2 || L.stepped)
        return;
    for (int i = std::max (first - 1, 0); i <= std::min (last, (int) pts.size() - 2); ++i)
    {
        const auto& a = pts[(size_t) i];
        const auto& e = pts[(size_t) i + 1];
        if (a.shape >= 4.5f || std::abs (e.value - a.value) < 1.0e-4f || model.beatToX (e.beat) - model.beatToX (a.beat) < 26.0f)
            continue;
        const auto mid = (a.beat + e.beat) / 2.0;
        const juce::Point<float> hpos (model.beatToX (mid), model.valueToY (row, AutoRec::curveValue (pts, false, mid)));
        const bool hot = (row == view.hoverRow && i == view.hoverHandle) || (view.dragMode == DragMode::Bend && current && i == view.bendSegment);
        const auto r = hot ? 6.5f : 5.0f;
        g.setColour (juce::Colours::black.withAlpha (0.65f));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r + 2.0f, 2.0f * r + 2.0f).withCentre (hpos));
        g.setColour (hot ? juce::Colours::white : pal (14).withAlpha (0.9f));
        g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (hpos), 1.6f);
    }
}

void LaneEditor::paintLanePoints (juce::Graphics& g, int row, int first, int last, bool all)
{
    const auto& L = model.lanes[(size_t) row];
    const bool current = L.lane == view.currentLane;
    const auto& pts = L.points;
    for (int i = first; i < last; ++i)
    {
        const bool chosen = current && model.isSelected (i);
        const bool hovered = row == view.hoverRow && i == view.hoverPoint;
        if (! all && ! chosen && ! hovered)
            continue;
        const auto r = hovered ? 6.5f : chosen ? 5.5f : 4.5f;
        const auto pos = model.pointToScreen (row, pts[(size_t) i]);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r + 3.0f, 2.0f * r + 3.0f).withCentre (pos));
        g.setColour (chosen ? juce::Colours::white : L.hostActive ? pal (9) : pal (14));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (pos));
        if (pts[(size_t) i].shape >= 4.5f && ! L.stepped)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
            g.fillRect (pos.x + r + 2.0f, pos.y - 0.75f, 6.0f, 1.5f);
        }
    }
}

// While points move: the dotted beat and level the move snapped to.
void LaneEditor::paintMoveGuides (juce::Graphics& g, int row, juce::Rectangle<int> c)
{
    if (model.lanes[(size_t) row].lane != view.currentLane || view.dragMode != DragMode::MovePoints)
        return;
    const auto cy = (float) c.getY(), ch = (float) c.getHeight();
    g.setColour (pal (14).withAlpha ((juce::uint8) 0xbf));
    if (view.snapGuideBeat >= 0.0)
    {
        const auto x = model.beatToX (view.snapGuideBeat);
        for (auto y = cy; y < cy + ch; y += 7.0f)
            g.fillRect (x - 0.75f, y, 1.5f, 4.0f);
    }
    if (view.levelGuide >= 0.0f)
    {
        const auto y = model.valueToY (row, view.levelGuide);
        for (auto x = (float) c.getX(); x < (float) c.getRight(); x += 7.0f)
            g.fillRect (x, y - 0.75f, 4.0f, 1.5f);
    }
}

// The cross lines and the value bubble at the pointer, on the dragged point or the hovered one.
void LaneEditor::paintPointerReadout (juce::Graphics& g, int row, juce::Rectangle<int> c)
{
    const auto& L = model.lanes[(size_t) row];
    const bool current = L.lane == view.currentLane;
    const auto& pts = L.points;
    const juce::Point<int> mp (view.mouseX, view.mouseY);
    const bool dragging = view.dragMode == DragMode::MovePoints || view.dragMode == DragMode::PencilDraw;
    if (! ((dragging && current) || (! dragging && row == view.hoverRow && c.contains (mp))))
        return;
    auto beat = model.xToBeat (mp.x);
    auto value = model.yToValue (row, (float) mp.y);
    if (view.dragMode == DragMode::MovePoints && view.anchorPoint >= 0)
    {
        for (size_t i = 0; i < pts.size(); ++i)
            if (model.isSelected ((int) i) && std::abs (pts[i].beat - view.anchorBeat) <= 1.0e-9)
            {
                beat = pts[i].beat;
                value = pts[i].value;
                break;
            }
    }
    else if (view.dragMode == DragMode::None && view.hoverPoint >= 0 && view.hoverPoint < (int) pts.size())
    {
        beat = pts[(size_t) view.hoverPoint].beat;
        value = pts[(size_t) view.hoverPoint].value;
    }
    const auto x = model.beatToX (beat), y = model.valueToY (row, value);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    g.fillRect (x - 0.5f, (float) c.getY(), 1.0f, (float) c.getHeight());
    g.fillRect ((float) c.getX(), y - 0.5f, (float) c.getWidth(), 1.0f);
    paintBubble (g, row, x, y, store.valueText (L.lane, store.quantize (L.lane, value)) + u8 ("  \xc2\xb7  ") + LaneEditorModel::barBeatText (beat));
}

void LaneEditor::paintCurveLayer (juce::Graphics& g, int row, juce::Rectangle<int> c, const juce::Path& own, const juce::Path& host)
{
    const auto& L = model.lanes[(size_t) row];
    auto& context = g.getInternalContext();
    const auto k = context.getPhysicalPixelScaleFactor();
    // The layer holds the card's colour under the area, so it can only stand for an opaque card;
    // a context that is not a plain pixel renderer (a recorder of what is drawn) gets the drawing.
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) == nullptr || ! pal (19).isOpaque() || ! std::isfinite (k) || k <= 0.0f
        || c.isEmpty())
    {
        paintCurveArea (g, row, c, own, host);
        return;
    }
    const bool current = L.lane == view.currentLane;
    juce::String labels[3];
    if (c.getHeight() >= 40)
        for (int i = 0; i < 3; ++i)
            labels[i] = store.valueText (L.lane, 0.5f * (float) i);
    const auto x0 = (int) std::floor ((float) c.getX() * k), y0 = (int) std::floor ((float) c.getY() * k);
    const juce::Rectangle<int> device (x0, y0, (int) std::ceil ((float) c.getRight() * k) - x0, (int) std::ceil ((float) c.getBottom() * k) - y0);

    auto it = std::find_if (curveLayers.begin(), curveLayers.end(), [&] (const CurveLayer& e) { return e.lane == L.lane; });
    if (it == curveLayers.end())
        it = curveLayers.insert (curveLayers.end(), CurveLayer {});
    auto& e = *it;
    e.used = true;
    if (e.lane != L.lane || ! e.image.isValid() || e.area != c || e.device != device || e.scale != k || e.theme != trobe::ui::themeGeneration
        || e.current != current || e.hostActive != L.hostActive || e.viewStart != view.viewStart || e.viewEnd != view.viewEnd
        || e.grid != model.gridStep() || e.own != own || e.host != host || e.labels[0] != labels[0] || e.labels[1] != labels[1]
        || e.labels[2] != labels[2])
    {
        // A layer of the same size is drawn over again: new pixels each time cost page faults.
        auto image = e.image.isValid() && e.image.getBounds() == device.withZeroOrigin() ? e.image
                                                                                         : juce::Image (juce::Image::RGB, device.getWidth(), device.getHeight(), false);
        e = { L.lane, true, current, L.hostActive, image, c, device, k, trobe::ui::themeGeneration, view.viewStart, view.viewEnd, model.gridStep(),
              own, host, { labels[0], labels[1], labels[2] } };
        juce::Graphics ig (e.image);
        ig.setColour (pal (19));
        ig.fillAll();
        ig.addTransform (juce::AffineTransform::scale (k).translated ((float) -x0, (float) -y0));
        paintCurveArea (ig, row, c, own, host);
    }
    // Only a whole-pixel translation is left between the layer and the screen: a plain copy.
    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (e.image, juce::AffineTransform::translation ((float) x0, (float) y0).scaled (1.0f / k));
}

void LaneEditor::paintCurveArea (juce::Graphics& g, int row, juce::Rectangle<int> c, const juce::Path& own, const juce::Path& host)
{
    const auto& L = model.lanes[(size_t) row];
    const bool current = L.lane == view.currentLane;
    const auto w = getWidth();
    g.setColour (pal (12));
    g.fillRoundedRectangle (c.toFloat(), 6.0f);
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (c);

    const auto cy = (float) c.getY(), ch = (float) c.getHeight();
    const auto p = (double) (w - 232) / std::max (view.viewEnd - view.viewStart, 1.0e-6);
    for (auto b = (juce::int64) std::max (std::floor (view.viewStart / 4.0), 0.0); 4.0 * (double) b <= view.viewEnd; ++b)
    {
        const auto x0 = model.beatToX (4.0 * (double) b), x1 = model.beatToX (4.0 * (double) b + 4.0);
        if (b % 2 == 1)
        {
            g.setColour (juce::Colours::white.withAlpha (0.025f));
            g.fillRect (x0, cy, x1 - x0, ch);
        }
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.fillRect (x0, cy, 1.0f, ch);
        if (p >= 12.0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.07f));
            for (int k = 1; k < 4; ++k)
                g.fillRect (model.beatToX (4.0 * (double) b + k), cy, 1.0f, ch);
        }
    }
    const auto s = model.gridStep();
    if (s < 1.0 && s * p >= 9.0)
    {
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        // Counted, not stepped: a step lost against a far view start would never end the loop.
        const auto first = std::ceil (view.viewStart / s);
        const auto count = std::floor (view.viewEnd / s) - first + 1.0;
        const int lines = std::isfinite (count) && count > 0.0 ? (int) std::min (count, 4096.0) : 0;
        for (int k = 0; k < lines; ++k)
            if (const auto t = (first + k) * s; std::fmod (t + 1.0e-6, 1.0) > 2.0e-6)
                g.fillRect (model.beatToX (t), cy, 1.0f, ch);
    }

    g.setFont (Fonts::regular (11.0f));
    for (int k = 0; k <= 4; ++k)
    {
        const auto v = (float) k / 4.0f;
        const auto y = model.valueToY (row, v);
        g.setColour (juce::Colours::white.withAlpha (k == 2 ? 0.08f : 0.045f));
        for (auto x = (float) c.getX(); x < (float) c.getRight(); x += 6.0f)
            g.fillRect (x, y, 3.0f, 1.0f);
        if (k % 2 == 0 && ch >= 40.0f)
        {
            g.setColour (pal (9).withAlpha ((juce::uint8) 0xd9));
            const juce::Rectangle<float> box ((float) c.getX() + 4.0f, k == 4 ? y : y - 13.0f, 90.0f, 13.0f);
            g.drawFittedText (store.valueText (L.lane, v), box.toNearestInt(), juce::Justification::centredLeft, 1, 0.7f);
        }
    }

    const auto vb = model.valueBounds (row);
    // At this width a mitre and an arc differ by a fraction of a pixel on a smooth curve, and the
    // arcs cost most of the stroke; a stepped lane's square corners keep theirs.
    const auto joint = L.stepped ? juce::PathStrokeType::curved : juce::PathStrokeType::mitered;
    if (! own.isEmpty())
    {
        if (! L.hostActive)
        {
            auto fill = own;
            fill.lineTo ((float) c.getRight(), vb.getBottom());
            fill.lineTo ((float) c.getX(), vb.getBottom());
            fill.closeSubPath();
            g.setGradientFill (juce::ColourGradient (pal (14).withAlpha (current ? 0.22f : 0.12f), 0.0f, vb.getY(), pal (14).withAlpha (0.0f), 0.0f,
                                                     vb.getBottom(), false));
            g.fillPath (fill);
        }
        const juce::PathStrokeType stroke (L.hostActive ? 1.4f : 2.2f, joint, juce::PathStrokeType::rounded);
        g.setColour (L.hostActive ? pal (9).withAlpha (0.55f) : pal (14).withAlpha (current ? 1.0f : 0.8f));
        g.strokePath (own, stroke);
    }
    if (! host.isEmpty())
    {
        g.setColour (pal (8));
        g.strokePath (host, juce::PathStrokeType (2.4f, joint, juce::PathStrokeType::rounded));
    }
}
} // namespace kavro::autodraw
