#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>

// The timeline an offline instance sees: a steady tempo from the song's start. Lives on the
// stack of the code that drives the instance; that code moves `position` before each block.
struct BounceHead : public juce::AudioPlayHead
{
    double sampleRate = 44100.0;
    double tempo = 120.0;       // BPM
    double beatsPerBar = 4.0;   // quarter notes per bar
    std::int64_t position = 0;  // samples, start of the block being processed
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double ppq = (double) position / sampleRate * tempo / 60.0;
        const double bar = beatsPerBar > 0.0 ? std::floor (ppq / beatsPerBar) * beatsPerBar : 0.0;
        info.setTimeSignature (TimeSignature { std::max (1, (int) std::round (beatsPerBar)), 4 });
        info.setPpqPositionOfLastBarStart (bar);
        info.setPpqPosition (ppq);
        info.setBpm (tempo);
        info.setTimeInSamples (position);
        info.setIsPlaying (playing);
        return info;
    }
};
