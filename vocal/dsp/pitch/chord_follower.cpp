/*
 * Recognises major and minor chords in running audio. feed() mixes to mono, lowers the rate to
 * about 11 kHz and fills a ring; after each hop analyse() transforms the ring, follows its tuning,
 * finds the bass and thins its overtones, then folds the spectrum into twelve pitch classes and
 * scores the triads. decide(), publish() and decideSilence() share current, candidate and
 * candidateCount, and let a change through only when two analyses in a row agree. A chord is its
 * root's pitch class, plus 12 for minor, or -1 for none. prepare() must run first, and feed() does
 * nothing until then.
 */
#include "vocal/dsp/pitch/chord_follower.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void ChordFollower::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    // 44100 Hz and 48000 Hz both give 4, for analysis rates of 11025 and 12000 Hz.
    decim = std::max (1, (int)std::lround (sampleRate / 11025.0));
    analysisRate = sampleRate / decim;

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    ring.assign ((size_t)fftSize, 0.0f);
    // JUCE's frequency-only transform works in place and needs twice the transform size.
    work.assign ((size_t)fftSize * 2, 0.0f);
    window.resize ((size_t)fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize));

    binPitch.assign ((size_t)numBins, 0.0f);
    for (int k = 1; k < numBins; ++k)
        binPitch[(size_t)k] = (float)partials::pitchOfHz (k * analysisRate / fftSize);
    // -1 marks a bin without a pitch class. Bin 0 keeps it, since placeBins() starts at 1.
    binClass.assign ((size_t)numBins, -1);
    bassFlag.assign ((size_t)numBins, 0);
    reset();
}

// Bins within 0.35 semitone of a note between 55 and 1800 Hz carry its pitch class, the notes
// placed `cents` off A = 440 Hz; the bass note is looked for below 220 Hz.
void ChordFollower::placeBins (float cents) noexcept
{
    tableCents = cents;
    const double shift = cents / 100.0;
    for (int k = 1; k < numBins; ++k)
    {
        const double f = k * analysisRate / fftSize;
        binClass[(size_t)k] = -1;
        bassFlag[(size_t)k] = 0;
        if (f < 55.0 || f > 1800.0) continue;
        // With music 20 cents sharp, a bin at pitch 69.4 is read as 69.2 and counts for note 69;
        // without the shift it would lie outside the 0.35 limit.
        const double m = binPitch[(size_t)k] - shift;
        const double r = std::round (m);
        if (std::abs (m - r) <= 0.35)
        {
            binClass[(size_t)k] = (((int)r % 12) + 12) % 12;
            bassFlag[(size_t)k] = f < 220.0 ? 1 : 0;
        }
    }
}

void ChordFollower::reset() noexcept
{
    tuning.reset();
    bassBin = 0.0;
    // The tables are empty if reset() comes before prepare().
    if (! binClass.empty()) placeBins (0.0f);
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

        // Averaging the group also acts as a gentle low-pass ahead of the lower rate.
        ring[(size_t)writeIndex] = decimSum / (float)decim;
        // Wrapping by mask works only while fftSize is a power of two.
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
    // The chroma has at most unit length, so three equal chord tones of 0.577 each score exactly
    // 1.
    constexpr float invSqrt3 = 0.57735026919f;
    for (int r = 0; r < 12; ++r)
    {
        const float h0 = h[r], h3 = h[(r + 3) % 12], h4 = h[(r + 4) % 12], h7 = h[(r + 7) % 12];
        // The other mode's third counts against a chord. For equal C, E and G over a settled C
        // bass, C major scores 1.15 and C minor about 0.76.
        scores[r] = (h0 + h4 + h7) * invSqrt3 + 0.15f * b[r] - 0.1f * h3;
        scores[12 + r] = (h0 + h3 + h7) * invSqrt3 + 0.15f * b[r] - 0.1f * h4;
    }
}

