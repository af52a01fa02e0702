#pragma once

// Robustness sweep shared by the DSP record tests: every record must stay finite on silence,
// full-scale noise, a DC step and an extreme (NaN-free) input, at 44.1, 48 and 96 kHz, with
// blocks of 1, 64 and 2048 samples, without a heap allocation while processing.

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace trobe::test
{
// Processes n mono samples in place. Stereo records wrap themselves (e.g. duplicate the channel).
using BlockFn = std::function<void (float*, int)>;

// Builds a freshly prepared record for (sampleRate, maxBlock) and returns how to run it.
using MakeFn = std::function<BlockFn (double sampleRate, int maxBlock)>;

enum class SweepSignal
{
    silence,
    fullScaleNoise,
    dcStep,
    extreme,
};

inline const char* sweepSignalName (SweepSignal s)
{
    switch (s)
    {
    case SweepSignal::silence:
        return "silence";
    case SweepSignal::fullScaleNoise:
        return "full-scale noise";
    case SweepSignal::dcStep:
        return "DC step";
    case SweepSignal::extreme:
        return "extreme";
    }
    return "?";
}

inline std::vector<float> makeSweepSignal (SweepSignal s, int length, unsigned seed)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        auto& v = x[static_cast<size_t> (i)];
        switch (s)
        {
        case SweepSignal::silence:
            v = 0.0f;
            break;
        case SweepSignal::fullScaleNoise:
            v = uni (rng);
            break;
        case SweepSignal::dcStep:
            v = i < length / 4 ? 0.0f : 1.0f;
            break;
        case SweepSignal::extreme:
            // loud noise with sparse spikes, then a hard cut to silence
            v = i < length * 3 / 4 ? 1000.0f * uni (rng) : 0.0f;
            if (i % 997 == 0 && i < length * 3 / 4) v = (i % 2 == 0 ? 3.0e4f : -3.0e4f);
            break;
        }
    }
    return x;
}

// Runs the whole sweep; fails with the case that produced the first non-finite sample, or that
// allocated on the processing thread.
inline void expectFiniteOnSweep (const MakeFn& make, int length = 6000)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const int blocks[] = {1, 64, 2048};
    const SweepSignal signals[] = {SweepSignal::silence, SweepSignal::fullScaleNoise, SweepSignal::dcStep,
                                   SweepSignal::extreme};
    for (double sr : rates)
        for (int block : blocks)
            for (auto sig : signals)
            {
                SCOPED_TRACE (std::to_string (sr) + " Hz, block " + std::to_string (block) + ", " +
                              sweepSignalName (sig));
                auto run = make (sr, block);
                auto x = makeSweepSignal (sig, length, 1234u);
                int firstBad = -1;
                AllocCounter allocs;
                for (int start = 0; start < length && firstBad < 0; start += block)
                {
                    const int n = std::min (block, length - start);
                    run (x.data() + start, n);
                    for (int i = start; i < start + n; ++i)
                        if (!std::isfinite (x[static_cast<size_t> (i)]))
                        {
                            firstBad = i;
                            break;
                        }
                }
                const long allocated = allocs.allocations();
                EXPECT_EQ (firstBad, -1) << "first non-finite sample";
                EXPECT_EQ (allocated, 0) << "heap allocations while processing";
            }
}
} // namespace trobe::test
