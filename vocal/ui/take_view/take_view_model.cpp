#include "vocal/ui/take_view/take_view_model.h"

#include "foundation/texts.h"
#include "ui/host_word.h"
#include "ui/palette.h"
#include "vocal/processor/status_line.h"
#include "vocal/ui/take_view/take_view_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
namespace
{
// Halves away from zero.
double roundHalfAway (double v) noexcept
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

bool isNaNOrInf (float v) noexcept
{
    return !std::isfinite (v);
}

juce::String minusSigns (juce::String s)
{
    return s.replace ("-", fromUtf8 ("\xe2\x88\x92"));
}

// A value rounded to 0.5 dB: one decimal only when it has a fraction.
juce::String halfDbText (float v, bool french)
{
    const double r = roundHalfAway ((double)v * 2.0) / 2.0;
    auto s = std::abs (r - std::round (r)) > 1e-9 ? juce::String (r, 1) : juce::String ((int)r);
    if (french) s = s.replace (".", ",");
    return s;
}
} // namespace

juce::String fromUtf8 (const char* text)
{
    return text == nullptr ? juce::String() : juce::String (juce::CharPointer_UTF8 (text));
}

TakeViewModel::TakeViewModel (TakeTuner& t, juce::AudioProcessorValueTreeState& p) : tuner (t), params (p) {}

// ---- Toolbar ----------------------------------------------------------------------------------

TakeViewModel::ToolbarLayout TakeViewModel::layoutToolbar (int width, int height, bool big, bool notesShown,
                                                           bool drawShown, bool noisesShown)
{
    ToolbarLayout out{};
    const int s = height < 17 ? 0 : std::min (40, height - 16);
    int x = 12, left = std::max (width - 24, 0);
    const auto place = [&] (Button b, int w)
    {
        w = std::min (w, left);
        out[(size_t)b] = {x, 8, w, s};
        x += w;
        left -= w;
    };
    const auto gap = [&] (int g)
    {
        g = std::min (g, left);
        x += g;
        left -= g;
    };
    if (big)
    {
        place (backB, 108);
        gap (8);
        place (listenB, s + 8);
        gap (16);
    }
    place (autoScanB, s);
    gap (8);
    place (recB, s);
    gap (8);
    place (fileB, s);
    gap (8);
    place (clearB, s);
    gap (4);
    place (undoB, s * 3 / 4);
    gap (2);
    place (redoB, s * 3 / 4);
    gap (16);
    const std::pair<Button, bool> tools[]{{notesB, notesShown}, {drawB, drawShown}, {noisesB, noisesShown}};
    for (const auto& [b, shown] : tools)
        if (shown)
        {
            place (b, big ? s + 56 : s);
            gap (8);
        }

    int right = width - 12 - s;
    out[resetB] = {right, 8, s, s};
    right -= 8;
    if (!big)
        out[bigB] = {right - s, 8, s, s};
    else
    {
        right -= 10;
        const std::pair<Button, int> rightSide[]{{fitB, 6}, {zoomInB, 6}, {zoomOutB, 16}, {followB, 0}};
        for (const auto& [b, after] : rightSide)
        {
            out[(size_t)b] = {right - s, 8, s, s};
            right -= s + after;
        }
    }
    return out;
}

// ---- Spans ------------------------------------------------------------------------------------

void TakeViewModel::showAround (double frame, double s)
{
    if (frames < 2) return;
    const double n = frames - 1;
    const double least = std::min (n, 30.0);
    s = s < least ? least : std::min (n, s);
    const double start = frame - 0.33 * s;
    viewStart = start < 0.0 ? 0.0 : std::clamp (start, 0.0, std::max (n - s, 0.0));
    viewEnd = viewStart + s;
    changed();
}

void TakeViewModel::zoomAround (double factor, double anchor)
{
    if (frames < 2) return;
    const double n = frames - 1;
    const double c = (viewEnd > viewStart ? viewEnd : n) - viewStart;
    const double least = std::min (n, 30.0);
    const double s = least > c * factor ? least : std::min (n, c * factor);
    double start = viewStart + anchor * c - anchor * s;
    double end = start + s;
    if (start < 0.0)
    {
        end -= start;
        start = 0.0;
    }
    viewEnd = std::min (n, end);
    viewStart = end > n ? std::max (0.0, start - (end - n)) : std::max (0.0, start);
    changed();
}

void TakeViewModel::scrollBy (double d)
{
    if (frames < 2 || !(viewStart < viewEnd)) return;
    const double n = frames - 1;
    const double s = viewEnd - viewStart;
    viewStart = viewStart + d < 0.0 ? 0.0 : std::min (std::max (n - s, 0.0), viewStart + d);
    viewEnd = viewStart + s;
    changed();
}

void TakeViewModel::overviewDrag (float x)
{
    if (frames < 2 || overviewBounds.getWidth() <= 0.0f || overviewBounds.getHeight() <= 0.0f) return;
    const double f = (x - overviewBounds.getX()) / overviewBounds.getWidth() * (frames - 1);
    if (overviewGrab < 0.0) overviewGrab = (f >= viewStart && f <= viewEnd) ? f - viewStart : span() / 2.0;
    scrollBy (f - overviewGrab - viewStart);
    stopFollow();
}

void TakeViewModel::stopFollow()
{
    if (follow && tuner.playPosition.load (std::memory_order_acquire) >= 0)
    {
        follow = false;
        followShown (false);
    }
}

void TakeViewModel::followClicked()
{
    follow = !follow;
    followShown (follow);
    if (follow && playheadFrame >= 0.0) showAround (playheadFrame, viewEnd > viewStart ? viewEnd - viewStart : 1000.0);
}

