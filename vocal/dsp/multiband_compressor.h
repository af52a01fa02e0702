#pragma once

#include <juce_dsp/juce_dsp.h>

namespace trobe
{
// Four-band downward compressor on fourth-order Linkwitz-Riley crossovers, with all-pass phase
// compensation so the bands sum flat. Mono. prepare(): message thread (allocates filter state).
// setBand()/process(): audio thread. setCrossover() recomputes coefficients only.
struct MultibandCompressor
{
    struct Band
    {
        float thresholdDb = 0.0f;
        float maxReductionDb = 8.0f;
        float attackCoeff = 0.0f, releaseCoeff = 0.0f;
        float makeupDb = 0.0f;
        float ratio = 3.0f;
        float envelope = 0.0f;
        float reductionDb = 0.0f;
        float peakReductionDb = 0.0f; // decaying meter
    };

    using Filter = juce::dsp::LinkwitzRileyFilter<float>;

    Band bands[4];
    // Low-pass / high-pass pairs: P1 mid crossover, P2 low, P3 high, P4 high (all-pass of the low
    // half), P5 low (all-pass of the high half).
    Filter p1Low, p1High, p2Low, p2High, p3Low, p3High, p4Low, p4High, p5Low, p5High;
    double sampleRate = 44100.0;
    float mix = 1.0f; // 0 dry .. 1 processed

    void prepare (double newSampleRate, double lowHz, double midHz, double highHz);

    // Cutoff clamped to [10 Hz, 0.49 * sampleRate].
    void setCrossover (Filter& lowPass, Filter& highPass, double cutoffHz);

    // band outside 0..3 is ignored; |maxReductionDb| is stored; ratio held at >= 1.
    void setBand (int band, float thresholdDb, float maxReductionDb, float attackMs, float releaseMs, float makeupDb,
                  float ratio) noexcept;

    void process (float* x, int n) noexcept;

private:
    bool prepared = false; // JUCE filters have no state before prepare
};
} // namespace trobe
