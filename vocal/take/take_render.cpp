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

namespace trobe
{
namespace
{
const char* const kRateChanged = "Sample rate changed since the take was recorded: press REC again";
const char* const kRenderReady = "Ready";

double plainValue (juce::AudioProcessorValueTreeState& tree, const char* id, double fallback)
{
    if (auto* p = tree.getParameter (id)) return p->convertFrom0to1 (p->getValue());
    return fallback;
}

bool hasParam (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getParameter (id) != nullptr;
}

float paramOr (juce::AudioProcessorValueTreeState& tree, const char* id, float fallback)
{
    return (float) plainValue (tree, id, fallback);
}

// Drawn pitch: drawn voiced frames reach the drawn pitch exactly, the five frames either side
// fade toward it (weight 1 - i/6).
void applyDrawnPitch (std::vector<double>& total, const std::vector<double>& midi, const std::map<int, float>& drawn)
{
    const int F = (int) std::min (total.size(), midi.size());
    std::vector<double> weight ((size_t) F, 0.0), value ((size_t) F, 0.0);
    for (const auto& [f, pitch] : drawn)
        if (f >= 0 && f < F && std::isfinite (midi[(size_t) f]) && std::isfinite (pitch))
        {
            weight[(size_t) f] = 1.0;
            value[(size_t) f] = pitch;
        }
    const auto drawnWeight = weight;
    for (int f = 0; f < F; ++f)
    {
        if (drawnWeight[(size_t) f] != 1.0)
            continue;
        for (int i = 1; i <= 5; ++i)
            for (const int g : { f - i, f + i })
            {
                if (g < 0 || g >= F || drawnWeight[(size_t) g] != 0.0 || ! std::isfinite (midi[(size_t) g]))
                    continue;
                const double w = 1.0 - i / 6.0;
                if (w > weight[(size_t) g])
                {
                    weight[(size_t) g] = w;
                    value[(size_t) g] = value[(size_t) f];
                }
            }
    }
    for (int f = 0; f < F; ++f)
        if (weight[(size_t) f] > 0.0)
            total[(size_t) f] += (value[(size_t) f] - midi[(size_t) f] - total[(size_t) f]) * weight[(size_t) f];
}

int nearest (double v) noexcept
{
    return std::isfinite (v) ? (int) std::lround (v) : 0;
}
} // namespace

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
    double began = platform::hiResMs();
    const double fs = sampleRate();
    if (std::abs (t->sampleRate - fs) > 1.0)
    {
        status.store (5, std::memory_order_release);
        setStatus (kRateChanged);
        logTiming ("renderTake", began);
        return;
    }
    status.store (3, std::memory_order_release);
    double stage = began;
    tune::throwIfAborted();

    // Key and scale.
    int mode = 0, source = 0;
    juce::String keyName;
    const auto key = detectKeyScale (mode, source, keyName);
    renderedKey = source + 10 * mode + 100 * key.root;
    scaleMask.store (key.mask, std::memory_order_relaxed);
    scaleCents.store (key.tuningCents, std::memory_order_relaxed);

    // Copies of the edits: the user may edit while this render runs; the next one follows.
    const auto lists = edits.snapshot();
    const auto zones = edits.zoneInfos();
    const int n = (int) t->samples.size();
    const auto keepMask = keepMaskOf (lists.keeps, t->start, n);

    // Cleaning: crackles, zones, breaths, clicks, noise floor and the clean mix make the work
    // signal every later layer comes from.
    CleanInput ci;
    ci.samples = &t->samples;
    ci.voice = &t->voice;
    ci.breath = &t->breath;
    ci.breaths = &t->breaths;
    ci.fixes = &t->fixes;
    ci.f0 = &t->f0;
    ci.takeStart = t->start;
    ci.sampleRate = fs;
    ci.cleaning = cleaning;
    ci.keepMask = keepMask.empty() ? nullptr : &keepMask;
    ci.mods = lists.mods;
    ci.zones = zones;
    ci.settings.cleanOn = paramOr (tree, "clean_on", 0.0f);
    ci.settings.clicks = paramOr (tree, "clicks", 0.0f);
    ci.settings.ckMute = paramOr (tree, "ck_mute", 0.0f);
    ci.settings.breaths = paramOr (tree, "breaths", 0.0f);
    ci.settings.brMute = paramOr (tree, "br_mute", 0.0f);
    if (hasParam (tree, "bg_level")) ci.settings.bgLevel = paramOr (tree, "bg_level", 0.0f);
    ci.settings.bgMute = paramOr (tree, "bg_mute", 0.0f);
    ci.settings.cleanMix = paramOr (tree, "clean_mix", 1.0f);
    const auto cleaned = cleanCache.get (ci, t, lists.keeps);
    cleaningRuns.store (cleanCache.runs(), std::memory_order_relaxed);
    logTiming ("render.clean", stage);
    const bool cleanOn = cleaning && t->hasLayers() && ci.settings.cleanOn > 0.5f;
    tune::throwIfAborted();

