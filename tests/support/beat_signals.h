#pragma once

// Synthetic instrumental beats for the key tracker: chords, a bass on the roots and a drum kit,
// at any tempo, key and tuning. Deterministic for a given seed and sample rate; times are in
// beats or seconds so one description works at any rate.
//
//   testsig::BeatOptions o;
//   o.chords = { testsig::triad (57, true, 4), testsig::triad (62, true, 4) }; // Am, Dm
//   o.repeats = 4;
//   auto audio = testsig::beat (o);

#include <cstdint>
#include <vector>

namespace trobe::testsig
{
// One chord held for `beats` quarter notes: MIDI notes (fractional allowed) and the bass note
// under it (< 0 for none).
struct ChordSpan
{
    std::vector<float> notes;
    float bass = -1.0f;
    double beats = 4.0;
};

// A close triad on `rootMidi` (major or minor) with the root an octave up on top, and the bass
// on the root's pitch class in the octave from A1 (MIDI 33) up.
ChordSpan triad (int rootMidi, bool minor, double beats);

enum class BassTone
{
    none,
    sine,
    saw,         // every harmonic at 1/h: its fifth partial is the major third over the root
    eightOhEight // a distorted 808: drops into its pitch, rings down, overtones at 1/sqrt(h) to the 48th
};

enum class ChordTone
{
    keys, // a few partials, fading a little after the attack
    pad   // a sustained, bright pad: sixteen harmonics at 1/h
};

enum class DrumPattern
{
    basic, // kick on 1 and 3, snare on 2 and 4, closed hats on eighths
    trap   // kick on 1 and the "and" of 2, snare on 3, hats in sixteenths with a triplet roll every other bar
};

struct BeatOptions
{
    double sampleRate = 44100.0;
    double bpm = 120.0;
    double introSec = 0.0;         // drums alone before the first chord (when drums are on)
    std::vector<ChordSpan> chords; // played in order, `repeats` times, right after the intro
    int repeats = 1;
    BassTone bass = BassTone::sine;
    ChordTone chordTone = ChordTone::keys;
    bool drums = true;
    DrumPattern drumPattern = DrumPattern::basic;
    float detuneCents = 0.0f; // every pitched part, against A = 440 Hz
    float chordLevel = 0.07f; // peak of one chord note's fundamental
    float bassLevel = 0.25f;
    float drumLevel = 0.6f;   // kick peak; snare and hats below it
    uint64_t seed = 1;
};

// Kick on beats 1 and 3 (and the "and" of 3), snare on 2 and 4, closed hats on eighths: a kick
// that falls from 160 Hz to 45 Hz in a few tens of milliseconds, noise with a short 185 Hz body
// for the snare, high noise for the hats.
std::vector<float> drumLoop (double sampleRate, double bpm, double seconds, float level, uint64_t seed,
                             DrumPattern pattern = DrumPattern::basic);

// A drum track's end: `bars` bars of the basic loop, the last a tom fill in sixteenths down
// three toms (the highest at `toms` Hz), then a crash on the next downbeat (inharmonic partials
// over a noise wash, the last few ringing on for seconds) over three more bars. Mono.
std::vector<float> drumTrackEndingOnACrash (double sampleRate, double bpm, int bars, double toms, uint64_t seed);

// The intro, then the chords with their bass, all over the drums. Mono.
std::vector<float> beat (const BeatOptions& options);

// Seconds from the start of the beat's chords to the start of chord span `index` (counting
// through the repeats).
double chordStartSec (const BeatOptions& options, int index);
} // namespace trobe::testsig