void TakeViewModel::fitClicked()
{
    viewStart = 0.0;
    viewEnd = -1.0;
    autoRangeSet = false;
    manualPitchRange = false;
    changed();
}

// ---- Coordinates ------------------------------------------------------------------------------

float TakeViewModel::frameToX (double frame) const noexcept
{
    return plotBounds.getX() +
           (float)((frame - viewStart) / std::max (viewEnd - viewStart, 1.0) * plotBounds.getWidth());
}

float TakeViewModel::pitchToY (float pitch) const noexcept
{
    return plotBounds.getBottom() - (pitch - pitchLo) * plotBounds.getHeight() / (pitchHi - pitchLo);
}

float TakeViewModel::pitchAtY (float y) const noexcept
{
    return (plotBounds.getBottom() - y) / std::max (plotBounds.getHeight(), 1.0f) * (pitchHi - pitchLo) + pitchLo;
}

float TakeViewModel::frameAtX (float x) const noexcept
{
    return (float)((x - plotBounds.getX()) / std::max (plotBounds.getWidth(), 1.0f) *
                       std::max (viewEnd - viewStart, 1.0) +
                   viewStart);
}

std::int64_t TakeViewModel::sampleAtX (float x) const noexcept
{
    x = std::clamp (x, plotBounds.getX(), plotBounds.getRight());
    const double fraction = (x - plotBounds.getX()) / std::max (plotBounds.getWidth(), 1.0f);
    return takeStart +
           (std::int64_t) ((fraction * std::max (viewEnd - viewStart, 1.0) + viewStart) * sampleRate * 0.01);
}

float TakeViewModel::xOfSample (double sample) const noexcept
{
    return frameToX ((sample - (double)takeStart) / (sampleRate * 0.01));
}

// ---- What a paint does before drawing -----------------------------------------------------------

std::pair<float, float> TakeViewModel::wholeTakeRange (const std::vector<float>& tuned)
{
    std::vector<float> v;
    v.reserve (tuned.size());
    for (const auto x : tuned)
        if (!std::isnan (x)) v.push_back (x);
    if (v.size() < 11) return {55.0f, 72.0f};
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    float lo = std::floor (v[n * 10 / 100]) - 1.5f;
    float hi = std::ceil (v[n * 98 / 100]) + 1.5f;
    if (hi - lo < 9.0f)
    {
        const float c = (lo + hi) * 0.5f;
        lo = c - 4.5f;
        hi = c + 4.5f;
    }
    return {lo, hi};
}

void TakeViewModel::prepareFrame (juce::Rectangle<float> local)
{
    snapshot = tuner.view();
    const auto* v = snapshot.get();
    frames = v != nullptr ? (int)v->pitch.size() : 0;
    if (v != nullptr)
    {
        takeStart = v->takeStart;
        sampleRate = v->sampleRate;
    }
    takeLength = (std::int64_t) (std::max (1, frames - 1) * sampleRate * 0.01);
    if (frames != framesSeen)
    {
        viewStart = 0.0;
        viewEnd = -1.0;
        selectedFrame = -1;
        heldFrame = -1;
    }
    framesSeen = frames;
    if (snapshot != marksSnapshot) copyMarks();

    // Layout.
    auto area = local.reduced (12.0f, 8.0f);
    area.removeFromTop (40.0f);
    area.removeFromTop (8.0f);
    screenBounds = area;
    auto inner = area.reduced (10.0f, 8.0f);
    overviewBounds = rulerBounds = laneBounds = {};
    if (frames == 0)
    {
        statusBounds = inner.removeFromTop (16.0f);
        plotBounds = inner.withTrimmedLeft (44.0f);
        return;
    }
    hintBounds = {};
    hintShown = false;
    statusBounds = inner.removeFromTop (16.0f);
    inner.removeFromTop (4.0f);
    if (bigEditor)
    {
        overviewBounds = inner.removeFromTop (30.0f).withTrimmedLeft (44.0f);
        inner.removeFromTop (6.0f);
        rulerBounds = inner.removeFromTop (32.0f).withTrimmedLeft (44.0f);
        inner.removeFromTop (2.0f);
    }
    plotBounds = inner.withTrimmedLeft (44.0f);
    if (module == 0) laneBounds = plotBounds.withHeight (24.0f); // the chip lane along the plot's top

    // Visible span.
    if (!bigEditor || viewEnd <= viewStart || viewEnd > frames - 1)
    {
        viewStart = 0.0;
        viewEnd = std::max (1, frames - 1);
    }

    // Held pitch: kept until the render caught up, at most until heldUntil.
    if (heldFrame >= 0)
    {
        bool wanted = now() < heldUntil, held = false;
        for (int i = 0; i < (int)v->notes.size(); ++i)
        {
            const auto& n = v->notes[(size_t)i];
            if (heldFrame < n.first || heldFrame > n.last) continue;
            held = true;
            if (std::abs (renderedNotePitch (i) - heldPitch) <= 0.05f) wanted = false;
        }
        if (!held || !wanted) heldFrame = -1;
    }

    if (bigEditor && showPending)
    {
        showPending = false;
        const auto pp = tuner.playPosition.load (std::memory_order_acquire);
        if (showFrame < 0.0 && pp >= 0) showFrame = (double)(pp - takeStart) / (sampleRate * 0.01);
        if (playheadFrame < 0.0 && showFrame >= 0.0) playheadFrame = std::clamp (showFrame, 0.0, (double)frames - 1);
        showAround (std::max (0.0, showFrame), 1000.0);
    }

    // Pitch window.
    if (snapshot != rangeSnapshot)
    {
        rangeSnapshot = snapshot;
        wholeRange = wholeTakeRange (v->tuned);
    }
    const auto whole = wholeRange;
    float lo = whole.first, hi = whole.second;
    if (manualPitchRange)
    {
        lo = manualPitchLo;
        hi = manualPitchHi;
    }
    else if (bigEditor && frames - 2 > viewEnd - viewStart)
    {
        if (dragNote < 0 && stroke.empty())
        {
            std::vector<float> vals;
            const int a = std::max (0, (int)viewStart), b = std::min (frames - 1, (int)viewEnd);
            for (int f = a; f <= b && f < (int)v->tuned.size(); ++f)
                if (!std::isnan (v->tuned[(size_t)f])) vals.push_back (v->tuned[(size_t)f]);
            if (vals.size() > 6)
            {
                std::sort (vals.begin(), vals.end());
                const auto n = vals.size();
                const float p3 = vals[n * 3 / 100], p97 = vals[n * 97 / 100];
                float l = std::floor (p3) - 2.0f, h = std::ceil (p97) + 2.0f;
                if (h - l < 12.0f)
                {
                    const float c = (l + h) * 0.5f;
                    l = c - 6.0f;
                    h = c + 6.0f;
                }
                if (!autoRangeSet)
                {
                    autoLo = targetLo = l;
                    autoHi = targetHi = h;
                    autoRangeSet = true;
                }
                else if (p3 < targetLo + 0.5f || p97 > targetHi - 0.5f || (targetHi - targetLo) * 0.5f > h - l)
                {
                    targetLo = l;
                    targetHi = h;
                }
            }
            else if (!autoRangeSet)
            {
                autoLo = targetLo = whole.first;
                autoHi = targetHi = whole.second;
                autoRangeSet = true;
            }
        }
        autoLo += (targetLo - autoLo) * 0.25f;
        autoHi += (targetHi - autoHi) * 0.25f;
        autoRangeMoving = std::abs (targetHi - autoHi) + std::abs (targetLo - autoLo) > 0.03f;
        if (autoRangeSet)
        {
            lo = autoLo;
            hi = autoHi;
        }
    }
    else
        autoRangeSet = autoRangeMoving = false;

    if (dragNote < 0 && pitchNudge != 0.0f)
    {
        pitchNudge *= 0.75f;
        if (std::abs (pitchNudge) < 0.02f) pitchNudge = 0.0f;
    }
    pitchLo = shownLo = lo + pitchNudge;
    pitchHi = shownHi = hi + pitchNudge;

    // The cards follow the plot and the snapshot at every paint.
    layoutNoteCard();
    layoutZoneCard();
}