    const auto& midi = t->midi;
    const auto frames = midi.size();

    // Notes, and the notes' level edits on the work signal.
    auto notes = tune::findNotes (midi, 0.06, 0.6);
    // They work on a copy; without them the cleaning's own samples serve (a fresh take-length
    // buffer costs more than a partial render).
    auto levels = noteLevelCurve (notes, lists.noteFx, frames);
    std::vector<float> leveled;
    if (!levels.empty())
    {
        leveled = spareBuffer (cleaned->work.size());
        leveled.assign (cleaned->work.begin(), cleaned->work.end());
        applyLevelCurve (leveled, levels, fs);
    }
    const auto& work = levels.empty() ? cleaned->work : leveled;
    tune::throwIfAborted();

    // What this render can take from the last one: made from the same take and cleaning, its
    // layers change only where the curves or the note levels changed.
    auto& reuse = renderReuse;
    auto last = lastRender.lock();
    const bool reusing = partialRenders.load (std::memory_order_relaxed) && reuse.valid && last != nullptr &&
                         last->take == t && reuse.take.lock() == t && reuse.clean.lock() == cleaned &&
                         reuse.sampleRate == fs && reuse.samples == work.size() && reuse.frames == frames &&
                         last->lead.size() == work.size();
    auto previous = reusing ? last : nullptr;
    reuse.valid = false; // until this render is out
    SampleSpans workChanged;
    if (reusing) workChanged = reuse.workChanges (levels);
    const SampleSpans* workChanges = reusing ? &workChanged : nullptr;

    // Corrections; the view shows the notes whether tuning is on or not.
    const bool choirRole = plainValue (tree, "role", 0.0) > 3.5;
    CorrectionSettings cs;
    cs.strength = plainValue (tree, "correction", 1.0);
    cs.heldMs = plainValue (tree, "held", 150.0);
    const auto corrections = tune::noteCorrections (midi, notes, key, cs, lists.pitchEdits);
    tune::throwIfAborted();
    const bool tuneOn =
        plainValue (tree, "tune_on", 1.0) > 0.5 && plainValue (tree, "take_on", 1.0) > 0.5 && !choirRole;

    std::vector<double> total (frames, 0.0);
    if (tuneOn)
    {
        std::vector<double> corrected (frames);
        for (size_t f = 0; f < frames; ++f)
            corrected[f] = midi[f] + corrections[f];
        const auto pull = tune::retune (corrected, key, plainValue (tree, "tune", 0.6),
                                        plainValue (tree, "speed", 15.0), 0.25, 0.5, 40.0);
        for (size_t f = 0; f < frames; ++f)
            total[f] = (f < pull.size() ? pull[f] : 0.0) + corrections[f];
        if (!lists.drawn.empty()) applyDrawnPitch (total, midi, lists.drawn);
    }
    const double tuneMix = plainValue (tree, "tune_mix", 1.0);
    if (tuneMix < 0.999)
        for (auto& v : total)
            v *= tuneMix;
    if (tuneOn && !lists.noteFx.empty())
    {
        std::vector<tune::NoteFx> effects;
        for (const auto& e : lists.noteFx)
            effects.push_back ({ e.frame, e.edit });
        tune::applyNoteFx (midi, total, notes, effects);
    }
    tune::throwIfAborted();

    // Effect plan: placed from the phrases, notes and the beat; hand-edited blocks are kept.
    fx::Settings fxs;
    fxs.on = plainValue (tree, "fx_on", 0.0) > 0.5;
    fxs.style = (int)plainValue (tree, "fx_style", 0.0);
    fxs.seed = nearest (plainValue (tree, "fx_seed", 0.0));
    fxs.amount = (float)plainValue (tree, "fx_amount", 0.6);
    fxs.tempo = tempo.load (std::memory_order_relaxed);
    fxs.takeStart = (double)t->start / fs;
    renderedTempo.store (fxs.tempo, std::memory_order_relaxed);
    levelCoverage.store (beatLevelCoverage (t->start, (std::int64_t)work.size(), fs), std::memory_order_relaxed);
    // The effect plan, with the pitch and formant curves it bakes into the lead and the layers.
    logTiming ("render.tune", stage);
    const auto fxr = planEffects (*t, work, notes, fxs);
    logTiming ("render.fx", stage);

