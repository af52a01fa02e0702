#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Shapes of a parametric-EQ point (the pqN_t parameter).
struct EqPointType
{
    enum : int
    {
        bell = 0,
        lowShelf = 1,
        highShelf = 2,
        lowCut = 3,
        highCut = 4,
        notch = 5,
    };
};

// Designs one parametric-EQ point into up to eight sections. Any thread that owns the sections.
struct EqPointFilter
{
    static constexpr int maxSections = 8;
    static constexpr int biquadTypeOfPoint[6] = {BiquadType::peak,     BiquadType::lowShelf, BiquadType::highShelf,
                                                 BiquadType::highPass, BiquadType::lowPass,  BiquadType::notch};
    // Sections per cut slope index: 12, 24, 36, 48, 72, 96 dB per octave.
    static constexpr int sectionsOfSlope[6] = {1, 2, 3, 4, 6, 8};

    // sections must hold maxSections. Returns the number of sections used (1..8); point type and
    // slope index are clamped to their ranges. Cuts steeper than 12 dB/oct are Butterworth cascades
    // whose last (highest-Q) section is scaled by q / 0.7071.
    static int design (Biquad* sections, int pointType, int slopeIndex, double sampleRate, double freqHz, double q,
                       double gainDb) noexcept;

    // Whether a designed point changes the sound: it is on, and it is a cut or a notch, or a bell
    // or shelf of more than 0.05 dB. The chain skips inactive points; the EQ view leaves them out
    // of its curve.
    static bool isActive (int pointType, bool on, float gainDb) noexcept
    {
        return on && (pointType >= EqPointType::lowCut || (gainDb > 0.05f || gainDb < -0.05f));
    }
};
} // namespace trobe
