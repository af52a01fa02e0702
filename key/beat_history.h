#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace trobe
{
// Ring of 512-sample chunks of the beat: the audio thread writes while the host plays, the
// message thread reads them for the resonance analysis. One writer, one reader.
class BeatHistory
{
public:
    static constexpr int chunk = 512;
    static constexpr int size = 1024;

    struct Record
    {
        std::int64_t position = -1; // host sample position of the first sample
        int count = 0;
        float left[chunk] {};
        float right[chunk] {};
    };

    BeatHistory() : records ((size_t) size) {}

    // Audio thread. Drops the rest of the block when the ring is full.
    void write (const float* left, const float* right, int n, std::int64_t position) noexcept;

    // Message thread: up to maxRecords records, oldest first.
    template <typename Fn>
    int read (int maxRecords, Fn&& fn)
    {
        int taken = 0;
        auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        while (r != w && taken < maxRecords)
        {
            fn (records[(size_t) r]);
            r = (r + 1) % size;
            ++taken;
        }
        readIndex.store (r, std::memory_order_release);
        return taken;
    }

private:
    std::vector<Record> records;
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
};

// Finds up to four low resonances (120..500 Hz) of the beat from its history; message thread.
class ResonanceAnalyser
{
public:
    struct Result
    {
        float hz[4] {};
        float depthDb[4] {};
        int count = 0;
    };

    static constexpr int fftOrder = 14;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int bins = fftSize / 2 + 1;

    // Pulls history and analyses when enough new frames arrived; true when `result` was renewed.
    bool pull (BeatHistory& history, double sampleRate);

    // The search over an accumulated power spectrum; exposed for tests.
    static Result search (const std::vector<double>& power, double sampleRate);

    const Result& result() const noexcept { return latest; }
    int frames() const noexcept { return frameCount; }

private:
    void addSample (float x);

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> buffer, work;
    std::vector<double> power;
    int fill = 0, frameCount = 0, framesAtLastAnalysis = 0;
    Result latest;
};
} // namespace trobe
