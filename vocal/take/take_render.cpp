// Rendering a take: key, notes, correction, PSOLA retune of the lead and its harmony layers, the
// display snapshot, and publication to the audio thread. Take worker.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/spin_lock.h"
#include "platform/clock.h"
#include "vocal/engine/level_measures.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/take/render_cleaning.h"
#include "vocal/take/render_reuse.h"
#include "vocal/take/render_spares.h"
#include "vocal/take/render_view.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
namespace
{
const char* const kRateChanged = "Sample rate changed since the take was recorded: press REC again";
const char* const kRenderReady = "Ready";

float paramOr (const TakeTuner& tuner, const char* id, float fallback)
{
    return (float)tuner.plainParam (id, fallback);
}

// Drawn pitch: drawn voiced frames reach the drawn pitch exactly, the five frames either side
// fade toward it (weight 1 - i/6).
void applyDrawnPitch (std::vector<double>& total, const std::vector<double>& midi, const std::map<int, float>& drawn)
{
    const int F = (int)std::min (total.size(), midi.size());
    std::vector<double> weight ((size_t)F, 0.0), value ((size_t)F, 0.0);
    for (const auto& [f, pitch] : drawn)
        if (f >= 0 && f < F && std::isfinite (midi[(size_t)f]) && std::isfinite (pitch))
        {
            weight[(size_t)f] = 1.0;
            value[(size_t)f] = pitch;
        }
    const auto drawnWeight = weight;
    for (int f = 0; f < F; ++f)
    {
        if (drawnWeight[(size_t)f] != 1.0) continue;
        for (int i = 1; i <= 5; ++i)
            for (const int g : {f - i, f + i})
            {
                if (g < 0 || g >= F || drawnWeight[(size_t)g] != 0.0 || !std::isfinite (midi[(size_t)g])) continue;
                const double w = 1.0 - i / 6.0;
                if (w > weight[(size_t)g])
                {
                    weight[(size_t)g] = w;
                    value[(size_t)g] = value[(size_t)f];
                }
            }
    }
    for (int f = 0; f < F; ++f)
        if (weight[(size_t)f] > 0.0)
            total[(size_t)f] += (value[(size_t)f] - midi[(size_t)f] - total[(size_t)f]) * weight[(size_t)f];
}

int nearest (double v) noexcept
{
    return std::isfinite (v) ? (int)std::lround (v) : 0;
}

// The cleaning parameters as this render reads them.
CleanSettings cleanSettings (const TakeTuner& tuner)
{
    CleanSettings s;
    s.cleanOn = paramOr (tuner, "clean_on", 0.0f);
    s.clicks = paramOr (tuner, "clicks", 0.0f);
    s.ckMute = paramOr (tuner, "ck_mute", 0.0f);
    s.breaths = paramOr (tuner, "breaths", 0.0f);
    s.brMute = paramOr (tuner, "br_mute", 0.0f);
    if (tuner.hasParam ("bg_level")) s.bgLevel = paramOr (tuner, "bg_level", 0.0f);
    s.bgMute = paramOr (tuner, "bg_mute", 0.0f);
    s.cleanMix = paramOr (tuner, "clean_mix", 1.0f);
    return s;
}

// The retune toward the scale of the corrected curve, plus the corrections, with the drawn pitch
// on top: the total correction of the lead per frame.
std::vector<double> retunedCurve (const TakeTuner& tuner, const std::vector<double>& midi,
                                  const std::vector<double>& corrections, const ScaleMask& key,
                                  const std::map<int, float>& drawn)
{
    const auto frames = midi.size();
    std::vector<double> total (frames, 0.0);
    std::vector<double> corrected (frames);
    for (size_t f = 0; f < frames; ++f)
        corrected[f] = midi[f] + corrections[f];
    const auto pull = tune::retune (corrected, key, tuner.plainParam ("tune", 0.6), tuner.plainParam ("speed", 15.0),
                                    0.25, 0.5, 40.0);
    for (size_t f = 0; f < frames; ++f)
        total[f] = (f < pull.size() ? pull[f] : 0.0) + corrections[f];
    if (!drawn.empty()) applyDrawnPitch (total, midi, drawn);
    return total;
}

// What plays goes into the live chain, whose filters would keep a NaN for good: whatever a
// damaged edit or take left non-finite plays as silence.
void silenceNonFinite (TakeTuner::Render& r)
{
    for (auto* layer : {&r.lead, &r.high, &r.low})
        for (size_t i = 0; i < layer->size(); ++i)
        {
            if ((i & 0x3FFFF) == 0) tune::throwIfAborted(); // three take-long passes
            if (auto& x = (*layer)[i]; !std::isfinite (x)) x = 0.0f;
        }
}
} // namespace

