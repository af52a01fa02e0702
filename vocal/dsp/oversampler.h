#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <memory>

namespace trobe
{
// 2x half-band polyphase IIR oversampling around a per-sample shaper, one channel.
// prepare(): message thread (allocates). process(): audio thread, never allocates: blocks longer
// than the prepared size are run in prepared-size chunks (the filters stream across chunks).
struct Oversampler
{
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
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
        if (oversampling == nullptr || maxBlock <= 0)
        {
            shapeBlock (x, n);
            return;
        }
        for (int start = 0; start < n; start += maxBlock)
        {
            const int len = std::min (maxBlock, n - start);
            float* chans[1] = {x + start};
            juce::dsp::AudioBlock<float> block (chans, 1, static_cast<size_t> (len));
            auto up = oversampling->processSamplesUp (block);
            shapeBlock (up.getChannelPointer (0), static_cast<int> (up.getNumSamples()));
            oversampling->processSamplesDown (block);
        }
    }
};
} // namespace trobe
