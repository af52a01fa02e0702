// Files as the take's source: a dropped MIDI file for the choir, an audio file as the take, its
// line-up with what the host plays, and the move of a placed take when the track moved.
// Everything runs on the take worker but loadChoirMidi (message thread) and importWatch (audio
// thread).
#include "vocal/take/take_tuner.h"

#include <cmath>
#include <cstdio>

#include "foundation/spin_lock.h"
#include "platform/env.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/take/import/choir_midi_file.h"
#include "vocal/take/import/line_up.h"
#include "vocal/take/import/voice_file_reader.h"
#include "vocal/take/take_files.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
static_assert (TakeTuner::maxChoirNotes == (int)midiimport::maxNotes, "a dropped file keeps every note on reload");

bool TakeTuner::loadChoirMidi (const juce::File& file, std::int64_t start, double bpm, juce::String& message,
                               double barLength, bool french)
{
    const auto read = midiimport::readChoirMidi (file, start, bpm, sampleRate(), barLength);
    message = midiimport::message (read, french);
    if (read.outcome != midiimport::Outcome::ok) return false;
    std::vector<MidiNote> notes;
    notes.reserve (read.notes.size());
    for (const auto& n : read.notes)
    {
        MidiNote m; // pass -1, pass start 0: notes from a file
        m.start = n.start;
        m.end = n.end;
        m.note = n.note;
        notes.push_back (m);
    }
    {
        const juce::ScopedLock sl (midiLock);
        midiNotes = std::move (notes);
        noteCount.store ((int)midiNotes.size(), std::memory_order_release);
        midiLoopOffset.store (read.loopStart, std::memory_order_release);
        midiLoopPeriod.store (read.loopLength, std::memory_order_release);
    }
    fullRenderRequest.store (true, std::memory_order_release);
    notify();
    return true;
}

void TakeTuner::clearChoirMidi()
{
    {
        const juce::ScopedLock sl (midiLock);
        midiNotes.clear();
        noteCount.store (0, std::memory_order_release);
        midiLoopPeriod.store (0, std::memory_order_release); // the loop start stays
    }
    fullRenderRequest.store (true, std::memory_order_release);
    notify();
}

void TakeTuner::requestFileLoad (const juce::String& path)
{
    {
        const juce::ScopedLock sl (idLock);
        fileLoadRequest = path;
    }
    notify();
}

bool TakeTuner::serveImportJobs()
{
    juce::String path;
    {
        const juce::ScopedLock sl (idLock);
        path = fileLoadRequest;
        fileLoadRequest.clear();
    }
    if (path.isNotEmpty())
    {
        foundFiles.clear();
        loadAudioFile (path);
        return true;
    }
    if (fileSearch.load (std::memory_order_acquire) && !offline.load (std::memory_order_acquire)) autoFindVoiceFile();
    tune::throwIfAbortedUnwatched(); // the search may outlast a close: nothing starts after it
    if (alignRequest.exchange (false, std::memory_order_acq_rel))
    {
        placeImportedTake();
        return true;
    }
    if (relocateRequest.exchange (false, std::memory_order_acq_rel))
    {
        relocateTake();
        return true;
    }
    return false;
}

