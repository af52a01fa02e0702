#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "foundation/partial_tuning.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace trobe
{
// Key, mode, confidence and tuning of the beat. The audio thread feeds samples and hands a
// frame over every 2048 samples; the 8192-point analysis runs on "Kavro analysis", one
// TimeSliceThread shared by every tracker of the process.
//
// Each frame's spectral peaks make a chroma; every fourth frame the chroma heard so far is
// correlated with the 24 Krumhansl-Kessler profiles. Beyond that plain estimator:
// - only frames that look like notes count, so drums, noise and silence give no key. Notes put
//   their power in narrow peaks that last and share one tuning; a hat, a snare or a cymbal's wash
//   spreads its power between its peaks, a hit's peaks are gone a moment later, and a cymbal's
//   ringing partials fall anywhere between the semitones. A chord-rich frame (a pad over an 808
//   and its overtones) passes however many pitch classes it fills;
// - the first key waits until notes have sounded for a moment (a leaky count of note-like
//   seconds): a drum frame that passes for notes now and then never adds up to it, and without
//   the wait drums alone would publish;
// - the memory is everything heard since the start, as a reading of the whole piece would be;
// - the key moves only when another key has led it by a margin for a while;
// - when the recent bars keep fitting another key, the memory restarts from them (a modulation).
// Every setting is chosen on the tuning half of the generated set by
//   tools/key_eval/fit_tracker.py --stage <stage>
// with the stage named beside it below; the script prints the figures it chose by.
class HarmonyTracker : public juce::TimeSliceClient
{
public:
    struct Result
    {
        int tonic = 0;            // 0 = C
        bool minor = false;
        float confidence = 0.0f;  // 0..1
        float tuningCents = 0.0f; // -50..50
        int frames = 0;           // analysis frames finished since prepare
    };

    // What the estimator adds, in one record so the evaluation tool can fit it (defaults():
    // the fitted values). [stage] of fit_tracker.py that chooses each.
    struct Settings
    {
        double switchMargin;      // [hand] correlation another key must lead the held one by in the memory...
        double switchSeconds;     // [hand] ... for this long (s of note-like frames)
        double recentSeconds;     // [modulation] time constant of the recent bars' chroma (s of note-like frames)
        double modulationMargin;  // [modulation] the recent bars fit another key better by this...
        double modulationSeconds; // [modulation] ... this long, while it fits the memory worse than the held key
        double modulationForeign; // [modulation] ... by this much (a key of its own): the memory restarts from them
        double modulationLeak;    // [leak] s the count above loses per s while they don't, so a loop that
                                  // passes through the old key's chords still adds up
        double minorLift;         // [minor] added to every minor key's correlation with the memory (0: every lift the
                                  // tuning half tried cost its one-key major pieces)
        double notesFit;          // [gate] a frame looks like notes when its chroma fits some key this well,
        int notesMinClasses;      // [gate] holds at least this many pitch classes,
        double classShare;        // [gate] (a class counting from this share of the frame's largest)
        double notesPeakPower;    // [gate] has this share of its power (90-4200 Hz) standing above its local floor,
        double notesInTune;       // [gate] its partials agree on one tuning this far beyond chance (0..1),
        double notesLasting;      // [gate] and this share of its peaks (by weight) stood there two hops before
        double firstKeySeconds;   // [wait] note-like s, in a leaky count over firstKeyWindow, before any key
        double firstKeyWindow;    // [wait] s
    };
    static Settings defaults() noexcept;

    // The process's analysis thread, shared by every live tracker.
    class Pool
    {
    public:
        Pool();
        ~Pool();
        juce::TimeSliceThread thread { "Kavro analysis" };
        static std::shared_ptr<Pool> acquire();
    };

    static constexpr int fftOrder = 13;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hop = 2048;

    HarmonyTracker();
    ~HarmonyTracker() override;

    // Message thread. Restarts the estimate; with useThread false the caller runs analyse() itself.
    void prepare (double sampleRate, bool useThread = true);

    // Analyse every frame on the feeding thread as it is handed over (offline rendering, where
    // the analysis thread would fall behind and skip frames): the same result on every run.
    // Audio thread, before feeding a block.
    void setInline (bool on) noexcept { inlineAnalysis.store (on, std::memory_order_relaxed); }

    // Audio thread, per mono sample.
    void feed (float x) noexcept
    {
        ring[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & (fftSize - 1);
        if (++hopCount >= hop)
        {
            hopCount = 0;
            handOver();
        }
    }

    // Other settings than the fitted ones, for the evaluation tool. Message thread, before prepare.
    void setSettings (const Settings& s) noexcept { settings = s; }

    const Result& result() const noexcept { return published; }

    // The leaky count of note-like seconds that the first key waits for. For the evaluation tool,
    // offline: read on the thread that analyses.
    double noteSeconds() const noexcept { return noteRun; }

    // One analysis step when a frame is waiting; true when it ran. Analysis thread (or a test).
    bool analyse();

    int useTimeSlice() override;

    std::shared_ptr<Pool> pool() const { return poolRef; }

private:
    struct Peak
    {
        int bin;
        float weight;  // sqrt of the magnitude over the frame's largest
        double pitch;  // MIDI, from the Hann lobe's shape
        int pitchClass;
        bool overtone; // an off-octave overtone of a strong lower partial
    };

    void handOver() noexcept;
    void copyFrame() noexcept;
    int findPeaks (double chromaOut[12]) noexcept;
    void addTuning (int count) noexcept;
    double peakPowerShare() noexcept;
    double inTune (int count) const noexcept;
    double lastingShare (int count) noexcept;
    bool looksLikeNotes (const double* frameChroma, int count) noexcept;
    void estimateKey() noexcept;
    static void correlateAll (const double* chroma, double* r24) noexcept;

    Result published;
    std::shared_ptr<Pool> poolRef;
    Settings settings = defaults();

    double memory[12] {};           // note-like frames' chroma summed since the start or the last modulation
    double recent[12] {};           // ... over the recent bars
    partials::TuningPhasor tuning;
    Result working;
    bool hasKey = false;
    double noteRun = 0.0;           // leaky count of note-like seconds, for the first key
    double sinceEstimate = 0.0;     // note-like seconds since the last key estimate
    double leadSeconds = 0.0;       // another key has led the held one in the memory
    double modulationSeconds = 0.0; // another key has led the held one in the recent bars
    std::int64_t frameStamp = 0, previousStamp = 0; // hops fed at hand-over
    std::int64_t hopsFed = 0;

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window, ring, frame, work, mags;
    std::vector<Peak> peaks;
    std::vector<std::uint8_t> peakMaps;   // kMaps maps of the bins holding a peak, the newest at mapIndex
    static constexpr int kMaps = 3;
    std::int64_t mapStamps[kMaps] {};     // hops fed when each map's frame was handed over (-1 none)
    int mapIndex = 0;
    int writeIndex = 0, hopCount = 0;
    double sampleRate = 44100.0;

    std::atomic<int> handState { 0 }; // 0 waiting for a frame, 1 frame ready, 2 result ready, 3 analysing
    std::atomic<bool> inlineAnalysis { false };
    bool registered = false;
};
} // namespace trobe