    auto r = std::make_shared<Render>();

    // Render basics: what the cleaning removed, for playback and export.
    r->takeStart = t->start;
    r->take = t;
    if (cleanOn) r->removedBreath = cleaned->removedBreath;
    r->removedClicks = cleaned->removedCrackle;
    if (cleaned->hasNoise)
    {
        r->removedNoise = cleaned->noise;
        r->hasNoise = true;
    }

    // Lead: a formant or shift render when one is set (the user's or the effect plan's), else
    // the retune, else the work signal.
    const double shift = choirRole ? 0.0 : (double)std::lround (plainValue (tree, "lead_shift", 0.0));
    const double form = choirRole ? 0.0 : plainValue (tree, "lead_form", 0.0);
    auto final = total;
    // In the choir role the lead is the recorded choir the scene analysis separates: the effect
    // plan's pitch and formant stay off it too.
    const std::vector<float> none;
    const auto& leadShift = choirRole ? none : fxr.leadShift;
    const auto& leadFormant = choirRole ? none : fxr.leadFormant;
    const auto* fxForm = std::any_of (leadFormant.begin(), leadFormant.end(),
                                      [] (float x) { return std::abs (x) > 0.01f; })
                             ? &leadFormant
                             : nullptr;
    // Where the lead may differ from the last render's (null: everywhere).
    std::unique_ptr<SampleSpans> leadChanged;
    const int leadMode = std::abs (shift) > 0.01 || std::abs (form) > 0.01 || !leadShift.empty() || fxForm != nullptr
                             ? 2
                             : (tuneOn ? 1 : 0);
    const bool sameLeadMode = previous != nullptr && reuse.leadMode == leadMode;
    if (leadMode == 2)
    {
        for (size_t f = 0; f < final.size(); ++f)
            final[f] += shift + (f < leadShift.size() ? leadShift[f] : 0.0f);
        r->lead = layLayer (reuse.lead, sameLeadMode ? &previous->lead : nullptr,
                            { t->psola, work, final, 0.02, form, 1.0f, fxForm, true, psola::warpUnvoicedFormants },
                            workChanges, leadChanged);
    }
    else if (leadMode == 1)
        r->lead = layLayer (reuse.lead, sameLeadMode ? &previous->lead : nullptr,
                            { t->psola, work, total, 0.02, 0.0, 1.0f, nullptr, false, {} }, workChanges, leadChanged);
    else
    {
        r->lead = spareBuffer (work.size());
        r->lead.assign (work.begin(), work.end());
        if (sameLeadMode) leadChanged = std::make_unique<SampleSpans> (workChanged);
    }
    reuse.leadMode = leadMode;
    leadSegmentsLaid.store (leadMode == 0 ? (leadChanged != nullptr ? 0 : -1) : reuse.lead.segmentsLaid,
                            std::memory_order_relaxed);
    if (leadSegmentsLaid.load (std::memory_order_relaxed) < 0) wholeLeadRenders.fetch_add (1, std::memory_order_relaxed);
    tune::throwIfAborted();

