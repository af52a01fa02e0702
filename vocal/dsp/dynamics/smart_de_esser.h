#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Two-band stereo de-esser of the output stage: harshness (1.5-6 kHz, up to 6 dB) and
// sibilance (3.5 kHz up, up to 12 dB). Each band's power is compared with the whole
// voice above 300 Hz and the excess is removed by subtracting part of the band.
// prepare(): preparing thread. set()/reset()/process(): audio thread.
struct SmartDeEsser
{
    struct Band
    {
        Biquad splitL, splitR, detector; // band-passes, 0 dB peak
        float envelope = 0.0f;           // power
        float reductionDb = 0.0f;        // current, positive dB
        float maxDepthDb = 0.0f;
        float thresholdRatio = 1.0f; // power ratio
        float designedHz = -1.0f;
        float widthOct = 1.0f;
        bool redesign = true;
    };

    SmartDeEsser();
    void prepare (double sampleRate) noexcept;

    // Depths 0..1, frequencies Hz, thresholds dB, sibilance width in octaves.
    void set (float harshDepth, float sibDepth, float harshHz, float sibHz, float harshThrDb, float sibThrDb,
              float sibWidthOct) noexcept;

    bool isActive() const noexcept { return bands[0].maxDepthDb > 0.0f || bands[1].maxDepthDb > 0.0f; }
    void reset() noexcept;
    void process (float& left, float& right) noexcept;

    // Largest reduction in dB since the last call, for the meter.
    float takeMaxReduction() noexcept
    {
        const auto m = maxReductionDb;
        maxReductionDb = 0.0f;
        return m;
    }

    Band bands[2];
    Biquad fullHighPass;
    float fullEnvelope = 0.0f;
    float envAttack = 0.0f, envRelease = 0.0f, gainAttack = 0.0f, gainRelease = 0.0f;
    float maxReductionDb = 0.0f;
    double sampleRate = 44100.0;

private:
    void designBand (int index, float hz) noexcept;
};
} // namespace trobe
