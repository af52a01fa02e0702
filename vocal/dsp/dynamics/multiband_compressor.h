#pragma once

namespace trobe
{
// Four-band downward compressor on fourth-order Linkwitz-Riley crossovers, with all-pass phase
// compensation so the bands sum flat. Mono. prepare(): message thread. setBand()/process()/reset():
// audio thread. setCrossover() recomputes coefficients only.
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

        // Envelope levels (linear) below which the band is surely under its threshold and above
        // which its reduction is surely the maximum, half a dB clear of the detector's rounding;
        // kept with the settings they were worked out for.
        float freeBelow = 0.0f, fullAbove = 0.0f;
        float boundsThresholdDb = 1.0e30f, boundsMaxReductionDb = -1.0f, boundsRatio = 0.0f;
    };

    // One second-order Butterworth state-variable section (trapezoidal): its low-pass, band-pass
    // and high-pass outputs. Two in series make a Linkwitz-Riley low or high half; low minus
    // sqrt 2 band plus high is the all-pass the two halves sum to.
    struct Section
    {
        float s1 = 0.0f, s2 = 0.0f;
    };
    struct Crossover
    {
        float g = 0.0f;  // tan (pi fc / fs)
        float gr = 0.0f; // sqrt 2 + g
        float h = 1.0f;  // 1 / (1 + sqrt 2 g + g^2)
        Section first;   // shared by both halves: same input, same coefficients
        Section low, high;

        void design (double sampleRate, double cutoffHz) noexcept;
        void reset() noexcept { first = low = high = {}; }
    };

    Band bands[4];
    // P1 mid split, P2 low split (of the low half), P3 high split (of the high half), P4 all-pass at
    // the high crossover (aligns the low half), P5 all-pass at the low crossover (aligns the high half).
    Crossover p1, p2, p3, p4, p5;
    double sampleRate = 44100.0;
    float mix = 1.0f; // 0 dry .. 1 processed

    void prepare (double newSampleRate, double lowHz, double midHz, double highHz);

    // Cutoff clamped to [10 Hz, 0.49 * sampleRate].
    void setCrossover (Crossover& crossover, double cutoffHz) noexcept;

    // band outside 0..3 is ignored; |maxReductionDb| is stored; ratio held at >= 1.
    void setBand (int band, float thresholdDb, float maxReductionDb, float attackMs, float releaseMs, float makeupDb,
                  float ratio) noexcept;

    void process (float* x, int n) noexcept;

    // a over l and b over r with the two crossover trees side by side: the same samples as
    // a.process (l, n) and b.process (r, n).
    static void processPair (MultibandCompressor& a, MultibandCompressor& b, float* l, float* r, int n) noexcept;

    // Filter states and envelopes back to silence; settings stay.
    void reset() noexcept;

private:
    bool prepared = false;
};
} // namespace trobe