bool TakeTuner::loadAudioFile (const juce::String& path)
{
    tune::throwIfAbortedUnwatched(); // each found file is a job of its own
    if (savedId().isNotEmpty()) pushUndo (false);
    setStatus (2, taketext::readingFile);

    // Only absolute paths name a file; anything else is refused like a missing file.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    auto decoded =
        audioimport::readVoiceFile (file, sampleRate(), [this] { return abort.load (std::memory_order_acquire); });
    if (decoded.refusal == audioimport::Refusal::stopped) return false;
    if (decoded.refusal != audioimport::Refusal::none || decoded.samples.empty())
    {
        // The take in memory, if any, stays as it was.
        setStatus (analysedTake() != nullptr ? 4 : 0, taketext::unreadableFile);
        return false;
    }

    // The file replaces the take; it plays nowhere until it is lined up with the track.
    {
        SpinGuard g (publishLock);
        published = nullptr;
        renderPublished.store (false, std::memory_order_release);
        snapshot = nullptr;
        take = nullptr;
    }
    {
        const juce::ScopedLock sl (idLock);
        savedTakeId.clear();
    }
    renderReady.store (false, std::memory_order_release);
    savedTakePending.store (false, std::memory_order_release);
    takePresent.store (0, std::memory_order_release);
    captureOwnsTimeline.store (false, std::memory_order_release);
    takeSpanStart.store (-1, std::memory_order_release);
    takeSpanLength.store (0, std::memory_order_release);
    alignRequest.store (false, std::memory_order_release);
    importAligning.store (true, std::memory_order_release);
    capturedFirst.store (-1, std::memory_order_release);
    capturedEnd.store (-1, std::memory_order_release);

    // The analysed take is published with this text: no reader sees it "Ready" first.
    const auto analysed = decoded.cut()        ? taketext::fileCut ((double)decoded.keptLength / decoded.fileRate,
                                                                    (double)decoded.fileLength / decoded.fileRate)
                          : decoded.unfinished ? juce::String (taketext::fileUnfinished)
                                               : juce::String (taketext::fileAnalysed);
    buildTake (std::move (decoded.samples), 0, analysed);
    return true;
}

void TakeTuner::placeImportedTake()
{
    if (captureOwnsTimeline.load (std::memory_order_acquire)) return;
    const auto old = analysedTake();
    if (old == nullptr || old->samples.empty()) return;
    const double fs = sampleRate();
    const auto W = lineup::windowLength (fs);
    const auto L = (std::int64_t)old->samples.size();
    const auto p = importVoiceStart.load (std::memory_order_acquire);
    const auto* c = captureBuffer();
    if (p < 0 || c == nullptr || p + W > c->length || L < W)
    {
        tryNextVoiceFile();
        return;
    }
    const auto window = captureWindow (p, W);
    const auto found = lineup::find (old->samples.data(), L, window.data(), (std::int64_t)window.size(), 0, fs);
    if (!found.ok || found.confidence < 0.5)
    {
        tryNextVoiceFile();
        return;
    }

    auto placed = std::make_shared<Take> (*old);
    // Level match with the track, so the render sits where the singer's take sat.
    const double g = found.cross / (found.takeEnergy + 1e-12);
    if (std::abs (g - 1.0) > 0.02 && g > 0.05 && g < 20.0)
    {
        for (auto* layer : {&placed->samples, &placed->voice, &placed->breath})
            for (auto& x : *layer)
                x = (float)(x * g);
        psola::analyse (placed->psola, placed->samples, placed->sampleRate, placed->f0);
    }
    placed->start = p - found.lag;
    captureOwnsTimeline.store (true, std::memory_order_release);
    takeSpanStart.store (placed->start, std::memory_order_release);
    takeSpanLength.store (L, std::memory_order_release);
    edits.moveRegionEdits (0, placed->start);
    importAligning.store (false, std::memory_order_release);
    resetUnmatchedRequest.store (true, std::memory_order_release);
    // Lined up: the prompt to press play is done; its file and first render follow.
    setStatus (3, taketext::renderingTake);

    const bool saved = storeNewTake (*placed).isNotEmpty();
    {
        SpinGuard guard (publishLock);
        take = placed;
    }
    takePresent.store (1, std::memory_order_release);
    placeIntoCapture (-1, 0, *placed);
    renderTake();
    // As a recorded take: kept for this session, never shown as ready, the cause named.
    if (!saved) reportUnsaved();
}

void TakeTuner::tryNextVoiceFile()
{
    while (!foundFiles.empty())
    {
        const auto next = foundFiles.front();
        foundFiles.erase (foundFiles.begin());
        if (!loadAudioFile (next)) continue;
        setStatusWhile (4, taketext::foundFile (juce::File (next).getFileName()));
        // The listening data of this pass may already hold the voice: try it at once.
        if (analysedTake() != nullptr && !captureOwnsTimeline.load (std::memory_order_acquire)) placeImportedTake();
        return;
    }
    importAligning.store (false, std::memory_order_release);
    captureOwnsTimeline.store (true, std::memory_order_release);
    {
        SpinGuard g (publishLock);
        take = nullptr;
        snapshot = nullptr;
    }
    takePresent.store (0, std::memory_order_release);
    setStatus (0, taketext::lineUpFailed);
}

