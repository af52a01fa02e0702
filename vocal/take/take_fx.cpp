// The take tuner's effect blocks: the plan made at render time with the curves it bakes into the
// lead and the octave layers, the reverse swells with their cache, and live edits that swap a new
// plan into the playing render without a full render. Take worker, unless said otherwise.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/spin_lock.h"
#include "vocal/engine/level_measures.h"
#include "vocal/take/take_edits.h"

namespace trobe
{
namespace
{
inline void mixKey (std::uint64_t& h, std::int64_t v) noexcept
{
    h = (h ^ (std::uint64_t)v) * 0x100000001b3ull;
}

inline std::int32_t nearest (double v) noexcept
{
    return std::isfinite (v) ? (std::int32_t)std::clamp (std::lround (v), (long)INT_MIN, (long)INT_MAX) : 0;
}
} // namespace

void TakeTuner::resolveFxParams()
{
    fxOnRaw = tree.getRawParameterValue ("fx_on");
    fxGlitchRaw = tree.getRawParameterValue ("fx_glitch");
}

float TakeTuner::glitchAmount() const noexcept
{
    if (fxOnRaw == nullptr || fxOnRaw->load (std::memory_order_relaxed) <= 0.5f || fxGlitchRaw == nullptr) return 0.0f;
    const float g = fxGlitchRaw->load (std::memory_order_relaxed) / 0.7f;
    return std::isfinite (g) ? std::clamp (g, 0.0f, 1.0f) : 0.0f;
}

void TakeTuner::chooseFxBlocks (const Render& r, std::int64_t takeIndex, int n) noexcept
{
    fxPlay.choose (r.planSlot.current.load (std::memory_order_acquire), takeIndex, n,
                   playbackLatency.load (std::memory_order_relaxed), glitchAmount(),
                   tempo.load (std::memory_order_relaxed), sampleRate(), (double)r.takeStart);
}

int TakeTuner::fxPlanKey() const
{
    std::uint64_t h = fx::kEmptySignature;
    mixKey (h, (std::int64_t)plainParam ("fx_style", 0.0));
    mixKey (h, nearest (plainParam ("fx_seed", 0.0)));
    mixKey (h, nearest (plainParam ("fx_amount", 0.6) * 100.0));
    if (const auto take = analysedTake(); take != nullptr)
    {
        mixKey (h, take->start);
        mixKey (h, (std::int64_t)take->samples.size());
    }
    return (int)(std::uint32_t)(h ^ (h >> 32));
}

TakeTuner::FxRender TakeTuner::planEffects (const Take& take, const std::vector<float>& work,
                                            const std::vector<tune::Note>& notes, const fx::Settings& settings)
{
    const double fs = take.sampleRate > 0.0 ? take.sampleRate : sampleRate();
    const auto length = (std::int64_t)work.size();

    // The beat's level over the take, cell by cell as the level timeline recorded it (its cells
    // are a whole number of samples long, not always exactly 20 ms).
    fx::HostLevel host;
    {
        auto level = hostLevel (take.start, length, fs);
        host.levelDb = std::move (level.levels);
        host.rate = level.cellsPerSecond;
        host.coverage = level.coverage;
    }
    // The voice's RMS per 10-ms frame, on the pitch curve's frames.
    const auto rms = clean::frameRms (work, fs);
    tune::throwIfAborted();

    fx::Planner planner (take.midi, notes, fs, settings, &host, &rms);
    tune::throwIfAborted();
    // The user's own blocks replace the planned ones; a plan made with other settings is merged
    // into them once and stored back (unless they were edited meanwhile).
    if (settings.on)
    {
        auto stored = edits.fxBlocks();
        planner.editGeneration = stored.version;
        if (stored.handEdited)
        {
            const int key = fxPlanKey();
            if (stored.signature != key)
            {
                auto merged = fx::mergeManualEvents (stored.blocks, planner);
                edits.storeMergedFx (merged, key, stored.version);
                planner.blocks = std::move (merged);
            }
            else
                planner.blocks = std::move (stored.blocks);
            planner.edited = true;
        }
    }
    planner.finish (settings.tempo, (std::int32_t)std::min<std::int64_t> (length, INT_MAX));

    FxRender out;
    out.plan = std::make_shared<fx::Plan> (std::move (planner));
    const int frames = (int)take.midi.size();
    fx::leadCurves (*out.plan, frames, fs, 0.01, out.leadShift, out.leadFormant);
    out.highFormant = fx::harmonyFormantCurve (*out.plan, true, frames, fs, 0.01);
    out.lowFormant = fx::harmonyFormantCurve (*out.plan, false, frames, fs, 0.01);
    out.signature = fx::eventsSignature (out.plan.get());
    return out;
}

void TakeTuner::attachEffects (Render& render, View& view, std::shared_ptr<fx::Plan> plan)
{
    if (plan == nullptr) return;
    const double fs = plan->sampleRate > 0.0 ? plan->sampleRate : sampleRate();
    renderFxReverbs (*plan, render.lead, fs, (double)render.takeStart / fs, render.id);
    render.planSlot.publish (plan);
    view.plan = std::move (plan);
}

void TakeTuner::renderFxReverbs (fx::Plan& plan, const std::vector<float>& lead, double fs, double takeStartSeconds,
                                 int renderId)
{
    plan.tails.clear();
    RevCache fresh;
    lastReversesRendered = 0;
    const float levelDb = leadLevelDb.load (std::memory_order_relaxed);
    const float g = levelDb > -90.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
    const double bpm = tempo.load (std::memory_order_relaxed);
    for (const auto& b : plan.blocks)
    {
        if (b.type != fx::Reverse) continue;
        std::uint64_t key = fx::kEmptySignature;
        mixKey (key, b.start);
        mixKey (key, b.end);
        const auto colour = nearest (b.p1);
        mixKey (key, colour);
        mixKey (key, b.p4 > 0.5f ? 7 : 3);
        if (colour == 3)
        {
            mixKey (key, nearest ((double)b.p3 * 1000.0));
            mixKey (key, nearest (bpm * 100.0));
        }
        mixKey (key, renderId);

        std::shared_ptr<const fx::RevAudio> tail;
        if (auto it = revCache.find (key); it != revCache.end())
            tail = it->second;
        else if (auto made = fresh.find (key); made != fresh.end())
            tail = made->second;
        else
        {
            tail = fx::renderRevAudio (b, lead, fs, bpm, takeStartSeconds, g);
            ++lastReversesRendered;
        }
        if (tail == nullptr) continue;
        fresh[key] = tail;
        plan.tails.push_back ({fx::swellStart (b, fs), b.level, tail});
    }
    revCache = std::move (fresh); // swells this pass did not use are released
    std::stable_sort (plan.tails.begin(), plan.tails.end(),
                      [] (const fx::Tail& a, const fx::Tail& b) { return a.start < b.start; });
}

void TakeTuner::applyFxEdits()
{
    std::shared_ptr<const Render> render;
    std::shared_ptr<const View> shown;
    {
        SpinGuard g (publishLock);
        render = published;
        shown = snapshot;
    }
    if (render == nullptr || shown == nullptr || !hasParam ("fx_on") || plainParam ("fx_on", 0.0) < 0.5)
        return;
    const auto* current = render->planSlot.current.load (std::memory_order_acquire);
    if (current == nullptr)
    {
        fullRenderRequest.store (true, std::memory_order_release);
        return;
    }
    auto stored = edits.fxBlocks();
    if (!stored.handEdited)
    {
        fullRenderRequest.store (true, std::memory_order_release);
        return;
    }

    auto plan = std::make_shared<fx::Plan>();
    plan->sampleRate = current->sampleRate;
    plan->beatLevel = current->beatLevel;
    plan->beatRate = current->beatRate;
    plan->beatCoverage = current->beatCoverage;
    plan->stops = current->stops;
    plan->rises = current->rises;
    {
        // finish() belongs to the planner: run it on a planner holding the user's blocks.
        fx::Planner finisher ({}, {}, plan->sampleRate, fx::Settings{}, nullptr, nullptr);
        finisher.blocks = std::move (stored.blocks);
        finisher.finish (tempo.load (std::memory_order_relaxed),
                         (std::int32_t)std::min<std::size_t> (render->lead.size(), INT_MAX));
        plan->blocks = std::move (finisher.blocks);
    }
    plan->editGeneration = stored.version;
    plan->edited = true;
    const double fs = plan->sampleRate > 0.0 ? plan->sampleRate : sampleRate();
    renderFxReverbs (*plan, render->lead, fs, (double)render->takeStart / fs, render->id);
    // A change of what the render bakes into audio is asked for before the plan is seen.
    const bool bakedChanged = fx::eventsSignature (plan.get()) != render->blocksSignature;
    if (bakedChanged) fullRenderRequest.store (true, std::memory_order_release);
    render->planSlot.publish (plan);
    if (bakedChanged) notify();
    auto view = std::make_shared<View> (*shown);
    view->plan = plan;
    SpinGuard g (publishLock);
    if (published == render) snapshot = std::move (view); // a newer render's view stays
}
} // namespace trobe
