// Building, analysing, loading and saving takes: the take worker's side of the take tuner.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/link.h"
#include "foundation/number_text.h"
#include "foundation/spin_lock.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/locked_temp_file.h"
#include "platform/regular_file.h"
#include "platform/write_refusal.h"
#include "vocal/dsp/pitch/key_guess.h"
#include "vocal/engine/breath_finder.h"
#include "vocal/engine/breath_separation.h"
#include "vocal/engine/crackle.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/pops.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/engine/take_key.h"
#include "vocal/take/render_spares.h"
#include "vocal/take/sung_span.h"
#include "vocal/take/take_files.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
namespace
{
const char* const kReading = taketext::readingPitch;
const char* const kAnalysing = taketext::analysingTake;
const char* const kLoading = taketext::loadingTake;
const char* const kNotFound = taketext::savedTakeMissing;
const char* const kNotSaved = taketext::takeNotSaved;
const char* const kReady = taketext::ready;
const char* const kSeparating = taketext::separating;

// Process-wide analysis speed: seconds of build and analysis per second of take, -1 until read.
std::atomic<float> analysisRate{-1.0f};

float loadAnalysisRate()
{
    auto r = analysisRate.load (std::memory_order_acquire);
    if (r >= 0.0f) return r;
    r = 0.03f;
    const auto f = TakeTuner::analyseRateFile();
    const auto text = platform::readRegularText (f, 64).trim();
    if (const auto v = readDecimal (text, 0.005, 3.0)) r = (float)*v;
    analysisRate.exchange (r, std::memory_order_acq_rel);
    return r;
}

bool timingOn()
{
    static const bool on = []
    {
        const char* v = std::getenv ("KAVRO_TT_TIMING");
        return v != nullptr && *v != 0;
    }();
    return on;
}

void subtractFixes (std::vector<float>& x, const std::vector<clean::Fix>& fixes)
{
    for (const auto& f : fixes)
        for (size_t i = 0; i < f.delta.size(); ++i)
            if (const auto k = (std::int64_t)f.start + (std::int64_t)i; k >= 0 && k < (std::int64_t)x.size())
                x[(size_t)k] -= f.delta[i];
}

// A working copy of a take-long signal in a buffer the worker kept (its pages are mapped already,
// which costs more than the copy for a long take), else in a fresh one. Copied in slices under the
// abort check. Give it back with keepSpareBuffer once done: the render's layers take it next.
std::vector<float> workingCopy (const std::vector<float>& x)
{
    auto y = spareBuffer (x.size());
    const tune::ReleaseOnUnwind keep (y);
    if (y.capacity() < x.size()) return tune::copyChecked (x);
    y.clear();
    constexpr size_t slice = 1 << 18;
    for (size_t i = 0; i < x.size(); i += slice)
    {
        tune::throwIfAborted();
        y.insert (y.end(), x.begin() + (std::ptrdiff_t)i, x.begin() + (std::ptrdiff_t)std::min (x.size(), i + slice));
    }
    return y;
}
} // namespace

void TakeTuner::logTiming (const char* step, double& mark)
{
    const double now = platform::hiResMs();
    if (timingOn()) std::fprintf (stderr, "[tt] %s %.0f ms\n", step, now - mark);
    mark = now;
}

void TakeTuner::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (statusLock);
    statusMessage = text;
}

void TakeTuner::setStatus (int code, const juce::String& text)
{
    const juce::ScopedLock sl (statusLock);
    statusMessage = text;
    status.store (code, std::memory_order_release);
}

void TakeTuner::setStatus (int code, const std::function<juce::String (const juce::String&)>& textFor)
{
    const juce::ScopedLock sl (statusLock);
    statusMessage = textFor (statusMessage);
    status.store (code, std::memory_order_release);
}

bool TakeTuner::setStatusWhile (int code, const juce::String& text)
{
    const juce::ScopedLock sl (statusLock);
    if (status.load (std::memory_order_acquire) != code) return false;
    statusMessage = text;
    return true;
}

std::shared_ptr<const TakeTuner::Take> TakeTuner::analysedTake() const
{
    SpinGuard g (publishLock);
    return take;
}

juce::String TakeTuner::loadedId() const
{
    const juce::ScopedLock sl (idLock);
    return loadedTakeId;
}

juce::String TakeTuner::savedId() const
{
    const juce::ScopedLock sl (idLock);
    return savedTakeId;
}

