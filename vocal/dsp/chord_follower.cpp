/*
 * Follows the chord in a stream of audio and publishes its index, 0 to 11 for major and 12 to 23
 * for minor, or -1 for none. feed averages the input down towards 11 kHz into a ring, and after
 * every hopSize of those samples analyse folds a spectrum into twelve pitch classes, scores the
 * triads and lets decide or decideSilence update the result. A change needs two agreeing analyses
 * in a row. prepare must run first, as feed does nothing without the FFT.
 */
#include "vocal/dsp/chord_follower.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void ChordFollower::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    // 44100 Hz and 48000 Hz both give 4, so the analysis rate is 11025 or 12000 Hz; the bin table
    // below uses the real one.
    decim = std::max (1, (int)std::lround (sampleRate / 11025.0));
    analysisRate = sampleRate / decim;

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    ring.assign ((size_t)fftSize, 0.0f);
    work.assign ((size_t)fftSize * 2, 0.0f);
    window.resize ((size_t)fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize));

    // Bins within 0.35 semitone of a note between 55 and 1800 Hz carry its pitch class.
    binClass.assign ((size_t)numBins, -1);
    bassFlag.assign ((size_t)numBins, 0);
    for (int k = 1; k < numBins; ++k)
    {
        const double f = k * analysisRate / fftSize;
        if (f < 55.0 || f > 1800.0) continue;
        // Note number with 440 Hz as 69: a bin at 445 Hz gives about 69.2, rounds to 69 and lands
        // in class 9, counted from C.
        const double m = 12.0 * std::log2 (f / 440.0) + 69.0;
        const double r = std::round (m);
        if (std::abs (m - r) <= 0.35)
        {
            binClass[(size_t)k] = (((int)r % 12) + 12) % 12;
            bassFlag[(size_t)k] = f < 220.0 ? 1 : 0;
        }
    }
    reset();
}

void ChordFollower::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (work.begin(), work.end(), 0.0f);
    writeIndex = hopCounter = decimCounter = 0;
    decimSum = 0.0f;
    std::fill (std::begin (chroma), std::end (chroma), 0.0f);
    std::fill (std::begin (bassChroma), std::end (bassChroma), 0.0f);
    current = candidate = -1;
    candidateCount = 0;
    published.exchange (-1);
}

void ChordFollower::feed (const float* left, const float* right, int count) noexcept
{
    if (fft == nullptr || left == nullptr || count <= 0) return;

    for (int i = 0; i < count; ++i)
    {
        const float x = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        decimSum += std::isfinite (x) ? x : 0.0f;
        if (++decimCounter < decim) continue;

        ring[(size_t)writeIndex] = decimSum / (float)decim;
        writeIndex = (writeIndex + 1) & (fftSize - 1);
        decimCounter = 0;
        decimSum = 0.0f;
        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            analyse();
        }
    }
}

void ChordFollower::scoreChords (const float* h, const float* b, float* scores) noexcept
{
    constexpr float invSqrt3 = 0.57735026919f;
    for (int r = 0; r < 12; ++r)
    {
        const float h0 = h[r], h3 = h[(r + 3) % 12], h4 = h[(r + 4) % 12], h7 = h[(r + 7) % 12];
        // Bass aside, equal C, E and G of 0.577 each score 1.0 for C major but about 0.61 for C
        // minor, which lacks its third and pays for the major one.
        scores[r] = (h0 + h4 + h7) * invSqrt3 + 0.15f * b[r] - 0.1f * h3;
        scores[12 + r] = (h0 + h3 + h7) * invSqrt3 + 0.15f * b[r] - 0.1f * h4;
    }
}

void ChordFollower::analyse() noexcept
{
    double e = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        // writeIndex is the next slot to overwrite, hence the oldest sample, so the window runs
        // over the ring in time order. The mask needs fftSize to be a power of two.
        const float v = ring[(size_t)((writeIndex + i) & (fftSize - 1))] * window[(size_t)i];
        work[(size_t)i] = v;
        e += (double)v * v;
    }
    std::fill (work.begin() + fftSize, work.end(), 0.0f);

    if (10.0 * std::log10 (e / fftSize + 1.0e-20) < silenceDb)
    {
        decideSilence();
        return;
    }

    fft->performFrequencyOnlyForwardTransform (work.data(), true);

    float h[12]{}, b[12]{};
    for (int k = 1; k < numBins; ++k)
    {
        const int p = binClass[(size_t)k];
        if (p < 0) continue;
        h[p] += work[(size_t)k];
        if (bassFlag[(size_t)k] != 0) b[p] += work[(size_t)k];
    }

    auto normaliseAndSmooth = [] (float* v, float* smoothed)
    {
        double len = 0.0;
        for (int i = 0; i < 12; ++i)
            len += (double)v[i] * v[i];
        len = std::sqrt (len);
        if (len > 1.0e-9)
            for (int i = 0; i < 12; ++i)
                v[i] = (float)(v[i] / len);
        for (int i = 0; i < 12; ++i)
            smoothed[i] += (v[i] - smoothed[i]) * 0.5f;
    };
    normaliseAndSmooth (h, chroma);
    normaliseAndSmooth (b, bassChroma);

    float scores[numChords];
    scoreChords (chroma, bassChroma, scores);
    decide (scores);
}

// While a chord is current, candidate -1 with a count of 1 means one silent analysis so far; an
// analysis with sound overwrites that mark.
void ChordFollower::decideSilence() noexcept
{
    if (current < 0)
    {
        candidate = -1;
        candidateCount = 0;
    }
    else if (candidate < 0)
    {
        if (++candidateCount >= 2) // two silent analyses in a row end the chord
        {
            current = candidate = -1;
            candidateCount = 0;
            published.exchange (-1);
        }
    }
    else
    {
        candidate = -1;
        candidateCount = 1;
    }
}

void ChordFollower::decide (const float* scores) noexcept
{
    int best = 0;
    for (int c = 1; c < numChords; ++c)
        if (scores[c] > scores[best]) best = c;

    // Written negated so that a NaN score also lands here. The current chord stays; only a pending
    // change is forgotten.
    if (!(scores[best] >= minScore))
    {
        candidate = -1;
        candidateCount = 0;
        return;
    }

    int chord = best;
    // A rival must lead by switchMargin, so near ties do not flip the chord back and forth.
    if (current >= 0 && current != best && scores[best] - scores[current] < switchMargin) chord = current;
    publish (chord);
}

// With current 0, a first 7 becomes the candidate with count 1 and a second 7 in a row is
// published; a 0 between them drops the candidate.
void ChordFollower::publish (int chord) noexcept
{
    if (chord == current)
    {
        candidate = -1;
        candidateCount = 0;
    }
    else if (chord == candidate)
    {
        if (++candidateCount >= 2)
        {
            current = chord;
            candidate = -1;
            candidateCount = 0;
            published.exchange (chord);
        }
    }
    else
    {
        candidate = chord;
        candidateCount = 1;
    }
}
} // namespace trobe
