#pragma once

// Robustness sweep shared by the DSP record tests: every record must stay finite on silence,
// full-scale noise, a DC step and an extreme (NaN-free) input, at 44.1, 48 and 96 kHz, with
// blocks of 1, 64 and 2048 samples, without a heap allocation while processing, and must settle
// back to its normal answer after the extreme input.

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

// How a record must come back after the extreme segment: fed a moderate probe (noise at
// -20 dBFS) for `seconds`, the level over its last 50 ms.
struct SettleRule
{
    enum class Kind
    {
        recovers, // matches the same probe run through a fresh record, within `toleranceDb`
        decays,   // a long memory (echo, reverb): ends at least `toleranceDb` below its loudest
                  // 50 ms on the probe
    };
    Kind kind = Kind::recovers;
    double seconds = 0.5;
    float toleranceDb = 1.0f;
};

namespace detail
{
inline double sweepRmsDb (const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) count + 1.0e-30);
}

// Runs the probe through `run` in blocks of `block`; returns the output.
inline std::vector<float> runProbe (BlockFn& run, int block, double sampleRate, double seconds)
{
    std::vector<float> x (static_cast<size_t> (seconds * sampleRate));
    std::mt19937 rng (99u);
    std::uniform_real_distribution<float> uni (-0.173f, 0.173f); // about -20 dBFS
    for (auto& v : x)
        v = uni (rng);
    for (size_t start = 0; start < x.size(); start += (size_t) block)
        run (x.data() + start, (int) std::min ((size_t) block, x.size() - start));
    return x;
}

// After the extreme segment, the record's output on the probe against a fresh record's.
inline void expectSettled (const MakeFn& make, BlockFn& afterExtreme, double sampleRate, int block,
                           const SettleRule& rule)
{
    auto fresh = make (sampleRate, block);
    const auto want = runProbe (fresh, block, sampleRate, rule.seconds);
    const auto got = runProbe (afterExtreme, block, sampleRate, rule.seconds);
    const size_t window = static_cast<size_t> (0.05 * sampleRate);
    const size_t last = got.size() - window;
    const double wantDb = sweepRmsDb (want, last, window), gotDb = sweepRmsDb (got, last, window);
    if (rule.kind == SettleRule::Kind::recovers)
    {
        EXPECT_NEAR (gotDb, wantDb, rule.toleranceDb) << "level at the end of the probe after the extreme segment";
    }
    else
    {
        double loudestDb = -300.0;
        for (size_t from = 0; from + window <= got.size(); from += window)
            loudestDb = std::max (loudestDb, sweepRmsDb (got, from, window));
        EXPECT_LE (gotDb, loudestDb - rule.toleranceDb)
            << "the ring after the extreme segment does not decay by " << rule.toleranceDb << " dB";
    }
}
} // namespace detail

// Runs the whole sweep; fails with the case that produced the first non-finite sample, or that
// allocated on the processing thread, or whose output has not settled (by `settle`) after the
// extreme segment.
inline void expectFiniteOnSweep (const MakeFn& make, int length = 6000, const SettleRule& settle = {})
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
                if (sig == SweepSignal::extreme && firstBad < 0)
                    detail::expectSettled (make, run, sr, block, settle);
            }
}
} // namespace trobe::test
