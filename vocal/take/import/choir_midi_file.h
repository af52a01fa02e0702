#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace trobe::midiimport
{
// One note of a dropped MIDI file on the host timeline (samples).
struct Note
{
    std::int64_t start = 0, end = 0;
    int note = 0;
};

enum class Outcome
{
    ok,
    unreadable, // missing, too large, not a standard MIDI file, or damaged
    smpte,      // SMPTE time format
    noNotes,    // no note of positive length
    tooManyNotes // more than maxNotes: a saved project could not bring them all back
};

// Most notes a dropped file may hold: what the plug-in state keeps of the choir notes.
constexpr size_t maxNotes = 65536;

struct Result
{
    Outcome outcome = Outcome::unreadable;
    std::vector<Note> notes; // sorted by start
    std::int64_t loopStart = 0, loopLength = 0;
};

// Files above this size are refused before they are read: choir parts are a few kilobytes, and
// JUCE keeps every event of a file as its own allocation.
constexpr std::int64_t maxFileBytes = 1 << 20;

// Reads a standard MIDI file dropped for the choir: its notes from host sample `start`, at
// `bpm` (at least 20; the file's own tempo events are ignored), looped over whole bars of
// `barLength` samples (a 4/4 bar at that tempo when 0 or less). Any thread; the file is outside
// input: a damaged one gives `unreadable`, never a crash or an unbounded allocation.
Result readChoirMidi (const juce::File& file, std::int64_t start, double bpm, double sampleRate, double barLength);

// Whole bars the loop needs so the last note end (at least `start`) fits, with a 4 % tolerance
// for notes that overhang a bar line slightly; at least one bar.
std::int64_t loopLengthFor (std::int64_t start, std::int64_t lastEnd, double bar);

// Where a file dropped at host sample `position` starts: the nearest bar line (ties away from 0).
std::int64_t dropStart (std::int64_t position, double barLength);

// The notes as the loop plays them between host samples `from` and `to`: every copy shifted by
// a whole number of loops (0 or more) that overlaps the span; sorted by start. No loop (length 0
// or less): the notes themselves that overlap it.
std::vector<Note> repeatsIn (const std::vector<Note>& notes, std::int64_t loopLength, std::int64_t from,
                             std::int64_t to);

// The result as the user reads it: "24 notes", or why the file was refused.
juce::String message (const Result& result, bool french);
} // namespace trobe::midiimport
