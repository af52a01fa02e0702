// Undo and redo of the take's edits and of the steps that replace the take.
#include "vocal/take/take_tuner.h"

#include <algorithm>

#include "foundation/spin_lock.h"
#include "vocal/take/edit_state_text.h"
#include "vocal/take/snapshot_text.h"

namespace trobe
{
namespace
{
const char* const kEditKeys[] = {"zones", "keeps", "mod_adj", "note_edits", "drawn", "note_fx"};
const char* const kTakeKeys[] = {"zones",   "keeps",   "mod_adj",   "note_edits", "drawn",
                                 "note_fx", "take_id", "fx_manual", "fx_events"};
const char* const kContentKeys[] = {"take_id",    "zones", "keeps",   "mod_adj",
                                    "note_edits", "drawn", "note_fx", "fx_events"};

juce::String textOf (const juce::ValueTree& tree, const char* key)
{
    return tree.getProperty (key).toString();
}
} // namespace

bool TakeTuner::isEditSnapshot (const juce::ValueTree& tree)
{
    return textOf (tree, "kind") == "edit";
}

bool TakeTuner::isEmptySnapshot (const juce::ValueTree& tree)
{
    for (const auto* key : kContentKeys)
        if (textOf (tree, key).isNotEmpty()) return false;
    return true;
}

bool TakeTuner::sameSnapshot (const juce::ValueTree& a, const juce::ValueTree& b, bool edit)
{
    const auto same = [&] (const char* key) { return textOf (a, key) == textOf (b, key); };
    if (edit) return std::all_of (std::begin (kEditKeys), std::end (kEditKeys), same);
    return std::all_of (std::begin (kTakeKeys), std::end (kTakeKeys), same);
}

juce::String TakeTuner::writeHistory (const std::vector<juce::ValueTree>& stack)
{
    return snapshottext::write (stack);
}

std::vector<juce::ValueTree> TakeTuner::readHistory (const juce::String& text)
{
    return snapshottext::read (text, (std::size_t)maxSavedSnapshots);
}

void TakeTuner::pushUndo (bool edit)
{
    // The snapshot is made before the history lock: it takes the identifier and edit locks.
    auto snap = snapshotEdits();
    if (edit)
        snap.setProperty ("kind", "edit", nullptr);
    else if (isEmptySnapshot (snap))
        return; // an empty take is not recorded

    const juce::ScopedLock sl (historyLock);
    if (!undoStack.empty() && isEditSnapshot (undoStack.back()) == edit && sameSnapshot (undoStack.back(), snap, edit))
        return; // nothing changed since the last snapshot; the redo stack stays
    undoStack.push_back (std::move (snap));
    if (undoStack.size() > (std::size_t)maxUndo) undoStack.erase (undoStack.begin());
    redoStack.clear();
}

bool TakeTuner::canUndo() const
{
    const juce::ScopedLock sl (historyLock);
    return !undoStack.empty();
}

bool TakeTuner::canRedo() const
{
    const juce::ScopedLock sl (historyLock);
    return !redoStack.empty();
}

bool TakeTuner::stepHistory (bool back)
{
    // The take is being captured or loaded: what would be restored is about to change.
    const auto code = status.load (std::memory_order_acquire);
    if (code == 1 || code == 2 || captureArmed.load (std::memory_order_acquire) ||
        captureState.load (std::memory_order_acquire) == 1)
        return false;

    const auto current = snapshotEdits();
    juce::ValueTree s;
    {
        const juce::ScopedLock sl (historyLock);
        auto& from = back ? undoStack : redoStack;
        auto& to = back ? redoStack : undoStack;
        while (!from.empty() && sameSnapshot (from.back(), current, isEditSnapshot (from.back())))
            from.pop_back();
        if (from.empty()) return false;
        s = from.back();
        from.pop_back();
        if (isEditSnapshot (s))
        {
            auto copy = current.createCopy();
            copy.setProperty ("kind", "edit", nullptr);
            to.push_back (std::move (copy));
        }
        else if (!isEmptySnapshot (current))
            to.push_back (current);
    }

    if (isEditSnapshot (s))
    {
        // The six lists and their base only; the restored frame edits then move onto the take
        // as it is now. The effect blocks stay.
        {
            const juce::ScopedLock sl (edits.editLock);
            auto lists = edits.snapshot();
            const auto base = lists.editsBase;
            editstate::readLists (s, lists);
            edits.restore (lists);
            if (base >= 0) edits.rebaseEdits (base, false);
        }
        fullRenderRequest.store (true, std::memory_order_release);
        notify();
        return true;
    }

    const char* restored = back ? taketext::previousRestored : taketext::nextRestored;
    if (textOf (s, "take_id").isEmpty()) clearTake (restored);
    restoreState (s);
    notify();
    setStatus (restored);
    return true;
}

int TakeTuner::clearTake (const char* text)
{
    captureArmed.store (false, std::memory_order_release);
    renderReady.store (false, std::memory_order_release);
    leadLevelDb.store (-100.0f, std::memory_order_relaxed);
    quietLevelDb.store (-100.0f, std::memory_order_relaxed);
    {
        SpinGuard g (publishLock);
        published = nullptr;
        renderPublished.store (false, std::memory_order_release);
        snapshot = nullptr;
        sceneInfo = nullptr;
    }
    {
        const juce::ScopedLock sl (idLock);
        switchRequest = clearRequest; // the worker drops the take itself
        savedTakeId.clear();
    }
    savedTakePending.store (false, std::memory_order_release);
    unsavedNote.store (nullptr, std::memory_order_release);
    fixFileNote.store (nullptr, std::memory_order_release);
    takeHasLayers.store (false, std::memory_order_relaxed);
    takeSpanLength.store (0, std::memory_order_release);
    notify();
    const juce::ScopedLock sl (statusLock);
    if (text != nullptr) statusMessage = text;
    return status.exchange (0, std::memory_order_acq_rel);
}

void TakeTuner::resetTake()
{
    pushUndo (false);
    autoCaptureArmed.store (0, std::memory_order_release);
    {
        // Every list but the effect blocks; the take snapshot above is the one undo step.
        const juce::ScopedLock sl (edits.editLock);
        auto lists = edits.snapshot();
        lists.clearEdits();
        edits.restore (lists);
    }
    clearTake (taketext::pressCapture);
}
} // namespace trobe
