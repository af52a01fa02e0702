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
// Only tonal sound counts: a frame weighs by the share of its energy in steady, narrow partials,
// so drums, noise and silence add nothing, and no key is given before some tonal evidence. The
// lowest partial is the bass: its overtones are not counted as notes outside the key. Chroma
// bins sit on the measured tuning. A settled key gives way to a key that leads it in the memory
// for a whole bar (half a bar for its relative key while the bass sits on the new tonic), that
// fits the last bar better for two bars and whose scale holds what sounded since, or whose scale
// holds the notes outside the held key's scale that sounded steadily for most of a bar (half a
// bar, with the bass on its tonic, when those notes were its dominant's); when one scale holds
// the last two bars, as in a two-chord vamp, that scale's key is taken instead.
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

    // The host's tempo and bar length (quarter notes), for the key's memory and hold, which are
    // counted in bars. Audio thread, any time.
    void setTempo (double bpm, double beatsPerBar) noexcept
    {
        if (bpm > 20.0 && bpm < 400.0 && beatsPerBar > 0.0 && beatsPerBar <= 16.0)
            barSeconds.store (beatsPerBar * 60.0 / bpm, std::memory_order_relaxed);
    }

    const Result& result() const noexcept { return published; }

    // Tonal bars notes outside the held key's scale have sounded, net of bars without them.
    // Analysis thread (or a test).
    double outsideBarsHeard() const noexcept { return outsideBars; }

    // One analysis step when a frame is waiting; true when it ran. Analysis thread (or a test).
    bool analyse();

    int useTimeSlice() override;

    std::shared_ptr<Pool> pool() const { return poolRef; }

private:
    struct Peak
    {
        double pitch; // MIDI, against A = 440 Hz
        float mag;
        bool keep;    // counted in the chroma
        bool tune;    // read for the tuning: not an overtone of a lower partial off its octaves
        bool overtone; // a lower note's third, seventh... at its series' level: not a note
    };

    void handOver() noexcept;
    void copyFrame() noexcept;
    int findPeaks (const std::vector<float>& reference, const std::vector<float>& between, double& tonalEnergy,
                   double& totalEnergy) noexcept;
    int markBass (int count) noexcept;
    void markOvertones (int count) noexcept;
    void estimateKey (double barSeconds) noexcept;
    bool followOutsideNotes (int& current) noexcept;
    double bassShare (int pitchClass) const noexcept;
    bool bassAllowsFifthUp (int next, int held) const noexcept;
    static void correlateAll (const float* chroma, double* r24) noexcept;

    Result published;
    std::shared_ptr<Pool> poolRef;

    float chroma[12] {};            // key memory: tonal frames only, two and a half bars long
    float recent[12] {};            // the last bar of tonal frames
    float sinceLead[12] {};         // everything heard since the last bar began to fit another key
    partials::TuningPhasor tuning;
    Result working;
    bool hasKey = false;
    double tonalSeconds = 0.0;      // tonal evidence heard since prepare
    double sinceEstimate = 0.0;     // tonal seconds since the last key estimate
    float lastBars[12] {};          // the last two bars of tonal frames
    float bassBars[12] {};          // the bass notes of the last two bars of tonal frames
    float bassMemory[12] {};        // the bass notes over the key memory's span
    float outside[12] {};           // fundamentals heard while notes outside the held key's scale sounded
    double outsideBars = 0.0;       // tonal bars notes outside the held key's scale have sounded, net
    double challengeSeconds = 0.0;  // tonal s another key has led the memory
    double leadSeconds = 0.0;       // tonal s another key has led the last bar
    std::int64_t frameStamp = 0, previousStamp = 0; // hops fed at hand-over
    std::int64_t hopsFed = 0;
    std::atomic<double> barSeconds { 2.0 };

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window, ring, frame, work, mags;
    // The last analysed frames' magnitudes, to tell a held partial from a hit or noise.
    static constexpr int pastFrames = 4;
    std::vector<float> pastMags[pastFrames];
    std::int64_t pastStamps[pastFrames] {};
    int pastNext = 0;
    std::vector<Peak> peaks;
    int writeIndex = 0, hopCount = 0;
    double sampleRate = 44100.0;

    std::atomic<int> handState { 0 }; // 0 waiting for a frame, 1 frame ready, 2 result ready, 3 analysing
    std::atomic<bool> inlineAnalysis { false };
    bool registered = false;
};
} // namespace trobe