void ChordFollower::analyse() noexcept
{
    double e = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        // writeIndex points at the oldest sample, so the window is laid over the ring in time
        // order.
        const float v = ring[(size_t)((writeIndex + i) & (fftSize - 1))] * window[(size_t)i];
        work[(size_t)i] = v;
        e += (double)v * v;
    }
    std::fill (work.begin() + fftSize, work.end(), 0.0f);

    // The small constant keeps the logarithm finite on digital silence. A silent analysis returns
    // before the chroma and the tuning are touched, so both carry on from their old values
    // afterwards.
    if (10.0 * std::log10 (e / fftSize + 1.0e-20) < silenceDb)
    {
        decideSilence();
        return;
    }

    fft->performFrequencyOnlyForwardTransform (work.data(), true);

    float* mags = work.data();
    for (int k = 0; k < numBins; ++k)
        if (! std::isfinite (mags[k])) mags[k] = 0.0f;
    // The order matters: the tuning may move the bin tables that findBass() reads, and the bass
    // overtones have to be thinned before the magnitudes are folded into classes.
    measureTuning (mags);
    const int bass = findBass (mags);
    if (bass >= 0) thinBassOvertones (mags, bassBin);

    float h[12]{}, b[12]{};
    for (int k = 1; k < numBins; ++k)
    {
        const int p = binClass[(size_t)k];
        if (p >= 0) h[p] += mags[k];
    }
    if (bass >= 0) b[bass] = 1.0f;

    auto normaliseAndSmooth = [] (float* v, float* smoothed)
    {
        double len = 0.0;
        for (int i = 0; i < 12; ++i)
            len += (double)v[i] * v[i];
        len = std::sqrt (len);
        // An all-zero vector stays zero, so with no bass found the smoothed bass chroma halves at
        // each analysis.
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

namespace
{
constexpr double tuningLowHz = 100.0, tuningHighHz = 1800.0; // lower bins span too many cents
constexpr double tuningMemorySeconds = 8.0;
constexpr float partialFloor = 0.05f; // of the analysis' largest magnitude
constexpr int maxPartials = 48;

bool isPeak (const float* m, int k) noexcept { return m[k] > 0.0f && m[k] >= m[k - 1] && m[k] > m[k + 1]; }

// The peak bin within one bin of `k`, or -1.
int peakNear (const float* m, int k, int last) noexcept
{
    int best = -1;
    for (int j = std::max (2, k - 1); j <= std::min (last, k + 1); ++j)
        if (isPeak (m, j) && (best < 0 || m[j] > m[best])) best = j;
    return best;
}
} // namespace

// Circular mean of the partials' deviations from the tempered pitches, each partial weighed by
// the square root of its level; overtones off their fundamental's octaves are left out.
void ChordFollower::measureTuning (const float* m) noexcept
{
    const double binHz = analysisRate / fftSize;
    // The limits keep the neighbours k - 1 and k + 1, which the peak test reads, inside the
    // spectrum.
    const int lo = std::max (2, (int)std::ceil (tuningLowHz / binHz));
    const int hi = std::min (numBins - 2, (int)(tuningHighHz / binHz));
    float top = 0.0f;
    for (int k = lo; k <= hi; ++k)
        top = std::max (top, m[k]);
    // Older evidence fades to about 37 % over eight seconds of analysed sound.
    tuning.decay (std::exp (-hopSize / analysisRate / tuningMemorySeconds));
    if (! (top > 0.0f)) return;

    double pitch[maxPartials];
    float level[maxPartials];
    int count = 0;
    // Partials are gathered from the bottom up, so if there are more than maxPartials the highest
    // ones are left out.
    for (int k = lo; k <= hi && count < maxPartials; ++k)
        if (m[k] >= partialFloor * top && isPeak (m, k))
        {
            pitch[count] = partials::pitchOfHz ((k + partials::hannPeakOffset (m + k)) * binHz);
            level[count++] = m[k];
        }
    for (int i = 0; i < count; ++i)
    {
        bool overtone = false;
        // The list rises in pitch, so only the entries before i can be a fundamental of it.
        for (int j = 0; j < i && ! overtone; ++j)
            overtone = partials::isOffOctaveOvertone (pitch[j], pitch[i], 0.2);
        if (! overtone) tuning.add (pitch[i], std::sqrt (level[i] / top));
    }
    // With too little agreement gathered the bins stay where they are. Changes of up to 1 cent are
    // ignored as well, which saves rebuilding the tables.
    if (tuning.length() > 0.5)
    {
        const auto cents = (float)tuning.cents();
        if (std::abs (cents - tableCents) > 1.0f) placeBins (cents);
    }
}

// The lowest partial under 220 Hz at a quarter of the loudest there or more, its pitch read from
// its highest clear harmonic up to the eighth (a low note's own bin spans about a semitone).
int ChordFollower::findBass (const float* m) noexcept
{
    bassBin = 0.0;
    float loudest = 0.0f, top = 0.0f;
    for (int k = 2; k < numBins - 1; ++k)
    {
        top = std::max (top, m[k]);
        if (bassFlag[(size_t)k] != 0) loudest = std::max (loudest, m[k]);
    }
    // No bass is reported when the low range holds less than a twentieth of the spectrum's largest
    // magnitude.
    if (! (loudest >= partialFloor * top) || ! (loudest > 0.0f)) return -1;
    int k0 = -1;
    // The search takes the lowest qualifying peak and not the loudest, because a bass note's
    // second harmonic can be stronger than its fundamental.
    for (int k = 2; k < numBins - 1 && k0 < 0; ++k)
        if (bassFlag[(size_t)k] != 0 && m[k] >= 0.25f * loudest && isPeak (m, k)) k0 = k;
    if (k0 < 0) return -1;

    double bin = k0 + partials::hannPeakOffset (m + k0);
    // Dividing a harmonic's position by its number divides the reading error too: 0.4 bin at the
    // eighth becomes 0.05 bin at the fundamental. If no harmonic is clear enough, the
    // fundamental's own peak position stands.
    for (int h = 8; h >= 2; --h)
    {
        const int kh = peakNear (m, (int)std::lround (h * bin), numBins - 2);
        if (kh >= 0 && m[kh] >= partialFloor * top)
        {
            bin = (kh + partials::hannPeakOffset (m + kh)) / h;
            break;
        }
    }
    bassBin = bin;
    // The tuning is taken off before rounding, so the bass is named on the same shifted grid as
    // placeBins() uses.
    const double note = partials::pitchOfHz (bin * analysisRate / fftSize) - tableCents / 100.0;
    return (((int)std::lround (note) % 12) + 12) % 12;
}

// The bass's own partials off its octaves and fifths (5th, 7th, 9th, 10th ...) are thinned by
// the level its series predicts from its second partial (a sawtooth's fall of 1/h), so a chord
// note on the same pitch keeps what stands above it.
void ChordFollower::thinBassOvertones (float* m, double bin) const noexcept
{
    const int k1 = (int)std::lround (bin);
    if (k1 < 2) return;
    const float m1 = m[k1];
    const int k2 = peakNear (m, (int)std::lround (2.0 * bin), numBins - 2);
    if (k2 < 0 || ! (m1 > 0.0f)) return;
    // The second partial lies one octave up, so its ratio to the first is the fall per octave,
    // held at 1 or less so that the prediction never grows with h.
    const double fall = std::clamp ((double)m[k2] / m1, 0.0, 1.0); // per octave
    for (int h : { 5, 7, 9, 10, 11, 13, 14, 15 })
    {
        const int kh = (int)std::lround (h * bin);
        if (kh + 2 >= numBins) break;
        float peak = 0.0f;
        for (int j = kh - 2; j <= kh + 2; ++j)
            peak = std::max (peak, m[j]);
        if (! (peak > 0.0f)) continue;
        // With a fall of 0.5 the fifth partial is predicted at 0.5 ^ 2.32, or 0.2 of m1. A peak of
        // 0.5 * m1 there keeps a factor of 1 - 0.2 / 0.5 = 0.6, and one at or below the prediction
        // is removed.
        const double predicted = m1 * std::pow (fall, std::log2 ((double)h));
        const auto keep = (float)std::max (0.0, 1.0 - predicted / peak);
        for (int j = kh - 2; j <= kh + 2; ++j)
            m[j] *= keep;
    }
}

// While a chord is held, candidate -1 with a count above zero means silence is being counted. The
// first silent analysis drops a waiting candidate and sets the count to 1, and the second ends the
// chord. A sounding analysis in between resets or replaces the count.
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

    // Written as a negation so that a NaN score also counts as too weak. The chord already held
    // stays published, but a waiting candidate has to start again.
    if (!(scores[best] >= minScore))
    {
        candidate = -1;
        candidateCount = 0;
        return;
    }

    int chord = best;
    // A rival that leads by less than switchMargin counts as a vote for the held chord, which also
    // clears any waiting candidate in publish().
    if (current >= 0 && current != best && scores[best] - scores[current] < switchMargin) chord = current;
    publish (chord);
}

// A new chord needs two picks in a row. With chord 0 held, the picks 7, 9, 7 change nothing, while
// 7, 7 publishes 7.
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
