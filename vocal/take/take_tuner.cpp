#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/spin_lock.h"
#include "platform/clock.h"
#include "platform/writable_pages.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/engine/take_cancel.h"
#include "foundation/buffer_releaser.h"
#include "vocal/take/take_files.h"
#include "vocal/take/render_spares.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
namespace
{
// Identifiers whose changes ask for a new render, in registration order. Level, pan, width and
// doubles of the harmony layers act at play time and are not listened to.
const char* const kListenedIds[] = {
    "tune_on",     "take_on",     "tune",        "correction",   "held",        "speed",       "key",
    "scale",       "notes",       "clean_on",    "breaths",      "high_on",     "high_form",   "low_on",
    "low_form",    "lead_shift",  "lead_form",   "choir_on",     "ch_singers",  "ch_harmony",  "ch_words",
    "ch_human",    "ch_tone",     "ch_s",        "ch_a",         "ch_t",        "ch_b",        "ch_vib",
    "ch_detune",   "ch_glide",    "ch_timing",   "ch_breath",    "ch_talk",     "ch_tb_synth", "ch_tb_mouth",
    "ch_tb_cons",  "ch_sv_robot", "ch_sv_oct",   "ch_sv_shift",  "ch_sv_wave",  "ch_sv_bright", "ch_sv_hp",
    "ch_sv_lp",    "ch_sv_res",   "ch_sv_deess", "ch_sv_gate",   "ch_sv_width", "ch_sv_warble", "clicks",
    "clean_mix",   "tune_mix",    "fx_on",       "fx_style",     "fx_amount",   "fx_seed",     "role",
    "vb_on",       "vb_form",     "vb_reg",      "br_mute",      "ck_mute",     "bg_level",    "bg_mute",
};

// KAVRO_ANCIEN_RENDU (any non-empty value): the older render, where every change asks for a full one.
bool oldRender()
{
    static const bool on = []
    {
        const char* v = std::getenv ("KAVRO_ANCIEN_RENDU");
        return v != nullptr && *v != 0;
    }();
    return on;
}
} // namespace

std::shared_ptr<TakeTuner> TakeTuner::create (juce::AudioProcessorValueTreeState& tree, bool cleaningParams)
{
    auto tuner = std::make_shared<TakeTuner> (tree, cleaningParams);
    // The worker holds the tuner too: a close never frees what a worker stuck in a system call
    // comes back to.
    tuner->worker.start ([self = tuner] { self->run(); });
    return tuner;
}

TakeTuner::TakeTuner (juce::AudioProcessorValueTreeState& t, bool cleaningParams) : tree (t)
{
    cleaning = cleaningParams;
    cleanOnRaw = tree.getRawParameterValue ("clean_on");
    keyRaw = tree.getRawParameterValue ("key");
    scaleRaw = tree.getRawParameterValue ("scale");
    notesRaw = tree.getRawParameterValue ("notes");
    resolveFxParams();
    for (const auto* id : kListenedIds)
    {
        if (tree.getParameter (id) == nullptr)
            continue;
        tree.addParameterListener (id, this);
        listenedIds.add (id);
    }
    edits.hooks.pushUndo = [this] { pushUndo (true); };
    edits.hooks.wake = [this] { notify(); };
    edits.hooks.fxKey = [this] { return fxPlanKey(); };
    edits.hooks.notes = [this]
    {
        const auto v = view();
        return v != nullptr ? v->notes : std::vector<tune::Note> {};
    };
}

void TakeTuner::close()
{
    if (ownerLease.revoked())
        return;
    double mark = platform::hiResMs();
    for (const auto& id : listenedIds)
        tree.removeParameterListener (id, this);
    // The running job throws at its next check; a read of the tree or a call into the owner
    // after this fails, and one in progress ends before revoke returns.
    abort.store (true, std::memory_order_release);
    worker.signalStop();
    ownerLease.revoke();
    // Every long job checks the abort flag every few ms: the worker ends within the wait unless
    // it is stuck in a system call (a stalled drive). It then ends when the call returns, on
    // what it shares of this tuner, and never touches the tree.
    worker.close();
    logTiming ("teardown.worker", mark);
}

