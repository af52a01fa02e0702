#pragma once

// A host transport moved by hand, in 4/4: the caller sets the rate and tempo and advances
// `sample` by each block it hands in.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace trobe::test
{
struct HandPlayHead : juce::AudioPlayHead
{
    bool playing = true;
    std::int64_t sample = 0;
    double bpm = 120.0, fs = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying (playing);
        p.setTimeInSamples (sample);
        p.setBpm (bpm);
        p.setPpqPosition ((double) sample / fs * bpm / 60.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return p;
    }
};
} // namespace trobe::test
