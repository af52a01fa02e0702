#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Two-band de-esser (3.3 kHz and 8 kHz) that lowers a band when its power share of the whole
// signal exceeds the band's threshold. prepare(): message thread. set*/process(): audio thread.
struct FinalDeEsser
{
    struct Band
    {
        Biquad split, detector;
        float bandPower = 0.0f;
        float reductionDb = 0.0f;
        float thresholdDb = 0.0f; // relative to the full-band power
        float maxReductionDb = 0.0f;
        float thresholdRatio = 1.0f; // 10^(thresholdDb / 10)
    };

    Band bands[2];
    float fullPower = 0.0f;
    float powerAttackCoeff = 0.0f;      // 0.5 ms
    float powerReleaseCoeff = 0.0f;     // 40 ms
    float reductionAttackCoeff = 0.0f;  // 0.6 ms
    float reductionReleaseCoeff = 0.0f; // 70 ms
    float amount = 0.0f;
    float blockMaxReductionDb = 0.0f;
    double sampleRate = 44100.0;

    void prepare (double newSampleRate);

    // Keeps the band's power ratio in step; band outside 0..1 ignored, maximum held at >= 0.
    void setBand (int band, float thresholdDb, float maxReductionDb) noexcept;

    // The chain's law for ds2: band 0 at -9 dB up to 5 x amount, band 1 at -13 dB up to 10 x amount.
    void setAmount (float newAmount) noexcept;

    void process (float* x, int n) noexcept;
};
} // namespace trobe
