#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <limits>

#include "foundation/spin_lock.h"
#include "vocal/take/edit_state_text.h"

namespace trobe
{
using editstate::leadingInteger;

juce::String TakeTuner::writeChoirMidi (const std::vector<MidiNote>& notes)
{
    // A stream: appending to a juce::String copies it each time.
    juce::MemoryOutputStream text;
    for (size_t i = 0; i < notes.size(); ++i)
        text << (i > 0 ? ";" : "") << juce::String (notes[i].start) << ":" << juce::String (notes[i].end) << ":"
             << juce::String (notes[i].note);
    return text.toString();
}

std::vector<TakeTuner::MidiNote> TakeTuner::readChoirMidi (const juce::String& text)
{
    std::vector<MidiNote> notes;
    juce::StringArray items;
    items.addTokens (text, ";", "");
    for (const auto& item : items)
    {
        if (notes.size() >= (size_t)maxChoirNotes) break; // a saved list is outside input: what a take can use, no more
        juce::StringArray fields;
        fields.addTokens (item, ":", "");
        if (fields.size() != 3) continue;
        MidiNote n;
        // Host positions as far as any edit reaches: adding a loop shift never overflows.
        n.start = std::clamp (leadingInteger (fields[0]), -editstate::kMaxPosition, editstate::kMaxPosition);
        n.end = std::clamp (leadingInteger (fields[1]), -editstate::kMaxPosition, editstate::kMaxPosition);
        n.note = (int)std::clamp<std::int64_t> (leadingInteger (fields[2]), 0, 127);
        if (n.start < n.end) notes.push_back (n);
    }
    return notes;
}

void TakeTuner::storeExtras (juce::ValueTree& state) const
{
    storeState (state);
    state.setProperty ("auto_scan", autoListen.load (std::memory_order_acquire), nullptr);
    {
        const juce::ScopedLock sl (midiLock);
        state.setProperty ("choir_midi", writeChoirMidi (midiNotes), nullptr);
        state.setProperty ("choir_midi_loop",
                           juce::String (midiLoopOffset.load (std::memory_order_relaxed)) + ":" +
                               juce::String (midiLoopPeriod.load (std::memory_order_relaxed)),
                           nullptr);
    }
    {
        const juce::ScopedLock sl (historyLock);
        state.setProperty ("take_back", writeHistory (undoStack), nullptr);
        state.setProperty ("take_fwd", writeHistory (redoStack), nullptr);
    }
}

void TakeTuner::restoreExtras (const juce::ValueTree& state)
{
    if (state.hasProperty ("auto_scan") && !offline.load (std::memory_order_acquire))
        autoListen.exchange ((bool)state.getProperty ("auto_scan"), std::memory_order_acq_rel);

    auto notes = readChoirMidi (state.getProperty ("choir_midi").toString());
    juce::StringArray loop;
    loop.addTokens (state.getProperty ("choir_midi_loop", "0:0").toString(), ":", "");
    std::int64_t offset = 0, period = 0;
    // A loop of notes, or none at all (both 0). A drop loops whole bars over its notes (4 %
    // overhang allowed); a shorter period, from a damaged state, would repeat every note
    // thousands of times per render, so such notes play once.
    if (loop.size() == 2 && !notes.empty() && leadingInteger (loop[1]) >= 1)
    {
        std::int64_t first = notes.front().start, last = notes.front().end;
        for (const auto& n : notes)
        {
            first = std::min (first, n.start);
            last = std::max (last, n.end);
        }
        const auto p = std::min (leadingInteger (loop[1]), editstate::kMaxPosition);
        if ((double)p >= std::max ((double)minLoopPeriod, 0.9 * (double)(last - first)))
        {
            offset = std::clamp (leadingInteger (loop[0]), -editstate::kMaxPosition, editstate::kMaxPosition);
            period = p;
        }
    }
    {
        const juce::ScopedLock sl (midiLock);
        midiNotes = std::move (notes);
        noteCount.exchange ((int)std::min<size_t> (midiNotes.size(), (size_t)std::numeric_limits<int>::max()),
                            std::memory_order_acq_rel);
        midiLoopOffset.store (offset, std::memory_order_relaxed);
        midiLoopPeriod.store (period, std::memory_order_relaxed);
    }

    auto back = readHistory (state.getProperty ("take_back").toString());
    auto forward = readHistory (state.getProperty ("take_fwd").toString());
    if (back.size() > (size_t)maxUndo) back.erase (back.begin(), back.end() - maxUndo);
    {
        const juce::ScopedLock sl (historyLock);
        undoStack = std::move (back);
        redoStack = std::move (forward);
    }

    restoreState (state);
}

void TakeTuner::copyTrackTimelines (const TakeTuner& source)
{
    // Cell by cell: the live audio thread may be writing the source meanwhile.
    for (size_t i = 0; i < (size_t)timelineCells; ++i)
    {
        trackLevel[i].store (source.trackLevel[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
        trackHarmony[i].store (source.trackHarmony[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
    }
    chordsWanted.exchange (source.chordsWanted.load (std::memory_order_acquire), std::memory_order_acq_rel);
    tempo.exchange (source.tempo.load (std::memory_order_acquire), std::memory_order_acq_rel);
}

bool TakeTuner::adoptRender (const TakeTuner& source)
{
    std::shared_ptr<const Render> render;
    std::shared_ptr<const View> shown;
    std::shared_ptr<const cscene::Info> scene;
    {
        SpinGuard g (source.publishLock);
        render = source.published;
        shown = source.snapshot;
        scene = source.sceneInfo;
    }
    // Only a finished, settled render: anything pending at the source (a choir or choir-scene
    // pass still running included) would make the offline copy differ from what the user hears.
    if (render == nullptr || render->take == nullptr || render->take->samples.empty() || shown == nullptr ||
        source.inputMismatch.load (std::memory_order_acquire) || source.cleanOff() ||
        source.status.load (std::memory_order_acquire) != 4 || !source.renderReady.load (std::memory_order_acquire) ||
        !(source.choirProgress.load (std::memory_order_acquire) < 0.0f) ||
        !(source.sceneProgress.load (std::memory_order_acquire) < 0.0f) ||
        source.fullRenderRequest.load (std::memory_order_acquire) ||
        source.edits.fullRenderRequest.load (std::memory_order_acquire) ||
        source.edits.liveFxRequest.load (std::memory_order_acquire))
        return false;

    renderAdopted.exchange (true, std::memory_order_acq_rel); // from the next cycle the worker idles
    {
        SpinGuard g (publishLock);
        renders.clear();
        renders.push_back (render);
        published = render;
        renderPublished.store (published != nullptr, std::memory_order_release);
        snapshot = shown;
        sceneInfo = std::move (scene);
    }
    takeSpanStart.exchange (source.takeSpanStart.load (std::memory_order_acquire), std::memory_order_acq_rel);
    takeSpanLength.exchange (source.takeSpanLength.load (std::memory_order_acquire), std::memory_order_acq_rel);
    leadLevelDb.exchange (source.leadLevelDb.load (std::memory_order_acquire), std::memory_order_acq_rel);
    quietLevelDb.exchange (source.quietLevelDb.load (std::memory_order_acquire), std::memory_order_acq_rel);
    // The input stage's gain and floor come from these: without them a copy sets its gain by ear
    // and plays the take at another level than its owner does.
    takeLevelDb.exchange (source.takeLevelDb.load (std::memory_order_acquire), std::memory_order_acq_rel);
    takeNoiseDb.exchange (source.takeNoiseDb.load (std::memory_order_acquire), std::memory_order_acq_rel);
    backgroundCleaned.exchange (source.backgroundCleaned.load (std::memory_order_acquire), std::memory_order_acq_rel);
    backgroundDb.exchange (source.backgroundDb.load (std::memory_order_acquire), std::memory_order_acq_rel);
    tempo.exchange (source.tempo.load (std::memory_order_acquire), std::memory_order_acq_rel);
    takeHasLayers.exchange (source.takeHasLayers.load (std::memory_order_acquire), std::memory_order_acq_rel);
    savedTakePending.exchange (true, std::memory_order_acq_rel);
    renderReady.exchange (true, std::memory_order_acq_rel);
    status.exchange (4, std::memory_order_acq_rel);
    return true;
}
} // namespace trobe
