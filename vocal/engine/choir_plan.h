#pragma once

#include <cstdint>
#include <vector>

#include "vocal/dsp/pitch/scale_mask.h"
#include "vocal/engine/note.h"

// What each section of the generated choir sings, frame by frame (10-ms frames of the take).
// Without MIDI notes the lead's notes are harmonised in the take's scale, on a chord recorded
// from the host or the best diatonic chord; with MIDI notes the sections share out the notes
// that sound. Plain functions for the take worker: they allocate, never throw, keep no state.
namespace trobe::choir
{
// A choir MIDI note in frames of the take (start may be negative).
struct MidiNote
{
    double start = 0.0, end = 0.0;
    int note = 60;
};

// One lead note of the plan.
struct PlanNote
{
    int first = 0, last = 0; // frames, inclusive
    double note = 0.0;       // scale note (MIDI) with the tuning offset included
    int degree = -1;         // chosen chord as a scale degree 0..6, -1 none
    int chord = -1;          // chord code from the host's chord timeline, -1 none
};

struct ChoirPlan
{
    std::vector<PlanNote> notes;
    int degrees[7]{}; // the scale's pitch classes above the root, rising
    int degreeCount = 0;
    bool sevenNotes = false;
    double offset = 0.0; // tuning offset, semitones
    int root = 0;
};

// One voicing row: scale steps and octaves from the lead, or a fixed mode 1..6.
struct Voicing
{
    int steps = 0, octave = 0, mode = 0;
};

// Per-frame curves of one section.
struct SectionCurves
{
    std::vector<double> target; // the note the section sings, NaN where none
    std::vector<double> follow; // the target moving with the lead's contour, NaN where unvoiced
    std::vector<float> seconds; // since the current target note began, -1 where none
};

// lead: MIDI per frame (NaN unvoiced); correction: semitones per frame (0 past its end);
// chords: chord code per frame (0..11 major, 12..23 minor, negative none), or null.
ChoirPlan buildPlan (const std::vector<double>& lead, const std::vector<double>& correction,
                     const std::vector<tune::Note>& notes, const ScaleMask& scale, const std::vector<int>* chords);

SectionCurves sectionCurves (const std::vector<double>& lead, const std::vector<double>& correction,
                             const ChoirPlan& plan, const ScaleMask& scale, Voicing voicing);

// section 0 sopranos (highest note) .. 3 basses (lowest); offset in semitones.
SectionCurves midiSectionCurves (const std::vector<MidiNote>& notes, int frameCount, int section, double offset);
} // namespace trobe::choir
