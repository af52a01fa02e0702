#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace trobe
{
// Low-passed, decimated mono input for the top bar's voice-pitch scan. A single-writer
// (audio thread, push) single-reader (message thread, pop) queue; one entry always stays free.
// The storage is allocated once, at construction.
class ScanFeed
{
public:
    static constexpr int capacity = 131072;

    ScanFeed();

    // Message thread, before the first block: decimation max(1, round(fs / 11025)) and the
    // two low-pass sections at 0.42 * fs / D.
    void prepare (double sampleRate);

    // Audio thread. Nothing when not enabled; samples that find the queue full are dropped.
    void push (const float* x, int n) noexcept;

    // Message thread: start clears the lists, drops what waits in the queue, then enables; stop
    // disables.
    void start();
    void stop() noexcept { enabled.store (false, std::memory_order_release); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_acquire); }

    // Reader side: moves up to maxCount waiting samples into dest, returns how many.
    int pop (float* dest, int maxCount) noexcept;
    int numReady() const noexcept;

    int decimation() const noexcept { return decim; }
    double sampleRate() const noexcept { return rate; }
    double queueRate() const noexcept { return rate / decim; }

    // Owned by the top bar's scan.
    std::vector<float> scanSamples, scanEstimates;
    int scanState = 0;

private:
    // One low-pass section, transposed direct form II.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
        void designLowPass (double fs, double hz, double q) noexcept;
        float process (float x) noexcept
        {
            const auto y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct AlignedFree
    {
        void operator() (float* p) const noexcept;
    };

    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    std::unique_ptr<float[], AlignedFree> storage;
    std::atomic<bool> enabled { false };
    int decim = 4, decimCounter = 0;
    Section lp1, lp2;
    double rate = 44100.0;
};
} // namespace trobe