double TakeViewModel::rulerStep (double pxPerSecond) noexcept
{
    for (const double s : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0})
        if (s * pxPerSecond >= 80.0) return s;
    return 60.0;
}

juce::String TakeViewModel::rulerLabel (double t, double step)
{
    t = std::max (0.0, t);
    if (step < 1.0)
    {
        const auto cs = (std::int64_t)std::llround (t * 100.0);
        return juce::String (cs / 6000) + ":" + juce::String ((cs / 100) % 60).paddedLeft ('0', 2) + "." +
               juce::String (cs % 100).paddedLeft ('0', 2);
    }
    const auto whole = (std::int64_t)std::llround (t);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

int TakeViewModel::selectedNoteIndex() const
{
    if (snapshot == nullptr || selectedFrame < 0) return -1;
    const auto& notes = snapshot->notes;
    for (int i = 0; i < (int)notes.size(); ++i)
        if (notes[(size_t)i].first <= selectedFrame && selectedFrame <= notes[(size_t)i].last) return i;
    return -1;
}

float TakeViewModel::drawnNotePitch (const tune::Note& note) const
{
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    if (snapshot == nullptr) return none;
    const auto& voice = snapshot->pitch;
    const auto& drawn = snapshot->drawn;
    const int limit = (int)std::min (voice.size(), drawn.size()) - 1;
    if (limit < 0) return none;
    const int a = std::clamp (note.first, 0, limit), b = std::clamp (note.last, 0, limit);
    int voiced = 0;
    std::vector<float> values;
    for (int f = a; f <= b; ++f)
    {
        if (std::isnan (voice[(size_t)f])) continue;
        ++voiced;
        if (!std::isnan (drawn[(size_t)f])) values.push_back (drawn[(size_t)f]);
    }
    if (values.empty() || (double)values.size() < 0.3 * std::max (voiced, 1)) return none;
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}

float TakeViewModel::renderedNotePitch (int i) const
{
    if (snapshot == nullptr || i < 0 || i >= (int)snapshot->notes.size()) return 0.0f;
    const auto& n = snapshot->notes[(size_t)i];
    const float drawn = drawnNotePitch (n);
    return std::isnan (drawn) ? (float)(n.centre + n.correction) : drawn;
}

float TakeViewModel::shownNotePitch (int i) const
{
    if (i == dragNote) return dragPitch;
    if (snapshot != nullptr && i >= 0 && i < (int)snapshot->notes.size() && heldFrame >= 0)
    {
        const auto& n = snapshot->notes[(size_t)i];
        if (n.first <= heldFrame && heldFrame <= n.last) return heldPitch;
    }
    return renderedNotePitch (i);
}

// ---- Tools and cards ------------------------------------------------------------------------------

int TakeViewModel::toolFor (int t) const noexcept
{
    return t < 0 ? 0 : std::min (t, tuner.cleaningAvailable() ? 2 : 1);
}

void TakeViewModel::closeNoteCard()
{
    noteCardNote = -1;
    noteCardSlider = -1;
    noteCardBounds = {};
    changed();
}

void TakeViewModel::closeZoneCard()
{
    zoneKind = -1;
    zoneSliderDragging = false;
    zoneCardBounds = {};
    changed();
}

// ---- Marks ----------------------------------------------------------------------------------------

void TakeViewModel::copyMarks()
{
    marksSnapshot = snapshot;
    edits.clear();
    if (snapshot == nullptr) return;
    for (const auto& r : snapshot->regions)
        edits.push_back ({r.kind, r.start, r.end, r.count, r.kept, r.value, r.zoneKind});
}

void TakeViewModel::selectEdit (int index)
{
    if (edits.empty() && snapshot != nullptr) copyMarks();
    if (index < 0 || index >= (int)edits.size() || !bigEditor) return;
    const auto& m = edits[(size_t)index];
    zoneKind = m.kind;
    zoneStart = m.start;
    zoneEnd = m.end;
    zoneValue = m.value;
    zoneType = m.zoneType;
    zoneSnapshot = snapshot;
    zoneCardPending.reset();
    zoneSliderDragging = false;
    changed();
}

int TakeViewModel::selectedEditIndex() const
{
    if (zoneKind < 0 || edits.empty()) return -1;
    const auto mid = (zoneStart + zoneEnd) / 2;
    for (int i = 0; i < (int)edits.size(); ++i)
        if (edits[(size_t)i].kind == zoneKind && edits[(size_t)i].start <= mid && mid <= edits[(size_t)i].end) return i;
    for (int i = 0; i < (int)edits.size(); ++i)
        if (edits[(size_t)i].kind == zoneKind && edits[(size_t)i].start < zoneEnd && zoneStart < edits[(size_t)i].end)
            return i;
    return -1;
}

int TakeViewModel::editMarkAt (juce::Point<float> p, bool inLane) const
{
    const auto area = inLane ? laneBounds : plotBounds;
    if (!area.contains (p)) return -1;
    int best = -1, bestRank = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < (int)edits.size(); ++i)
    {
        const auto& m = edits[(size_t)i];
        float x0 = xOfSample ((double)m.start), x1 = xOfSample ((double)m.end);
        if (x1 - x0 < 14.0f)
        {
            const float c = (x0 + x1) * 0.5f;
            x0 = c - 7.0f;
            x1 = c + 7.0f;
        }
        if (p.x < x0 - 2.0f || p.x > x1 + 2.0f) continue;
        const int rank = m.kind == 1 ? 2 : m.kind == 0 ? 1 : 0;
        const float d = std::abs (p.x - (x0 + x1) * 0.5f);
        if (rank > bestRank || (rank == bestRank && d < bestDistance))
        {
            best = i;
            bestRank = rank;
            bestDistance = d;
        }
    }
    return best;
}

