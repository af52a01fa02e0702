// The commands on the take: REC, delete, undo, listen, files, resets and the marks' menu.
#include "vocal/ui/take_view/take_view_model.h"

#include "vocal/ui/take_view/take_view_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
// ---- Commands ---------------------------------------------------------------------------------------

void setRec (TakeTuner& tuner, bool on)
{
    // The capture state is read once, so both branches decide on the same value. With automatic
    // capture on, no take and no recording, the request only sets the armed flag. Otherwise
    // setCapture is called only when the wanted state differs from the current one, so a repeated
    // request does nothing.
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
    // While arming, a click flips the armed flag: 0 asks for on, anything else for off. In the
    // other cases it asks for the opposite of the running state. setRec makes the same test again
    // to choose between arming and capturing.
    setRec (tuner, arming ? tuner.autoCaptureArmed.load (std::memory_order_acquire) == 0 : !running);
    changed();
}

void TakeViewModel::deleteTake()
{
    // Read before resetTake, which clears the edits; the wording of the toast depends on whether
    // there were some.
    const bool hadEdits = tuner.hasNoteEdits() || !tuner.zones().empty();
    // These hold frames and a note index of the take that is about to go, so they must not outlive
    // it.
    heldFrame = selectedFrame = dragNote = -1;
    stroke.clear();
    // A whole-take undo step first; the armed flag, the edits and the take go.
    tuner.resetTake();
    showToast (hadEdits ? takeview::deletedWithEdits.text (french) : takeview::deleted.text (french));
}

void TakeViewModel::historyStep (bool undo)
{
    // A pitch held for the last move would hide the pitch that the step brings back. Clearing
    // dragNote and the stroke also cancels a gesture in progress: pointerUp then finds nothing to
    // commit on top of the step.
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
    // A preview needs a view with at least two frames, and it does not start while the tuner is
    // playing.
    if (frames < 2 || tuner.view() == nullptr || tuner.playing.load (std::memory_order_acquire)) return;
    double start = tuner.listenCursor.load (std::memory_order_acquire);
    // A cursor outside the take, or in its last 50 ms, would leave nothing to hear, so listening
    // starts from the left edge of the view. Frames are 10 ms apart: at 48000 Hz, a viewStart of
    // 200 gives takeStart + 96000 samples.
    if (start < (double)takeStart || start > (double)(takeStart + takeLength) - 0.05 * sampleRate)
    {
        start = (double)takeStart + sampleRate * viewStart * 0.01;
        tuner.listenCursor.exchange (start, std::memory_order_acq_rel);
    }
    // The stop flag is cleared before the position is published. A thread that acquires the new
    // position then also sees the cleared flag, and a stop left from the previous preview cannot
    // end this one.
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
    // The parent folder is what gets stored, and before the load is requested, so it is remembered
    // whatever becomes of the file.
    writeSetting ("voice_dir", file.getParentDirectory().getFullPathName());
    tuner.requestFileLoad (file.getFullPathName());
    changed();
}

void TakeViewModel::resetNotesConfirmed()
{
    // Without this, the note under heldFrame would keep showing its old held pitch after the
    // reset, until the hold ran out.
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

// Acts on the mark that is currently selected: 0 plays or stops, 1 zooms, 2 removes. When the
// selection no longer matches a mark, the card is closed instead. Callers such as modMenu must
// therefore select the mark first.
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
            // Playback starts 0.6 s ahead of the mark so that it is heard in context, but not
            // before the take. At 48000 Hz, a mark at sample 100000 plays from 71200 if the take
            // starts earlier than that.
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
        // The mark is centred in a span six times its length, with a floor of 120 frames (1.2 s).
        // A mark of 50 frames gets 300 frames around it; one of 10 frames would get 60 and is
        // raised to 120.
        showAround ((s + e) / 2.0, std::max ((e - s) * 6.0, 120.0));
    }
    else if (action == 2)
        removeEdit (i);
    changed();
}

// Removing means three things: a drawn zone is deleted, a kept passage gets its edit back, and an
// automatic edit is covered by a keep so that the original sound returns. An index out of range,
// such as -1 for no mark, is ignored.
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
        // The keep reaches 10 ms past the mark on both sides. At 48000 Hz, a mark from 10000 to
        // 12000 is kept from 9520 to 12480. The min and max hand over the bounds in ascending
        // order.
        const auto d = (std::int64_t) (0.01 * std::max (sampleRate, 1.0));
        tuner.edits.addKeep (std::min (m.start - d, m.end + d), std::max (m.start - d, m.end + d));
        showToast (takeview::originalKept.text (french));
    }
    changed();
}

void TakeViewModel::modMenu (int item, const EditMark& carried, bool hadMark)
{
    if (item < 1) return;
    // Items 6 and 7 concern no particular mark, so they are handled before the test on hadMark.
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
    // The marks can be copied again while the menu is open, which makes an old index unreliable.
    // The carried mark is looked up afresh: the first one of the same kind that covers its middle
    // sample is used, and without a match nothing happens.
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
        // Zone types are 0 and 1, so the subtraction swaps them. The value is not carried over:
        // the new type starts from its own default.
        const int t = 1 - carried.zoneType;
        tuner.edits.setZoneMod (mid, t, defaultZoneValue (t));
        selectEdit (found);
        // Set after selectEdit, so that the card shows the new type and value even if the copied
        // marks still hold the old ones.
        zoneType = t;
        zoneValue = defaultZoneValue (t);
        break;
    }
    case 2:
    {
        const auto d = (std::int64_t) (0.01 * std::max (sampleRate, 1.0));
        // NaN means that the mark has no value of its own and follows the general setting, which
        // is why markMenuItems offers this item only when the value is not NaN.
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
    // The ids are the ones modMenu switches on and must stay in step with it. The title row (0)
    // and the empty row (-1) are disabled, and modMenu ignores ids below 1.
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
    // The first index is the language and the second the kind, which is clamped to 0..2 so that a
    // bad kind cannot read outside the table.
    static const char* const words[2][3]{{"Breaths", "NoiseFloor", "Clicks"}, {"Respirations", "BruitDeFond", "Clics"}};
    const auto dir = dataFolder().getChildFile ("exports");
    dir.createDirectory();
    const auto file = dir.getChildFile (juce::String ("Tavine_") + words[french ? 1 : 0][std::clamp (kind, 0, 2)] +
                                        "_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".wav");
    // An empty File tells the caller that the export failed; the error string is passed on for the
    // exporter to fill.
    if (!tuner.exportCleanLayer (std::clamp (kind, 0, 2), file, error)) return {};
    return file;
}

void TakeViewModel::showToast (const juce::String& text)
{
    // A new toast replaces the one on screen and restarts the display time.
    toastText = text;
    toastUntil = now() + 5000.0;
    changed();
}
} // namespace trobe::ui
