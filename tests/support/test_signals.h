#pragma once

// Synthetic test signals with their ground truth, for tests, benchmarks and the render tool.
// Everything is deterministic for a given seed and sample rate (own generator, no std
// distributions), and all times are given in seconds so one description works at any rate.
//
//   auto s = trobe::testsig::sungPhrase (48000.0);      // audio + truth
//   s.truth.f0Hz[i]        pitch at sample i (Hz), 0 where unvoiced
//   s.truth.notes          onsets, ends and sung pitch of every note
//   s.truth.f0PerHop (256) pitch at the centre of each 256-sample hop

#include <cstdint>
#include <span>
#include <vector>

namespace trobe::testsig
{
// splitmix64: well mixed, identical on every platform.
class Rng
{
public:
    explicit Rng (uint64_t seed) noexcept : state (seed) {}
    uint64_t next() noexcept;
    float uniform() noexcept; // [0, 1)
    float uniform (float lo, float hi) noexcept;
    float gaussian() noexcept; // mean 0, deviation 1
private:
    uint64_t state;
};

double midiToHz (double midi) noexcept; // 69 = 440 Hz
double hzToMidi (double hz) noexcept;
float dbToGain (float db) noexcept;
float gainToDb (float gain) noexcept; // floor -200 dB

enum class Vowel
{
    a,
    e,
    i,
    o,
    u
};

struct SungNote
{
    double startSec = 0.0;  // onset
    double lengthSec = 0.5; // voiced from onset to onset + length
    float midi = 57.0f;     // written pitch; the singer lands off it by the note's detune
    Vowel vowel = Vowel::a;
    float levelDb = -12.0f;   // RMS of the sustained note body, dBFS
    bool sibilant = false;    // an "s" just before the onset (needs a gap before the note)
    bool vowelChange = false; // glides to `changeTo` over 0.2 s around the middle of the note
    Vowel changeTo = Vowel::i;
};

struct VoiceOptions
{
    double sampleRate = 48000.0;
    std::vector<SungNote> notes; // sorted by onset; no overlap; notes that touch are sung legato
    double tailSec = 0.3;        // silence after the last note
    float vibratoHz = 5.5f;
    float vibratoCents = 30.0f;    // peak deviation; 0 = none
    double vibratoDelaySec = 0.18; // from onset, then faded in over 0.2 s
    float detuneCents = 12.0f;     // each note lands up to +- this off its written pitch
    float driftCents = 5.0f;       // slow wander inside a note (peak)
    double glideSec = 0.06;        // pitch and level glide between legato notes
    float breathinessDb = -32.0f;  // aspiration noise relative to the voice; <= -120 for none
    float breathDb = -42.0f;       // RMS of a breath in gaps of 0.25 s or more; <= -120 for none
    float sibilantDb = -28.0f;     // RMS of an "s"
    double sibilantSec = 0.06;     // length of an "s", ending at its note's onset
    // Source colour: the fundamental and the second harmonic raised or lowered from the falling
    // 6 dB per octave (a low voice often carries more of its second harmonic than its fundamental).
    float fundamentalDb = 0.0f;
    float secondHarmonicDb = 0.0f;
    float formantScale = 1.0f; // formant frequencies times this (about 0.85 for a long tract, 1.2 a short one)
    // Breathy onsets: a note after a gap starts on aspiration at onsetBreathDb from the note's
    // level, and its voice fades in over onsetBreathSec while the breath fades out; 0 = plain onsets.
    double onsetBreathSec = 0.0;
    float onsetBreathDb = -6.0f;
    uint64_t seed = 1;
};

struct NoteTruth
{
    int64_t onset = 0;     // first voiced sample
    int64_t end = 0;       // one past the last voiced sample
    float writtenMidi = 0; // as in SungNote
    float sungMidi = 0;    // written pitch plus this note's detune (vibrato and drift centre)
};

struct Span
{
    int64_t start = 0;
    int64_t end = 0; // one past the last sample
};

struct Truth
{
    double sampleRate = 48000.0;
    std::vector<float> f0Hz; // instantaneous pitch per sample, 0 where unvoiced
    std::vector<NoteTruth> notes;
    std::vector<Span> breaths;
    std::vector<Span> sibilants;
    // Where the formants glide (legato glides between different vowels, vowel changes): the
    // narrow formants sweep across the harmonics and move their phases, so the waveform's own
    // period there strays from f0Hz by up to about 90 cents. A pitch figure leaves them out.
    std::vector<Span> formantSweeps;
    std::vector<int64_t> clicks; // first sample of each click, ascending

