#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Recognises consonants (2 kHz+ band clearly over the 100 Hz..1 kHz voiced band) against the level
// of recent vowels and softens them: a gain dip of up to 14 x amount dB and a 3 kHz dip of up to
// 9 x amount dB. prepare(): message thread. process(): audio thread (the 3 kHz section is
// redesigned there, without allocation, when its dip moves).
struct ConsonantTamer
{
    float amount = 0.0f;         // 0..1
    Biquad highPass1, highPass2; // 2 kHz
    Biquad midLowPass;           // 1 kHz
    Biquad midHighPass;          // 100 Hz
    Biquad dipSection;           // peak at 3 kHz
    float hfPower = 0.0f;
    float midPower = 0.0f;
    float voicedReference = 0.001f;
    float gain = 1.0f;
    float targetGain = 1.0f;
    float dip = 0.0f;
    float lastDip = -1.0f;
    float powerCoeff = 0.0f;       // 4 ms
    float referenceCoeff = 0.0f;   // 300 ms
    float gainAttackCoeff = 0.0f;  // 1.5 ms
    float gainReleaseCoeff = 0.0f; // 35 ms
    float dipCoeff = 0.0f;         // 20 ms
    double sampleRate = 44100.0;
    int sampleCounter = 0;

    void prepare (double newSampleRate);
    void process (float* x, int n) noexcept;
};
} // namespace trobe
