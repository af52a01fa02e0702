#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Listens to the output's mid signal and slowly adapts two offsets for the smart
// de-esser's depths from long-term level statistics of four bands, in 10 ms frames.
// prepare(): preparing thread. process()/tick(): audio thread.
struct BandEnergy
{
    static constexpr int numBins = 560; // 0.25 dB
    enum Band
    {
        sibilant = 0, // A 5-10 kHz
        voiced,       // B 300-3000 Hz
        presence,     // C 2-5 kHz
        body          // D 300-2000 Hz
    };

    void prepare (double sampleRate) noexcept;

    void process (float x) noexcept;

    // Once per block with the current depths (0..1). True when it evaluated.
    bool tick (float harshDepth, float sibDepth) noexcept;

    // Percentile q (0..1) of histogram h (0..3); -1000 when empty.
    float percentile (int h, float q) const noexcept;

    double sampleRate = 44100.0;
    int hop = 441, counter = 0;
    Biquad bands[4][4]; // per band: 4th-order Butterworth high-pass, then low-pass
    double sums[4]{};
    int frames = 0;
    float histograms[4][numBins]{}; // overall, sibilant, voiced levels; harshness difference
    float decay = 0.99975f;
    float sibilanceTargetDb = -4.5f; // -4.5 for the Lead, -6 otherwise
    float harshnessTargetDb = 9.3f;
    float harshOffset = 0.0f, sibOffset = 0.0f;
    float lastSibilanceExcess = -100.0f, lastHarshnessSpread = -100.0f;

private:
    void endFrame() noexcept;
};
} // namespace trobe