// One render's steps and what each hands the next. Take worker, under the render lock.
struct TakeTuner::RenderPass
{
    TakeTuner& tuner;
    const std::shared_ptr<const Take> t;
    double began = platform::hiResMs();
    const double fs = tuner.sampleRate();
    double stage = 0.0; // logTiming's mark

    // Key and scale.
    int mode = 0, source = 0;
    juce::String keyName;
    KeyChoice key;
    // Copies of the edits: the user may edit while this render runs; the next one follows.
    TakeEdits::Lists lists;
    // The cleaning, and the work signal every later layer comes from: the cleaning's own, or its
    // copy with the notes' level edits.
    std::shared_ptr<const SharedClean> cleaned;
    bool cleanOn = false;
    std::vector<tune::Note> notes;
    std::vector<float> levels, leveled;
    const std::vector<float>* work = nullptr;
    // The last render, and the one this render takes from (null: it lays everything).
    std::shared_ptr<const Render> last, previous;
    SampleSpans workChanged;
    const SampleSpans* workChanges = nullptr;
    // The lead's correction (semitones per frame) before and after its shifts.
    bool choirRole = false, tuneOn = false;
    std::vector<double> total, finalCurve;
    fx::Settings fxs;
    FxRender fxr;
    // The render, where its lead may differ from the last one's (null: everywhere), its view.
    std::shared_ptr<Render> r;
    std::unique_ptr<SampleSpans> leadChanged;
    bool sceneNeeded = false;
    std::shared_ptr<ChoirJob> choirJob;
    std::shared_ptr<View> v;

    RenderPass (TakeTuner& owner, std::shared_ptr<const Take> take) : tuner (owner), t (std::move (take)) {}
    // A render a close aborts leaves its layers to the releaser: the close waits for this unwind.
    ~RenderPass()
    {
        if (std::uncaught_exceptions() > unwinding)
        {
            tune::detail::handOver (r);
            tune::detail::handOver (leveled);
            tune::detail::handOver (choirJob); // its copy of the work signal
            tune::detail::handOver (cleaned);
        }
    }
    const int unwinding = std::uncaught_exceptions();

    double value (const char* id, double fallback) const { return tuner.plainParam (id, fallback); }
    size_t frames() const noexcept { return t->midi.size(); }

    // A take of another sample rate sets status 5 and renders nothing; nor does a take deleted
    // since the render was asked for.
    bool sameRate()
    {
        if (std::abs (t->sampleRate - fs) > 1.0)
        {
            tuner.setStatus (5, kRateChanged);
            logTiming ("renderTake", began);
            return false;
        }
        // A render says it runs, whatever the last step said (an import's line-up prompt, a
        // restored version, a job stopped): a take's first render takes a while (a minute on a
        // long take with every layer on), a later one (the one that follows every first render,
        // an edit's) runs for seconds while the last render plays. A refused file's note stands
        // over either (statusText). An import waiting for its line-up keeps its prompt: it plays
        // nothing until then, and this render is for its view.
        const auto last = tuner.lastRender.lock();
        const bool first = last == nullptr || last->take != t;
        const bool placed = tuner.captureOwnsTimeline.load (std::memory_order_acquire);
        {
            const juce::ScopedLock sl (tuner.statusLock);
            {
                // A take deleted before its render began is not rendered, and keeps what the
                // deletion said: the render's line stayed over the empty take view.
                const juce::ScopedLock il (tuner.idLock);
                if (tuner.switchRequest == clearRequest) return false;
            }
            if (placed || tuner.statusMessage == kRenderReady)
                tuner.statusMessage = first ? taketext::renderingTake : taketext::renderingAgain;
            tuner.status.store (3, std::memory_order_release);
        }
        stage = began;
        tune::throwIfAborted();
        return true;
    }