int TakeViewModel::edgeAt (juce::Point<float> p, int& edge) const
{
    edge = 0;
    if (!bigEditor || module != 0 || !plotBounds.contains (p)) return -1;
    float best = laneBounds.contains (p) ? 5.0f : 6.0f;
    int found = -1;
    for (int i = 0; i < (int)edits.size(); ++i)
    {
        const auto& m = edits[(size_t)i];
        const float x0 = xOfSample ((double)m.start), x1 = xOfSample ((double)m.end);
        if (m.kept || x1 - x0 < 12.0f) continue;
        for (int e = 0; e < 2; ++e)
        {
            const float d = std::abs (p.x - (e == 0 ? x0 : x1));
            if (d < best)
            {
                best = d;
                found = i;
                edge = e;
            }
        }
    }
    return found;
}

juce::Rectangle<float> TakeViewModel::removeBoxBounds() const
{
    const int i = selectedEditIndex();
    if (!bigEditor || module != 0 || i < 0) return {};
    const auto& m = edits[(size_t)i];
    float x0 = xOfSample ((double)m.start), x1 = xOfSample ((double)m.end);
    if (x1 - x0 < 14.0f)
    {
        const float c = (x0 + x1) * 0.5f;
        x0 = c - 7.0f;
        x1 = c + 7.0f;
    }
    const float s = laneBounds.getHeight() - 4.0f, right = plotBounds.getRight();
    const bool wide = x1 - x0 >= 70.0f;
    float x = wide ? x1 - s - 2.0f : x1 + 3.0f;
    if (x + s > right - 2.0f) x = (wide ? std::min (right, x1) : x0) - s - 3.0f;
    if (x + s >= plotBounds.getX() && x <= right) return {x, laneBounds.getY() + 2.0f, s, s};
    return {};
}

juce::Rectangle<float> TakeViewModel::cardSliderBounds() const
{
    const auto& c = zoneCardBounds;
    const float a = std::max (c.getWidth() - 32.0f, 0.0f), col = std::min (a, 168.0f);
    return {c.getX() + 16.0f + col, c.getY() + 12.0f, std::max (a - col - 226.0f, 0.0f),
            std::max (c.getHeight() - 24.0f, 0.0f)};
}

juce::Rectangle<float> TakeViewModel::cardButtonBounds (int i) const
{
    const auto& c = zoneCardBounds;
    if (i == 3) return {c.getRight() - 30.0f, c.getY() + 4.0f, 24.0f, 24.0f};
    const float a = std::max (c.getWidth() - 32.0f, 0.0f);
    return {c.getX() + 16.0f + a - 24.0f - 182.0f, c.getY() + 16.0f + 31.0f * (float)i, 182.0f, 27.0f};
}

void TakeViewModel::setCardValueAt (float x)
{
    const auto slider = cardSliderBounds();
    const float t = std::clamp ((x - slider.getX()) / std::max (slider.getWidth(), 1.0f), 0.0f, 1.0f);
    const auto db = [t] { return (float)(roundHalfAway ((t * 54.0 - 48.0) * 2.0) / 2.0); };
    const auto amount = [t] { return (float)(roundHalfAway (t * 100.0) / 100.0); };
    if (zoneKind == 2)
        zoneValue = zoneType == 1 ? amount() : db();
    else
    {
        float g = generalCleanValue (zoneKind);
        if (zoneKind == 0) g = (g + 48.0f) / 54.0f;
        if (std::abs (t - std::clamp (g, 0.0f, 1.0f)) < 0.025f)
            zoneValue = std::numeric_limits<float>::quiet_NaN();
        else
            zoneValue = zoneKind == 0 ? db() : amount();
    }
    changed();
}

