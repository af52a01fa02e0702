#pragma once

#include <cstdint>

namespace trobe::lineup
{
// Where a take's audio lies in what the host played: the take T (length L) against 1.5 s of the
// capture buffer C from host position p. A coarse FFT correlation of both signals decimated by 8
// (normalised by the take's local energy) picks the region; 17 lags at the full rate, each over
// 0.5 s, pick the sample. Every window is tested against both lengths before it is read.
// Take worker: allocates its FFT buffers per call.
struct Result
{
    bool ok = false;
    std::int64_t lag = 0;    // take sample heard at p; the take then starts at p - lag
    double confidence = 0.0; // normalised correlation over the window, -1..1
    double cross = 0.0;      // sum of T[lag + i] C[p + i] over the window
    double takeEnergy = 0.0; // sum of T[lag + i]^2 over the window
};

// 1.5 s: the length of the reference window at `sampleRate`.
std::int64_t windowLength (double sampleRate) noexcept;

Result find (const float* take, std::int64_t takeLength, const float* capture, std::int64_t captureLength,
             std::int64_t p, double sampleRate);
} // namespace trobe::lineup
