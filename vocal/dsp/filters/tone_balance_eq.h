#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Adaptive six-band EQ that makes the effect-block layer follow the voice's balance
// between bands (at 85 %): measures both, then sets a low shelf, four peaks and a high
// shelf on the layer. prepare(): preparing thread. Everything else: audio thread.
struct ToneBalanceEq
{
    static constexpr int numBands = 6;
    static constexpr double bandHz[numBands] = {150.0, 400.0, 1000.0, 2500.0, 5000.0, 10000.0};

    Biquad layerBands[numBands]; // analysis band-passes on the layer's mid
    Biquad voiceBands[numBands]; // the same on the voice
    Biquad leftEq[numBands], rightEq[numBands];
    double voiceEnergy[numBands]{};
    float gainsDb[numBands]{};
    bool designed = false;
    double sampleRate = 44100.0;
    double layerEnergy[numBands]{};
    bool voiceMeasured = false, layerMeasured = false;
    bool toneOff = false; // KAVRO_REV_NOTONE: measure but leave the layer alone

    void prepare (double sampleRate) noexcept;

    // Band 0 low shelf 220 Hz, 1-4 peaks, 5 high shelf 7500 Hz; states are kept.
    void designBand (int band, float gainDb) noexcept;

    void processMono (const float* voice, int count) noexcept;
    void processStereo (const float* left, const float* right, int count) noexcept;
    void adapt() noexcept;
};

// Applies a ToneBalanceEq's sections to the effect-block layer. Audio thread.
struct ReverbTone
{
    static void process (ToneBalanceEq& eq, float* left, float* right, int count) noexcept;
};

// Linkwitz-Riley 4th-order split at one frequency for two channels: sections in order
// low, low, high, high (left), then low, low, high, high (right). States are not touched.
void splitBandDesign (double sampleRate, float frequency, Biquad* out8) noexcept;
} // namespace trobe
