#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace trobe
{
// 2x half-band polyphase IIR oversampling around a per-sample shaper, one channel.
// prepare(): message thread (allocates). process(): audio thread, never allocates: blocks longer
// than the prepared size are run in prepared-size chunks (the filters stream across chunks).
// The filters are JUCE's half-band design (two paths of first-order all-passes in z^-2), run here
// with their states in registers; the results are JUCE's own, sample for sample.
struct Oversampler
{
    static constexpr int kMaxStages = 16;

    // One direction's all-passes: the direct path's stages first, then the delayed path's.
    struct Cascade
    {
        std::array<float, kMaxStages> alpha {};
        std::array<float, kMaxStages> state {};
        int direct = 0, delayed = 0;
    };

    Cascade up, down;
    float downDelay = 0.0f;    // the delayed path's last output, summed with the next direct one
    std::vector<float> buffer; // the 2x samples of one chunk
    float latency = 0.0f;      // base-rate samples, as JUCE's oversampler reports it
    int maxBlock = 0;

    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;

    // Latency in samples at the base rate, truncated; 0 before prepare.
    int latencySamples() const noexcept;

    // Up-samples x, applies shape(v) -> v to every 2x sample, down-samples back into x.
    // Without a prepared oversampler the shaper runs at the base rate.
    template <typename Shape> void process (float* x, int n, Shape&& shape) noexcept
    {
        processUpsampled (x, n,
                          [&shape] (float* u, int len)
                          {
                              for (int i = 0; i < len; ++i)
                                  u[i] = shape (u[i]);
                          });
    }

    // As process(), with shapeBlock(u, len) working on whole runs of 2x samples in place, for
    // shapers that run a recursive filter first and then a curve that vectorises.
    template <typename ShapeBlock> void processUpsampled (float* x, int n, ShapeBlock&& shapeBlock) noexcept
    {
        if (maxBlock <= 0)
        {
            shapeBlock (x, n);
            return;
        }
        for (int start = 0; start < n; start += maxBlock)
        {
            const int len = std::min (maxBlock, n - start);
            upsample (x + start, len);
            shapeBlock (buffer.data(), 2 * len);
            downsample (x + start, len);
        }
    }

    // x (len <= maxBlock base-rate samples) into buffer, and buffer back into x.
    void upsample (const float* x, int len) noexcept;
    void downsample (float* x, int len) noexcept;
};
} // namespace trobe
