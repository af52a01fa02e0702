#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/space/rotor.h"

#include <array>

namespace trobe
{
// Four detuned, slowly wobbling delay taps that thicken a harmony layer into a stereo pair.
// prepare(): message thread (allocates). setTone/setVoice: whenever the owner updates.
// process(): audio thread, per sample; never allocates.
struct LayerDoubles
{
    static constexpr int kTaps = 4;

    struct Tap
    {
        GrainShifter shifter;
        Rotor wobble;
        float delayMs = 0.0f;
        float gain = 1.0f; // linear
        float pan = 0.0f;  // -1..1
        float detuneCents = 0.0f;
        float gainLeft = 0.7071f, gainRight = 0.7071f;
    };

    DelayLine line; // the toned input: every tap reads its own delay from this one ring
    std::array<Tap, kTaps> taps;
    int activeTaps = 0; // set by the owner
    double sampleRate = 44100.0;
    Biquad lowShelf, highShelf;
    float lastAmount = -1.0f; // the owner's last applied spread; -1 forces its next update

    // Sizes the ring for maxDelaySamples and its shifter for a window in samples.
    void prepare (double sampleRate, int maxDelaySamples, float shifterWindowSamples);

    void setTone (float lowShelfDb, float highShelfDb) noexcept;
    void setVoice (int tap, float delayMs, float gainDb, float pan, float detuneCents) noexcept;
    void clear() noexcept;

    void process (float x, float& left, float& right) noexcept;
};
} // namespace trobe
