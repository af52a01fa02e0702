#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace trobe
{
// The host transport as one block sees it. update(): audio thread. The published copies are read
// by any thread. Positions are in quarter notes.
struct Transport
{
    double sampleRate = 44100.0;
    double tempo = 120.0;        // BPM, only taken strictly inside 20..400
    double position = 0.0;       // at the start of the current block
    double hostPosition = 0.0;   // the last position the host gave
    double barOffset = 0.0;      // last bar start modulo beatsPerBar
    double beatsPerBar = 4.0;    // quarter notes per bar: 6/8 gives 3
    bool playing = false, recording = false;
    std::int64_t hostSamplePosition = 0;

    std::atomic<double> publishedTempo { 120.0 }, publishedPosition { 0.0 }, publishedBeatsPerBar { 4.0 },
        publishedBarOffset { 0.0 };
    std::atomic<bool> publishedPlaying { false };

    double nextPosition = 0.0;   // extrapolated start of the next block

    // A missing play head or position keeps the transport running at its tempo.
    void update (juce::AudioPlayHead* playHead, int samples) noexcept;
    void update (const juce::AudioPlayHead::PositionInfo* info, int samples) noexcept;

    double beatsPerSample() const noexcept { return tempo / 60.0 / sampleRate; }
    double samplesPerBeat() const noexcept { return sampleRate * 60.0 / tempo; }
};
} // namespace trobe
