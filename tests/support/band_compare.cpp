/*
 * Compares two signals in two ways: by the energy of their sample differences, and by their levels
 * in third-octave bands. For the bands, each signal is cut into overlapping windowed frames, each
 * frame is transformed, and the averaged bin powers are summed per band. The band comparison runs
 * this on both signals with one sample rate, so their band lists match index by index.
 */
#include "band_compare.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace trobe::testsig
{
namespace
{
// Must be a power of two for the FFT below. At 48 kHz the bins lie 5.86 Hz apart.
constexpr int fftSize = 8192;

// In-place radix-2 FFT.
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the input in bit-reversed order, with j counting in reversed bits: for n = 8 it runs 0,
    // 4, 2, 6, 1, 5, 3, 7. The test i < j swaps each pair once; swapping twice would undo it.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Joins transforms of half the length into ones of length len, doubling up to n.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double ang = -2.0 * std::numbers::pi / (double) len;
        const std::complex<double> w (std::cos (ang), std::sin (ang));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}
} // namespace

double nullDepthDb (std::span<const float> reference, std::span<const float> test) noexcept
{
    // Samples past the end of the shorter signal are ignored.
    const size_t n = std::min (reference.size(), test.size());
    double ref = 0.0, diff = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        ref += (double) reference[i] * reference[i];
        const double d = (double) test[i] - reference[i];
        diff += d * d;
    }
    // Tested before the silent reference, so two silent or empty signals count as equal.
    if (diff <= 0.0)
        return -200.0;
    if (ref <= 0.0)
        return 200.0;
    return 10.0 * std::log10 (diff / ref);
}

ThirdOctaves thirdOctaveLevels (std::span<const float> x, double sampleRate)
{
    std::vector<double> power (fftSize / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame (fftSize);
    int frames = 0;
    // The first frame always runs, padded with zeros if the signal is short. Later frames must fit
    // whole: 10000 samples give one frame, 12288 give two.
    for (size_t start = 0; start + fftSize <= x.size() || (frames == 0 && start == 0); start += fftSize / 2)
    {
        for (int i = 0; i < fftSize; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / fftSize);
            const size_t k = start + (size_t) i;
            frame[(size_t) i] = { k < x.size() ? w * x[k] : 0.0, 0.0 };
        }
        fft (frame);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] += std::norm (frame[b]);
        ++frames;
        if (start + fftSize >= x.size())
            break;
    }

    ThirdOctaves out;
    for (int k = -16; k <= 12; ++k) // 25 Hz .. 16 kHz
    {
        const double centre = 1000.0 * std::pow (2.0, k / 3.0);
        const double lo = centre * std::pow (2.0, -1.0 / 6.0), hi = centre * std::pow (2.0, 1.0 / 6.0);
        // Stops at the first band whose upper edge reaches half the sample rate. At 44.1 kHz the
        // top band ends near 17959 Hz, so all of them fit.
        if (hi >= 0.5 * sampleRate)
            break;
        double sum = 0.0;
        int bins = 0;
        for (size_t b = 1; b < power.size(); ++b)
        {
            const double f = (double) b * sampleRate / fftSize;
            // Half-open, so a bin on the edge between two bands is not counted in both.
            if (f >= lo && f < hi)
            {
                sum += power[b];
                ++bins;
            }
        }
        out.centreHz.push_back (centre);
        // The tiny term keeps the logarithm finite: silence reads -300 dB, and a band without a
        // bin -600. Window and FFT size are not scaled out, so levels mean something only against
        // each other.
        out.levelDb.push_back (10.0 * std::log10 (sum / std::max (1, frames) + 1.0e-30) + (bins == 0 ? -300.0 : 0.0));
    }
    return out;
}

double maxBandDifferenceDb (std::span<const float> reference, std::span<const float> test, double sampleRate,
                            double rangeDb, double* worstHz)
{
    const auto a = thirdOctaveLevels (reference, sampleRate);
    const auto b = thirdOctaveLevels (test, sampleRate);
    // Needs at least one band, so the sample rate must be above about 56 Hz.
    const double loudest = *std::max_element (a.levelDb.begin(), a.levelDb.end());
    double worst = 0.0;
    for (size_t k = 0; k < a.levelDb.size(); ++k)
    {
        // Only the reference decides: a band quiet there is skipped however loud the test is.
        if (a.levelDb[k] < loudest - rangeDb)
            continue;
        const double d = std::abs (a.levelDb[k] - b.levelDb[k]);
        if (d > worst)
        {
            worst = d;
            // Written only when a difference above zero is found; otherwise the caller's value
            // stays.
            if (worstHz != nullptr)
                *worstHz = a.centreHz[k];
        }
    }
    return worst;
}
} // namespace trobe::testsig
