#pragma once

namespace trobe
{
// A set of pitch classes with a tuning offset. Plain value; any thread, no allocation.
struct ScaleMask
{
    static constexpr int kChromatic = 4095;

    int root = 0;             // 0..11
    int mask = kChromatic;    // bit n set when pitch class n is in the scale
    float tuningCents = 0.0f; // shifts the whole note grid

    bool contains (int midiNote) const noexcept;

    // Nearest scale note to a fractional MIDI note, offset included; ties go to the lower note.
    // An empty mask gives the nearest semitone plus the offset.
    double nearestNote (double midiNote) const noexcept;
};

// mode: 0 major, 1 (natural) minor, 2 chromatic; the root is taken modulo 12.
ScaleMask scaleMaskFor (int root, int mode, float tuningCents) noexcept;
} // namespace trobe