void TakeViewModel::applyCardValue()
{
    const int i = selectedEditIndex();
    if (i < 0) return;
    const auto& m = edits[(size_t)i];
    if (m.kind == 2)
        tuner.edits.setZoneMod ((m.start + m.end) / 2, zoneType, zoneValue);
    else
    {
        const auto d = (std::int64_t) (0.01 * std::max (sampleRate, 1.0));
        tuner.edits.setMod (m.kind, m.start - d, m.end + d, zoneValue);
    }
    zoneSnapshot = tuner.view();
    changed();
}

float TakeViewModel::plain (const char* id) const
{
    const auto* v = params.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

float TakeViewModel::generalCleanValue (int kind) const
{
    if (kind == 0) return plain ("br_mute") > 0.5f ? -48.0f : std::clamp (plain ("breaths"), -48.0f, 6.0f);
    if (plain ("ck_mute") > 0.5f) return 1.0f;
    const float a = plain ("clicks");
    if (a >= -0.5f) return 0.0f;
    if (a <= -47.5f) return 1.0f;
    return 1.0f - std::pow (10.0f, a * 0.05f);
}

float TakeViewModel::defaultZoneValue (int type) const
{
    if (type == 1) return 1.0f;
    const float g = generalCleanValue (0);
    return g <= -6.0f ? g : -24.0f;
}

// ---- Texts ----------------------------------------------------------------------------------------

juce::String TakeViewModel::kindLabel (int type) const
{
    return type == 1 ? Txt{"Clicks", "Clics"}.text (french) : Txt{"Breath", "Souffle"}.text (french);
}

juce::String TakeViewModel::valueText (bool amount, float v) const
{
    if (amount) return juce::String ((int)roundHalfAway (std::clamp (v, 0.0f, 1.0f) * 100.0)) + " %";
    if (v <= -47.9f) return Txt{"removed", "retiré"}.text (french);
    return minusSigns (halfDbText (v, french)) + " dB";
}

juce::String TakeViewModel::cardValueText (bool amount, float v) const
{
    if (amount)
    {
        if (v < 0.005f) return Txt{"0 % (untouched)", "0 % (intact)"}.text (french);
        return juce::String ((int)roundHalfAway (v * 100.0)) + " %";
    }
    if (v <= -47.9f) return Txt{"removed", "retiré"}.text (french);
    if (std::abs (v) < 0.05f) return Txt{"0 dB (untouched)", "0 dB (intact)"}.text (french);
    return halfDbText (v, french) + " dB";
}

juce::String TakeViewModel::timeText (double frame) const
{
    // In seconds, as the ruler above counts, whatever the host tempo. Tenths, truncated: 75.35 s
    // reads 1:15.3.
    const double t = std::max (0.0, (double)takeStart / std::max (sampleRate, 1.0) + frame * 0.01);
    const auto tenths = (std::int64_t)std::floor (t * 10.0 + 1e-6);
    return juce::String (tenths / 600) + ":" + juce::String ((tenths / 10) % 60).paddedLeft ('0', 2) + "." +
           juce::String (tenths % 10);
}

juce::String TakeViewModel::editText (const EditMark& m, bool shortLabel) const
{
    float value = m.value;
    if (isNaNOrInf (value)) value = m.zoneType == 1 ? 1.0f : -24.0f;
    if (shortLabel)
    {
        if (m.kept) return Txt{"original", "origine"}.text (french);
        if (m.kind == 0) return Txt{"breath", "souffle"}.text (french);
        if (m.kind == 1)
            return m.count > 1 ? juce::String (m.count) + Txt{" clicks", " clics"}.text (french)
                               : Txt{"click", "clic"}.text (french);
        return kindLabel (m.zoneType) + " " + valueText (m.zoneType == 1, value);
    }
    juce::String s;
    if (m.kind == 0)
        s = Txt{"Breath lowered", "Souffle baissé"}.text (french);
    else if (m.kind == 1)
        s = m.count < 2 ? Txt{"Click removed", "Clic retiré"}.text (french)
                        : juce::String (m.count) + Txt{" clicks removed", " clics retirés"}.text (french);
    else
        s = kindLabel (m.zoneType) + Txt{" by hand · ", " à la main · "}.text (french) +
            valueText (m.zoneType == 1, value);
    if (m.kept) s += Txt{" — kept original", " — gardé d'origine"}.text (french);
    s += fromUtf8 ("  \xc2\xb7  ") + timeText ((double)(m.start - takeStart) / (sampleRate * 0.01));
    if (m.kind != 1)
    {
        auto len = juce::String ((double)(m.end - m.start) / std::max (sampleRate, 1.0), 2);
        if (french) len = len.replace (".", ",");
        s += fromUtf8 ("  \xc2\xb7  ") + len + " s";
    }
    return s;
}

juce::String TakeViewModel::noteName (int pitchClass, bool french)
{
    return StatusLine::keyName (pitchClass, french); // the status line's own names, wrapped to 12
}

int TakeViewModel::recTipStateNow() const
{
    if (tuner.hasTake()) return 0;
    if (!tuner.autoListen.load (std::memory_order_acquire)) return 3;
    return tuner.autoCaptureArmed.load (std::memory_order_acquire) != 0 ? 2 : 1;
}

juce::String TakeViewModel::recTooltip (int state) const
{
    return withHost (takeview::recTips[(size_t)std::clamp (state, 0, 3)].text (french), french);
}

// ---- Colours ----------------------------------------------------------------------------------------

juce::Colour TakeViewModel::markColour (const EditMark& m) const
{
    if (m.kept) return captionColour();
    const bool clicks = m.kind == 1 || (m.kind == 2 && m.zoneType == 1);
    auto c = themed (clicks ? 0xffc4a4ff : 0xff7cc4ff);
    if (m.kind == 2)
    {
        c = c.withSaturation (std::min (1.0f, c.getSaturation() * 1.25f));
        c = juce::Colour::fromFloatRGBA (c.getFloatRed() * 0.8474576f, c.getFloatGreen() * 0.8474576f,
                                         c.getFloatBlue() * 0.8474576f, c.getFloatAlpha());
    }
    return c;
}

juce::Colour TakeViewModel::lilacColour()
{
    return themed (0xffc4a4ff);
}

juce::Colour TakeViewModel::moduleTint() const
{
    return module == 0 ? themed (0xff8fd3c8) : accentColour();
}

// ---- Keys and wheel -----------------------------------------------------------------------------------

bool TakeViewModel::previewPlaying() const noexcept
{
    return tuner.listenPosition.load (std::memory_order_acquire) >= 0;
}

void TakeViewModel::stopPreview()
{
    tuner.listenStop.exchange (true, std::memory_order_acq_rel);
}

bool TakeViewModel::spaceGoesToHost() const
{
    if (tuner.playing.load (std::memory_order_acquire)) return true;
    const auto* link = params.getRawParameterValue ("fl_link");
    return link != nullptr && link->load() > 0.5f;
}

bool TakeViewModel::handleKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool ctrl = mods.isCommandDown() || mods.isCtrlDown();
    const auto letter = [code] (char c) { return code == c || code == c - 'a' + 'A'; };
    if (ctrl && letter ('z') && !mods.isShiftDown())
    {
        historyStep (true);
        return true;
    }
    if (ctrl && (letter ('y') || (letter ('z') && mods.isShiftDown())))
    {
        historyStep (false);
        return true;
    }
    if (!bigEditor) return false;
    if (code == juce::KeyPress::spaceKey && !mods.isShiftDown() && !ctrl && !mods.isAltDown())
    {
        if (previewPlaying())
        {
            stopPreview();
            return true;
        }
        if (spaceGoesToHost()) return false;
        toggleListen();
        return true;
    }
    if (frames < 2 || snapshot == nullptr) return false;
    const int note = tool == 0 ? selectedNoteIndex() : -1;
    const double s = span();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (note < 0) return false;
        moveSelectedNote (code == juce::KeyPress::upKey ? 1 : -1, mods.isShiftDown());
        if (onMoveSelectedNote) onMoveSelectedNote (selectedFrame);
        return true;
    }
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (zoneKind >= 0)
        {
            removeEdit (selectedEditIndex());
            return true;
        }
        if (note < 0) return false;
        heldFrame = -1;
        const auto& n = snapshot->notes[(size_t)note];
        tuner.edits.setNotePitch ((n.first + n.last) / 2, std::numeric_limits<float>::quiet_NaN(), 0.0f);
        changed();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        if (noteCardNote >= 0)
            closeNoteCard();
        else if (zoneKind >= 0)
            closeZoneCard();
        else if (note >= 0)
        {
            selectedFrame = -1;
            changed();
        }
        else
            return false;
        return true;
    }
    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        stopFollow();
        scrollBy ((code == juce::KeyPress::pageDownKey ? 0.85 : -0.85) * s);
        return true;
    }
    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        stopFollow();
        scrollBy (code == juce::KeyPress::endKey ? 1e9 : -1e9);
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const int dir = code == juce::KeyPress::rightKey ? 1 : -1;
        if (note < 0 || ctrl)
        {
            stopFollow();
            scrollBy (dir * 0.2 * s);
            return true;
        }
        const auto& notes = snapshot->notes;
        const int next = std::clamp (note + dir, 0, (int)notes.size() - 1);
        const auto& n = notes[(size_t)next];
        selectedFrame = (n.first + n.last) / 2;
        if (noteCardNote >= 0)
        {
            openNoteCard (next);
            if (onNoteCardMoved) onNoteCardMoved();
        }
        const double margin = 0.04 * s;
        if (selectedFrame < viewStart + margin || selectedFrame > viewEnd - margin)
        {
            stopFollow();
            scrollBy (selectedFrame - (viewStart + s / 2.0));
        }
        changed();
        return true;
    }
    return false;
}

