/*
 * Advances a musical position block by block, following the host while it plays and extrapolating
 * from the tempo otherwise. Values the host omits keep their last state. The results are then
 * published one by one with relaxed stores, so a reader may combine values from two different
 * blocks.
 */
#include "foundation/transport.h"

#include <cmath>

namespace trobe
{
void Transport::update (juce::AudioPlayHead* playHead, int samples) noexcept
{
    if (playHead != nullptr)
    {
        const auto info = playHead->getPosition();
        if (info.hasValue())
        {
            update (&*info, samples);
            return;
        }
    }
    // The cast picks the PositionInfo overload; a bare nullptr would be ambiguous.
    update (static_cast<const juce::AudioPlayHead::PositionInfo*> (nullptr), samples);
}

void Transport::update (const juce::AudioPlayHead::PositionInfo* info, int samples) noexcept
{
    if (info != nullptr)
    {
        if (const auto bpm = info->getBpm(); bpm.hasValue() && *bpm > 20.0 && *bpm < 400.0)
            tempo = *bpm;
        if (const auto sig = info->getTimeSignature(); sig.hasValue() && sig->numerator > 0 && sig->denominator > 0)
            beatsPerBar = sig->numerator * 4.0 / sig->denominator;
        playing = info->getIsPlaying();
        recording = info->getIsRecording();
        if (const auto s = info->getTimeInSamples())
            hostSamplePosition = *s;
        const auto ppq = info->getPpqPosition();
        if (ppq.hasValue())
            hostPosition = *ppq;
        if (playing && ppq.hasValue())
        {
            position = *ppq;
            // A bar starting at quarter note 9 in 4/4 gives an offset of 1.
            if (const auto bar = info->getPpqPositionOfLastBarStart())
                barOffset = std::fmod (*bar, beatsPerBar);
        }
        else
        {
            position = nextPosition;
        }
    }
    else
    {
        position = nextPosition;
    }

    // At 120 BPM and 44100 Hz, 512 samples advance the position by about 0.0232 quarter notes.
    nextPosition = tempo / 60.0 / sampleRate * samples + position;

    publishedTempo.store (tempo, std::memory_order_relaxed);
    publishedPosition.store (position, std::memory_order_relaxed);
    publishedPlaying.store (playing, std::memory_order_relaxed);
    publishedBeatsPerBar.store (beatsPerBar, std::memory_order_relaxed);
    publishedBarOffset.store (barOffset, std::memory_order_relaxed);
}
} // namespace trobe
