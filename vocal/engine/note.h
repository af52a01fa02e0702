#pragma once

#include <cstdint>

namespace trobe::tune
{
// One note of a take, in 10-ms frames of its MIDI curve. findNotes sets first and last;
// noteCorrections fills the rest.
struct Note
{
    std::int32_t first = 0;
    std::int32_t last = 0;   // inclusive
    double centre = 0.0;     // median sung pitch (MIDI)
    double target = 0.0;     // pitch the note is corrected toward (MIDI)
    double correction = 0.0; // semitones applied over the note, 0 when not corrected
    bool held = false;       // long enough (or edited), so corrected
    bool edited = false;     // a note pitch edit sets its target
};

// The render's correction settings.
struct CorrectionSettings
{
    double strength = 1.0; // factor on the correction
    double thresholdCents = 8.0;
    double heldMs = 150.0; // shortest corrected note
    double rampMs = 40.0;  // fade of a correction either side of its note
};

// The user's chosen MIDI note for the note holding `frame`.
struct PitchEdit
{
    std::int32_t frame = 0;
    double target = 0.0;
};
} // namespace trobe::tune
