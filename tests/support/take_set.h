#pragma once

// A broader set of generated sung takes than the one test voice: singers that differ in range,
// breathiness, vibrato and formants, clicks of several shapes and lengths at the voice's own
// level, and melodies in a known key that neither start nor end on its tonic. Deterministic for
// a given seed; for tests, benchmarks and the measuring tool (nothing here is stored as audio).

#include "test_signals.h"

#include <cstdint>
#include <span>
#include <vector>

namespace trobe::testsig
{
struct SetVoice
{
    const char* name;
    double sampleRate;
    float tonicLow; // the melodies' tonic lies in the octave from here (MIDI)
    float breathinessDb;
    double onsetBreathSec;
    float vibratoHz, vibratoCents;
    float formantScale;
    float fundamentalDb, secondHarmonicDb;
};

// Low and dark, plain and straight, breathy and wide, high and bright.
std::span<const SetVoice> setVoices() noexcept;

enum class ClickKind
{
    single,    // one sample
    classic,   // three samples, 1 -0.7 0.3
    doublet,   // two samples of opposite sign, the second larger
    oneSided,  // four samples of one sign, decaying (asymmetric, carries DC)
    dcStep,    // a spike then a plateau that drops back after six samples
    ringing,   // eight samples, a damped oscillation
    cluster,   // two or three short clicks 0.5-2 ms apart
    count
};
const char* clickKindName (ClickKind k) noexcept;

struct SetClick
{
    std::int64_t start = 0, end = 0; // first sample, one past the last (a cluster spans all of it)
    ClickKind kind = ClickKind::single;
    float relDb = 0.0f;  // peak against the voice's peak around it
    double energy = 0.0; // of the click alone
};

// `count` clicks of random kind and level in [loDb, hiDb] relative to the voice's peak in the
// 20 ms around each, inside the sung notes (40 ms from their edges, at least 0.15 s apart),
// added to x. Sorted by place.
std::vector<SetClick> addSetClicks (const Signal& clean, std::vector<float>& x, int count, float loDb, float hiDb,
                                    std::uint64_t seed, const ClickKind* only = nullptr);

// A melody in a major or natural minor key that names it: every degree of the scale sung, the
// tonic's triad held a little longer, inner phrases ending on the tonic (the first now and then
// on the fifth), but the first note and the last are never the tonic.
std::vector<SungNote> keyMelody (float tonicMidi, bool minor, int count, std::uint64_t seed, float levelDb = -15.0f);

// What a melody gives away of its key. The cadencing melodies are keyMelody's; the others say
// less: walks on the scale that start and end anywhere, tunes on the major or minor pentatonic,
// melodies that never sing one degree of the scale, melodies in the dorian or mixolydian mode
// (whose scale is a major key's, the tonic another degree of it), and short and long takes.
enum class MelodyKind
{
    cadence,
    walk,       // the whole scale, phrases end on any degree
    pentatonic, // five notes: the major or the minor pentatonic of the key
    gapped,     // one degree other than the tonic never sung
    dorian,     // the take's root is the mode's tonic; its scale is the major scale a tone below
    mixolydian, // its scale is the major scale a fourth above
    shortTake,  // the whole scale, 8-15 s
    longTake,   // the whole scale, 60-90 s
    count
};
const char* melodyKindName (MelodyKind k) noexcept;
// False for the modes: their scale is the truth, their tonic no major or minor key names.
bool kindNamesKey (MelodyKind k) noexcept;

// A melody of the kind in the key (or, for the modes, on the mode's tonic), seeded.
std::vector<SungNote> kindMelody (MelodyKind kind, float tonicMidi, bool minor, std::uint64_t seed,
                                  float levelDb = -15.0f);

struct SetTake
{
    int voice = 0; // into setVoices()
    int index = 0; // within the voice
    std::uint64_t seed = 0;
    int root = 0; // the melody's key
    bool minor = false;
    bool heldOut = false; // drawn once by a fixed seed: tuning half or held-out half
    MelodyKind kind = MelodyKind::cadence;
};

// `perVoice` takes of each voice, with their key and half (cadencing melodies).
std::vector<SetTake> takeSet (int perVoice);

// Takes of every melody kind: the cadencing ones are takeSet (perKind / 4)'s; of each other kind
// `perKind` takes walking through the twelve roots and both modes (for the modes themselves:
// dorian counts as minor), the singer and the half drawn once by a fixed seed.
std::vector<SetTake> melodySet (int perKind);

// The take's clean voice (its melody of its kind in the take's key, over a pink floor at -66 dB).
Signal setTakeVoice (const SetTake& take);

// A take's MIDI curve as the analysis builds it (one value per 10-ms frame, NaN where unvoiced):
// from pitches in Hz (0 or less unvoiced), or from the truth's pitch at each frame's first sample.
std::vector<double> midiOfHz (const std::vector<float>& hzPerFrame);
std::vector<double> trueMidiPerFrame (const Signal& s);
} // namespace trobe::testsig
