#pragma once

#include <array>
#include <vector>

#include "vocal/engine/take_cancel.h"

namespace trobe::tune
{
// Settings of the take pitch tracker, in this order:
//  0 lowest pitch (Hz)            1 highest pitch (Hz)          2 hop (s)
//  3 analysis window (s)          4 pitch bins per semitone     5 widest voiced step per frame (semitones)
//  6 widest step on unvoiced and voicing-change moves (semitones)
//  7 voicing switch probability per frame
//  8, 9 beta prior a, b of the difference thresholds
// 10 silence gate (dB below the loudest frame)
// 11 centre and 12 width of the candidate sigmoid on the normalised difference
// 13 probability floor of the deepest dip (0 = off), 14 normalised difference where it reaches 0
// 15 odd/even harmonic ratio (dB) where the octave shift begins (<= -90 = octave test off)
using PitchSettings = std::array<double, 16>;

// What the take tuner passes.
inline constexpr PitchSettings kTakePitchSettings{50, 1100, 0.01, 0.022, 5,    4, 4,   0.01,
                                                  2,  18,   -45,  0.4,   0.05, 0, 0.7, -14};

// Pitch of a whole take, offline (take worker): a probabilistic YIN per frame (dips of the
// cumulative mean normalised difference weighted over a beta prior of thresholds, an odd/even
// harmonic octave test, a silence gate), then one Viterbi path over pitch bins, each voiced or
// unvoiced; each continuous stretch of that path then keeps the octave its whole length supports
// (a weak fundamental no longer carries a note an octave up). Returns trunc(N / (hop * fs)) + 1 values in Hz, 0 where
// unvoiced; frame i is centred on input sample i * hop * fs. Fewer than 64 samples or a rate below 8 kHz give all
// zeros. `cancel` (may be empty) is called every 64th frame of both passes; what it throws passes through. `progress`
// (may be empty) is told the share of the tracking done, every few hundred frames.
std::vector<float> trackPitch (const std::vector<float>& samples, double sampleRate, const PitchSettings& settings,
                               const CancelCheck& cancel, const ProgressReport& progress = {});
} // namespace trobe::tune