double TakeTuner::plainParam (const char* id, double fallback) const
{
    const auto lent = ownerLease.borrow();
    if (! lent)
    {
        tune::throwIfAborted(); // the worker: its job ends here
        return fallback;
    }
    if (auto* p = tree.getParameter (id))
        return p->convertFrom0to1 (p->getValue());
    return fallback;
}

bool TakeTuner::hasParam (const char* id) const
{
    const auto lent = ownerLease.borrow();
    if (! lent)
    {
        tune::throwIfAborted();
        return false;
    }
    return tree.getParameter (id) != nullptr;
}

TakeTuner::~TakeTuner()
{
    close(); // a tuner its owner never closed
    double mark = platform::hiResMs();
    // The take, its renders and the caches hold take-long buffers (hundreds of MB for a long
    // take): the releaser's thread gives them back, not the host's thread closing us, nor a
    // worker that lets go last.
    struct Leftovers
    {
        std::vector<std::shared_ptr<const Render>> renders;
        std::shared_ptr<const Render> published;
        std::shared_ptr<const View> snapshot;
        std::shared_ptr<const Take> take;
        RenderReuse reuse;
        CleanCache clean;
        ChoirCache choir;
        std::shared_ptr<const cscene::Stems> stems;
        RevCache reverses;
        std::unique_ptr<CaptureStore> capture;
        std::vector<float> buildSamples;
    };
    current = previous = nullptr;
    capture.store (nullptr, std::memory_order_release);
    BufferReleaser::shared().releaseValue (Leftovers { std::move (renders), std::move (published), std::move (snapshot),
                                                       std::move (take), std::move (renderReuse), std::move (cleanCache),
                                                       std::move (choirCache), std::move (stemsCache),
                                                       std::move (revCache), std::move (captureOwner),
                                                       std::move (buildSamples) });
    logTiming ("teardown.handover", mark);
}

void TakeTuner::prepare (double sampleRate)
{
    const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    rate.store (fs, std::memory_order_relaxed);
    edits.setSampleRate (fs);
    holdOffUntilMs.store (platform::hiResMs() + 2500.0, std::memory_order_relaxed);
    noSearchBeforeMs.store (platform::tickMs() + 2500u, std::memory_order_release);
    timeStep.store (std::max (1, (int) (0.035 * fs)), std::memory_order_relaxed);
    // The audio thread is not running here: the player's lengths follow the new rate.
    crossfadeLength = std::max (1, (int) (0.035 * fs));
    jumpLength = std::max (1, (int) (0.01 * fs));
    crossfadeLeft = std::min (crossfadeLeft, crossfadeLength);
    jumpLeft = 0;
    expectedPosition = -1;
    ready.store (true, std::memory_order_release);
    // A take of another rate is not played (playBlock checks); a render is asked for so the
    // status says why.
    if (analysedTake() != nullptr)
        fullRenderRequest.store (true, std::memory_order_release);
}

void TakeTuner::run()
{
    // Engine passes without a cancel check read the abort flag through this thread's slot.
    tune::setAbortSlot (&abort);
    // A load, an analysis or a render holds the worker for seconds: its abort checks keep
    // faulting in the capture buffer ahead of the play position meanwhile.
    tune::setCheckChore ([] (void* t) { static_cast<TakeTuner*> (t)->touchCapturePages (kChorePages); }, this, 20.0);
    tune::setProgressSlot (&workChecks);
    // What writers killed mid-write left behind (takes of several MB each) goes now, unless the
    // instance closed before this thread first ran: its folders are not looked up then.
    try
    {
        clearAbandonedTemporaries();
    }
    catch (const tune::Cancelled&)
    {
    }
    // Polls every 100 ms; the wait returns at once when the close signals.
    while (! closing())
    {
        platform::WorkerThread::waitFor (100);
        if (closing() || ! ready.load (std::memory_order_acquire) || renderAdopted.load (std::memory_order_acquire))
            continue;
        // Nothing a job throws may end the worker or reach the host: the job is dropped, the
        // published render stays, and the status says so.
        try
        {
            workerCycle();
        }
        catch (const tune::Cancelled&)
        {
            if (closing())
                break; // the owner closed: drop the partial work
        }
        catch (const std::bad_alloc&)
        {
            if (closing())
                break;
            jobFailed (true);
        }
        catch (...)
        {
            if (closing())
                break;
            jobFailed (false);
        }
    }
    releaseSpareBuffers(); // kept for this thread's renders; it ends here
    tune::setCheckChore (nullptr, nullptr, 0.0);
    tune::setAbortSlot (nullptr);
    tune::setProgressSlot (nullptr);
}

