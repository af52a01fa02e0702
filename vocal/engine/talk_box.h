#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vocal/dsp/pitch/scale_mask.h"

// Talk box: synthesiser singers summed into a stereo carrier, then the take's mouth (its
// vocal-tract envelope every 5 ms) imposed on the carrier, the take's consonants laid on top and
// the synth-voice finish. Curves hold one value per 10-ms frame of the take; pitches are MIDI
// notes, NaN where silent or unvoiced. Take worker thread only: everything allocates freely.
namespace trobe::choir
{
using StopTest = std::function<bool()>;             // true = stop
using ProgressReport = std::function<void (float)>; // 0..1

// The synth-voice and talk-box values of one render (parameter defaults).
struct TalkSettings
{
    float human = 0.5f; // ch_human, used clamped to 0..1
    float vibratoCents = 14.0f, detuneCents = 8.0f, glideMs = 50.0f, timingMs = 15.0f;
    float tone = 0.0f; // ch_tone, semitones (the mouth's formant shift)
    float tbSynth = 0.5f, tbMouth = 0.6f, tbConsonants = 0.35f;
    float svRobot = 0.0f;
    float svNote = 0.0f; // semitones added to every synth note
    int svWave = 0;      // 0 saw, 1 square, 2 pulse (25 %), 3 double saw
    float svBright = 0.0f, svResonance = 0.0f, svDeEss = 0.0f, svGate = 0.0f, svWidth = 0.0f, svWarble = 0.0f;
    float svLowCut = 90.0f, svHighCut = 20000.0f; // Hz
};

// One singer of the talk box: where it stands and its twenty fixed random values (-1..1).
struct TalkSinger
{
    int section = 0; // 0 soprano .. 3 bass
    float x = 0.0f;  // stage position, -1 left .. +1 right
    std::array<float, 20> jitter{};
};

// A choir MIDI note in 10-ms frames of the take (MIDI mode gates the consonants with them).
struct TalkNoteSpan
{
    double start = 0.0, end = 0.0;
};

// ---- Singers (one call each, in seat order) ----

// The singer's slow pitch movement: glide per frame and wobble (cents) from drift, detune and
// a vibrato that starts `seconds` into a note (-1 outside notes). The same motion drives the
// generated choir's resynthesised singers (talkBox false: no robot control, full vibrato); in
// the talk box the vibrato is softer and full robot removes all of it.
struct SingerMotion
{
    SingerMotion (const TalkSinger& singer, const TalkSettings& settings, bool talkBox = true);
    double glide = 1.0; // share of the remaining step taken per frame
    double scoop = 0.0; // semitones: where a note's glide starts below it (negative)
    double wobbleCents (int frame, float secondsIntoNote) const noexcept;

private:
    double d0 = 0, da = 0, driftRate = 0, driftPhase = 0, vibRate = 0, vibPhase = 0, vibOnset = 0, vibDepth = 0;
};

// The lead's held note per frame, as the vox-bass track analysis finds it in the source (the
// cleaned take) with the "Normal" register and no octave placement: the pitch curve plus its
// correction, steadied into notes rounded on the scale's tuning offset (semitones). One value
// per pitch-curve frame; NaN where no note, everywhere with an empty source or pitch curve.
std::vector<float> leadNoteTrack (const std::vector<float>& source, const std::vector<double>& leadPitch,
                                  const std::vector<double>& correction, double sampleRate, double offset);

// Fills every NaN of a lead note track with the next defined value, trailing ones with the
// previous; all NaN stays NaN.
void fillNoteTrack (std::vector<float>& track);

// Synth note curve without MIDI notes: one held note per note of the lead, chosen from the
// section's harmony (target: the section's note, follow: its note along the lead's contour,
// seconds: into the current target, -1 outside). `octave` is the voicing entry's octave.
std::vector<double> synthNotesFromLead (const std::vector<float>& leadNoteTrack, const std::vector<float>& leadPitch,
                                        const std::vector<float>& correction, const std::vector<double>& target,
                                        const std::vector<double>& follow, const std::vector<float>& seconds,
                                        const ScaleMask& scale, int octave, const TalkSinger& singer,
                                        const TalkSettings& settings);

// Synth note curve in MIDI mode: the section's target note (NaN where it has none, which also
// restarts the glide), reached from a scoop below by the singer's glide, with its wobble, plus
// svNote.
std::vector<double> synthNotesFromMidi (const std::vector<double>& target, const std::vector<float>& seconds,
                                        const TalkSinger& singer, const TalkSettings& settings);

// Adds one singer's oscillators for the synth note curve into the carrier (both as long as the
// take). `seats`: singers in the choir (their levels share the total).
void addSingerCarrier (std::vector<float>& left, std::vector<float>& right, const std::vector<double>& synthNotes,
                       const TalkSinger& singer, int seats, const TalkSettings& settings, double sampleRate);

// ---- Mouth and finishing chain ----

struct TalkMouth
{
    int order = 0, hop = 0, frames = 0;
    std::vector<float> reflection; // frames x order, frame-major; 0 in silent or unstable frames
    std::vector<float> gain;       // per frame, 0 in such frames

