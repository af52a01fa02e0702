// What a paint does before drawing: the snapshot, the layout, the span, the held pitch and the pitch
// window; and the pitches of the notes the painting and the gestures read.
#include "vocal/ui/take_view/take_view_model.h"

#include "vocal/take/sung_span.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
// ---- What a paint does before drawing -----------------------------------------------------------

std::pair<float, float> TakeViewModel::wholeTakeRange (const std::vector<float>& tuned)
{
    // NaN frames carry no pitch and would break the ordering that std::sort relies on, so they are
    // left out first.
    std::vector<float> v;
    v.reserve (tuned.size());
    for (const auto x : tuned)
        if (!std::isnan (x)) v.push_back (x);
    // Ten values or fewer are too few for percentiles, so a fixed range is used.
    if (v.size() < 11) return {55.0f, 72.0f};
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    // The bounds come from the 10th and 98th percentiles, so a few stray pitches do not stretch
    // the window. With 57.3 and 66.2 there, the range becomes 57 - 1.5 = 55.5 to 67 + 1.5 = 68.5.
    float lo = std::floor (v[n * 10 / 100]) - 1.5f;
    float hi = std::ceil (v[n * 98 / 100]) + 1.5f;
    if (hi - lo < 9.0f)
    {
        // A narrow range is widened to nine semitones around its centre: 58.5 to 63.5 becomes 56.5
        // to 65.5.
        const float c = (lo + hi) * 0.5f;
        lo = c - 4.5f;
        hi = c + 4.5f;
    }
    return {lo, hi};
}

// The order matters. Without frames the layout stops the work, because the later steps read
// through the snapshot. The span is settled before the pitch window, which looks at the pitches
// inside that span.
void TakeViewModel::prepareFrame (juce::Rectangle<float> local)
{
    readSnapshot();
    if (!layOut (local)) return;
    settleSpan();
    releaseHeldPitch();
    showPendingFrame();
    settlePitchWindow();
    // The cards follow the plot and the snapshot at every paint.
    layoutNoteCard();
    layoutZoneCard();
}

void TakeViewModel::readSnapshot()
{
    // Holding the shared pointer keeps this view alive for the whole paint, even if the tuner
    // publishes a newer one meanwhile.
    snapshot = tuner.view();
    const auto* v = snapshot.get();
    frames = v != nullptr ? (int)v->pitch.size() : 0;
    if (v != nullptr)
    {
        takeStart = v->takeStart;
        sampleRate = v->sampleRate;
    }
    // Frames are 10 ms apart, so the length counts the gaps between them: 501 frames at 48000 Hz
    // make 500 * 480 = 240000 samples. The floor of one gap keeps the length above zero for tiny
    // takes.
    takeLength = (std::int64_t) (std::max (1, frames - 1) * sampleRate * 0.01);
    // A different frame count is taken as a different take. The selection and the hold are
    // dropped, and viewEnd = -1 makes settleSpan choose a new span.
    if (frames != framesSeen)
    {
        viewStart = 0.0;
        viewEnd = -1.0;
        selectedFrame = -1;
        heldFrame = -1;
    }
    framesSeen = frames;
    if (snapshot != marksSnapshot) copyMarks();
}

bool TakeViewModel::layOut (juce::Rectangle<float> local)
{
    auto area = local.reduced (12.0f, 8.0f);
    area.removeFromTop (40.0f);
    area.removeFromTop (8.0f);
    screenBounds = area;
    auto inner = area.reduced (10.0f, 8.0f);
    // Cleared at each layout, since some modes do not fill them; a rectangle left from another
    // mode would still catch presses.
    overviewBounds = rulerBounds = laneBounds = {};
    if (frames == 0)
    {
        statusBounds = inner.removeFromTop (16.0f);
        plotBounds = inner.withTrimmedLeft (44.0f);
        return false;
    }
    hintBounds = {};
    hintShown = false;
    statusBounds = inner.removeFromTop (16.0f);
    inner.removeFromTop (4.0f);
    if (bigEditor)
    {
        // The same left trim of 44 as the plot keeps the overview and the ruler aligned with it.
        overviewBounds = inner.removeFromTop (30.0f).withTrimmedLeft (44.0f);
        inner.removeFromTop (6.0f);
        rulerBounds = inner.removeFromTop (32.0f).withTrimmedLeft (44.0f);
        inner.removeFromTop (2.0f);
    }
    plotBounds = inner.withTrimmedLeft (44.0f);
    if (module == 0) laneBounds = plotBounds.withHeight (24.0f); // the chip lane along the plot's top
    return true;
}

