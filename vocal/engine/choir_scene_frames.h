#pragma once

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace trobe::cscene
{
// Frame grid shared by the analysis and the resynthesis: FFT of 4096 points with a hop of 1024
// up to 50 kHz, 8192 / 2048 above, periodic Hann window; frame k is centred on sample k * hop.
// Holds FFT work space: one instance per thread.
struct FrameGrid
{
    explicit FrameGrid (double sampleRate)
        : order (sampleRate > 50000.0 ? 13 : 12), size (1 << order), hop (size / 4), half (size / 2),
          binHz (sampleRate / size), window ((size_t)size), fft (order), bins ((size_t)half + 1)
    {
        for (int i = 0; i < size; ++i)
            window[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * i / size));
    }

    int frameCount (std::int64_t n) const noexcept { return (int)(n / hop) + 1; }
    std::int64_t frameStart (int k) const noexcept { return (std::int64_t)k * hop - half; }

    // Windowed samples of frame k; outside the input reads 0.
    void windowed (const std::vector<float>& x, int k, float* out) const
    {
        const auto n = (std::int64_t)x.size();
        const auto base = frameStart (k);
        for (int i = 0; i < size; ++i)
        {
            const auto at = base + i;
            out[i] = at >= 0 && at < n ? x[(size_t)at] * window[(size_t)i] : 0.0f;
        }
    }

    // Bins 0..half of the windowed frame k (frame: size floats of work space).
    const std::vector<std::complex<float>>& spectrum (const std::vector<float>& x, int k, float* frame) const
    {
        windowed (x, k, frame);
        fft.forward (frame, bins.data());
        return bins;
    }

    void magnitudes (const std::vector<float>& x, int k, float* frame, float* mag) const
    {
        const auto& b = spectrum (x, k, frame);
        for (int j = 0; j <= half; ++j)
            mag[j] = std::abs (b[(size_t)j]);
    }

    int order, size, hop, half;
    double binHz;
    std::vector<float> window;
    clean::FrameFft fft;
    mutable std::vector<std::complex<float>> bins;
};
} // namespace trobe::cscene
