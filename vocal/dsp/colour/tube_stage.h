#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/oversampler.h"

namespace trobe
{
// Pre-emphasis shelves around a 2x oversampled, biased tanh shaper (even harmonics), normalised
// so an input of 1 comes out at about 1. prepare(): message thread. set*/process(): audio thread.
struct TubeStage
{
    struct ShaperSettings
    {
        float drive = 1.0f, bias = 0.18f, gain = 1.0f;
        float offset = 0.0f; // tanh (bias * drive): removes the bias's static DC
    };

    Oversampler oversampler;
    Biquad lowShelf, highShelf;
    float drive = 1.0f; // linear
    float bias = 0.18f;
    float gain = 1.0f; // normalisation
    bool shelvesAroundShaper = false;

    // Oversampler for the block size and flat shelves, states cleared.
    void prepare (double sampleRate, int blockSize);

    // Shelves at 100 Hz and 10 kHz (below 0.49 * sampleRate), Q 0.7.
    void designEmphasis (double sampleRate, double lfGainDb, double hfGainDb) noexcept;

    // Drive in dB (held to -60..60) and the matching normalisation gain.
    void setDriveDb (float driveDb) noexcept;

    // The guard softens drives above 14 dB to a third: 20 dB becomes 16.
    static float guardedDriveDb (float driveDb, bool guard) noexcept;

    void process (float* x, int n) noexcept;
    void shapeOversampled (float* x, int n, const ShaperSettings& s) noexcept;
};
} // namespace trobe
