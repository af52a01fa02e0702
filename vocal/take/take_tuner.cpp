#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/spin_lock.h"
#include "platform/clock.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/engine/take_cancel.h"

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

TakeTuner::TakeTuner (juce::AudioProcessorValueTreeState& t, bool cleaningParams)
    : juce::Thread ("Kavro take worker"), tree (t)
{
    juce::ignoreUnused (cleaningParams);
    for (const auto* id : kListenedIds)
    {
        if (tree.getParameter (id) == nullptr)
            continue;
        tree.addParameterListener (id, this);
        listenedIds.add (id);
    }
    startThread (juce::Thread::Priority::low);
}

TakeTuner::~TakeTuner()
{
    for (const auto& id : listenedIds)
        tree.removeParameterListener (id, this);
    abort.store (true, std::memory_order_release);
    signalThreadShouldExit();
    notify();
    // Every long job checks the abort flag often, so waiting is short; the thread is never killed.
    stopThread (-1);
}

void TakeTuner::prepare (double sampleRate)
{
    const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    rate.store (fs, std::memory_order_relaxed);
    holdOffUntilMs.store (platform::hiResMs() + 2500.0, std::memory_order_relaxed);
    timeStep.store (std::max (1, (int) (0.035 * fs)), std::memory_order_relaxed);
    ready.store (true, std::memory_order_release);
}

void TakeTuner::run()
{
    // Engine passes without a cancel check read the abort flag through this thread's slot.
    tune::setAbortSlot (&abort);
    // Polls every 100 ms; the wait returns at once when the destructor notifies.
    while (! threadShouldExit() && ! abort.load (std::memory_order_acquire))
    {
        wait (100);
        if (! ready.load (std::memory_order_acquire))
            continue;
        try
        {
            serveRequests();
        }
        catch (const tune::Cancelled&)
        {
            break; // destruction: drop the partial work
        }
        // No render stage yet: a render request is dropped.
        rerender.exchange (0, std::memory_order_acq_rel);
    }
    tune::setAbortSlot (nullptr);
}

bool TakeTuner::isLayerOnlyChange (const juce::String& id, bool hostPlaying)
{
    // While the host plays, only "choir_on" asks for an immediate render.
    if (hostPlaying)
        return id != "choir_on";
    return ! oldRender()
           && (id.startsWith ("high_") || id.startsWith ("low_") || id.startsWith ("vb_") || id.startsWith ("fx_"));
}

void TakeTuner::parameterChanged (const juce::String& id, float)
{
    // Any thread, possibly the audio thread: atomics only, no event; the worker polls every 100 ms.
    if (isLayerOnlyChange (id, playing.load (std::memory_order_relaxed)))
        layerRenderRequest.store (true, std::memory_order_release);
    else
        fullRenderRequest.store (true, std::memory_order_release);
    rerender.store (1, std::memory_order_release);
}

void TakeTuner::playBlock (float*, float*, int n, bool hostPlaying, std::int64_t, float* const*, float* const*, float*, float*,
                           fx::State& fx, float* const* choirLanes, ChoirLaneRecord* laneRecord, VoiceBlock* voice,
                           float* removedLane, int, float*, float*, float* wetCut) noexcept
{
    playing.store (hostPlaying, std::memory_order_relaxed);
    // No render: the voice passes unchanged and nothing is added to the layer buffers.
    n = std::max (0, n);
    fx = fx::State {};
    if (choirLanes != nullptr)
        for (int lane = 0; lane < 4; ++lane)
            if (choirLanes[lane] != nullptr)
                std::fill (choirLanes[lane], choirLanes[lane] + n, 0.0f);
    if (laneRecord != nullptr)
    {
        laneRecord->laneCount = 0;
        laneRecord->valid.store (0, std::memory_order_release);
    }
    if (voice != nullptr)
        voice->clear (n);
    if (removedLane != nullptr)
        std::fill (removedLane, removedLane + n, 0.0f);
    if (wetCut != nullptr)
        std::fill (wetCut, wetCut + n, 0.0f);
}

