// Rendering a take: key, notes, correction, PSOLA retune of the lead and its harmony layers, the
// display snapshot, and publication to the audio thread. Take worker.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>

#include "foundation/spin_lock.h"
#include "platform/clock.h"
#include "vocal/engine/level_measures.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/psola.h"
#include "vocal/take/render_view.h"

namespace trobe
{
namespace
{
const char* const kRateChanged = "Sample rate changed since capture: press CAPTURE again";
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

} // namespace

void TakeTuner::renderTake()
{
    const auto t = analysedTake();
    // An imported file waiting to be lined up has no place to play yet.
    if (t == nullptr || !captureOwnsTimeline.load (std::memory_order_acquire)) return;
    if (!isReady())
    {
        fullRenderRequest.store (true, std::memory_order_release);
        return;
    }
    // One render at a time, should a caller other than the worker render too.
    const juce::ScopedLock renderGuard (renderLock);
    const double began = platform::hiResMs();
    const double fs = sampleRate();
    if (std::abs (t->sampleRate - fs) > 1.0)
    {
        status.store (5, std::memory_order_release);
        setStatus (kRateChanged);
        return;
    }
    status.store (3, std::memory_order_release);

    // Key and scale.
    int mode = 0, source = 0;
    juce::String keyName;
    const auto key = detectKeyScale (mode, source, keyName);
    renderedKey = source + 10 * mode + 100 * key.root;
    scaleMask.store (key.mask, std::memory_order_relaxed);
    scaleCents.store (key.tuningCents, std::memory_order_relaxed);

    // Without the cleaning stage the work signal is the take itself.
    const auto& work = t->samples;
    const auto& midi = t->midi;
    const auto frames = midi.size();

    // Notes and their corrections; the view shows them whether tuning is on or not.
    auto notes = tune::findNotes (midi, 0.06, 0.6);
    const bool choirRole = plainValue (tree, "role", 0.0) > 3.5;
    CorrectionSettings cs;
    cs.strength = plainValue (tree, "correction", 1.0);
    cs.heldMs = plainValue (tree, "held", 150.0);
    const auto corrections = tune::noteCorrections (midi, notes, key, cs);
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
    }
    const double tuneMix = plainValue (tree, "tune_mix", 1.0);
    if (tuneMix < 0.999)
        for (auto& v : total)
            v *= tuneMix;

    fx::Settings fxs;
    fxs.on = plainValue (tree, "fx_on", 0.0) > 0.5;
    fxs.style = (int)plainValue (tree, "fx_style", 0.0);
    fxs.seed = (int)std::lround (plainValue (tree, "fx_seed", 0.0));
    fxs.amount = (float)plainValue (tree, "fx_amount", 0.6);
    fxs.tempo = tempo.load (std::memory_order_relaxed);
    fxs.takeStart = (double)t->start / fs;
    // The effect plan, with the pitch and formant curves it bakes into the lead and the layers.
    const auto fxr = planEffects (*t, work, notes, fxs);

    auto r = std::make_shared<Render>();
    r->takeStart = t->start;
    r->take = t;

    // Lead: a formant or shift render when one is set, else the retune, else the take.
    const double shift = choirRole ? 0.0 : (double)std::lround (plainValue (tree, "lead_shift", 0.0));
    const double form = choirRole ? 0.0 : plainValue (tree, "lead_form", 0.0);
    auto final = total;
    const auto* fxForm = std::any_of (fxr.leadFormant.begin(), fxr.leadFormant.end(),
                                      [] (float x) { return std::abs (x) > 0.01f; })
                             ? &fxr.leadFormant
                             : nullptr;
    if (std::abs (shift) > 0.01 || std::abs (form) > 0.01 || !fxr.leadShift.empty() || fxForm != nullptr)
    {
        for (size_t f = 0; f < final.size(); ++f)
            final[f] += shift + (f < fxr.leadShift.size() ? fxr.leadShift[f] : 0.0f);
        r->lead = psola::render (t->psola, work, final, 0.02, form, 1.0f, fxForm, true, psola::warpUnvoicedFormants);
    }
    else if (tuneOn)
        r->lead = psola::render (t->psola, work, total, 0.02, 0.0, 1.0f);
    else
        r->lead = work;

    const bool sceneNeeded = attachSceneStems (*r, choirRole);
    leadLevelDb.store (clean::activeLevelDb (r->lead, fs), std::memory_order_relaxed);
    quietLevelDb.store (clean::floorLevelDb (r->lead, fs), std::memory_order_relaxed);
    takeLevelDb.store (leadLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
    takeNoiseDb.store (quietLevelDb.load (std::memory_order_relaxed), std::memory_order_relaxed);

    // Harmony layers an octave up and down, each with its formant shift.
    for (const bool up : {true, false})
    {
        const juce::String p (up ? "high" : "low");
        if (!hasParam (tree, (p + "_form").toRawUTF8())) continue;
        if (plainValue (tree, (p + "_on").toRawUTF8(), 0.0) < 0.5 && !fxs.on) continue;
        const auto curve = tune::harmonyCurve (midi, final, up ? 12 : -12);
        const auto& fxLayerForm = up ? fxr.highFormant : fxr.lowFormant;
        auto layer = psola::render (t->psola, work, curve, 0.0, plainValue (tree, (p + "_form").toRawUTF8(), 0.0), 0.3f,
                                    fxLayerForm.empty() ? nullptr : &fxLayerForm, true, psola::warpUnvoicedFormants);
        (up ? r->high : r->low) = std::move (layer);
    }
    r->blocksSignature = fxr.signature;

    const auto choirJob = renderGeneratedLayers (*r, { *t, work, final, notes, key });

    // Display snapshot, with copies of the edit lists it shows.
    const auto viewEdits = edits.snapshot();
    const auto viewZones = edits.zoneInfos();
    auto v = buildRenderView ({ *t, notes, total, r->lead, &viewEdits, &viewZones, key, mode, source, keyName,
                                nullptr, tuneOn, false, 0 });

    {
        SpinGuard g (publishLock);
        r->id = ++renderCounter;
    }
    attachEffects (*r, *v, fxr.plan);
    publishRender (r, v);
    renderReady.store (true, std::memory_order_release);
    savedTakePending.store (false, std::memory_order_release);
    status.store (4, std::memory_order_release);
    setStatus (kRenderReady);
    rendersDone.fetch_add (1, std::memory_order_acq_rel);
    lastRenderDurationMs.store (platform::hiResMs() - began, std::memory_order_relaxed);
    finishGeneratedLayers (choirJob, r);
    if (sceneNeeded) runScenePass(); // slow: after the render is out
}

void TakeTuner::publishRender (std::shared_ptr<const Render> render, std::shared_ptr<const View> view)
{
    SpinGuard g (publishLock);
    if (render != nullptr)
    {
        renders.push_back (render);
        published = std::move (render);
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