    bool voiced (int64_t i) const noexcept { return i >= 0 && i < (int64_t)f0Hz.size() && f0Hz[(size_t)i] > 0.0f; }
    // Pitch and voicing at the centre sample (k * hop + hop / 2) of each whole hop.
    std::vector<float> f0PerHop (int hop) const;
    std::vector<bool> voicedPerHop (int hop) const;
};

struct Signal
{
    double sampleRate = 48000.0;
    std::vector<float> audio; // mono
    Truth truth;
};

// A sung voice: band-limited glottal-like source (harmonics falling 6 dB per octave) through
// four vowel formants, note envelopes, vibrato, detune and drift, aspiration, breaths in gaps
// and an "s" before the notes that ask for one. A rate below 1 kHz gives an empty signal.
Signal sungVoice (const VoiceOptions& options);

// A melody of `count` notes from the scale (semitones above `tonicMidi`, e.g. {0, 2, 4, 5, 7, 9, 11}),
// walking mostly by steps, in phrases of four to six notes that end on the tonic, held longest;
// notes last 0.25-0.6 s (phrase ends 0.7-1 s) with gaps of 0.3 s between phrases. Vowels rotate.
std::vector<SungNote> scaleMelody (float tonicMidi, std::span<const int> scale, int count, uint64_t seed,
                                   float levelDb = -15.0f);

// Seven notes around A3..E4 over 4.8 s: legato runs, a breath gap, a short gap, two "s".
std::vector<SungNote> defaultPhrase();
Signal sungPhrase (double sampleRate, uint64_t seed = 1);

// Band-passed noise swelling in and out, scaled to exactly `rmsDb` over its length.
std::vector<float> breathNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed);

// Background noise floors, scaled to exactly `rmsDb`: white (flat) and pink (equal power per octave).
std::vector<float> whiteNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed);
std::vector<float> pinkNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed);

// High-band noise (centred near 6.5 kHz) shaped like an "s", scaled to exactly `rmsDb`.
std::vector<float> sibilantNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed);

// Adds `count` clicks (a 3-sample spike of peak `peakDb`) at random places at least
// `minGapSec` apart; returns their first samples, ascending. Fewer when the signal is too short.
std::vector<int64_t> addClicks (std::vector<float>& audio, double sampleRate, int count, float peakDb, uint64_t seed,
                                double minGapSec = 0.05);
// Same, recording the positions in the signal's truth (kept sorted).
void addClicks (Signal& signal, int count, float peakDb, uint64_t seed, double minGapSec = 0.05);

std::vector<float> silence (double sampleRate, double seconds);
std::vector<float> sine (double sampleRate, double hz, double seconds, float amplitude = 0.5f, double phase = 0.0);
std::vector<float> impulse (int length, int position = 0, float amplitude = 1.0f);

// Scoring an analysis against the truth.
struct PitchScore
{
    int voicedHops = 0; // hops voiced in the truth
    int unvoicedHops = 0;
    float voicingRecall = 0.0f; // share of truly voiced hops the estimate calls voiced
    float falseAlarms = 0.0f;   // share of truly unvoiced hops the estimate calls voiced
    float grossErrors = 0.0f;   // share of hops voiced in both whose pitch is off by more than the tolerance
    float meanAbsCents = 0.0f;  // mean error over hops voiced in both and within the tolerance
};
// estimateHz[k]: the pitch found for hop k (centre k * hop + hop / 2), 0 or less for unvoiced.
// Hops beyond the shorter of estimate and truth are ignored.
PitchScore scorePitch (std::span<const float> estimateHz, const Truth& truth, int hop, float toleranceCents = 50.0f);

struct EventScore
{
    int hits = 0, misses = 0, falseAlarms = 0;
    float precision = 1.0f, recall = 1.0f; // 1 when there is nothing to find or nothing found
};
// Matches detected sample positions one-to-one with true ones at most `tolerance` samples apart
// (nearest first, in time order): onsets against truth.notes, clicks against truth.clicks.
EventScore scoreEvents (std::span<const int64_t> detected, std::span<const int64_t> truth, int64_t tolerance);
std::vector<int64_t> onsets (const Truth& truth);

// Measurements (dB floor -200).
float peakDb (std::span<const float> x) noexcept;
float rmsDb (std::span<const float> x) noexcept;
bool allFinite (std::span<const float> x) noexcept;
} // namespace trobe::testsig
