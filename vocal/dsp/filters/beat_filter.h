#pragma once

#include <atomic>
#include <cstdint>

namespace trobe
{
// The beat module's filter: gliding 4th-order high-pass and low-pass, an optional
// gentle 2.5 kHz dip, a mid cut and up to four narrow resonance cuts, then a gain
// that never lets the filtered peak exceed the input's and a soft ceiling. Fades in
// on demand and sleeps (returns at once) after 0.3 s at rest.
// prepare(): preparing thread. set*/process(): audio thread.
// The resonance record may be written from any thread (seqlock, no waiting).
struct BeatFilter
{
    static constexpr int numResonances = 4;

    // Written by the resonance search, read by design() without a lock.
    struct ResonanceRecord
    {
        std::atomic<std::int64_t> sequence{0}; // odd while a writer is inside
        std::atomic<float> hz[numResonances]{};
        std::atomic<float> depthDb[numResonances]{};

        // Single writer: any thread.
        void write (const float* frequencies, const float* depthsDb) noexcept;
    };

    void prepare (double sampleRate) noexcept;

    // Hz. highPass <= 20.5 means off; lowPass >= 19500 means off. dip 0..1.
    void setRange (float highPass, float lowPass, float dip) noexcept;
    void setMidCut (float amount, float hz) noexcept; // amount 0..1
    void setResonanceAmount (float amount) noexcept;  // 0..1, depths from the record

    // In place; right may be null (mono).
    void process (float* left, float* right, int count) noexcept;

    // Filter gains from the current values; picks up a new resonance record.
    void design() noexcept;

    bool isAsleep() const noexcept { return fade <= 0.0f; }
    float currentHighPass() const noexcept { return hpNow; }
    float currentLowPass() const noexcept { return lpNow; }
    float highPassTarget() const noexcept { return hpTarget; }
    float lowPassTarget() const noexcept { return lpTarget; }
    float fadeAmount() const noexcept { return fade; }
    float matchGain() const noexcept { return gain; }
    float topHz() const noexcept { return (float)top; }

    ResonanceRecord resonances;

private:
    struct Stage
    {
        float s1 = 0.0f, s2 = 0.0f;
    };
    enum
    {
        hp1,
        hp2,
        lp1,
        lp2,
        dipStage,
        midStage,
        res0,
        numStages = res0 + numResonances
    };

    bool targetsAtRest() const noexcept;
    bool currentAtRest() const noexcept;
    void wake() noexcept;
    float filterChannel (Stage* st, float x) const noexcept;

    double sampleRate = 44100.0, top = 20727.0;
    float hpTarget = 20.0f, lpTarget = 20727.0f, dipTarget = 0.0f;
    float hpNow = 20.0f, lpNow = 20727.0f, dipNow = 0.0f;
    float glide = 0.0f, glide16 = 0.0f;
    float resTarget = 0.0f, resNow = 0.0f, midTarget = 0.0f, midNow = 0.0f, midHz = 1000.0f;

    float gMid = 0.0f, gHp = 0.0f, gLp = 0.0f, gDip = 0.0f, gRes[numResonances]{};
    float resWeight[numResonances]{};
    std::int64_t lastSequence = -1;

    Stage stages[2][numStages]{};

    float fade = 0.0f, fadeStep = 0.0f, peakDecay = 0.0f, gainAttack = 0.0f, gainRelease = 0.0f;
    float inPeak = 0.0f, outPeak = 0.0f, gain = 1.0f;
    int idleCounter = 0, idleLimit = 0;
};
} // namespace trobe
