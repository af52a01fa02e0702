#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <complex>
#include <memory>
#include <vector>

// Numeric toolkit of the take cleaning passes (crackles, pops, breaths, noise floor, region
// repair). Take worker thread only: everything allocates freely. Samples are float; sums,
// filters and model coefficients are double.
namespace trobe::clean
{
// RMS per 5-ms block (int (0.005 * sampleRate) samples); a trailing partial block is dropped.
// Each value is the RMS plus 1e-9, so a level in dB is always finite.
std::vector<float> blockRms (const float* samples, int count, double sampleRate);

// Order statistic at index floor ((n - 1) * q) of a non-empty list (consumed).
double quantileOf (std::vector<float> values, double q);

// Upper median (index n / 2) of a list (consumed); -120 when empty.
float medianDb (std::vector<float> values);

// Mean-square level in dB of count / hop + 1 frames; frame i covers
// [i * hop - window / 2, i * hop + window / 2 + 1) clipped to the signal; an empty frame is -240.
std::vector<float> frameLevelsDb (const std::vector<float>& signal, int window, int hop);

// One second-order section normalised by a0.
struct SectionCoefs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
using SectionList = std::vector<SectionCoefs>;

// Cookbook low- or high-pass, no frequency clamp.
SectionCoefs designButterSection (bool highPass, double freqHz, double q, double sampleRate);

// Appends a fourth-order Butterworth (two sections).
void addButterworth4 (SectionList& cascade, bool highPass, double freqHz, double sampleRate);

// The cascade run forward, then backward (zero phase, squared magnitude). Checks the take
// worker's abort flag between the two runs and throws tune::Cancelled; the input is untouched.
std::vector<float> filterZeroPhase (const std::vector<float>& signal, const SectionList& cascade);

// Radix-2 transform of one frame size with the bins and the inverse scaling (1 / size) of
// juce::dsp::FFT's real-only transforms, many times faster than its portable engine. Holds a
// work buffer: one instance per thread.
class FrameFft
{
public:
    explicit FrameFft (int order);
    void forward (const float* in, std::complex<float>* bins) const;  // size samples -> size / 2 + 1 bins
    void inverse (const std::complex<float>* bins, float* out) const; // size / 2 + 1 bins -> size samples

private:
    void transform (bool inverse) const;

    int n = 0;
    std::vector<std::complex<float>> twiddle; // e^(-2 pi i k / n), k < n / 2
    std::vector<int> reversed;
    mutable std::vector<std::complex<float>> work;
};

// Short-time Fourier analysis with a periodic Hann window and weighted overlap-add resynthesis
// that is transparent for unchanged frames at any hop.
struct Stft
{
    using Frame = std::vector<std::complex<float>>; // size / 2 + 1 bins

    Stft (int order, int hop);

    // frameCount frames starting at firstSample (may be negative); samples outside read as 0.
    std::vector<Frame> analyse (const std::vector<float>& signal, int firstSample, int frameCount) const;
    // outputLength samples; index 0 is the analysis's firstSample.
    std::vector<float> synthesise (const std::vector<Frame>& frames, int outputLength) const;

    int order = 8;
    int size = 256;
    int hop = 64;
    std::vector<float> window;

private:
    FrameFft fft;
};

// Order-32 linear prediction of a Hann-windowed frame (Levinson-Durbin); a[0] = 1.
void lpcCoefficients (const float* samples, int count, std::array<double, 33>& a);
} // namespace trobe::clean