bool TakeTuner::hasTake() const noexcept
{
    return renderReady.load (std::memory_order_acquire) || savedTakePending.load (std::memory_order_acquire) ||
           takeSpanLength.load (std::memory_order_acquire) > 0 || importAligning.load (std::memory_order_acquire);
}

void TakeTuner::requestBuild (std::vector<float> samples, std::int64_t start)
{
    {
        const juce::ScopedLock sl (idLock);
        buildSamples = std::move (samples);
        buildStart = start;
        buildPending = true;
    }
    notify();
}

bool TakeTuner::serveRequests()
{
    std::vector<float> samples;
    std::int64_t start = 0;
    bool build = false, clear = false;
    juce::String wanted;
    {
        const juce::ScopedLock sl (idLock);
        if (buildPending)
        {
            samples = std::move (buildSamples);
            buildSamples = {};
            start = buildStart;
            build = true;
            buildPending = false;
        }
        else if (switchRequest.isNotEmpty())
        {
            clear = switchRequest == clearRequest;
            if (clear)
                loadedTakeId.clear();
            else if (switchRequest != loadedTakeId || analysedTake() == nullptr)
                wanted = switchRequest;
            switchRequest.clear();
        }
    }
    if (clear)
    {
        dropTake();
        return true;
    }
    if (build)
        buildTake (std::move (samples), start);
    else if (wanted.isNotEmpty() && loadTakeFile (wanted))
        copyTakeIntoCapture();
    else if (wanted.isNotEmpty())
    {
        // Refused (missing or damaged): the take that played before is not the one the state
        // names, so it stops; the status line keeps saying why.
        {
            const juce::ScopedLock sl (idLock);
            loadedTakeId.clear();
        }
        dropTake();
        renderReady.store (false, std::memory_order_release);
    }
    else if (savedTakePending.load (std::memory_order_acquire) && savedId() == loadedId())
        savedTakePending.store (false, std::memory_order_release);
    return build || wanted.isNotEmpty();
}

void TakeTuner::dropTake()
{
    // The take was deleted, undone away or could not be loaded: drop it, its span and its
    // statistics.
    bool stale = false;
    {
        SpinGuard g (publishLock);
        take = nullptr;
        // A render that finished just after the deletion goes too.
        stale = published != nullptr;
        published = nullptr;
        renderPublished.store (false, std::memory_order_release);
        snapshot = nullptr;
        sceneInfo = nullptr;
    }
    if (stale)
    {
        renderReady.store (false, std::memory_order_release);
        status.store (0, std::memory_order_release);
    }
    takeSpanLength.store (0, std::memory_order_release);
    takePresent.store (0, std::memory_order_release);
    capturedFirst.store (-1, std::memory_order_release);
    capturedEnd.store (-1, std::memory_order_release);
    medianF0.store (0.0f, std::memory_order_relaxed);
    lowF0.store (0.0f, std::memory_order_relaxed);
}

void TakeTuner::copyTakeIntoCapture()
{
    const auto t = analysedTake();
    if (t == nullptr || t->samples.empty() || ! captureEnabled.load (std::memory_order_acquire)
        || offline.load (std::memory_order_acquire) || ! ensureCaptureBuffer())
        return;
    const auto* c = captureBuffer();
    const auto first = std::clamp<std::int64_t> (t->start, 0, c->length);
    const auto end = std::clamp<std::int64_t> (t->start + (std::int64_t) t->samples.size(), 0, c->length);
    if (end <= first)
        return;
    const CaptureHold hold (*this, first, end); // the host may be capturing already
    // Up to eight minutes of fresh pages: each slice is faulted in at once, then copied, with
    // the abort check between slices. Faulting in a page costs up to a fifth of a millisecond on
    // a loaded machine, so a slice of 16 pages keeps a closing instance's wait to a few ms.
    constexpr std::int64_t slice = 1 << 14;
    const auto faultIn = faultInPages.load();
    for (auto at = first; at < end; at += slice)
    {
        tune::throwIfAborted();
        const auto to = std::min (end, at + slice);
        faultIn (c->data.get() + at, (size_t)(to - at) * sizeof (float));
        std::copy (t->samples.begin() + (at - t->start), t->samples.begin() + (to - t->start), c->data.get() + at);
    }
    // The fault-ahead need not visit these pages again.
    for (auto page = first / 1024; page < std::min ((end + 1023) / 1024, (std::int64_t)touchedPages.size()); ++page)
        touchedPages[(size_t)page] = 1;
    if (const auto f = capturedFirst.load (std::memory_order_acquire); f < 0 || f > first)
        capturedFirst.store (first, std::memory_order_release);
    if (capturedEnd.load (std::memory_order_acquire) < end)
        capturedEnd.store (end, std::memory_order_release);
}

