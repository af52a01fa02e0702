#pragma once

#include <cstdint>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/space/rotor.h"
#include "vocal/dsp/timeline_jump.h"

namespace trobe
{
// Doubled takes of the lead: two or four copies, each delayed by a few milliseconds that drift
// slowly, detuned by a few cents and panned. The drift is locked to the host timeline while it
// plays, so a bounce and a live pass of the same passage give the same doubles.
// prepare(): message thread (allocates). Everything else: audio thread, never allocates.
struct Doubler
{
    static constexpr int numVoices = 4;

    void prepare (double sampleRate);
    void reset() noexcept;
    void setGrain (float amount) noexcept;
    // voices 2 or 4, width 0..1, detune in cents, time in ms, tone in dB (high shelf).
    void set (int voices, float width, float detuneCents, float timeMs, float toneDb) noexcept;
    // Once per block before process(): re-phases the drift when the host position jumps.
    void syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept;
    // One sample in, the stereo double out (overwritten).
    void process (float x, float& left, float& right) noexcept;
    // In place of process() on silence once every ring holds zeros: the drift and the
    // shifters' phases turn on by n samples as process() turns them.
    void advance (int n) noexcept;

    struct Voice
    {
        DelayLine ring;
        GrainShifter shifter;
        Rotor lfo;
        double lfoHz = 0.0;
        float delay = 2.0f, targetDelay = 2.0f; // samples
        float gainL = 0.0f, gainR = 0.0f, targetL = 0.0f, targetR = 0.0f;
        bool active = false;
    };

    double sampleRate = 44100.0;
    Biquad highPass[2], shelf;
    bool grainOn = false;
    float grainDrive = 1.0f, grainBias = 0.08f, grainOffset = 0.0f, grainMakeup = 1.0f;
    float smoothCoef = 0.0f;
    int voices = -1;
    float width = 0.0f, detuneCents = 0.0f, timeMs = 0.0f, toneDb = -100.0f;
    TimelineJump timeline;
    std::int64_t position = 0;
    Voice voice[numVoices];

private:
    void rephase (int i) noexcept;
};
} // namespace trobe
