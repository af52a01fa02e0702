#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Choir scene: a take sung by several singers at once, split into up to four voices (soprano,
// alto, tenor, bass) with one track each and a short report for the stage and analysis views.
// Take worker thread only: everything allocates freely.
namespace trobe::cscene
{
using StopCheck = std::function<bool()>;            // true = stop now
using ProgressReport = std::function<void (float)>; // 0..1

// ERB-rate scale (Glasberg and Moore) and its inverse.
double erbRate (double hz) noexcept;
double erbToHz (double erb) noexcept;

// The list sorted ascending, read at q (count - 1) with linear interpolation; 0 when empty.
double percentile (std::vector<double> values, double q);

// A pitch found in one analysis frame.
struct FramePitch
{
    float midi = 0.0f;
    float salience = 0.0f;
    std::vector<float> amplitudes; // harmonics 1..count, unwhitened magnitude units
};

struct Assignment
{
    int pitch = 0; // index in the frame's pitch list
    int voice = 0;
};

// What the analysis hands to the resynthesis.
struct Scene
{
    int fftOrder = 12, hop = 1024; // 4096 / 1024 up to 50 kHz, 8192 / 2048 above
    double sampleRate = 48000.0;
    std::int64_t sampleCount = 0;
    std::vector<float> levelDb;                       // per frame
    std::vector<std::vector<FramePitch>> pitches;     // per frame, highest first
    std::vector<std::vector<Assignment>> assignments; // per frame
    double threshold = 0.0;                           // dB: quieter frames are silent
    int voices = 0;                                   // 1..4, 0 when nothing kept a pitch
    std::array<int, 4> section{};                     // 0 soprano, 1 alto, 2 tenor, 3 bass
    std::array<float, 4> centre{};                    // MIDI

    int frameCount() const noexcept { return (int)levelDb.size(); }
};

// One track per voice as 16-bit samples with one common step. Shared once made, never changed.
struct Stems
{
    Stems();
    Stems (Stems&&) noexcept = default;
    Stems& operator= (Stems&&) noexcept = default;
    Stems (const Stems&) = default;
    Stems& operator= (const Stems&) = default;

    std::int32_t voices = 0;
    float scale = 1.0f; // value of one 16-bit step
    std::array<std::vector<std::int16_t>, 4> voiceTracks;
    std::array<std::int32_t, 4> section{};
    std::array<float, 4> centre{};
    std::array<float, 4> levelDb{};

    // voiceTracks[voice][index] * scale; 0 outside the voices or the tracks.
    float sample (int voice, std::int64_t index) const noexcept;
    std::int64_t length() const noexcept { return (std::int64_t)voiceTracks[0].size(); }
};

// The report: a fixed record, all zero when made.
struct Info
{
    std::int32_t voices = 0;
    std::int32_t section[4]{};
    float centre[4]{};
    float low[4]{};                  // 10th percentile of the voice's pitches (MIDI)
    float high[4]{};                 // 90th percentile
    float levelDb[4]{};              // mean frame energy where the voice sings; -100 when it never does
    float presence[4]{};             // share of the frames with any pitch where the voice has one
    float polyphony = 0.0f;          // mean pitches per frame with any
    double duration = 0.0;           // input seconds
    double elapsed = 0.0;            // seconds the pass took
    std::uint8_t envelope[4][480]{}; // level per voice over the take, 48-dB range
};
static_assert (sizeof (Info) == 2040, "the report is a fixed record");

// Steps of the analysis, in order after the per-frame estimation. Pruning drops pitches at or
// below 8 % of the median first salience and those without a pitch within 0.7 semitones in two
// more neighbouring frames. findVoices sets the voice count, centres and sections (false when no
// frame holds a pitch); trackVoices fills the assignments; dropHarmonicShadows then takes out
// what no singer sang, and the two before it run again.
void prunePitches (std::vector<std::vector<FramePitch>>& frames, const std::vector<double>& firstSaliences);
bool findVoices (Scene& scene);
void trackVoices (Scene& scene);
// A pitch at the 2nd, 3rd or 4th harmonic (within 0.6 semitone) of a lower pitch found in its
// frame or up to two frames either side: what one singer's harmonics leave behind when the
// fundamental dips under a strong second harmonic or a room's comb filtering.
bool isHarmonicShadow (const Scene& scene, int frame, float midi);
// After tracking: drops the shadows no singer is made of, the pitches of a voice more than half
// of whose pitches are shadows (another voice's harmonics: a section doubling another at the
// octave throughout is heard as that one) and a shadow given to the voice that holds its lower
// pitch in the same frame (a voice sounds one pitch at a time). True when any went: the voices
// are then found and tracked again.
bool dropHarmonicShadows (Scene& scene);

// Analysis half: spectra, whitening, multi-pitch estimation, pruning, voices and tracking.
// False when shouldStop answered true (the scene is then incomplete). Input shorter than one
// FFT frame gives an empty scene.
bool analyse (const std::vector<float>& samples, double sampleRate, Scene& scene, const StopCheck& shouldStop,
              const ProgressReport& progress);

// Resynthesis half: masks per voice, overlap-added tracks and the report. False when stopped.
bool resynthesise (const std::vector<float>& samples, const Scene& scene, Stems& stems, Info& info,
                   const StopCheck& shouldStop, const ProgressReport& progress);

// The whole pass: resets both outputs, then analysis and resynthesis. True when finished (also for
// input too short to analyse or without any pitch); false when stopped, with the outputs partly
// written (the caller drops them).
bool separate (const std::vector<float>& samples, double sampleRate, Stems& stems, Info& info,
               const StopCheck& shouldStop, const ProgressReport& progress);
} // namespace trobe::cscene
