// Small reads of the take tuner for the take editor and the choir page: capture flags, the
// captured span, the saved take and the choir MIDI notes. Any thread unless said.
#include "vocal/take/take_tuner.h"

namespace trobe
{
bool TakeTuner::hasTakeOrCapture() const noexcept
{
    return autoCaptureArmed.load (std::memory_order_acquire) != 0 || hasTake();
}

bool TakeTuner::isCapturing() const noexcept
{
    return captureArmed.load (std::memory_order_acquire);
}

double TakeTuner::capturedSeconds() const noexcept
{
    const auto first = capturedFirst.load (std::memory_order_acquire);
    const auto end = capturedEnd.load (std::memory_order_acquire);
    const double fs = sampleRate();
    return 0 <= first && first < end && fs > 0.0 ? (double)(end - first) / fs : 0.0;
}

bool TakeTuner::hasSavedTakeId() const
{
    const juce::ScopedLock sl (idLock);
    return savedTakeId.isNotEmpty();
}

double TakeTuner::midiLoopRate (double length) const noexcept
{
    // Also false for NaN: a broken bar length reads as no loop.
    if (!(length > 0.0)) return 0.0;
    return (double)midiLoopPeriod.load (std::memory_order_acquire) / length;
}

std::vector<TakeTuner::MidiNote> TakeTuner::choirMidiNotes() const
{
    const juce::ScopedLock sl (midiLock);
    return midiNotes;
}
} // namespace trobe