void TakeViewModel::settleSpan()
{
    // The big editor keeps the span the user chose unless it is empty or runs past the last frame.
    // The small view computes its span again at every paint.
    if (!bigEditor || viewEnd <= viewStart || viewEnd > frames - 1)
    {
        const auto [first, last] = shownFrames (*snapshot);
        viewStart = first;
        // At least one frame wide, so that conversions dividing by the span stay defined.
        viewEnd = std::max (first + 1, last);
    }
}

void TakeViewModel::releaseHeldPitch()
{
    // Kept until the render caught up, at most until heldUntil.
    if (heldFrame < 0) return;
    bool wanted = now() < heldUntil, held = false;
    for (int i = 0; i < (int)snapshot->notes.size(); ++i)
    {
        const auto& n = snapshot->notes[(size_t)i];
        if (heldFrame < n.first || heldFrame > n.last) continue;
        held = true;
        // A rendered pitch within 0.05 semitone of the held one counts as caught up. The hold also
        // ends when no note covers heldFrame any more.
        if (std::abs (renderedNotePitch (i) - heldPitch) <= 0.05f) wanted = false;
    }
    if (!held || !wanted) heldFrame = -1;
}

void TakeViewModel::showPendingFrame()
{
    if (!bigEditor || !showPending) return;
    // One-shot request. A negative showFrame means that no frame was given: the play position is
    // used if there is one, otherwise the view opens at frame 0.
    showPending = false;
    const auto pp = tuner.playPosition.load (std::memory_order_acquire);
    if (showFrame < 0.0 && pp >= 0) showFrame = (double)(pp - takeStart) / (sampleRate * 0.01);
    if (playheadFrame < 0.0 && showFrame >= 0.0) playheadFrame = std::clamp (showFrame, 0.0, (double)frames - 1);
    openOn (std::max (0.0, showFrame));
}

void TakeViewModel::settlePitchWindow()
{
    // The whole-take range sorts every voiced frame, so it is computed once per snapshot and not
    // at every paint.
    if (snapshot != rangeSnapshot)
    {
        rangeSnapshot = snapshot;
        wholeRange = wholeTakeRange (snapshot->tuned);
    }
    const auto [lo, hi] = pitchWindow();
    if (dragNote < 0 && pitchNudge != 0.0f)
    {
        // Outside a drag, the nudge loses a quarter of itself per paint and snaps to zero below
        // 0.02. A nudge of one semitone is gone after 14 paints.
        pitchNudge *= 0.75f;
        if (std::abs (pitchNudge) < 0.02f) pitchNudge = 0.0f;
    }
    pitchLo = shownLo = lo + pitchNudge;
    pitchHi = shownHi = hi + pitchNudge;
}

std::pair<float, float> TakeViewModel::pitchWindow()
{
    // A manual range wins over everything. When the view shows practically the whole take, the
    // whole range applies and the automatic window is forgotten, so the next zoom starts it
    // afresh.
    if (manualPitchRange) return {manualPitchLo, manualPitchHi};
    if (!bigEditor || frames - 2 <= viewEnd - viewStart)
    {
        autoRangeSet = autoRangeMoving = false;
        return wholeRange;
    }
    // The target stays put during a note drag or a stroke, so that the scale does not chase what
    // the pointer is changing.
    if (dragNote < 0 && stroke.empty()) aimAutoRange();
    // Each paint covers a quarter of the remaining distance: from 60 towards 64, the bound goes to
    // 61, then 61.75.
    autoLo += (targetLo - autoLo) * 0.25f;
    autoHi += (targetHi - autoHi) * 0.25f;
    autoRangeMoving = std::abs (targetHi - autoHi) + std::abs (targetLo - autoLo) > 0.03f;
    return autoRangeSet ? std::pair{autoLo, autoHi} : wholeRange;
}