bool TakeViewModel::handleWheel (juce::Point<float> pos, const juce::ModifierKeys& mods, float dx, float dy)
{
    if (!bigEditor) return false;
    if ((mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown()) && !mods.isShiftDown() &&
        plotBounds.contains (pos) && pitchHi > pitchLo)
    {
        const float p = pitchAtY (pos.y);
        const float m = std::clamp ((p - pitchLo) / (pitchHi - pitchLo), 0.0f, 1.0f);
        if (!manualPitchRange)
        {
            manualPitchLo = pitchLo - pitchNudge;
            manualPitchHi = pitchHi - pitchNudge;
        }
        const float t = std::clamp (
            std::pow (0.5f, std::clamp (1.4f * dy, -1.0f, 1.0f)) * (manualPitchHi - manualPitchLo), 4.0f, 72.0f);
        manualPitchLo = p - pitchNudge - t * m;
        manualPitchHi = manualPitchLo + t;
        manualPitchRange = true;
        changed();
        return true;
    }
    if (frames < 2) return false;
    stopFollow();
    if (!mods.isShiftDown() && std::abs (dx) <= std::abs (dy))
    {
        const double anchor =
            overviewBounds.contains (pos)
                ? 0.5
                : std::clamp ((pos.x - plotBounds.getX()) / std::max (plotBounds.getWidth(), 1.0f), 0.0f, 1.0f);
        zoomAround (std::pow (0.5, std::clamp (1.4 * dy, -1.0, 1.0)), anchor);
    }
    else
        scrollBy (-(viewEnd - viewStart) * (dy + dx) * 0.9);
    return true;
}

