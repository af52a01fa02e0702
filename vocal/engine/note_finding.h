#pragma once

#include <vector>

#include "vocal/dsp/pitch/note_edit.h"
#include "vocal/dsp/pitch/scale_mask.h"
#include "vocal/engine/note.h"

// The pitch side of the take engine. Every curve holds one value per 10-ms frame of the take's
// MIDI curve (NaN where unvoiced). Plain functions for the take worker: they allocate, never
// throw and keep no state between calls.
namespace trobe::tune
{
// A note's effect entry: the NoteEdit of the note holding `frame`.
// NoteEdit amounts: 1 correction scale, 2 glide (ms), 3 variation scale, 4 offset (cents), 5 level (dB).
struct NoteFx
{
    int frame = 0;
    NoteEdit edit;
};

// 10^(dB / 20), in single precision.
float dbToGain (float db) noexcept;

// Semitones from `note` to the scale note `steps` scale steps away (the start is first snapped
// to the nearest scale note, lower neighbour first).
int degreeOffset (const ScaleMask& scale, int note, int steps) noexcept;

// Bridges short octave-like jumps (4.5 semitones or more that come back within 2 semitones of
// where they left inside three frames) with a straight line. In place.
void bridgePitchGlitches (std::vector<float>& f0);

// Cuts the MIDI curve into notes: runs of at least minSeconds whose 5-frame median stays within
// `tolerance` semitones (strictly) of the run's first rounded pitch. The render passes 0.06, 0.6.
std::vector<Note> findNotes (const std::vector<double>& midi, double minSeconds, double tolerance);

// Per-frame correction (semitones) toward the nearest scale note of each held note, faded over
// the ramp either side; fills centre, target, correction, held and edited of every note.
std::vector<double> noteCorrections (const std::vector<double>& midi, std::vector<Note>& notes, const ScaleMask& scale,
                                     const CorrectionSettings& settings, const std::vector<PitchEdit>& edits = {});

// Reshapes the correction curve by the notes' effect entries (scale, scoop, variation, offset).
void applyNoteFx (const std::vector<double>& midi, std::vector<double>& correction, const std::vector<Note>& notes,
                  const std::vector<NoteFx>& effects);

// Automatic retune of a curve (MIDI plus note corrections): a pull toward held scale notes with
// the speed time constant, keeping `keep` of the fast movement (vibrato). Returns a correction.
// The render passes keep 0.25, hysteresis 0.5 semitone, smoothing 40 ms.
std::vector<double> retune (const std::vector<double>& curve, const ScaleMask& scale, double tune, double speedMs,
                            double keep, double hysteresis, double smoothMs);

// Shift curve of a harmony layer: the lead's correction plus `semitones` (0 past its end).
std::vector<double> harmonyCurve (const std::vector<double>& midi, const std::vector<double>& correction,
                                  int semitones);
} // namespace trobe::tune
