#pragma once

// A sung take with a quiet room floor, and the same take with clicks, mouth crackle and low
// pops added at known places: the shared material of the cleaning tests.

#include "test_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trobe::testfaults
{
struct Fault
{
    std::int64_t start = 0, end = 0; // samples the fault touches
};

struct FaultyTake
{
    double sampleRate = 48000.0;
    testsig::Signal clean;     // the voice with its room floor
    std::vector<float> faulty; // clean plus the faults
    std::vector<Fault> clicks, crackles, pops;
};

// The default phrase sung twice (about 10 s) over a pink floor at -66 dBFS.
inline testsig::Signal roomTake (double sampleRate, std::uint64_t seed = 3)
{
    testsig::VoiceOptions o;
    o.sampleRate = sampleRate;
    o.seed = seed;
    for (double offset : {0.0, 5.2})
        for (auto n : testsig::defaultPhrase())
        {
            n.startSec += offset;
            o.notes.push_back (n);
        }
    auto s = testsig::sungVoice (o);
    const double seconds = (double)s.audio.size() / sampleRate;
    const auto floor = testsig::pinkNoise (sampleRate, seconds, -66.0f, seed + 100);
    for (size_t i = 0; i < s.audio.size() && i < floor.size(); ++i)
        s.audio[i] += floor[i];
    return s;
}

// clicks: 3-sample spikes at -12 dBFS; crackle: bursts of single-sample ticks over 20 ms;
// pops: 30-ms, 45-Hz bumps at -14 dBFS in the pauses.
inline FaultyTake faultyTake (double sampleRate, int clickCount = 40, int crackleBursts = 3, int popCount = 2)
{
    FaultyTake t;
    t.sampleRate = sampleRate;
    t.clean = roomTake (sampleRate);
    t.faulty = t.clean.audio;
    const auto n = (std::int64_t)t.faulty.size();
    testsig::Rng rng (77);

    // Crackle and pops first, at fixed places; clicks then keep clear of them.
    const double crackleAt[] = {1.05, 4.05, 6.62};
    for (int b = 0; b < crackleBursts && b < 3; ++b)
    {
        const auto s0 = (std::int64_t) (crackleAt[b] * sampleRate);
        const auto len = (std::int64_t) (0.02 * sampleRate);
        for (int k = 0; k < 6; ++k)
        {
            const auto p = s0 + (std::int64_t) (rng.uniform() * (float)len);
            t.faulty[(size_t)p] +=
                (rng.uniform() < 0.5f ? -1.0f : 1.0f) * testsig::dbToGain (rng.uniform (-24.0f, -16.0f));
        }
        t.crackles.push_back ({s0, s0 + len + 1});
    }
    const double popAt[] = {2.35, 7.55};
    for (int q = 0; q < popCount && q < 2; ++q)
    {
        const auto s0 = (std::int64_t) (popAt[q] * sampleRate);
        const auto len = (std::int64_t) (0.03 * sampleRate);
        const float amp = testsig::dbToGain (-14.0f);
        for (std::int64_t i = 0; i < len; ++i)
        {
            const double ph = (double)i / (double)len;
            t.faulty[(size_t)(s0 + i)] +=
                amp * (float)(std::sin (M_PI * ph) * std::sin (2.0 * M_PI * 45.0 * i / sampleRate));
        }
        t.pops.push_back ({s0, s0 + len});
    }
    std::vector<float> clickLayer ((size_t)n, 0.0f);
    auto positions = testsig::addClicks (clickLayer, sampleRate, clickCount * 3, -12.0f, 11, 0.12);
    for (auto p : positions)
    {
        if ((int)t.clicks.size() >= clickCount) break;
        const bool clear = std::none_of (t.crackles.begin(), t.crackles.end(),
                                         [&] (const Fault& f) { return std::abs (f.start - p) < sampleRate * 0.1; }) &&
                           std::none_of (t.pops.begin(), t.pops.end(),
                                         [&] (const Fault& f) { return std::abs (f.start - p) < sampleRate * 0.1; });
        if (!clear || p < 2000 || p > n - 2000) continue;
        for (int k = 0; k < 3; ++k)
            t.faulty[(size_t)(p + k)] += clickLayer[(size_t)(p + k)];
        t.clicks.push_back ({p, p + 3});
    }
    return t;
}
// The true pitch (Hz, 0 unvoiced) at the middle of each 10 ms analysis frame, as the take's
// pitch lane would hold it.
inline std::vector<float> laneOf (const trobe::testsig::Truth& truth)
{
    std::vector<float> lane;
    const auto hop = (std::int64_t) std::llround (0.01 * truth.sampleRate);
    const auto n = (std::int64_t) truth.f0Hz.size();
    for (std::int64_t k = 0; k * hop < n; ++k)
        lane.push_back (truth.f0Hz[(size_t) std::min<std::int64_t> (k * hop + hop / 2, n - 1)]);
    return lane;
}
} // namespace trobe::testfaults
