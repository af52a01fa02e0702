#pragma once

// Steady-state measurements for the DSP tests.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace trobe::test
{
inline std::vector<float> sine (double hz, double sampleRate, int length, float amplitude = 1.0f)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] =
            amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / sampleRate));
    return x;
}

// RMS of x[from, to).
inline double rms (const std::vector<float>& x, int from, int to)
{
    double acc = 0.0;
    for (int i = from; i < to; ++i)
        acc += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return std::sqrt (acc / std::max (1, to - from));
}

inline double toDb (double g)
{
    return 20.0 * std::log10 (std::max (g, 1e-12));
}

// Amplitude of the component at hz in x[from, to) by projection on sin and cos.
inline double toneAmplitude (const std::vector<float>& x, double hz, double sampleRate, int from, int to)
{
    double s = 0.0, c = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double ph = 2.0 * std::numbers::pi * hz * i / sampleRate;
        s += x[static_cast<size_t> (i)] * std::sin (ph);
        c += x[static_cast<size_t> (i)] * std::cos (ph);
    }
    return 2.0 * std::sqrt (s * s + c * c) / std::max (1, to - from);
}

// Steady gain in dB of a per-sample process for a sine at hz (a constant for hz == 0).
// Settles for `settle` seconds and measures over the following `measure` seconds.
inline double steadyGainDb (const std::function<float (float)>& process, double hz, double sampleRate,
                            double settle = 0.5, double measure = 0.5)
{
    const int settleN = static_cast<int> (settle * sampleRate);
    int measureN = static_cast<int> (measure * sampleRate);
    if (hz > 0.0) // whole periods, so the projection does not leak
    {
        const double period = sampleRate / hz;
        const double periods = std::max (1.0, std::floor (measureN / period));
        measureN = static_cast<int> (std::lround (periods * period));
    }
    const int total = settleN + measureN;
    std::vector<float> y (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
    {
        const float x = hz == 0.0 ? 1.0f : static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / sampleRate));
        y[static_cast<size_t> (i)] = process (x);
    }
    if (hz == 0.0) return toDb (std::abs (static_cast<double> (y.back())));
    return toDb (toneAmplitude (y, hz, sampleRate, settleN, total));
}
} // namespace trobe::test