bool TakeTuner::isLayerOnlyChange (const juce::String& id, bool hostPlaying)
{
    // While the host plays, only "choir_on" asks for an immediate render.
    if (hostPlaying)
        return id != "choir_on";
    return ! oldRender()
           && (id.startsWith ("high_") || id.startsWith ("low_") || id.startsWith ("vb_") || id.startsWith ("fx_"));
}

void TakeTuner::workerCycle()
{
    if (captureEnabled.load (std::memory_order_acquire) && ! offline.load (std::memory_order_acquire))
    {
        ensureCaptureBuffer();
        touchCapturePages();
    }
    drainRecordedMidi();

    const double now = platform::hiResMs();
    const bool hostPlaying = playing.load (std::memory_order_acquire);
    if (now - lastScaleScanMs > 1000.0)
    {
        // The live tuner's scale: chromatic until a key is known (set by hand, linked or guessed)
        // unless custom notes are chosen.
        lastScaleScanMs = now;
        int mode = 0, source = 0;
        juce::String name;
        const auto k = detectKeyScale (mode, source, name);
        const bool known = (int) plainParam ("key", 0.0) != 0 || source != 0;
        const bool custom = (int) plainParam ("scale", 0.0) == 4;
        scaleMask.store (! known && ! custom ? 4095 : k.mask, std::memory_order_relaxed);
        scaleCents.store (k.tuningCents, std::memory_order_relaxed);
    }

    // No job starts once the instance closed: a close that came during the steps above left this
    // thread running on its own (it did not answer within the close's wait), and a job would read
    // settings and the data folder of an instance that is gone. Checked again before each job.
    tune::throwIfAbortedUnwatched();
    if (punchRequest.exchange (false, std::memory_order_acq_rel))
    {
        finishCapture();
        return;
    }
    if (serveImportJobs())
        return;
    tune::throwIfAbortedUnwatched();
    if (serveRequests())
        return;
    if (analysedTake() == nullptr)
    {
        fullRenderRequest.store (false, std::memory_order_release);
        edits.fullRenderRequest.store (false, std::memory_order_release);
        rerender.store (0, std::memory_order_release);
        return;
    }

    // Edits and full requests render at once; layer requests wait 1.5 s after the last render
    // while the host plays.
    bool render = fullRenderRequest.exchange (false, std::memory_order_acq_rel);
    render = edits.fullRenderRequest.exchange (false, std::memory_order_acq_rel) || render;
    if (render)
        rerender.store (0, std::memory_order_release);
    else if (rerender.load (std::memory_order_acquire) != 0 && (! hostPlaying || now - lastRenderMs >= 1500.0))
    {
        rerender.store (0, std::memory_order_release);
        render = true;
    }
    // A new settle ticket is checked at once; it is answered by a check that finds nothing to
    // render and no key reading still being confirmed.
    const auto ticket = settleAsked.load (std::memory_order_acquire);
    const bool settling = ticket != settleAnswered.load (std::memory_order_relaxed);
    const bool firstLook = settling && ticket != settleLooked;
    if (now - lastKeyCheckMs > 1000.0 || firstLook)
    {
        lastKeyCheckMs = now;
        settleLooked = ticket;
        render = renderTriggers (hostPlaying) || render;
        if (settling && ! render && keyCandidate == -999 && rerender.load (std::memory_order_acquire) == 0
            && ! edits.liveFxRequest.load (std::memory_order_acquire))
            settleAnswered.store (ticket, std::memory_order_release);
    }
    tune::throwIfAbortedUnwatched();
    if (render)
    {
        layerRenderRequest.store (false, std::memory_order_release);
        renderTake();
        lastRenderMs = platform::hiResMs();
        return;
    }
    if (edits.liveFxRequest.exchange (false, std::memory_order_acq_rel))
        applyFxEdits();
}

