#include "vocal/take/take_tuner.h"

#include "foundation/spin_lock.h"
#include "platform/clock.h"
#include "vocal/dsp/voice_block.h"

namespace trobe
{
namespace
{
// Identifiers whose changes wake the worker: what the take's render depends on.
juce::StringArray renderParamIds (bool cleaning)
{
    juce::StringArray ids { "tune_on", "take_on", "tune", "correction", "held", "speed", "key", "scale", "notes" };
    if (cleaning)
        ids.addArray (juce::StringArray { "clean_on", "breaths" });
    for (const auto* prefix : { "high", "low" })
        for (const auto* suffix : { "_on", "_level", "_form", "_doubles", "_width", "_pan" })
            ids.add (juce::String (prefix) + suffix);
    return ids;
}
} // namespace

TakeTuner::TakeTuner (juce::AudioProcessorValueTreeState& t, bool cleaningParams)
    : juce::Thread ("Kavro take worker"), tree (t)
{
    for (const auto& id : renderParamIds (cleaningParams))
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
    stopThread (30000);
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
    // Polls every 100 ms; the wait returns at once when the destructor notifies.
    while (! threadShouldExit() && ! abort.load (std::memory_order_acquire))
    {
        wait (100);
        if (! ready.load (std::memory_order_acquire))
            continue;
        // No capture yet: a render request finds no take and is dropped.
        rerender.exchange (0, std::memory_order_acq_rel);
    }
}

void TakeTuner::parameterChanged (const juce::String&, float)
{
    // Any thread, possibly the audio thread: only an atomic; the worker's poll picks it up.
    rerender.store (1, std::memory_order_release);
}

void TakeTuner::playBlock (float*, float*, int n, bool, std::int64_t, float* const*, float* const*, float*, float*,
                           fx::State& fx, float* const* choirLanes, ChoirLaneRecord* laneRecord, VoiceBlock* voice,
                           float* removedLane, int, float*, float*, float* wetCut) noexcept
{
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

void TakeTuner::requestRender() noexcept { rerender.exchange (1, std::memory_order_acq_rel); }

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
    return {};
}

bool TakeTuner::currentTake (std::shared_ptr<const Take>& take, std::int64_t& start) const
{
    SpinGuard g (publishLock);
    if (current == nullptr || current->samples.empty())
        return false;
    take = current;
    start = currentStart;
    return true;
}

int TakeTuner::renderLayerCount() const
{
    SpinGuard g (publishLock);
    return current != nullptr ? current->layerCount : 0;
}

void TakeTuner::publishTake (std::shared_ptr<const Take> take, std::int64_t start, double stamp)
{
    {
        SpinGuard g (publishLock);
        current = std::move (take);
        currentStart = start;
    }
    takeStamp.exchange (stamp, std::memory_order_acq_rel);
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

void TakeTuner::storeState (juce::ValueTree&) const {}

void TakeTuner::restoreState (const juce::ValueTree&) {}

juce::String TakeTuner::writeHistory (const juce::StringArray& stack) { return stack.joinIntoString ("|"); }

juce::StringArray TakeTuner::readHistory (const juce::String& text)
{
    juce::StringArray stack;
    if (text.isNotEmpty())
        stack.addTokens (text, "|", "");
    return stack;
}
} // namespace trobe