bool TakeTuner::buildTake (std::vector<float> samples, std::int64_t start, const juce::String& readyText)
{
    if (samples.empty()) return false;
    const double fs = sampleRate();
    auto t = std::make_shared<Take>();
    // A close's abort leaves the take to the releaser: the close waits for this unwind.
    const tune::ReleaseOnUnwind keep (samples, t);
    t->start = start;
    t->sampleRate = fs;

    // A new take over a saved one is a step of the history, unless the capture that made it
    // already recorded one (a re-capture at the same rate).
    const auto old = analysedTake();
    const bool sameRate = captureOwnsTimeline && captureEnabled.load (std::memory_order_acquire) && old != nullptr
                          && std::abs (old->sampleRate - fs) < 1.0;
    if (captureOwnsTimeline && ! sameRate && savedId().isNotEmpty()) pushUndo (false);

    setStatus (2, kReading);
    // The wizard's peak overview lasts as long as this build.
    setAnalysisOverview (overviewPeaks (samples.data(), samples.size()));
    const struct OverviewEnd
    {
        TakeTuner& tuner;
        ~OverviewEnd() { tuner.setAnalysisOverview ({}); }
    } overviewEnd{*this};
    const auto n = (std::int64_t)samples.size();
    // The texts count the singing; the analysis takes the silence around it too.
    const double seconds = (double)n / std::max (fs, 1.0);
    takeSeconds.store ((float)sungSeconds (samples, fs), std::memory_order_relaxed);
    expectedSeconds.store (estimateAnalysisSeconds (seconds), std::memory_order_relaxed);
    analysisShare.store (0.0f, std::memory_order_relaxed);
    const double began = platform::hiResMs();
    analysisStartMs.store (began, std::memory_order_release); // after the share went back to 0

    const auto cancel = [this]
    {
        tune::throwIfAborted(); // the same flag on the worker; this one also off it
        if (abort.load (std::memory_order_acquire)) throw tune::Cancelled{};
    };
    const auto share = [this] (float from, float to) -> tune::ProgressReport
    { return [this, from, to] (double f) { markAnalysis (from + (to - from) * (float)f); }; };
    t->f0 = tune::trackPitch (samples, fs, tune::kTakePitchSettings, cancel, share (0.0f, AnalysisSteps::pitch));
    t->f0.resize ((size_t)((double)n / (fs * 0.01)) + 2, 0.0f);
    if (closing()) return false;
    if (cleaning)
    {
        setStatus (kSeparating);
        auto parts = clean::separateBreath (samples, fs, t->f0, clean::SeparationSettings{}, cancel,
                                            share (AnalysisSteps::pitch, AnalysisSteps::separation));
        if (closing()) return false;
        t->voice = std::move (parts.voice);
        t->breath = std::move (parts.breath);
    }
    t->flag = 0;
    t->samples = std::move (samples);

    inputMismatch.store (false, std::memory_order_release);
    // An imported file has no place on the host timeline yet: no take file, no render until it
    // is lined up.
    const bool placed = captureOwnsTimeline.load (std::memory_order_acquire);
    const auto savedId = storeNewTake (*t, placed);
    const bool saved = savedId.isNotEmpty();
    carryEdits (start, old.get(), sameRate);
    analyseTake (t, savedId);
    publishAnalysis (t, readyText);
    if (!placed) return true;
    renderTake();
    if (!saved) reportUnsaved();
    recordAnalysisSpeed (seconds, (platform::hiResMs() - began) / 1000.0);
    return true;
}

const char* TakeTuner::notSavedText (const Take& t)
{
    switch (platform::whyNotWritten (takefile::takePath (takefile::newId()), takefile::takeFileBytes (t)))
    {
    case platform::WriteRefusal::noSpace:
        return taketext::takeNotSavedNoSpace;
    case platform::WriteRefusal::readOnly:
        return taketext::takeNotSavedReadOnly;
    case platform::WriteRefusal::inTheWay:
        return taketext::takeNotSavedInTheWay;
    case platform::WriteRefusal::unknown:
        break;
    }
    return kNotSaved;
}