    void chooseKey()
    {
        key = tuner.detectKeyScale (mode, source, keyName);
        tuner.renderedKey = source + 10 * mode + 100 * key.root;
        tuner.scaleMask.store (key.mask, std::memory_order_relaxed);
        tuner.scaleCents.store (key.tuningCents, std::memory_order_relaxed);
    }

    // Cleaning: crackles, zones, breaths, clicks, noise floor and the clean mix make the work
    // signal every later layer comes from.
    void cleanTake()
    {
        lists = tuner.edits.snapshot();
        const auto zones = tuner.edits.zoneInfos();
        const auto keepMask = keepMaskOf (lists.keeps, t->start, (int)t->samples.size());
        CleanInput ci;
        ci.samples = &t->samples;
        ci.voice = &t->voice;
        ci.breath = &t->breath;
        ci.breaths = &t->breaths;
        ci.fixes = &t->fixes;
        ci.f0 = &t->f0;
        ci.takeStart = t->start;
        ci.sampleRate = fs;
        ci.cleaning = tuner.cleaning;
        ci.keepMask = keepMask.empty() ? nullptr : &keepMask;
        ci.mods = lists.mods;
        ci.zones = zones;
        ci.settings = cleanSettings (tuner);
        cleaned = tuner.cleanCache.get (ci, t, lists.keeps);
        tuner.cleaningRuns.store (tuner.cleanCache.runs(), std::memory_order_relaxed);
        logTiming ("render.clean", stage);
        cleanOn = tuner.cleaning && t->hasLayers() && ci.settings.cleanOn > 0.5f;
        tune::throwIfAborted();
    }

    // Notes, and the notes' level edits on the work signal. They work on a copy; without them the
    // cleaning's own samples serve (a fresh take-length buffer costs more than a partial render).
    void levelNotes()
    {
        notes = tune::findNotes (t->midi, 0.06, 0.6);
        levels = noteLevelCurve (notes, lists.noteFx, frames());
        if (!levels.empty())
        {
            leveled = spareBuffer (cleaned->work.size());
            tune::assignChecked (leveled, cleaned->work.data(), cleaned->work.size());
            applyLevelCurve (leveled, levels, fs);
        }
        work = levels.empty() ? &cleaned->work : &leveled;
        tune::throwIfAborted();
    }

    // What this render can take from the last one: made from the same take and cleaning, its
    // layers change only where the curves or the note levels changed.
    void findReuse()
    {
        auto& reuse = tuner.renderReuse;
        last = tuner.lastRender.lock();
        const bool reusing = tuner.partialRenders.load (std::memory_order_relaxed) && reuse.valid && last != nullptr &&
                             last->take == t && reuse.take.lock() == t && reuse.clean.lock() == cleaned &&
                             reuse.sampleRate == fs && reuse.samples == work->size() && reuse.frames == frames() &&
                             last->lead.size() == work->size();
        previous = reusing ? last : nullptr;
        reuse.valid = false; // until this render is out
        if (reusing) workChanged = reuse.workChanges (levels);
        workChanges = reusing ? &workChanged : nullptr;
    }

    // Corrections; the view shows the notes whether tuning is on or not.
    void correctPitch()
    {
        const auto& midi = t->midi;
        choirRole = value ("role", 0.0) > 3.5;
        CorrectionSettings cs;
        cs.strength = value ("correction", 1.0);
        cs.heldMs = value ("held", 150.0);
        const auto corrections = tune::noteCorrections (midi, notes, key, cs, lists.pitchEdits);
        tune::throwIfAborted();
        tuneOn = value ("tune_on", 1.0) > 0.5 && value ("take_on", 1.0) > 0.5 && !choirRole;
        total =
            tuneOn ? retunedCurve (tuner, midi, corrections, key, lists.drawn) : std::vector<double> (frames(), 0.0);
        const double tuneMix = value ("tune_mix", 1.0);
        if (tuneMix < 0.999)
            for (auto& x : total)
                x *= tuneMix;
        if (tuneOn && !lists.noteFx.empty())
        {
            std::vector<tune::NoteFx> effects;
            for (const auto& e : lists.noteFx)
                effects.push_back ({e.frame, e.edit});
            tune::applyNoteFx (midi, total, notes, effects);
        }
        tune::throwIfAborted();
    }