// ---- Timer ------------------------------------------------------------------------------------------

bool TakeViewModel::gestureInProgress() const noexcept
{
    return dragNote >= 0 || !stroke.empty() || noiseAnchorX >= 0.0f || overviewGrab >= 0.0 || overviewDragging ||
           panning;
}

bool TakeViewModel::tickView()
{
    if (tuner.autoCaptureArmed.load (std::memory_order_acquire) != 0 && tuner.hasTake())
        tuner.autoCaptureArmed.store (0, std::memory_order_release);

    // Leaving the big editor stops its preview and closes its cards, however the page switched.
    if (bigSeen && !bigEditor)
    {
        if (previewPlaying()) stopPreview();
        noteCardNote = noteCardSlider = -1;
        noteCardBounds = {};
        zoneKind = -1;
        zoneSliderDragging = false;
        zoneCardBounds = {};
    }
    bigSeen = bigEditor;

    const auto position = tuner.playPosition.load (std::memory_order_acquire);
    if (position >= 0 && frames > 1)
    {
        const double f = (double)(position - takeStart) / (sampleRate * 0.01);
        playheadFrame = std::clamp (f, 0.0, (double)frames - 1);
        const double s = viewEnd - viewStart;
        if (bigEditor && follow && !gestureInProgress() && s > 0.0 && f >= 0.0 && f <= frames - 1 &&
            (f < viewStart || f >= viewStart + s))
        {
            viewStart = f - 0.01 * s < 0.0 ? 0.0 : std::min (std::max (frames - 1 - s, 0.0), f - 0.01 * s);
            viewEnd = viewStart + s;
            changed();
        }
    }

    if (dragNote >= 0 && plotBounds.getHeight() > 0.0f)
    {
        if (dragMouseY < plotBounds.getY() + 10.0f) pitchNudge = std::min (pitchNudge + 0.14f, 24.0f);
        if (dragMouseY > plotBounds.getBottom() - 10.0f) pitchNudge = std::max (pitchNudge - 0.14f, -24.0f);
    }

    const int state = tuner.status.load (std::memory_order_acquire);
    const bool idle = heldFrame < 0 && pitchNudge == 0.0f && !tuner.playing.load (std::memory_order_acquire) &&
                      !tuner.isCapturing() && state != 2 && state != 3 && !gestureInProgress() && !cursorDragging &&
                      !autoRangeMoving && now() > toastUntil + 100.0;
    if (!idle) return true;
    ++idleTicks;
    return idleTicks % 8 == 0;
}

// ---- Commands ---------------------------------------------------------------------------------------

void setRec (TakeTuner& tuner, bool on)
{
    const bool running = tuner.isCapturing();
    if (tuner.autoListen.load (std::memory_order_acquire) && !tuner.hasTake() && !running)
        tuner.autoCaptureArmed.store (on ? 1 : 0, std::memory_order_release);
    else if (on != running)
        tuner.setCapture (on);
}

void TakeViewModel::captureClicked()
{
    const bool running = tuner.isCapturing();
    // Automatic capture with no take yet: REC arms the next playback (or disarms it).
    const bool arming = tuner.autoListen.load (std::memory_order_acquire) && !tuner.hasTake() && !running;
    setRec (tuner, arming ? tuner.autoCaptureArmed.load (std::memory_order_acquire) == 0 : !running);
    changed();
}

void TakeViewModel::deleteTake()
{
    const bool hadEdits = tuner.hasNoteEdits() || !tuner.zones().empty();
    heldFrame = selectedFrame = dragNote = -1;
    stroke.clear();
    // A whole-take undo step first; the armed flag, the edits and the take go.
    tuner.resetTake();
    showToast (hadEdits ? takeview::deletedWithEdits.text (french) : takeview::deleted.text (french));
}

void TakeViewModel::historyStep (bool undo)
{
    heldFrame = -1;
    dragNote = -1;
    stroke.clear();
    tuner.stepHistory (undo);
    changed();
}

void TakeViewModel::toggleListen()
{
    if (previewPlaying())
    {
        stopPreview();
        return;
    }
    if (frames < 2 || tuner.view() == nullptr || tuner.playing.load (std::memory_order_acquire)) return;
    double start = tuner.listenCursor.load (std::memory_order_acquire);
    if (start < (double)takeStart || start > (double)(takeStart + takeLength) - 0.05 * sampleRate)
    {
        start = (double)takeStart + sampleRate * viewStart * 0.01;
        tuner.listenCursor.exchange (start, std::memory_order_acq_rel);
    }
    tuner.listenStop.store (false, std::memory_order_release);
    tuner.listenPosition.store ((std::int64_t)std::max (start, 0.0), std::memory_order_release);
    changed();
}

bool TakeViewModel::isVoiceFile (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg");
}

void TakeViewModel::loadFile (const juce::File& file)
{
    writeSetting ("voice_dir", file.getParentDirectory().getFullPathName());
    tuner.requestFileLoad (file.getFullPathName());
    changed();
}

void TakeViewModel::resetNotesConfirmed()
{
    heldFrame = -1;
    tuner.edits.clearNoteEdits(); // one edit undo step, then the render request
    changed();
}

void TakeViewModel::resetCleanConfirmed()
{
    closeZoneCard();
    tuner.edits.clearRegionEdits(); // one edit undo step; wakes the worker
    changed();
}