void TakeTuner::reportUnsaved()
{
    // The take is analysed and kept for this session, but never shown as ready: nothing on disk
    // would bring it back.
    const char* note = unsavedNote.load (std::memory_order_acquire);
    setStatus (0, note != nullptr ? note : kNotSaved);
}

juce::String TakeTuner::storeNewTake (const Take& t, bool write)
{
    const auto id = takefile::newId();
    fixFileNote.store (nullptr, std::memory_order_release); // a new take: its own fix file, if any
    const bool saved = write && writeTakeFile (id, t);
    // Said at once: the analysis and the first render that follow take a while.
    unsavedNote.store (write && !saved ? notSavedText (t) : nullptr, std::memory_order_release);
    const juce::ScopedLock sl (idLock);
    loadedTakeId = id;
    if (saved) savedTakeId = id;
    return saved ? id : juce::String();
}

void TakeTuner::analyseTake (std::shared_ptr<Take> t, const juce::String& id)
{
    const tune::ReleaseOnUnwind keep (t);
    double mark = platform::hiResMs();
    setStatus (kAnalysing);
    tune::throwIfAborted();
    tune::bridgePitchGlitches (t->f0);
    t->midi.resize (t->f0.size());
    for (size_t i = 0; i < t->f0.size(); ++i)
        t->midi[i] = t->f0[i] > 0.0f ? 12.0 * std::log2 (t->f0[i] / 440.0) + 69.0 : std::nan ("");
    psola::analyse (t->psola, t->samples, t->sampleRate, t->f0);
    logTiming ("psola.analyse", mark);
    markAnalysis (AnalysisSteps::separation + 0.04f); // the PSOLA marks
    tune::throwIfAborted();

    // Repairs come from the fix file when one matches; the crackle search fills them otherwise.
    if (!t->fixesDone && id.isNotEmpty() && readFixFile (id, (std::int64_t)t->samples.size(), t->fixes))
        t->fixesDone = true;
    if (!t->fixesDone)
    {
        // Crackle first, then the clicks left once it is repaired; the fix file keeps both.
        t->fixes = clean::findCrackle (t->samples, t->sampleRate);
        auto repaired = workingCopy (t->samples);
        const tune::ReleaseOnUnwind keepRepaired (repaired);
        subtractFixes (repaired, t->fixes);
        tune::throwIfAborted();
        for (auto& f : clean::findClicks (repaired, t->sampleRate))
            t->fixes.push_back (std::move (f));
        keepSpareBuffer (std::move (repaired));
        std::stable_sort (t->fixes.begin(), t->fixes.end(),
                          [] (const clean::Fix& a, const clean::Fix& b) { return a.start < b.start; });
        tune::throwIfAborted();
        if (id.isNotEmpty()) storeFixFile (id, (std::int64_t)t->samples.size(), t->fixes);
        t->fixesDone = true;
    }
    logTiming ("findCrackle", mark);
    markAnalysis (AnalysisSteps::repairs - 0.005f); // the crackle and clicks
    tune::throwIfAborted();
    if (!t->breath.empty())
    {
        if (t->fixes.empty())
            t->breaths = clean::findBreaths (t->samples, t->breath, t->sampleRate, t->f0);
        else
        {
            auto samples = workingCopy (t->samples), breath = workingCopy (t->breath);
            const tune::ReleaseOnUnwind keepCopies (samples, breath);
            subtractFixes (samples, t->fixes);
            subtractFixes (breath, t->fixes);
            t->breaths = clean::findBreaths (samples, breath, t->sampleRate, t->f0);
            keepSpareBuffer (std::move (samples));
            keepSpareBuffer (std::move (breath));
        }
        logTiming ("findBreaths", mark);
    }
    markAnalysis (AnalysisSteps::repairs);

    takeFlag.store (t->flag != 0, std::memory_order_relaxed);
    takeHasLayers.store (t->hasLayers(), std::memory_order_relaxed);

    std::vector<float> voiced;
    for (float v : t->f0)
        if (v > 40.0f) voiced.push_back (v);
    if (voiced.size() > 20)
    {
        auto mid = voiced.begin() + (std::ptrdiff_t) (voiced.size() / 2);
        std::nth_element (voiced.begin(), mid, voiced.end());
        medianF0.store (*mid, std::memory_order_relaxed);
        medianPitch.store (*mid, std::memory_order_relaxed);
        auto low = voiced.begin() + (std::ptrdiff_t) (voiced.size() / 20);
        std::nth_element (voiced.begin(), low, voiced.end());
        lowF0.store (*low, std::memory_order_relaxed);
    }
    voicedSeconds.store (0.01f * (float)voiced.size(), std::memory_order_relaxed);

    {
        SpinGuard g (publishLock);
        take = t;
    }
    if (captureOwnsTimeline.load (std::memory_order_acquire))
    {
        takeSpanStart.store (t->start, std::memory_order_relaxed);
        takeSpanLength.store ((std::int64_t)t->samples.size(), std::memory_order_release);
    }
    takePresent.store (1, std::memory_order_release);
    renderedKey = -999;
    builds.fetch_add (1, std::memory_order_acq_rel);
}