    // Filters both channels (over the shorter length) through the all-pole lattice of the mouth.
    // False when stopped.
    bool apply (std::vector<float>& left, std::vector<float>& right, const StopTest& stop) const;
};

TalkMouth analyseMouth (const std::vector<float>& source, const std::vector<float>& leadPitch, double sampleRate,
                        float tone, float mouth, const StopTest& stop);
// Levinson-Durbin for 1 + a1 z^-1 + .. + ap z^-p; a gets p values (a[0] = a1). Returns the error.
double levinson (const double* r, int p, double* a);
// Step-down to reflection coefficients k (k[0] = k1); false when a coefficient reaches 0.99995.
bool toReflection (const double* a, int p, double* k);

bool matchBrightness (std::vector<float>& left, std::vector<float>& right, double sampleRate, float amount,
                      const StopTest& stop);
bool measureBands (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                   float levels[12]);
// In place, length a power of two, no scaling.
void fft (std::vector<std::array<double, 2>>& data, bool inverse);
bool convolve (std::vector<float>& channel, const std::vector<float>& taps, const StopTest& stop);
void cutFilters (std::vector<float>& left, std::vector<float>& right, double sampleRate, float lowCutHz,
                 float highCutHz, float resonance);
std::vector<float> consonantLayer (const std::vector<float>& source, const std::vector<float>& leadPitch,
                                   double sampleRate);
void addWidth (std::vector<float>& left, std::vector<float>& right, double sampleRate, float amount);
void deEss (std::vector<float>& left, std::vector<float>& right, double sampleRate, float amount);
std::vector<float> gateCurve (const std::vector<float>& source, double sampleRate, float amount);

// The chain after the last singer: mouth, brightness match, cut filters, consonants, width,
// de-esser and gate; the carrier becomes the choir output. midiNotes: in MIDI mode the choir's
// notes, which gate the consonants (null otherwise). False when stopped.
bool finishTalkBox (std::vector<float>& left, std::vector<float>& right, const std::vector<float>& source,
                    const std::vector<float>& leadPitch, double sampleRate, const TalkSettings& settings,
                    const std::vector<TalkNoteSpan>* midiNotes, const StopTest& stop, const ProgressReport& progress);

// ---- Debug dumps (developer switches read once per process from the environment) ----

// "KAVRO_CHOIR_DUMP": a path prefix; each singer writes <prefix>_<singer>.txt, one line per frame:
// frame;section;lead pitch + correction;lead note track (nan without);chord code (-9 without or
// beyond the timeline);section target;synth note. Empty when the switch is off.
std::string choirDumpPrefix();
// "KAVRO_TB_DUMP": a file path; without MIDI notes the first singer writes one line per frame:
// frame;lead pitch + correction;lead note track;sung note;synth note. Empty when off.
std::string talkBoxDumpPath();

// The writers; a file that cannot be opened is skipped (false). Curves may be shorter than the
// lead curve: missing values print as nan (or -9 for the chord).
bool writeSingerDump (const std::string& path, int section, const std::vector<double>& leadPlusCorrection,
                      const std::vector<float>* noteTrack, const std::vector<int>* chordTimeline,
                      const std::vector<double>& target, const std::vector<double>& synthNotes);
bool writeTalkBoxDump (const std::string& path, const std::vector<double>& leadPlusCorrection,
                       const std::vector<float>& noteTrack, const std::vector<double>& sungNotes,
                       const std::vector<double>& synthNotes);

// ---- The whole talk box ----

// One singer with its synth note curve (MIDI mode: the sung note plus svNote; otherwise
// synthNotesFromLead).
struct TalkVoice
{
    TalkSinger singer;
    std::vector<double> synthNotes;
};

// Sings the voices through the take's mouth: left and right become as long as the source, each
// singer adds its oscillators (the stop test runs before each; progress (singer + 1) x 0.7 /
// singers after each), then the finishing chain. True when finished, also with no voice or an
// empty source (silent output); false when stopped.
bool singTalkBox (std::vector<float>& left, std::vector<float>& right, const std::vector<TalkVoice>& voices,
                  const std::vector<float>& source, const std::vector<float>& leadPitch, double sampleRate,
                  const TalkSettings& settings, const std::vector<TalkNoteSpan>* midiNotes, const StopTest& stop,
                  const ProgressReport& progress);

// The same with the voices made one at a time, after the stop test of each: `voiceOf` (index,
// out voice) fills singer `index` of `seats`, so only one synth note curve is held at a time.
using VoiceMaker = std::function<void (int, TalkVoice&)>;
bool singTalkBox (std::vector<float>& left, std::vector<float>& right, int seats, const VoiceMaker& voiceOf,
                  const std::vector<float>& source, const std::vector<float>& leadPitch, double sampleRate,
                  const TalkSettings& settings, const std::vector<TalkNoteSpan>* midiNotes, const StopTest& stop,
                  const ProgressReport& progress);
} // namespace trobe::choir