void TakeTuner::relocateTake()
{
    const bool debug = platform::envString ("KAVRO_RELOC_DEBUG").isNotEmpty();
    const auto old = analysedTake();
    const auto p = relocateVoiceStart.load (std::memory_order_acquire);
    const bool placedNow = captureOwnsTimeline.load (std::memory_order_acquire);
    if (debug)
        std::fprintf (stderr, "[reloc] demande · placed %d take %d t0 %lld\n", placedNow ? 1 : 0,
                      old != nullptr ? 1 : 0, (long long)p);
    if (!placedNow || old == nullptr || old->samples.empty()) return;
    const double fs = sampleRate();
    const auto W = lineup::windowLength (fs);
    const auto L = (std::int64_t)old->samples.size();
    const auto* c = captureBuffer();
    if (p < 0 || c == nullptr || p + W > c->length || L < W)
    {
        relocateSuggested.store (true, std::memory_order_release);
        return;
    }
    const auto window = captureWindow (p, W);
    const auto found = lineup::find (old->samples.data(), L, window.data(), (std::int64_t)window.size(), 0, fs);
    if (!found.ok)
    {
        relocateSuggested.store (true, std::memory_order_release);
        return;
    }
    const auto newStart = p - found.lag;
    if (debug)
        std::fprintf (stderr, "[reloc] lag %lld conf %.3f ancien début %lld nouveau %lld\n", (long long)found.lag,
                      found.confidence, (long long)old->start, (long long)newStart);
    if (found.confidence < 0.6)
    {
        relocateSuggested.store (true, std::memory_order_release);
        return;
    }
    const auto diff = newStart - old->start;
    if (std::abs (diff) <= 15) return;

    auto placed = std::make_shared<Take> (*old);
    placed->start = newStart;
    takeSpanStart.store (newStart, std::memory_order_release);
    edits.moveRegionEdits (diff, newStart);
    capturedFirst.store (-1, std::memory_order_release);
    capturedEnd.store (-1, std::memory_order_release);
    placeIntoCapture (old->start, L, *placed);
    resetUnmatchedRequest.store (true, std::memory_order_release);
    // Moved: its file and its render at the new place follow.
    setStatus (3, taketext::renderingTake);

    const bool saved = storeNewTake (*placed).isNotEmpty();
    {
        SpinGuard g (publishLock);
        take = placed;
    }
    renderTake();
    if (!saved) reportUnsaved();
    resetUnmatchedRequest.store (true, std::memory_order_release);
}

void TakeTuner::placeIntoCapture (std::int64_t zeroStart, std::int64_t zeroLength, const Take& placed)
{
    const auto* c = captureBuffer();
    if (c == nullptr || c->length <= 0) return;
    const auto n = (std::int64_t)placed.samples.size();
    const auto from = std::max<std::int64_t> (0, -placed.start);
    const auto to = std::min<std::int64_t> (n, c->length - placed.start);
    // Where the take lay before a move, within the buffer.
    const auto a = zeroStart >= 0 ? std::clamp<std::int64_t> (zeroStart, 0, c->length) : 0;
    const auto b = zeroStart >= 0 ? std::clamp<std::int64_t> (zeroStart + std::min (zeroLength, n), 0, c->length) : 0;
    auto heldFirst = a < b ? a : c->length, heldEnd = a < b ? b : 0;
    if (from < to)
    {
        heldFirst = std::min (heldFirst, placed.start + from);
        heldEnd = std::max (heldEnd, placed.start + to);
    }
    const CaptureHold hold (*this, heldFirst, heldEnd);
    float* data = c->data.get();
    // The take's samples at its old place go; anything the capture wrote there since (a singer
    // over the moved track) differs from them and stays.
    for (auto i = a; i < b; ++i)
        if (data[(size_t)i] == placed.samples[(size_t)(i - zeroStart)]) data[(size_t)i] = 0.0f;
    if (from < to)
    {
        std::copy (placed.samples.begin() + from, placed.samples.begin() + to, data + placed.start + from);
        // The captured span covers the placed take, so a later capture pass next to it (or over
        // part of it) builds the take with it rather than from the new pass alone.
        const auto first = placed.start + from, end = placed.start + to;
        if (const auto f = capturedFirst.load (std::memory_order_acquire); f < 0 || f > first)
            capturedFirst.store (first, std::memory_order_release);
        if (capturedEnd.load (std::memory_order_acquire) < end) capturedEnd.store (end, std::memory_order_release);
    }
}