std::uint32_t TakeTuner::askSettle() noexcept
{
    return settleAsked.fetch_add (1, std::memory_order_acq_rel) + 1;
}

bool TakeTuner::settled (std::uint32_t ticket) const noexcept
{
    // Tickets wrap: answered means at or past the ticket, counted modulo 2^32.
    const auto answered = settleAnswered.load (std::memory_order_acquire);
    return (std::int32_t) (answered - ticket) >= 0 && renderIdle();
}

bool TakeTuner::renderIdle() const noexcept
{
    return status.load (std::memory_order_acquire) == 4 && renderReady.load (std::memory_order_acquire)
           && publishedRender() != nullptr && choirProgress.load (std::memory_order_acquire) < 0.0f
           && sceneProgress.load (std::memory_order_acquire) < 0.0f && ! fullRenderRequest.load (std::memory_order_acquire)
           && ! edits.fullRenderRequest.load (std::memory_order_acquire) && ! edits.liveFxRequest.load (std::memory_order_acquire);
}

bool TakeTuner::renderTriggers (bool hostPlaying)
{
    bool render = false;
    // A key found differently renders at once while stopped, after three checks in a row that
    // agree while the host plays.
    int mode = 0, source = 0;
    juce::String name;
    const auto k = detectKeyScale (mode, source, name);
    const int signature = 100 * k.root + 10 * mode + source;
    if (signature == renderedKey)
        keyCandidate = -999;
    else
    {
        if (signature != keyCandidate)
        {
            keyCandidate = signature;
            keyCandidateCount = 0;
        }
        if (! hostPlaying || oldRender() || ++keyCandidateCount >= 3)
            render = true;
    }
    // The effect plan follows the tempo and the beat: a tempo move, or the beat level heard over
    // the take (90 % of it, or 15 more points while stopped).
    if (plainParam ("fx_on", 0.0) > 0.5)
    {
        if (std::abs (tempo.load (std::memory_order_relaxed) - renderedTempo.load (std::memory_order_relaxed)) > 0.4)
            render = true;
        if (const auto t = analysedTake(); t != nullptr)
        {
            const float c = beatLevelCoverage (t->start, (std::int64_t) t->samples.size(), t->sampleRate);
            const float had = levelCoverage.load (std::memory_order_relaxed);
            if ((c >= 0.9f && had < 0.9f) || (! hostPlaying && c - had > 0.15f))
                render = true;
        }
    }
    // A choir that follows the host's chords: the chords heard over the take, by the same rule.
    const bool choirWanted = hasParam ("choir_on")
                             && (plainParam ("choir_on", 0.0) > 0.5 || choirEverOn.load (std::memory_order_acquire));
    if (chordsWanted.load (std::memory_order_acquire) != 0 && choirWanted)
        if (const auto t = analysedTake(); t != nullptr && ! t->samples.empty() && t->sampleRate > 0.0)
        {
            float h = 0.0f;
            chordTrack (t->start, (int) ((double) t->samples.size() / (t->sampleRate * 0.01)), t->sampleRate, &h);
            const float had = harmonyCoverage.load (std::memory_order_relaxed);
            if ((h >= 0.9f && had < 0.9f) || (! hostPlaying && h - had > 0.15f))
                render = true;
        }
    return render;
}

float TakeTuner::beatLevelCoverage (std::int64_t start, std::int64_t count, double fs) const
{
    // The planner's own reading, so that a take starting before the host's zero counts the same cells.
    return hostLevel (start, count, fs).coverage;
}

void TakeTuner::jobFailed (bool outOfMemory)
{
    setStatus (renderReady.load (std::memory_order_acquire) ? 4 : 0,
               outOfMemory ? taketext::jobOutOfMemory : taketext::jobError);
    jobFailures.fetch_add (1, std::memory_order_acq_rel);
}

