#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace trobe
{
// Key, mode, confidence and tuning of the beat. The audio thread feeds samples and hands a
// frame over every 2048 samples; the 8192-point analysis runs on "Kavro analysis", one
// TimeSliceThread shared by every tracker of the process.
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

    const Result& result() const noexcept { return published; }

    // One analysis step when a frame is waiting; true when it ran. Analysis thread (or a test).
    bool analyse();

    int useTimeSlice() override;

    std::shared_ptr<Pool> pool() const { return poolRef; }

private:
    void handOver() noexcept;

    Result published;
    std::shared_ptr<Pool> poolRef;

    float chroma[12] {};
    double phasorX = 0.0, phasorY = 0.0;
    Result working;

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window, ring, frame, work, mags;
    int writeIndex = 0, hopCount = 0;
    double sampleRate = 44100.0;

    std::atomic<int> handState { 0 }; // 0 waiting for a frame, 1 frame ready, 2 result ready, 3 analysing
    std::atomic<bool> inlineAnalysis { false };
    bool registered = false;
};
} // namespace trobe
