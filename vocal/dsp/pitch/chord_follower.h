#pragma once

#include <juce_dsp/juce_dsp.h>

#include "foundation/partial_tuning.h"

#include <atomic>
#include <memory>
#include <vector>

namespace trobe
{
// Names the triad being sung or played (24 major/minor chords) from a mono or stereo
// stream, decimated to about 11 kHz and analysed with a 4096-point FFT every 2048
// decimated samples. prepare(): message thread. reset()/feed(): audio thread.
// publishedChord() may be read from any thread.
//
// The pitch-class bins sit on the measured tuning, so a detuned source reads as its notes. The
// bass is the lowest strong partial under 220 Hz, and its overtones off its octaves and fifths
// (a bright bass's fifth partial is the major third) count only as far as they stand above
// what its own series predicts.
struct ChordFollower
{
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder; // 4096
    static constexpr int hopSize = 2048;
    static constexpr int numBins = fftSize / 2;
    static constexpr int numChords = 24; // 0..11 major on C..B, 12..23 minor on C..B

    static constexpr float silenceDb = -55.0f;
    static constexpr float minScore = 0.62f;
    static constexpr float switchMargin = 0.04f; // a new chord must beat the current one by this

    void prepare (double sampleRate);
    void reset() noexcept;

    // left: required; right: may be null (mono). Audio thread, never allocates.
    void feed (const float* left, const float* right, int count) noexcept;

    double latencySeconds() const noexcept { return (hopSize + 0.7 * fftSize) / analysisRate; }

    // -1 no chord, 0..23 as above.
    int publishedChord() const noexcept { return published.load (std::memory_order_relaxed); }
    int currentChord() const noexcept { return current; }

    // Score of each chord for a chroma (h) and bass chroma (b), both 12 values.
    static void scoreChords (const float* h, const float* b, float* scores24) noexcept;

    // The decision on one analysis' 24 scores (threshold, hysteresis, two-in-a-row rule).
    void decide (const float* scores24) noexcept;
    // The decision on one silent analysis.
    void decideSilence() noexcept;

    // Tuning of the source in cents against A = 440 Hz, as the bins are placed. Audio thread.
    float tuningCents() const noexcept { return tableCents; }

    int binPitchClass (int bin) const noexcept { return bin >= 0 && bin < numBins ? binClass[(size_t)bin] : -1; }
    bool binIsBass (int bin) const noexcept { return bin >= 0 && bin < numBins && bassFlag[(size_t)bin] != 0; }
    int decimation() const noexcept { return decim; }

private:
    void analyse() noexcept;
    void publish (int chord) noexcept;
    void placeBins (float cents) noexcept;
    void measureTuning (const float* mags) noexcept;
    int findBass (const float* mags) noexcept; // pitch class of the bass note, -1 for none
    void thinBassOvertones (float* mags, double bassBin) const noexcept;

    std::atomic<int> published{-1};

    std::unique_ptr<juce::dsp::FFT> fft;
    int decim = 1;
    double sampleRate = 44100.0, analysisRate = 11025.0;
    std::vector<float> ring, work, window;
    std::vector<int> binClass;
    std::vector<unsigned char> bassFlag;
    std::vector<float> binPitch; // MIDI pitch of each bin's centre against A = 440 Hz

    partials::TuningPhasor tuning;
    float tableCents = 0.0f;
    double bassBin = 0.0; // fractional bin of the last bass note found (0: none)

    int writeIndex = 0, hopCounter = 0, decimCounter = 0;
    float decimSum = 0.0f;

    float chroma[12]{}, bassChroma[12]{};
    int current = -1, candidate = -1, candidateCount = 0;
};
} // namespace trobe