void TakeTuner::publishAnalysis (const std::shared_ptr<const Take>& t, const juce::String& readyText)
{
    // The analysed take as the views see it: pitch, notes in the detected key, their corrections.
    auto v = std::make_shared<View>();
    v->sampleRate = t->sampleRate;
    v->takeStart = t->start;
    v->sampleCount = (std::int64_t)t->samples.size();
    v->pitch.assign (t->midi.begin(), t->midi.end());
    v->drawn.assign (t->midi.size(), std::numeric_limits<float>::quiet_NaN());

    int mode = 0, source = 0;
    juce::String name;
    v->scale = detectKeyScale (mode, source, name);
    v->key = v->scale.root;
    v->scaleMode = mode;
    v->keySource = source;
    v->keySourceName = name;
    scaleMask.store (v->scale.mask, std::memory_order_relaxed);
    scaleCents.store (v->scale.tuningCents, std::memory_order_relaxed);

    CorrectionSettings cs;
    cs.strength = plainParam ("correction", 1.0);
    cs.heldMs = plainParam ("held", 150.0);
    tune::throwIfAborted();
    v->notes = tune::findNotes (t->midi, 0.06, 0.6);
    const auto correction = tune::noteCorrections (t->midi, v->notes, v->scale, cs);
    v->tuned.resize (t->midi.size());
    for (size_t i = 0; i < v->tuned.size(); ++i)
        v->tuned[i] = (float)(t->midi[i] + correction[i]);
    for (const auto& note : v->notes)
    {
        v->heldNotes += note.held ? 1 : 0;
        v->heldNotesShown += note.held && std::abs (note.correction) > 1e-6 ? 1 : 0;
    }
    v->noteEffects.assign (v->notes.size(), NoteEdit{});
    v->crackleCount = (int)t->fixes.size();

    const auto frame = std::max<std::int64_t> (1, (std::int64_t) (t->sampleRate * 0.01));
    const auto n = (std::int64_t)t->samples.size();
    v->inputPeaks.reserve ((size_t)(n / frame + 1));
    for (std::int64_t s = 0; s < n; s += frame)
    {
        if ((s / frame & 0xfff) == 0) tune::throwIfAborted(); // 41 s of take
        float peak = 0.0f;
        for (std::int64_t i = s; i < std::min (n, s + frame); ++i)
            peak = std::max (peak, std::abs (t->samples[(size_t)i]));
        v->inputPeaks.push_back (peak);
    }

    // The view at once; the render that plays follows from renderTake.
    markAnalysis (1.0f);
    publishRender (nullptr, v);
    if (captureOwnsTimeline.load (std::memory_order_acquire)) renderReady.store (true, std::memory_order_release);
    savedTakePending.store (false, std::memory_order_release);
    takeStamp.exchange (platform::hiResMs(), std::memory_order_acq_rel);
    setStatus (4, readyText.isNotEmpty() ? readyText : juce::String (kReady));
}

