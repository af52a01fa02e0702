#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/dynamics/ducker.h"

namespace trobe
{
// Stereo ping-pong echo: two cross-fed delay lines with a low-pass and a high-pass in each
// feedback path, a smoothed delay time and width, and a ducker on the output.
// prepare(): message thread (allocates). set*/process(): audio thread, per sample.
struct ModDelayPair
{
    DelayLine lineA, lineB;
    Biquad filterA1, filterA2, filterB1, filterB2; // low-pass (tone), high-pass (low cut) per line
    Ducker ducker;
    float feedback = 0.0f;
    float targetDelay = 8.0f; // samples
    float delay = 8.0f;       // smoothed, samples
    float smoothCoeff = 0.0f; // the processor uses 60 ms
    float spread = 0.0f;      // -1..1: how the input divides between the lines
    float targetWidth = 0.0f;
    float width = 0.0f; // smoothed

    // Lines long enough for maxDelaySamples; filters pass-through, ducker and state cleared.
    void prepare (double sampleRate, int maxDelaySamples, double smoothMs = 60.0);

    // Clamped to what the lines can hold (8 .. line length - 8).
    void setDelaySamples (float samples) noexcept;
    // Feedback-path filters: low-pass at toneHz, high-pass at lowCutHz (Q 0.7).
    void setFilters (double sampleRate, double toneHz, double lowCutHz) noexcept;
    void clear() noexcept;

    void process (float x, float duckSource, float& left, float& right) noexcept;
};
} // namespace trobe