bool TakeTuner::ensureCaptureBuffer()
{
    if (capture.load (std::memory_order_acquire) != nullptr)
        return true;
    const juce::ScopedLock sl (captureLock);
    if (captureOwner != nullptr)
        return true;
    const double fs = sampleRate();
    const auto length = (std::int64_t) (fs * 60.0 * 8.0);
    auto store = std::make_unique<CaptureStore>();
    // Untouched pages cost nothing until written.
    store->data = platform::zeroedPages<float> ((size_t) length, false);
    if (store->data == nullptr)
        return false;
    store->length = length;
    // The opening seconds are faulted in now, so a capture from the start never faults on the
    // audio thread. Where pages cannot be faulted in without writing them (touchCapturePages
    // could then only write each page back, racing the audio thread's own writes), the whole
    // buffer is faulted in now instead, before the audio thread sees it.
    const auto opening = std::min (length, (std::int64_t) (6.0 * fs));
    const bool aheadOfThePlayer = faultInPages.load() (store->data.get(), (size_t) opening * sizeof (float));
    if (! aheadOfThePlayer)
    {
        store->data = platform::zeroedPages<float> ((size_t) length, true);
        if (store->data == nullptr)
            return false;
    }
    store->kept.room.assign ((size_t) std::max (1.0, 4.0 * fs), 0.0f);
    touchedPages.assign ((size_t) (length / 1024 + 1), 0);
    const auto touched = aheadOfThePlayer ? (std::ptrdiff_t) (opening / 1024) : (std::ptrdiff_t) touchedPages.size();
    std::fill (touchedPages.begin(), touchedPages.begin() + touched, 1);
    captureOwner = std::move (store);
    capture.store (captureOwner.get(), std::memory_order_release);
    captureReady.store (true, std::memory_order_release);
    return true;
}

void TakeTuner::touchCapturePages (std::int64_t maxPages)
{
    const auto* c = captureBuffer();
    const auto p = playPosition.load (std::memory_order_acquire);
    if (c == nullptr || c->length <= 0 || p < 0)
        return;
    if (touchedPages.size() != (size_t) (c->length / 1024 + 1))
        touchedPages.resize ((size_t) (c->length / 1024 + 1), 0);
    const double fs = sampleRate();
    const auto first = (std::int64_t) std::max (0.0, (double) p + 0.4 * fs) / 1024;
    const auto last = (std::int64_t) std::max (0.0, (double) p + 6.0 * fs) / 1024;
    const auto pages = std::min (last + 1, (std::int64_t) touchedPages.size());
    const auto faultIn = faultInPages.load();
    for (auto i = first; i < pages && maxPages > 0;)
    {
        if (touchedPages[(size_t) i] != 0)
        {
            ++i;
            continue;
        }
        // A run of pages not yet touched, faulted in at once. The audio thread may be writing
        // captured samples into them meanwhile (a worker late past its lead, a host jump, blocks
        // faster than real time): their contents are never read or written here. Where that
        // fails, the pages fault on the audio thread at its first write: writing anything into
        // them here could undo one of its writes.
        auto j = i;
        while (j < pages && j - i < maxPages && touchedPages[(size_t)j] == 0)
            touchedPages[(size_t) j++] = 1;
        maxPages -= j - i;
        const auto from = std::min (i * 1024, c->length), to = std::min (j * 1024, c->length);
        if (from < to)
            faultIn (c->data.get() + from, (size_t) (to - from) * sizeof (float));
        i = j;
    }
}

void TakeTuner::parameterChanged (const juce::String& id, float)
{
    // Any thread, possibly the audio thread: only atomics there; the worker's poll picks them
    // up. From the message thread the worker is woken at once.
    if (isLayerOnlyChange (id, playing.load (std::memory_order_relaxed)))
        layerRenderRequest.store (true, std::memory_order_release);
    else
        fullRenderRequest.store (true, std::memory_order_release);
    rerender.store (1, std::memory_order_release);
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        notify();
}

bool TakeTuner::isWaitingForTake() const noexcept
{
    // A listening instance with cleaning on and neither a take nor anything armed: the chain
    // tunes and voices live until a take exists.
    const int code = status.load (std::memory_order_relaxed);
    return captureEnabled.load (std::memory_order_relaxed) && autoListen.load (std::memory_order_relaxed)
           && liveMode.load (std::memory_order_relaxed) == 0 && ! hasTakeOrCapture()
           && takePresent.load (std::memory_order_relaxed) == 0 && ! captureArmed.load (std::memory_order_relaxed)
           && captureState.load (std::memory_order_relaxed) != 1 && code != 2 && code != 3;
}

