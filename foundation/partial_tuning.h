#pragma once

// Pitch and tuning read from the partials of a magnitude spectrum (periodic Hann window). Plain
// functions and a small record, no allocation: any thread.

namespace trobe::partials
{
// Fractional bin offset (-1..1) of a sine's peak from the magnitudes at the peak bin and its two
// neighbours (`m` points at the peak). Exact for a lone sine under the Hann window, where a
// parabola through the log magnitudes errs by a few hundredths of a bin, several cents on a low note.
double hannPeakOffset (const float* m) noexcept;

// Pitch in MIDI notes (fractional) against A = 440 Hz.
double pitchOfHz (double hz) noexcept;

// True when `upper` lies within `tolerance` semitones of an overtone of `lower` other than its
// octaves (the 3rd partial up to the 16th): such overtones sit off the tempered pitches (the
// 5th partial 14 cents flat, the 7th 31), so they would pull a tuning estimate.
bool isOffOctaveOvertone (double lowerPitch, double upperPitch, double tolerance) noexcept;

// Circular mean of partials' deviations from the tempered pitches, with a memory: each partial
// adds a phasor at its deviation (a full turn per semitone), so deviations near +-50 cents
// average without wrapping.
struct TuningPhasor
{
    double x = 0.0, y = 0.0;

    void reset() noexcept { x = y = 0.0; }
    void add (double pitch, double weight) noexcept;
    void decay (double factor) noexcept
    {
        x *= factor;
        y *= factor;
    }
    double length() const noexcept;
    double cents() const noexcept; // -50..50
};
} // namespace trobe::partials