    // Effect plan: placed from the phrases, notes and the beat; hand-edited blocks are kept.
    // It brings the pitch and formant curves it bakes into the lead and the layers.
    void planEffectBlocks()
    {
        fxs.on = value ("fx_on", 0.0) > 0.5;
        fxs.style = (int)value ("fx_style", 0.0);
        fxs.seed = nearest (value ("fx_seed", 0.0));
        fxs.amount = (float)value ("fx_amount", 0.6);
        fxs.tempo = tuner.tempo.load (std::memory_order_relaxed);
        fxs.takeStart = (double)t->start / fs;
        tuner.renderedTempo.store (fxs.tempo, std::memory_order_relaxed);
        tuner.levelCoverage.store (tuner.beatLevelCoverage (t->start, (std::int64_t)work->size(), fs),
                                   std::memory_order_relaxed);
        logTiming ("render.tune", stage);
        fxr = tuner.planEffects (*t, *work, notes, fxs);
        logTiming ("render.fx", stage);
    }

    // Render basics: what the cleaning removed, for playback and export.
    void startRender()
    {
        r = std::make_shared<Render>();
        r->takeStart = t->start;
        r->take = t;
        if (cleanOn) r->removedBreath = cleaned->removedBreath;
        r->removedClicks = cleaned->removedCrackle;
        if (cleaned->hasNoise)
        {
            r->removedNoise = cleaned->noise;
            r->hasNoise = true;
        }
    }

    // Lead: a formant or shift render when one is set (the user's or the effect plan's), else
    // the retune, else the work signal.
    void layLead()
    {
        auto& reuse = tuner.renderReuse;
        const double shift = choirRole ? 0.0 : (double)std::lround (value ("lead_shift", 0.0));
        const double form = choirRole ? 0.0 : value ("lead_form", 0.0);
        finalCurve = total;
        // In the choir role the lead is the recorded choir the scene analysis separates: the effect
        // plan's pitch and formant stay off it too.
        const std::vector<float> none;
        const auto& leadShift = choirRole ? none : fxr.leadShift;
        const auto& leadFormant = choirRole ? none : fxr.leadFormant;
        const auto* fxForm =
            std::any_of (leadFormant.begin(), leadFormant.end(), [] (float x) { return std::abs (x) > 0.01f; })
                ? &leadFormant
                : nullptr;
        const int leadMode =
            std::abs (shift) > 0.01 || std::abs (form) > 0.01 || !leadShift.empty() || fxForm != nullptr
                ? 2
                : (tuneOn ? 1 : 0);
        const bool sameLeadMode = previous != nullptr && reuse.leadMode == leadMode;
        const auto* before = sameLeadMode ? &previous->lead : nullptr;
        if (leadMode == 2)
        {
            for (size_t f = 0; f < finalCurve.size(); ++f)
                finalCurve[f] += shift + (f < leadShift.size() ? leadShift[f] : 0.0f);
            r->lead =
                layLayer (reuse.lead, before,
                          {t->psola, *work, finalCurve, 0.02, form, 1.0f, fxForm, true, psola::warpUnvoicedFormants},
                          workChanges, leadChanged);
        }
        else if (leadMode == 1)
            r->lead = layLayer (reuse.lead, before, {t->psola, *work, total, 0.02, 0.0, 1.0f, nullptr, false, {}},
                                workChanges, leadChanged);
        else
        {
            r->lead = spareBuffer (work->size());
            tune::assignChecked (r->lead, work->data(), work->size());
            if (sameLeadMode) leadChanged = std::make_unique<SampleSpans> (workChanged);
        }
        reuse.leadMode = leadMode;
        tuner.leadSegmentsLaid.store (leadMode == 0 ? (leadChanged != nullptr ? 0 : -1) : reuse.lead.segmentsLaid,
                                      std::memory_order_relaxed);
        if (tuner.leadSegmentsLaid.load (std::memory_order_relaxed) < 0)
            tuner.wholeLeadRenders.fetch_add (1, std::memory_order_relaxed);
        tune::throwIfAborted();
        logTiming ("render.lead", stage);
        tune::throwIfAborted();
    }