    logTiming ("render.lead", stage);
    tune::throwIfAborted();
    const bool sceneNeeded = attachSceneStems (*r, choirRole);
    // The lead's levels, from its block powers (taken again only where the lead changed).
    if (leadChanged != nullptr)
        clean::blockMeanSquaresAgain (reuse.leadSquares, r->lead, fs, *leadChanged);
    else
        reuse.leadSquares = clean::blockMeanSquares (r->lead, fs);
    leadLevelDb.store (clean::activeLevelDb (reuse.leadSquares), std::memory_order_relaxed);
    quietLevelDb.store (clean::floorLevelDb (reuse.leadSquares), std::memory_order_relaxed);
    takeLevelDb.store (leadLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
    takeNoiseDb.store (quietLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);

    // Harmony layers an octave up and down, each with its formant shift.
    for (const bool up : {true, false})
    {
        const juce::String p (up ? "high" : "low");
        if (!hasParam (tree, (p + "_form").toRawUTF8())) continue;
        // A layer switched on once, or whose automation rises later, is ready while off.
        const bool everOn = (up ? highEverOn : lowEverOn).load (std::memory_order_acquire);
        if (plainValue (tree, (p + "_on").toRawUTF8(), 0.0) < 0.5 && !fxs.on && !everOn) continue;
        tune::throwIfAborted();
        const auto curve = tune::harmonyCurve (midi, final, up ? 12 : -12);
        const auto& fxLayerForm = up ? fxr.highFormant : fxr.lowFormant;
        const auto* before = previous == nullptr ? nullptr : (up ? &previous->high : &previous->low);
        std::unique_ptr<SampleSpans> layerChanged;
        auto layer = layLayer (up ? reuse.high : reuse.low, before != nullptr && !before->empty() ? before : nullptr,
                               { t->psola, work, curve, 0.0, plainValue (tree, (p + "_form").toRawUTF8(), 0.0), 0.3f,
                                 fxLayerForm.empty() ? nullptr : &fxLayerForm, true, psola::warpUnvoicedFormants },
                               workChanges, layerChanged);
        (up ? r->high : r->low) = std::move (layer);
    }
    // A layer this render left out is made in full when it comes back.
    if (r->high.empty()) reuse.high.valid = false;
    if (r->low.empty()) reuse.low.valid = false;
    r->blocksSignature = fxr.signature;
    // What plays goes into the live chain, whose filters would keep a NaN for good: whatever
    // a damaged edit or take left non-finite plays as silence.
    for (auto* layer : { &r->lead, &r->high, &r->low })
        for (size_t i = 0; i < layer->size(); ++i)
        {
            if ((i & 0x3FFFF) == 0) tune::throwIfAborted(); // three take-long passes
            if (auto& x = (*layer)[i]; !std::isfinite (x)) x = 0.0f;
        }

    logTiming ("render.layers", stage);
    tune::throwIfAborted();
    const auto choirJob = renderGeneratedLayers (*r, { *t, work, final, notes, key, leadChanged.get() });
    logTiming ("render.voices", stage);
    tune::throwIfAborted();

    // Display snapshot, with the edit lists this render used.
    const auto viewZones = edits.zoneInfos();
    const auto lastV = previous != nullptr ? lastView.lock() : nullptr;
    auto v = buildRenderView ({ *t, notes, total, r->lead, &lists, &viewZones, key, mode, source, keyName,
                                nullptr, tuneOn, cleanOn, cleaned->clicksRepaired, lastV.get(), leadChanged.get() });
    backgroundCleaned.store (cleaned->hasNoise ? 1 : 0, std::memory_order_relaxed);
    logTiming ("render.view", stage);
    tune::throwIfAborted();

    {
        SpinGuard g (publishLock);
        r->id = ++renderCounter;
    }
    attachEffects (*r, *v, fxr.plan);
    r->linkViews();
    {
        // The take was deleted while this render ran: it is not brought back.
        const juce::ScopedLock sl (idLock);
        if (switchRequest == clearRequest) return;
    }
    const bool placed = captureOwnsTimeline.load (std::memory_order_acquire);
    // The next render starts from this one.
    lastRender = r;
    lastView = v;
    reuse.take = t;
    reuse.clean = cleaned;
    reuse.sampleRate = fs;
    reuse.samples = work.size();
    reuse.frames = frames;
    reuse.levels = std::move (levels);
    reuse.valid = true;
    {
        // Renders this publication lets go leave their layers' storage to the next render.
        previous.reset();
        last.reset();
        std::vector<std::shared_ptr<const Render>> before;
        {
            SpinGuard g (publishLock);
            before = renders;
        }
        publishRender (r, v);
        for (auto& x : before)
            if (x.use_count() == 1) // pruned, and nobody else holds it: no thread reads it any more
            {
                auto& gone = const_cast<Render&> (*x);
                for (auto* layer : { &gone.lead, &gone.high, &gone.low })
                    keepSpareBuffer (std::move (*layer));
            }
        keepSpareBuffer (std::move (leveled));
    }
    if (placed) renderReady.store (true, std::memory_order_release);
    savedTakePending.store (false, std::memory_order_release);
    status.store (4, std::memory_order_release);
    if (placed) setStatus (kRenderReady); // an import waiting for its line-up keeps its prompt
    rendersDone.fetch_add (1, std::memory_order_acq_rel);
    lastRenderDurationMs.store (platform::hiResMs() - began, std::memory_order_relaxed);
    // The abort flag is only set by a closing instance: past here the render is out, so the
    // choir and the scene may be dropped.
    tune::throwIfAborted();
    finishGeneratedLayers (choirJob, r);
    tune::throwIfAborted();
    if (sceneNeeded) runScenePass(); // slow: after the render is out
    logTiming ("renderTake", began);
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