std::vector<float> TakeTuner::captureWindow (std::int64_t first, std::int64_t length)
{
    const auto* c = captureBuffer();
    if (c == nullptr || first < 0 || length <= 0 || first + length > c->length) return {};
    std::vector<float> window ((size_t)length);
    const CaptureHold hold (*this, first, first + length);
    std::copy (c->data.get() + first, c->data.get() + first + length, window.begin());
    return window;
}

void TakeTuner::importWatch (const float* left, const float* right, int n, bool isPlaying, std::int64_t position,
                             bool captured) noexcept
{
    if (left == nullptr || right == nullptr || n <= 0) return;
    if (isPlaying && !watchWasPlaying)
    {
        // A new pass of the transport: both detectors start over.
        importFired = relocateFired = false;
        importVoiceStart.store (-1, std::memory_order_release);
        relocateVoiceStart.store (-1, std::memory_order_release);
        importVoiced = relocateVoiced = 0.0f;
    }
    watchWasPlaying = isPlaying;
    const bool aligning = importAligning.load (std::memory_order_acquire);
    const bool mismatch = inputMismatch.load (std::memory_order_acquire);
    if (!aligning) importVoiced = 0.0f;
    if (!mismatch)
    {
        relocateVoiceStart.store (-1, std::memory_order_release);
        relocateVoiced = 0.0f;
        relocateFired = false;
    }
    const bool manual = captureArmed.load (std::memory_order_acquire) && captureReady.load (std::memory_order_acquire);
    const bool automatic = !manual && captureEnabled.load (std::memory_order_acquire) &&
                           captureReady.load (std::memory_order_acquire) && !cleanOff();
    // Moving a placed take by itself belongs to the listening switch; a dropped file lines up
    // either way, since the user asked for it.
    const bool relocating = mismatch && current != nullptr && !aligning && autoListen.load (std::memory_order_acquire);
    if (!automatic || !isPlaying || !(aligning || relocating)) return;

    // The track goes into the capture buffer, for the line-up to read.
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double m = 0.5 * ((double)left[i] + right[i]);
        energy += m * m;
    }
    if (const auto* c = captureBuffer(); c != nullptr && !captured) writeCapture (*c, position, left, right, n);

    const double fs = sampleRate();
    const float d = (float)(n / fs);
    const bool voiced = energy > 0.000003 * n;
    const auto span = (std::int64_t) (1.55 * fs);
    if (relocating)
    {
        auto start = relocateVoiceStart.load (std::memory_order_relaxed);
        if (voiced)
        {
            if (start < 0) relocateVoiceStart.store (start = position, std::memory_order_release);
            relocateVoiced += d;
        }
        if (!relocateFired && relocateVoiced > 1.2f && start >= 0 && position + n - start > span)
        {
            relocateFired = true;
            // Moved by itself only the first time; later the user is asked.
            if (relocateCount.fetch_add (1, std::memory_order_acq_rel) == 0)
                relocateRequest.store (true, std::memory_order_release);
            else
                relocateSuggested.store (true, std::memory_order_release);
        }
    }
    if (aligning)
    {
        auto start = importVoiceStart.load (std::memory_order_relaxed);
        if (voiced)
        {
            if (start < 0) importVoiceStart.store (start = position, std::memory_order_release);
            importVoiced += d;
        }
        if (!importFired && importVoiced > 1.6f && start >= 0 && position + n - start > span)
        {
            importFired = true;
            alignRequest.store (true, std::memory_order_release);
        }
    }
}
} // namespace trobe