void TakeViewModel::editAction (int action)
{
    const int i = selectedEditIndex();
    if (i < 0)
    {
        closeZoneCard();
        return;
    }
    const auto m = edits[(size_t)i];
    if (action == 0)
    {
        if (previewPlaying())
            stopPreview();
        else if (!tuner.playing.load (std::memory_order_acquire))
        {
            const double start = std::max ((double)m.start - 0.6 * std::max (sampleRate, 1.0), (double)takeStart);
            tuner.listenCursor.exchange (start, std::memory_order_acq_rel);
            tuner.listenStop.store (false, std::memory_order_release);
            tuner.listenPosition.store ((std::int64_t)std::max (start, 0.0), std::memory_order_release);
        }
    }
    else if (action == 1)
    {
        stopFollow();
        const double s = (double)(m.start - takeStart) / (sampleRate * 0.01);
        const double e = (double)(m.end - takeStart) / (sampleRate * 0.01);
        showAround ((s + e) / 2.0, std::max ((e - s) * 6.0, 120.0));
    }
    else if (action == 2)
        removeEdit (i);
    changed();
}

void TakeViewModel::removeEdit (int index)
{
    if (index < 0 || index >= (int)edits.size()) return;
    const auto m = edits[(size_t)index];
    const auto mid = (m.start + m.end) / 2;
    if (m.kind == 2)
    {
        tuner.edits.removeZoneAt (mid);
        closeZoneCard();
        showToast (takeview::cleaningRemoved.text (french));
    }
    else if (m.kept)
    {
        tuner.edits.removeKeepAt (mid);
        showToast (takeview::editRestored.text (french));
    }
    else
    {
        const auto d = (std::int64_t) (0.01 * std::max (sampleRate, 1.0));
        tuner.edits.addKeep (std::min (m.start - d, m.end + d), std::max (m.start - d, m.end + d));
        showToast (takeview::originalKept.text (french));
    }
    changed();
}

void TakeViewModel::modMenu (int item, const EditMark& carried, bool hadMark)
{
    if (item < 1) return;
    if (item == 6)
    {
        askResetClean();
        return;
    }
    if (item == 7)
    {
        closeZoneCard();
        return;
    }
    if (!hadMark) return;
    const auto mid = (carried.start + carried.end) / 2;
    int found = -1;
    for (int i = 0; i < (int)edits.size() && found < 0; ++i)
        if (edits[(size_t)i].kind == carried.kind && edits[(size_t)i].start <= mid && mid <= edits[(size_t)i].end)
            found = i;
    if (found < 0) return;
    switch (item)
    {
    case 1:
        removeEdit (found);
        break;
    case 8:
    {
        const int t = 1 - carried.zoneType;
        tuner.edits.setZoneMod (mid, t, defaultZoneValue (t));
        selectEdit (found);
        zoneType = t;
        zoneValue = defaultZoneValue (t);
        break;
    }
    case 2:
    {
        const auto d = (std::int64_t) (0.01 * std::max (sampleRate, 1.0));
        tuner.edits.setMod (carried.kind, carried.start - d, carried.end + d, std::numeric_limits<float>::quiet_NaN());
        break;
    }
    case 3:
        selectEdit (found);
        break;
    case 4:
        selectEdit (found);
        editAction (0);
        break;
    case 5:
        selectEdit (found);
        editAction (1);
        break;
    default:
        return;
    }
    changed();
}

std::vector<TakeViewModel::MenuItem> TakeViewModel::markMenuItems (int index) const
{
    std::vector<MenuItem> items;
    const auto add = [&] (int id, const Txt& text, bool enabled = true) {
        items.push_back ({id, text.text (french), enabled});
    };
    if (index >= 0 && index < (int)edits.size())
    {
        const auto& m = edits[(size_t)index];
        items.push_back ({0, editText (m, false), false});
        if (m.kind == 2)
        {
            add (1, {"Remove this cleaning", "Enlever ce nettoyage"});
            add (8, m.zoneType == 1 ? Txt{"Make it a Breath zone", "En faire une zone Souffle"}
                                    : Txt{"Make it a Clicks zone", "En faire une zone Clics"});
        }
        else
        {
            add (1, m.kept ? Txt{"Bring the edit back", "Rétablir la retouche"}
                           : Txt{"Keep the original here", "Garder l'original ici"});
            if (!m.kept && !std::isnan (m.value))
                add (2, {"Back to the general setting", "Revenir au réglage général"});
        }
        add (3, {"Settings…", "Réglages…"});
        add (4, {"Play this passage", "Écouter ce passage"}, !tuner.playing.load (std::memory_order_acquire));
        add (5, {"Zoom on it", "Zoomer dessus"});
        items.push_back ({-1, {}, false});
    }
    if (zoneKind >= 0) add (7, {"Select nothing", "Ne plus rien choisir"});
    add (6, {"Put CLEAN back as it started…", "Remettre CLEAN comme au départ…"}, tuner.hasRegionEdits());
    return items;
}

juce::File TakeViewModel::exportRemovedSound (int kind, juce::String& error) const
{
    static const char* const words[2][3]{{"Breaths", "NoiseFloor", "Clicks"}, {"Respirations", "BruitDeFond", "Clics"}};
    const auto dir = dataFolder().getChildFile ("exports");
    dir.createDirectory();
    const auto file = dir.getChildFile (juce::String ("Tavine_") + words[french ? 1 : 0][std::clamp (kind, 0, 2)] +
                                        "_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".wav");
    if (!tuner.exportCleanLayer (std::clamp (kind, 0, 2), file, error)) return {};
    return file;
}

void TakeViewModel::showToast (const juce::String& text)
{
    toastText = text;
    toastUntil = now() + 5000.0;
    changed();
}
} // namespace trobe::ui