bool TakeTuner::loadTakeFile (const juce::String& id)
{
    double mark = platform::hiResMs();
    auto t = std::make_shared<Take>();
    const tune::ReleaseOnUnwind keep (t);
    const auto file = takefile::takePath (id);
    if (file == juce::File() || !takefile::readTake (file, *t))
    {
        savedTakePending.store (false, std::memory_order_release);
        setStatus (0, kNotFound); // the refusal's code with its text: nothing plays now
        return false;
    }
    unsavedNote.store (nullptr, std::memory_order_release);
    fixFileNote.store (nullptr, std::memory_order_release);
    setStatus (2, kLoading);
    logTiming ("load.file", mark);
    {
        const juce::ScopedLock sl (idLock);
        loadedTakeId = id;
    }
    edits.rebaseEdits (t->start, true); // the saved edits refer to where this take starts
    loadedFromFile.store (true, std::memory_order_relaxed);
    analyseTake (t, id);
    publishAnalysis (t);
    renderTake(); // a take of another sample rate sets status 5 there
    return true;
}

bool TakeTuner::writeTakeFile (const juce::String& id, const Take& t)
{
    // The take first: a fix file is only ever written beside its take, so one without it is
    // what a killed writer left, and the next start removes it. The take is saved without it
    // too: a load finds the repairs again.
    if (!takefile::writeTake (takefile::takePath (id), t)) return false;
    if (t.fixesDone) storeFixFile (id, (std::int64_t)t.samples.size(), t.fixes);
    return true;
}

bool TakeTuner::writeFixFile (const juce::String& id, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes)
{
    return takefile::writeFixes (takefile::fixPath (id), sampleCount, fixes);
}

bool TakeTuner::storeFixFile (const juce::String& id, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes)
{
    const bool written = writeFixFile (id, sampleCount, fixes);
    const bool full = !written && platform::whyNotWritten (takefile::fixPath (id), takefile::fixFileBytes (fixes)) ==
                                      platform::WriteRefusal::noSpace;
    const char* note = written ? nullptr : full ? taketext::fixesNotSavedNoSpace : taketext::fixesNotSaved;
    fixFileNote.store (note, std::memory_order_release);
    return written;
}

bool TakeTuner::readFixFile (const juce::String& id, std::int64_t sampleCount, std::vector<clean::Fix>& fixes)
{
    const auto file = takefile::fixPath (id);
    return file != juce::File() && takefile::readFixes (file, sampleCount, fixes);
}

bool TakeTuner::usableKeyReading (bool found, int tonic, float confidence, float tuning, float& tuningCents) noexcept
{
    tuningCents = 0.0f;
    if (!found || tonic < 0 || tonic > 11 || !std::isfinite (confidence) || confidence > 1.0f || !(confidence > 0.15f))
        return false;
    // To the cent: the key plug-in's estimate wanders by hundredths of a cent while it listens,
    // and a render must not follow that wander (the same song would render differently by when).
    if (std::isfinite (tuning) && std::abs (tuning) <= 100.0f) tuningCents = std::round (tuning) + 0.0f;
    return true;
}

void TakeTuner::guessKey (const std::vector<double>& midi, int& root, bool& minor)
{
    if (const auto k = tune::guessTakeKey (midi); k.found)
    {
        root = k.root;
        minor = k.minor;
        return;
    }
    // No held note to go by: the pitch classes of the voiced frames.
    float counts[12]{};
    for (double m : midi)
        if (std::isfinite (m)) counts[((std::lround (m) % 12) + 12) % 12] += 1.0f;
    KeyGuess g;
    g.fromChroma (counts);
    root = g.root;
    minor = g.minor;
}

link::KeyReading TakeTuner::linkedKey() const
{
    return link::findKey (chosenKeyName());
}

juce::String TakeTuner::chosenKeyName() const
{
    // The processor's answer, while it lives.
    const auto lent = ownerLease.borrow();
    if (!lent) tune::throwIfAborted();
    return lent && chosenKeySource ? chosenKeySource() : juce::String();
}

bool TakeTuner::keySourceWaits() const
{
    const auto chosen = chosenKeyName();
    const auto reading = link::findKey (chosen);
    float cents = 0.0f;
    if (usableKeyReading (reading.found, reading.tonic, reading.confidence, reading.auxValue, cents)) return false;
    for (const auto& slot : link::listSlots (-1))
        if (slot.isKey && (chosen.isEmpty() || slot.name == chosen)) return true;
    return false;
}

