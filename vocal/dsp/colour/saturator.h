#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/oversampler.h"

namespace trobe
{
// 2x oversampled blend of a symmetric and an asymmetric tanh curve, normalised so 1 maps to 1.
// With a pre-filter only the low-passed part is saturated; the rest passes at the curves'
// small-signal gain. prepare(): message thread. set*/process(): audio thread.
struct Saturator
{
    Oversampler oversampler;
    float drive = 1.0f;  // linear
    float blend = 0.0f;  // 0 symmetric .. 1 asymmetric
    float amount = 0.0f; // 0 dry .. 1 fully saturated
    double sampleRate = 44100.0;
    float preFilterHz = 0.0f; // 0: none
    Biquad preFilter;         // low-pass at twice the sample rate

    void prepare (double newSampleRate, int blockSize);

    // Changes under 0.5 Hz are ignored; the state is kept.
    void setPreFilter (float freqHz) noexcept;

    void process (float* x, int n) noexcept;

private:
    void designPreFilter() noexcept;
};
} // namespace trobe
