// The keys, the wheel and the 33-ms tick of the take view.
#include "vocal/ui/take_view/take_view_model.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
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
    if (veiled) return false; // out of use under the panel's notice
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
} // namespace trobe::ui