TakeTuner::KeyChoice TakeTuner::detectKeyScale (int& mode, int& source, juce::String& name) const
{
    const double key = plainParam ("key", 0.0);
    const double scale = plainParam ("scale", 0.0);
    mode = 0;
    source = 0;
    name = {};
    float tuning = 0.0f;

    const auto reading = linkedKey();
    float readingTuning = 0.0f;
    const bool counts =
        usableKeyReading (reading.found, reading.tonic, reading.confidence, reading.auxValue, readingTuning);

    int root = 0;
    const auto t = analysedTake();
    if ((int)key != 0)
    {
        root = (int)key - 1;
        tuning = counts ? readingTuning : 0.0f;
    }
    else if (counts)
    {
        root = reading.tonic;
        mode = reading.minor ? 1 : 0;
        tuning = readingTuning;
        source = 1;
        name = reading.name;
    }
    else if (t != nullptr)
    {
        bool minor = false;
        guessKey (t->midi, root, minor);
        mode = minor ? 1 : 0;
        source = 2;
    }
    switch ((int)scale)
    {
    case 1:
        mode = 0;
        break;
    case 2:
        mode = 1;
        break;
    case 3:
        mode = 2;
        break;
    default:
        break;
    }
    auto choice = scaleMaskFor (root, mode, tuning);
    if ((int)scale == 4 && hasParam ("notes"))
    {
        const int m = (int)plainParam ("notes", 0.0) & 4095;
        if (m != 0)
        {
            choice.mask = m;
            mode = 3;
        }
    }
    return choice;
}

// Shares of the work, measured on a 20-s sung take with its breaths (3.9 s on a loaded machine):
// pitch 17 %, breath separation 23 %, PSOLA marks 4 %, crackle and click search 56 %, breath
// marks, key and notes the rest.
const float TakeTuner::AnalysisSteps::pitch = 0.17f;
const float TakeTuner::AnalysisSteps::separation = 0.39f;
const float TakeTuner::AnalysisSteps::repairs = 0.99f;

void TakeTuner::markAnalysis (float share) noexcept
{
    auto was = analysisShare.load (std::memory_order_relaxed);
    while (share > was && !analysisShare.compare_exchange_weak (was, share, std::memory_order_relaxed))
    {
    }
}

juce::File TakeTuner::analyseRateFile()
{
    tune::throwIfAbortedUnwatched(); // a take worker whose instance closed looks up no folder of it
    return platform::dataFolder().getChildFile ("analyse_rate.txt");
}

void TakeTuner::forgetAnalysisRate() noexcept
{
    analysisRate.store (-1.0f, std::memory_order_release);
}

float TakeTuner::estimateAnalysisSeconds (double seconds)
{
    return (float)(loadAnalysisRate() * std::max (seconds, 0.0) + 1.2);
}

void TakeTuner::recordAnalysisSpeed (double a, double b)
{
    if (!(a >= 3.0) || !(b > 0.0)) return;
    const double r = std::clamp ((b - 1.2) / a, 0.005, 3.0);
    const float rate = (float)(0.5 * r + 0.5 * loadAnalysisRate());
    analysisRate.exchange (rate, std::memory_order_acq_rel);
    const auto f = analyseRateFile();
    if (!f.getParentDirectory().createDirectory().wasOk()) return;
    // Through a locked temporary, so that one a killed writer leaves is swept at the next start.
    platform::LockedTempFile temp (f);
    if (!temp.isOk()) return;
    {
        juce::FileOutputStream out (temp.file());
        if (!out.openedOk() || !out.writeText (juce::String (rate, 4), false, false, nullptr)) return;
        out.flush();
        if (out.getStatus().failed()) return;
    }
    tune::throwIfAborted(); // a write the close found blocked renames nothing
    temp.replaceTarget();
}

int TakeTuner::clearAbandonedTemporaries()
{
    int removed = takefile::clearAbandonedFiles (takefile::takesFolder());
    const auto folder = analyseRateFile().getParentDirectory();
    removed += platform::LockedTempFile::removeAbandoned (folder);
    // Exports and bounces (the bounce thread starts only with a first bounce).
    removed += platform::LockedTempFile::removeAbandonedBelow (folder.getChildFile ("exports"));
    // Earlier versions wrote the rate through juce::TemporaryFile: ".analyse_rate_temp<hex>.txt".
    // Their writer cannot be asked; an hour-old one is done.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".analyse_rate_temp*.txt", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto hex = file.getFileName().fromFirstOccurrenceOf ("_temp", false, false).dropLastCharacters (4);
        if (hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef") && !file.isSymbolicLink()
            && file.getLastModificationTime() < old && file.deleteFile())
            ++removed;
    }
    return removed;
}
} // namespace trobe
