#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Safety net against low-frequency build-up at the output: compares the band below the voice's
// fundamental with the 1-4 kHz reference over long averages, every 10 ms, and lowers a shelf at
// the guard frequency by the excess (0..12 dB, moving 1 % up / 0.5 % down per step).
// prepare(): preparing thread. Everything else: audio thread.
struct LowGuard
{
    void prepare (double sampleRate) noexcept;

    // Per block: guard frequency (Hz, clamped 45..150), tolerated floor (dB), on flag.
    void setFrequency (float hz) noexcept;
    void setFloorDb (float db) noexcept { floorDb = db; }
    void setOn (bool on) noexcept { enabled = on; }
    // The power gain the chain's input puts on the dry (its trim and automatic gain): the dry
    // counts where the chain brings it, whatever level the voice was recorded at.
    void setDryGain (double powerGain) noexcept { dryGain = powerGain; }
    bool running() const noexcept { return enabled || cutDb > 0.001f; }

    // Floor (dB) the low band may stand above the reference: a vox bass that ran this block and
    // is not muted raises it with its level (vb_level, dB), else -8.
    static float voxBassFloorDb (bool voxBassRan, float voxBassLevelDb, bool voxBassMuted) noexcept;

    // Restored averages from a saved state; the count is taken as at least 250. The shelf starts
    // again from no cut and follows at the next evaluation.
    void restore (int count, double lowAverage, double refAverage, float cut) noexcept;

    // One output sample pair, with the dry input of the same sample.
    void process (float& left, float& right, float dryLeft, float dryRight) noexcept;

    int count = 0; // averaging steps (max 100000)
    double lowAverage = 0.0, refAverage = 0.0;
    float targetDb = 0.0f, cutDb = 0.0f, appliedDb = 0.0f;
    float frequency = 90.0f; // Hz, last designed

private:
    void evaluate() noexcept;
    void redesignShelves() noexcept;

    double sampleRate = 44100.0;
    Biquad lowPass[2], highPass30, refHigh, refLow, shelves[2];
    double sumLow = 0.0, sumRef = 0.0, sumDry = 0.0, dryGain = 1.0;
    int step = 441, counter = 0;
    float shelfHz = 0.0f, floorDb = -8.0f;
    bool enabled = false;
};
} // namespace trobe