    // The lead's levels, from its block powers (taken again only where the lead changed).
    void measureLead()
    {
        auto& squares = tuner.renderReuse.leadSquares;
        if (leadChanged != nullptr)
            clean::blockMeanSquaresAgain (squares, r->lead, fs, *leadChanged);
        else
            squares = clean::blockMeanSquares (r->lead, fs);
        // The take's measured background (its hiss, under the singing too) is no part of its level.
        const float background = cleaned->backgroundDb;
        tuner.leadLevelDb.store (
            clean::activeLevelDb (squares, background > -99.0f ? std::pow (10.0, background / 10.0) : 0.0),
            std::memory_order_relaxed);
        tuner.quietLevelDb.store (clean::floorLevelDb (squares), std::memory_order_relaxed);
        tuner.takeLevelDb.store (tuner.leadLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
        tuner.takeNoiseDb.store (tuner.quietLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
    }

    // Harmony layers an octave up and down, each with its formant shift. A layer this render
    // leaves out is made in full when it comes back.
    void layHarmonies()
    {
        auto& reuse = tuner.renderReuse;
        for (const bool up : {true, false})
            layHarmony (up);
        if (r->high.empty()) reuse.high.valid = false;
        if (r->low.empty()) reuse.low.valid = false;
        r->blocksSignature = fxr.signature;
    }

    // One octave layer; none when the layout has none or it is off (and never was on).
    void layHarmony (bool up)
    {
        const juce::String p (up ? "high" : "low");
        if (!tuner.hasParam ((p + "_form").toRawUTF8())) return;
        // A layer switched on once, or whose automation rises later, is ready while off.
        const bool everOn = (up ? tuner.highEverOn : tuner.lowEverOn).load (std::memory_order_acquire);
        if (value ((p + "_on").toRawUTF8(), 0.0) < 0.5 && !fxs.on && !everOn) return;
        tune::throwIfAborted();
        const auto curve = tune::harmonyCurve (t->midi, finalCurve, up ? 12 : -12);
        const auto& fxLayerForm = up ? fxr.highFormant : fxr.lowFormant;
        const auto* before = previous == nullptr ? nullptr : (up ? &previous->high : &previous->low);
        std::unique_ptr<SampleSpans> layerChanged;
        auto layer = layLayer (up ? tuner.renderReuse.high : tuner.renderReuse.low,
                               before != nullptr && !before->empty() ? before : nullptr,
                               {t->psola, *work, curve, 0.0, value ((p + "_form").toRawUTF8(), 0.0), 0.3f,
                                fxLayerForm.empty() ? nullptr : &fxLayerForm, true, psola::warpUnvoicedFormants},
                               workChanges, layerChanged);
        (up ? r->high : r->low) = std::move (layer);
    }

    // The vox-bass track and the cached choir go into the render; the choir pass waits.
    void renderVoices()
    {
        logTiming ("render.layers", stage);
        tune::throwIfAborted();
        choirJob = tuner.renderGeneratedLayers (*r, {*t, *work, finalCurve, notes, key, leadChanged.get()});
        logTiming ("render.voices", stage);
        tune::throwIfAborted();
    }

    // Display snapshot, with the edit lists this render used.
    void buildView()
    {
        const auto viewZones = tuner.edits.zoneInfos();
        const auto lastV = previous != nullptr ? tuner.lastView.lock() : nullptr;
        v = buildRenderView ({*t, notes, total, r->lead, &lists, &viewZones, key, mode, source, keyName, nullptr,
                              tuneOn, cleanOn, cleaned->clicksRepaired, lastV.get(), leadChanged.get()});
        tuner.backgroundCleaned.store (cleaned->hasNoise ? 1 : 0, std::memory_order_relaxed);
        tuner.backgroundDb.store (cleaned->backgroundDb, std::memory_order_relaxed);
        logTiming ("render.view", stage);
        tune::throwIfAborted();
    }

    // The render's id, its effect plan (swells rendered from its lead) and its playback views.
    void finishRender()
    {
        {
            SpinGuard g (tuner.publishLock);
            r->id = ++tuner.renderCounter;
        }
        tuner.attachEffects (*r, *v, fxr.plan);
        r->linkViews();
    }

    // The next render starts from this one.
    void keepForNextRender()
    {
        auto& reuse = tuner.renderReuse;
        tuner.lastRender = r;
        tuner.lastView = v;
        reuse.take = t;
        reuse.clean = cleaned;
        reuse.sampleRate = fs;
        reuse.samples = work->size();
        reuse.frames = frames();
        reuse.levels = std::move (levels);
        reuse.valid = true;
    }

    // Renders this publication lets go leave their layers' storage to the next render.
    void publish()
    {
        previous.reset();
        last.reset();
        std::vector<std::shared_ptr<const Render>> before;
        {
            SpinGuard g (tuner.publishLock);
            before = tuner.renders;
        }
        tuner.publishRender (r, v);
        for (auto& x : before)
            if (x.use_count() == 1) // pruned, and nobody else holds it: no thread reads it any more
            {
                auto& gone = const_cast<Render&> (*x);
                for (auto* layer : {&gone.lead, &gone.high, &gone.low})
                    keepSpareBuffer (std::move (*layer));
            }
        keepSpareBuffer (std::move (leveled));
    }

    // placed: the take has its place on the host timeline (an import waiting for its line-up
    // keeps its prompt).
    void reportDone (bool placed)
    {
        if (placed) tuner.renderReady.store (true, std::memory_order_release);
        tuner.savedTakePending.store (false, std::memory_order_release);
        tuner.setStatus (4,
                         [placed] (const juce::String& now)
                         {
                             const bool rendering = now == taketext::renderingTake || now == taketext::renderingAgain;
                             return placed || rendering ? juce::String (kRenderReady) : now;
                         });
        tuner.rendersDone.fetch_add (1, std::memory_order_acq_rel);
        tuner.lastRenderDurationMs.store (platform::hiResMs() - began, std::memory_order_relaxed);
    }

    // The abort flag is only set by a closing instance: past here the render is out, so the
    // choir and the scene may be dropped.
    void finishAfterPublication()
    {
        tune::throwIfAborted();
        tuner.finishGeneratedLayers (choirJob, r);
        tune::throwIfAborted();
        if (sceneNeeded) tuner.runScenePass(); // slow: after the render is out
        logTiming ("renderTake", began);
    }
};

void TakeTuner::renderTake()
{
    // An imported file waiting to be lined up is rendered for its view only (publishRender).
    const auto t = analysedTake();
    if (t == nullptr) return;
    if (!isReady())
    {
        fullRenderRequest.store (true, std::memory_order_release);
        return;
    }
    // One render at a time, should a caller other than the worker render too.
    const juce::ScopedLock renderGuard (renderLock);
    RenderPass pass (*this, t);
    if (!pass.sameRate()) return;
    pass.chooseKey();
    pass.cleanTake();
    pass.levelNotes();
    pass.findReuse();
    pass.correctPitch();
    pass.planEffectBlocks();
    pass.startRender();
    pass.layLead();
    // The choir role's scene stems: the cached ones while the lead is the same.
    pass.sceneNeeded = attachSceneStems (*pass.r, pass.choirRole);
    pass.measureLead();
    pass.layHarmonies();
    silenceNonFinite (*pass.r);
    pass.renderVoices();
    pass.buildView();
    pass.finishRender();
    {
        // The take was deleted while this render ran: it is not brought back.
        const juce::ScopedLock sl (idLock);
        if (switchRequest == clearRequest) return;
    }
    const bool placed = captureOwnsTimeline.load (std::memory_order_acquire);
    pass.keepForNextRender();
    pass.publish();
    pass.reportDone (placed);
    pass.finishAfterPublication();
}

void TakeTuner::publishRender (std::shared_ptr<const Render> render, std::shared_ptr<const View> view)
{
    SpinGuard g (publishLock);
    // An imported take not yet lined up with the host has no place to play: its view only.
    if (render != nullptr && captureOwnsTimeline.load (std::memory_order_acquire))
    {
        renders.push_back (render);
        published = std::move (render);
        renderPublished.store (true, std::memory_order_release);
    }
    if (view != nullptr) snapshot = std::move (view);
    // The player reaches renders by raw pointer: keep those it holds as current or fading.
    const int held0 = heldIds[0].load (std::memory_order_acquire);
    const int held1 = heldIds[1].load (std::memory_order_acquire);
    renders.erase (std::remove_if (renders.begin(), renders.end(),
                                   [&] (const auto& x) { return x != published && x->id != held0 && x->id != held1; }),
                   renders.end());
}
} // namespace trobe