void TakeViewModel::aimAutoRange()
{
    const auto& tuned = snapshot->tuned;
    std::vector<float> vals;
    const int a = std::max (0, (int)viewStart), b = std::min (frames - 1, (int)viewEnd);
    for (int f = a; f <= b && f < (int)tuned.size(); ++f)
        if (!std::isnan (tuned[(size_t)f])) vals.push_back (tuned[(size_t)f]);
    // With six voiced frames or fewer in view, the last target is kept, or the whole-take range if
    // there is none yet; a silent passage does not make the window jump.
    if (vals.size() <= 6)
    {
        if (!autoRangeSet)
        {
            autoLo = targetLo = wholeRange.first;
            autoHi = targetHi = wholeRange.second;
            autoRangeSet = true;
        }
        return;
    }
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
        // The first aim sets the current bounds along with the target, so the window appears in
        // place without sliding.
        autoLo = targetLo = l;
        autoHi = targetHi = h;
        autoRangeSet = true;
    }
    else if (p3 < targetLo + 0.5f || p97 > targetHi - 0.5f || (targetHi - targetLo) * 0.5f > h - l)
    {
        // The target moves only when pitches come within half a semitone of its edge, or when it
        // is more than twice as tall as needed. With a target of 55 to 67, a low percentile of
        // 55.4 triggers it and 55.6 does not, which keeps the window steady while scrolling.
        targetLo = l;
        targetHi = h;
    }
}

double TakeViewModel::rulerStep (double pxPerSecond) noexcept
{
    // The smallest step whose marks are at least 80 px apart wins. At 100 px per second, 0.25 and
    // 0.5 give 25 and 50 px, so the step is 1 s.
    for (const double s : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0})
        if (s * pxPerSecond >= 80.0) return s;
    return 60.0;
}

juce::String TakeViewModel::rulerLabel (double t, double step)
{
    t = std::max (0.0, t);
    if (step < 1.0)
    {
        // Rounding to whole hundredths before splitting lets the carry reach the minutes: 59.999 s
        // becomes 6000 hundredths and reads 1:00.00, not 0:60.00.
        const auto cs = (std::int64_t)std::llround (t * 100.0);
        return juce::String (cs / 6000) + ":" + juce::String ((cs / 100) % 60).paddedLeft ('0', 2) + "." +
               juce::String (cs % 100).paddedLeft ('0', 2);
    }
    const auto whole = (std::int64_t)std::llround (t);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

int TakeViewModel::selectedNoteIndex() const
{
    // The selection is stored as a frame, so it still finds its note when a new snapshot numbers
    // the notes differently.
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
    // A drawing stands for the note only when it covers at least 30% of its voiced frames: with
    // 100 voiced frames, 29 drawn ones give NaN and 30 give their median.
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
    // Without enough drawing, the pitch is the note's centre plus its correction.
    return std::isnan (drawn) ? (float)(n.centre + n.correction) : drawn;
}

float TakeViewModel::shownNotePitch (int i) const
{
    // The drag comes first, then the pitch held while the render catches up, then the rendered
    // pitch. This keeps a moved note from jumping back on release.
    if (i == dragNote) return dragPitch;
    if (snapshot != nullptr && i >= 0 && i < (int)snapshot->notes.size() && heldFrame >= 0)
    {
        const auto& n = snapshot->notes[(size_t)i];
        if (n.first <= heldFrame && heldFrame <= n.last) return heldPitch;
    }
    return renderedNotePitch (i);
}
} // namespace trobe::ui