void TakeTuner::liveScale (int& mask, float& cents) const noexcept
{
    mask = scaleMask.load (std::memory_order_relaxed);
    cents = scaleCents.load (std::memory_order_relaxed);
    const int key = keyRaw != nullptr ? (int) keyRaw->load (std::memory_order_relaxed) : 0;
    const int scale = scaleRaw != nullptr ? (int) scaleRaw->load (std::memory_order_relaxed) : 0;
    const int notes = notesRaw != nullptr ? (int) notesRaw->load (std::memory_order_relaxed) & 4095 : 0;
    // The same choice as the worker's scan (detectKeyScale) for what is set by hand.
    if (scale == 4 && notes != 0)
        mask = notes;
    else if (key >= 1 && key <= 12)
        mask = scaleMaskFor (key - 1, scale == 2 ? 1 : scale == 3 ? 2 : 0, 0.0f).mask;
}

bool TakeTuner::requestRender() noexcept
{
    const bool was = layerRenderRequest.exchange (true, std::memory_order_acq_rel);
    rerender.exchange (1, std::memory_order_acq_rel);
    return was;
}

std::shared_ptr<const TakeTuner::View> TakeTuner::view() const
{
    SpinGuard g (publishLock);
    return snapshot;
}

bool TakeTuner::currentTake (std::shared_ptr<const Take>& out, std::int64_t& start) const
{
    SpinGuard g (publishLock);
    if (published == nullptr || published->take == nullptr || published->take->samples.empty())
        return false;
    out = published->take;
    start = published->takeStart;
    return true;
}

int TakeTuner::renderLayerCount() const
{
    SpinGuard g (publishLock);
    if (published == nullptr) return 0;
    const auto& r = *published;
    return (int)!r.lead.empty() + (int)!r.high.empty() + (int)!r.low.empty() +
           (int)(r.choirLeft != nullptr && !r.choirLeft->empty()) + (int)(r.bass != nullptr);
}

void TakeTuner::publishTake (std::shared_ptr<const Take> t, std::int64_t start, double stamp)
{
    auto r = std::make_shared<Render>();
    r->takeStart = start;
    r->take = std::move (t);
    {
        SpinGuard g (publishLock);
        r->id = ++renderCounter;
    }
    publishRender (r, nullptr);
    takeStamp.exchange (stamp, std::memory_order_acq_rel);
}

std::shared_ptr<const TakeTuner::Render> TakeTuner::publishedRender() const
{
    SpinGuard g (publishLock);
    return published;
}

TakeTuner::Render::Render (const Render& o, NoLayers)
    : id (o.id), takeStart (o.takeStart), blocksSignature (o.blocksSignature), choirLeft (o.choirLeft),
      choirRight (o.choirRight), stems (o.stems), bass (o.bass), removedBreath (o.removedBreath),
      removedClicks (o.removedClicks), removedNoise (o.removedNoise), hasNoise (o.hasNoise), planSlot (o.planSlot),
      take (o.take), stemTracks (o.stemTracks), bassLanes (o.bassLanes)
{
}

std::shared_ptr<TakeTuner::Render> TakeTuner::Render::checkedCopy() const
{
    auto c = std::shared_ptr<Render> (new Render (*this, NoLayers {}));
    c->lead = tune::copyChecked (lead);
    c->high = tune::copyChecked (high);
    c->low = tune::copyChecked (low);
    return c;
}

TakeTuner::PlanSlot::PlanSlot (const PlanSlot& other)
    : current (other.current.load (std::memory_order_acquire)), plans (other.plans)
{
}

void TakeTuner::PlanSlot::publish (std::shared_ptr<const fx::Plan> plan)
{
    plans.push_back (plan);
    current.exchange (plan.get(), std::memory_order_acq_rel);
}

void TakeTuner::setTrackName (const juce::String& name)
{
    const juce::ScopedLock sl (textLock);
    trackNameText = name;
}

juce::String TakeTuner::trackName() const
{
    const juce::ScopedLock sl (textLock);
    return trackNameText;
}

} // namespace trobe
