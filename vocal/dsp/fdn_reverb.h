#pragma once

#include "vocal/dsp/biquad.h"
#include "vocal/dsp/delay_line.h"
#include "vocal/dsp/rotor.h"

#include <array>

namespace trobe
{
// Eight-line feedback-delay-network stereo reverb: input filters, pre-delay, four Schroeder
// all-passes, eight modulated lines with damping and an in-loop low cut, Householder feedback.
// prepare(): message thread (allocates). setParams(): any block, keeps the state.
// process(): audio thread, per sample; the caller flushes denormals.
struct FdnReverb
{
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;

    FdnReverb() = default;
    ~FdnReverb() = default;

    void prepare (double sampleRate);

    // decay in s (at least 0.1), size scales the line lengths, hfHz damps the tail,
    // preDelayMs, lowCutHz on the input and in the loop, modDepth 0..1 (+-0.6 ms at 1).
    void setParams (float decaySeconds, float size, float hfHz, float preDelayMs, float lowCutHz,
                    float modDepth) noexcept;

    void process (float x, float& left, float& right) noexcept;

    std::array<DelayLine, kLines> lines;
    std::array<float, kLines> baseDelayMs {};
    std::array<float, kLines> lineGain {};
    std::array<float, kLines> dampState {};
    std::array<float, kLines> lowState {};
    std::array<float, kLines> delaySamples {};
    float lowCutCoeff = 0.95f;
    float lowCutAmount = 0.3f;
    Biquad highPass2;
    std::array<Rotor, kLines> oscillators;
    std::array<DelayLine, kDiffusers> diffusers;
    std::array<float, kDiffusers> diffuserMs {};
    std::array<int, kDiffusers> diffuserSamples {};
    int preDelaySamples = 1;
    DelayLine preDelay;
    Biquad highPass1, lowPass;
    bool soft = false; // set by the owner: gentler input filtering and cross-mixed outputs
    Biquad shelf;
    double sampleRate = 44100.0;
    float decaySeconds = 1.8f;
    float preDelayMs = 0.0f;
    float size = 1.0f;
    float dampCoeff = 0.3f;
    float modDepth = 0.0f;
};
} // namespace trobe
