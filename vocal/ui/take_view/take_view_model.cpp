// The toolbar's layout, the spans (zoom, scroll, follow) and the mapping between frames, samples,
// pitches and pixels. The model's other roles have files of their own beside this one.
#include "vocal/ui/take_view/take_view_model.h"

#include "vocal/take/sung_span.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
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

void TakeViewModel::openOn (double frame)
{
    if (frames < 2 || snapshot == nullptr)
    {
        showAround (frame, 1000.0);
        return;
    }
    const auto [first, last] = shownFrames (*snapshot);
    if (frame >= first && frame <= last)
    {
        showAround (frame, 1000.0);
        return;
    }
    // All of a singing up to 14 s; else 10 s from its start, or up to its end when the frame
    // lies after it.
    const double sung = std::max ((double)(last - first), 30.0);
    const double s = sung <= 1400.0 ? sung : 1000.0;
    showAround (frame < first ? first + 0.33 * s : last - 0.67 * s, s);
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
} // namespace trobe::ui
