#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Saturates the top two octaves (3.5 kHz and 9 kHz bands) with anti-aliased tanh curves (first
// antiderivative, no oversampling); the louder the band, the less is added. prepare(): message
// thread. set*/process(): audio thread.
struct AirExciter
{
    // tanh (a v) by the first antiderivative, with the previous input and antiderivative as state.
    struct Adaa
    {
        double prevIn = 0.0, prevF = 0.0;
        float process (double v, double a) noexcept;
        // The same with f = log cosh (a v) / a already worked out.
        float step (double v, double f, double a) noexcept;
    };

    Biquad highPassA, highPassB; // 3.5 kHz, 9 kHz
    Biquad outputShelf;          // 0 dB until the owner sets it
    float attackCoeff = 0.0f;    // 1 ms
    float releaseCoeff = 0.0f;   // 80 ms
    float envelope = 0.0f;
    Adaa bandA;
    float driveA = 3.0f;
    Adaa bandB;
    float driveB = 4.0f;
    float amountA = 0.0f, amountB = 0.0f;
    float sampleRate = 44100.0f;
    float scale = 1.0f;

    void prepare (double newSampleRate);
    void set (float newAmountA, float newAmountB, float newScale) noexcept;
    void setOutputShelf (double freqHz, double q, double gainDb) noexcept;
    void process (float* x, int n) noexcept;
};
} // namespace trobe