void TakeTuner::recordMidi (const juce::MidiBuffer&, int, bool, std::int64_t) noexcept {}

void TakeTuner::recordTrackLevel (std::int64_t, const float*, int, double) noexcept {}

void TakeTuner::recordTrackHarmony (std::int64_t, int, double, int) noexcept {}

float TakeTuner::beatLevelAt (std::int64_t) const noexcept { return -1000.0f; }

int TakeTuner::midiNotesAt (std::int64_t, int*, int) noexcept { return 0; }

bool TakeTuner::isWaitingForTake() const noexcept
{
    return autoCaptureArmed.load (std::memory_order_relaxed) != 0 && liveMode.load (std::memory_order_relaxed) == 0
           && takePresent.load (std::memory_order_relaxed) == 0 && captureState.load (std::memory_order_relaxed) != 1
           && status.load (std::memory_order_relaxed) != 2 && status.load (std::memory_order_relaxed) != 3;
}

void TakeTuner::requestRender() noexcept
{
    layerRenderRequest.exchange (true, std::memory_order_acq_rel);
    rerender.exchange (1, std::memory_order_acq_rel);
}

std::shared_ptr<const TakeTuner::View> TakeTuner::view() const
{
    SpinGuard g (publishLock);
    return snapshot;
}

juce::String TakeTuner::statusText (bool french) const
{
    if (status.load (std::memory_order_relaxed) == 5)
        return french ? juce::String (juce::CharPointer_UTF8 ("Fr\xc3\xa9quence chang\xc3\xa9" "e depuis la prise : relancez CAPTURE"))
                      : juce::String ("Sample rate changed since capture: press CAPTURE again");
    return statusMessageText (french);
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
    return published != nullptr && published->take != nullptr ? published->take->layerCount : 0;
}

void TakeTuner::publishTake (std::shared_ptr<const Take> t, std::int64_t start, double stamp)
{
    auto r = std::make_shared<Render>();
    r->takeStart = start;
    r->take = std::move (t);
    {
        SpinGuard g (publishLock);
        r->id = ++renderCounter;
        renders.push_back (r);
        published = r;
        renders.erase (std::remove_if (renders.begin(), renders.end(), [&] (const auto& x) { return x != published; }),
                       renders.end());
    }
    takeStamp.exchange (stamp, std::memory_order_acq_rel);
}

std::shared_ptr<const TakeTuner::Render> TakeTuner::publishedRender() const
{
    SpinGuard g (publishLock);
    return published;
}

void TakeTuner::publishRender (std::shared_ptr<const Render> render, std::shared_ptr<const View> view)
{
    SpinGuard g (publishLock);
    if (render != nullptr)
    {
        renders.push_back (render);
        published = std::move (render);
    }
    if (view != nullptr)
        snapshot = std::move (view);
    // Nothing plays renders yet, so only the published one stays.
    renders.erase (std::remove_if (renders.begin(), renders.end(), [&] (const auto& x) { return x != published; }),
                   renders.end());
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

void TakeTuner::storeState (juce::ValueTree& state) const
{
    // Only the identifier: the take itself lives in its file.
    const auto id = savedId();
    if (id.isNotEmpty())
        state.setProperty ("take_id", id, nullptr);
}

void TakeTuner::restoreState (const juce::ValueTree& state)
{
    const auto id = state.getProperty ("take_id").toString();
    {
        const juce::ScopedLock sl (idLock);
        savedTakeId = id;
        if (id.isNotEmpty())
            switchRequest = id;
    }
    savedTakePending.store (id.isNotEmpty(), std::memory_order_release);
    if (id.isNotEmpty())
        notify();
}

juce::String TakeTuner::writeHistory (const juce::StringArray& stack) { return stack.joinIntoString ("|"); }

juce::StringArray TakeTuner::readHistory (const juce::String& text)
{
    juce::StringArray stack;
    if (text.isNotEmpty())
        stack.addTokens (text, "|", "");
    return stack;
}
} // namespace trobe
