#include "key/harmony_tracker.h"

#include "foundation/partial_tuning.h"

#include <cmath>
#include <thread>

namespace trobe
{
namespace
{
// Centred Krumhansl-Kessler profiles, from the tonic upwards.
constexpr double kMajor[12] = { 2.8675, -1.2525, -0.0025, -1.1525, 0.8975, 0.6075,
                                -0.9625, 1.7075, -1.0925, 0.1775, -1.1925, -0.6025 };
constexpr double kMinor[12] = { 2.620833, -1.029167, -0.189167, 1.670833, -1.109167, -0.179167,
                                -1.169167, 1.040833, 0.270833, -1.019167, -0.369167, -0.539167 };
constexpr double kMajorSq = 19.146223;
constexpr double kMinorSq = 16.007092;

std::atomic<int> registryLock { 0 };
std::weak_ptr<HarmonyTracker::Pool> currentPool;

void lockRegistry()
{
    for (int tries = 0;; ++tries)
    {
        int expected = 0;
        if (registryLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            return;
        if (tries >= 20)
            std::this_thread::yield();
    }
}

double correlate (const double* centredChroma, double chromaSq, const double* profile, double profileSq)
{
    double num = 0.0;
    for (int i = 0; i < 12; ++i)
        num += centredChroma[i] * profile[i];
    return num / std::sqrt (chromaSq * profileSq + 1e-12);
}

float confidenceOf (double correlation) { return (float) std::clamp ((correlation - 0.3) * 2.0, 0.0, 1.0); }

// A partial is tonal when it stands alone in the Hann main lobe (the bins two away at most this
// share of it: a steady sine leaves under a fifth there, a noise maximum rarely) and held its
// level within 6 dB since a frame that does not overlap this one.
constexpr float kLobeShare = 0.35f;
constexpr float kSteadyLow = 0.5f, kSteadyHigh = 2.0f;
constexpr float kPeakFloor = 0.01f; // of the frame's largest magnitude

// Tonal share of a frame's energy that weighs nothing, and the share that weighs fully.
constexpr double kToneShareNone = 0.25, kToneShareFull = 0.7;

constexpr double kBassTopHz = 250.0;   // the bass note is looked for below this
constexpr double kHarmonyLowHz = 90.0; // below this only the bass note counts
constexpr double kBassHarmonicSemitones = 0.35; // the bass's own pitch is coarse
constexpr double kSwitchMargin = 0.04; // correlation a challenger must lead by
constexpr double kRecentMargin = 0.05; // ... and in the last bar alone
constexpr double kStaleFit = 0.6;      // the held key fits a change worse than this
constexpr float kSwitchConfidence = 0.2f;
constexpr double kRelativeLead = 0.15; // a relative key this far ahead, with its tonic in the bass, counts double
// A new key whose dominant brought the notes outside: its scale holds them to this share, it
// fits the last two bars this much better than the dominant's key (the bar before a new key's
// dominant holds the note the dominant's key lacks; I - II - V of the held key mostly does not),
// the bass sat on its tonic for this share of those bars, and the notes sounded this long, net.
constexpr double kDominantOutside = 0.1;
constexpr double kDominantMargin = 0.35;
constexpr double kBassTonicShare = 0.2;
constexpr double kDominantBars = 0.5;

// Scales by degree from the tonic; minor holds the raised seventh too (its dominant is major).
constexpr bool kMajorScale[12] = { true, false, true, false, true, true, false, true, false, true, false, true };
constexpr bool kMinorScale[12] = { true, false, true, true, false, true, false, true, true, false, true, true };
// Share of a frame's fundamentals outside the held scale that makes a note: a chord tone's
// twelfth (B's F#) is read as a fundamental and stays below it.
constexpr double kOutsideShare = 0.1;
constexpr double kOutsideBars = 0.7;  // ... sounding that long, net, is a change
constexpr double kFitsOutside = 0.05; // a new key's scale holds what sounded outside the old one
constexpr double kUnionOutside = 0.085; // a scale holds the last two bars: two chords of one scale

// Share of a chroma outside key `k`'s scale (k = 2 * tonic + minor).
double outsideShare (const float* c, int k) noexcept
{
    const bool* scale = (k % 2) != 0 ? kMinorScale : kMajorScale;
    double out = 0.0, sum = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        sum += c[i];
        if (! scale[(i - k / 2 + 12) % 12])
            out += c[i];
    }
    return sum > 0.0 ? out / sum : 0.0;
}

double pitchOf (double hz) { return 12.0 * std::log2 (hz / 440.0) + 69.0; }
} // namespace

HarmonyTracker::Pool::Pool() = default;

HarmonyTracker::Pool::~Pool()
{
    // Every tracker has left the pool (each waits for its own slice as it goes), so the thread
    // only waits for work and answers the exit signal at once: it is waited for, never killed.
    thread.signalThreadShouldExit();
    thread.notify();
    thread.stopThread (-1);
}

std::shared_ptr<HarmonyTracker::Pool> HarmonyTracker::Pool::acquire()
{
    lockRegistry();
    auto p = currentPool.lock();
    if (p == nullptr)
    {
        p = std::make_shared<Pool>();
        currentPool = p;
    }
    registryLock.exchange (0, std::memory_order_release);
    return p;
}

HarmonyTracker::HarmonyTracker() : poolRef (Pool::acquire()) {}

HarmonyTracker::~HarmonyTracker()
{
    if (registered)
        poolRef->thread.removeTimeSliceClient (this);
}

void HarmonyTracker::prepare (double rate, bool useThread)
{
    if (registered)
    {
        poolRef->thread.removeTimeSliceClient (this);
        registered = false;
    }
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;

    window.resize (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / fftSize));
    ring.assign (fftSize, 0.0f);
    frame.assign (fftSize, 0.0f);
    work.assign (2 * fftSize, 0.0f);
    mags.assign (fftSize / 2 + 1, 0.0f);
    for (int i = 0; i < pastFrames; ++i)
    {
        pastMags[i].assign (fftSize / 2 + 1, 0.0f);
        pastStamps[i] = -1000000; // silent frames long ago
    }
    pastNext = 0;
    peaks.assign (fftSize / 4, Peak {});
    writeIndex = hopCount = 0;
    std::fill (std::begin (chroma), std::end (chroma), 0.0f);
    std::fill (std::begin (recent), std::end (recent), 0.0f);
    std::fill (std::begin (sinceLead), std::end (sinceLead), 0.0f);
    std::fill (std::begin (lastBars), std::end (lastBars), 0.0f);
    std::fill (std::begin (bassBars), std::end (bassBars), 0.0f);
    std::fill (std::begin (bassMemory), std::end (bassMemory), 0.0f);
    std::fill (std::begin (outside), std::end (outside), 0.0f);
    outsideBars = 0.0;
    leadSeconds = 0.0;
    tuning.reset();
    working = published = Result {};
    hasKey = false;
    tonalSeconds = sinceEstimate = challengeSeconds = 0.0;
    hopsFed = frameStamp = 0;
    previousStamp = 0;
    handState.store (0);

    if (useThread)
    {
        poolRef->thread.addTimeSliceClient (this);
        if (! poolRef->thread.isThreadRunning())
            poolRef->thread.startThread (juce::Thread::Priority::low);
        registered = true;
    }
}

void HarmonyTracker::copyFrame() noexcept
{
    const auto tail = (size_t) (fftSize - writeIndex);
    std::copy (ring.begin() + writeIndex, ring.end(), frame.begin());
    std::copy (ring.begin(), ring.begin() + writeIndex, frame.begin() + (std::ptrdiff_t) tail);
    frameStamp = hopsFed;
    handState.store (1);
}

void HarmonyTracker::handOver() noexcept
{
    ++hopsFed;
    if (inlineAnalysis.load (std::memory_order_relaxed) && ! frame.empty())
    {
        // Right after a switch the analysis thread may still hold a frame: let it finish, and
        // analyse a frame it never took, so no frame is lost or analysed twice.
        while (handState.load() == 3)
            std::this_thread::yield();
        if (handState.load() == 1)
            analyse();
        copyFrame();
        analyse();
        published = working;
        handState.store (0);
        return;
    }
    if (handState.load() == 2)
    {
        published = working;
        handState.store (0);
    }
    if (handState.load() == 0 && ! frame.empty())
        copyFrame();
}

int HarmonyTracker::useTimeSlice()
{
    if (! inlineAnalysis.load (std::memory_order_relaxed))
        analyse();
    return 10;
}

namespace
{
// Bin offset of a magnitude peak by a parabola through the log magnitudes (a neighbour at zero
// is guarded: it would give -inf).
double peakOffset (const float* m) noexcept
{
    const double a = std::log (std::max (m[-1], 1.0e-20f));
    const double b = std::log (std::max (m[0], 1.0e-20f));
    const double c = std::log (std::max (m[1], 1.0e-20f));
    const double w = a - 2.0 * b + c;
    return std::clamp (std::abs (w) > 1e-9 ? (a - c) * 0.5 / w : 0.0, -1.0, 1.0);
}
} // namespace

int HarmonyTracker::findPeaks (const std::vector<float>& reference, const std::vector<float>& between,
                               double& tonalEnergy, double& totalEnergy) noexcept
{
    const double fs = sampleRate;
    float top = 0.0f;
    for (auto m : mags)
        top = std::max (top, m);
    tonalEnergy = totalEnergy = 0.0;
    if (! (top > 0.5f))
        return 0;

    // The bass note may sit down to 30 Hz; the tonal share is measured from 90 Hz up, where a
    // kick's thud does not reach.
    const int kLo = std::max (2, (int) std::floor (30.0 * fftSize / fs));
    const int kHarmony = std::max (2, (int) std::floor (737280.0 / fs));
    const int kHi = std::min (fftSize / 2 - 2, (int) std::floor (34406400.0 / fs));
    for (int k = kHarmony; k < kHi; ++k)
        totalEnergy += (double) mags[(size_t) k] * mags[(size_t) k];

    const float floorMag = kPeakFloor * top;
    int count = 0;
    for (int k = kLo; k < kHi && count < (int) peaks.size(); ++k)
    {
        const float m = mags[(size_t) k];
        if (m < floorMag || m < mags[(size_t) k - 1] || m < mags[(size_t) k + 1])
            continue;
        // One clean side is enough: a note a semitone away may fill the other.
        if (std::min (mags[(size_t) k - 2], mags[(size_t) k + 2]) > kLobeShare * m)
            continue;
        // Held: the older frame has a peak at the same place (half a bin) and level (6 dB).
        int j = k;
        for (int d : { -1, 1 })
            if (reference[(size_t) (k + d)] > reference[(size_t) j])
                j = k + d;
        const float before = reference[(size_t) j];
        if (before < kSteadyLow * m || before > kSteadyHigh * m)
            continue;
        if (before < reference[(size_t) j - 1] || before < reference[(size_t) j + 1])
            continue;
        const double offset = peakOffset (&mags[(size_t) k]);
        if (std::abs (j + peakOffset (&reference[(size_t) j]) - (k + offset)) > 0.5)
            continue;
        // ... and no louder in the frame half way: a short sound on the edge of both would be.
        const float middle = std::max ({ between[(size_t) k - 1], between[(size_t) k], between[(size_t) k + 1] });
        if (middle > kSteadyHigh * m)
            continue;
        const double freq = (k + partials::hannPeakOffset (&mags[(size_t) k])) * fs / fftSize;
        if (! (freq > 0.0))
            continue;
        // A bass note just under 90 Hz spills its lobe into the measured band: that spill is
        // tonal too, or a low E or F bass would make its bar weigh next to nothing.
        for (int j = std::max (k - 1, kHarmony); j <= k + 1; ++j)
            tonalEnergy += (double) mags[(size_t) j] * mags[(size_t) j];
        peaks[(size_t) count++] = { pitchOf (freq), m, k >= kHarmony, true, false };
    }
    return count;
}

// The lowest strong partial under 250 Hz is the bass note. Its pitch is read from its highest
// clear harmonic (finer than its own bin, which spans a semitone down there) and it counts even
// below 90 Hz, where nothing else does. Its overtones off the root's octaves and fifths (the
// major third, the seventh...) are left out of the harmony when no louder than its own series
// predicts from its second and third partials: a chord note on the same pitch stands above that.
int HarmonyTracker::markBass (int count) noexcept
{
    const double top = pitchOf (kBassTopHz);
    float loudest = 0.0f;
    for (int i = 0; i < count && peaks[(size_t) i].pitch < top; ++i)
        loudest = std::max (loudest, peaks[(size_t) i].mag);
    int bass = -1;
    for (int i = 0; i < count && peaks[(size_t) i].pitch < top; ++i)
        if (peaks[(size_t) i].mag >= 0.25f * loudest)
        {
            bass = i;
            break;
        }
    if (bass < 0)
        return -1;

    constexpr int maxHarmonic = 16;
    int at[maxHarmonic + 1];
    std::fill (std::begin (at), std::end (at), -1);
    const double base = peaks[(size_t) bass].pitch;
    for (int i = bass + 1; i < count; ++i)
    {
        const double above = peaks[(size_t) i].pitch - base;
        const double h = std::round (std::exp2 (above / 12.0));
        if (h > maxHarmonic)
            break;
        if (h >= 2.0 && std::abs (above - 12.0 * std::log2 (h)) < kBassHarmonicSemitones && at[(int) h] < 0)
            at[(int) h] = i;
    }
    peaks[(size_t) bass].keep = true;
    for (int h = 8; h >= 2; --h)
        if (at[h] >= 0)
        {
            peaks[(size_t) bass].pitch = peaks[(size_t) at[h]].pitch - 12.0 * std::log2 ((double) h);
            break;
        }
    return bass;
}

// Overtones other than octaves sit off the tempered pitches (the fifth partial 14 cents flat,
// the seventh 31), so they would pull the tuning: only partials that are not such an overtone of
// a lower partial are read for it.
//
// A partial on a lower note's major third, seventh or ninth partial (off its octaves and fifths)
// is that note's overtone, not a note, when no louder than the note's own series predicts from
// its 2nd to 4th partials (a sine has none, so nothing is taken from it): such partials are
// left out of the notes heard outside a key's scale. A note played there stands above its series.
void HarmonyTracker::markOvertones (int count) noexcept
{
    constexpr double tolerance = 0.2; // semitones
    for (int i = 1; i < count; ++i)
        for (int j = 0; j < i && peaks[(size_t) i].tune; ++j)
            if (partials::isOffOctaveOvertone (peaks[(size_t) j].pitch, peaks[(size_t) i].pitch, tolerance))
                peaks[(size_t) i].tune = false;

    constexpr double seriesTolerance = 0.4; // the seventh partial sits 31 cents flat
    for (int j = 0; j < count; ++j)
    {
        const auto& lower = peaks[(size_t) j];
        // The series' level at its 2nd to 4th partials, as if falling as 1/h from there.
        double low[5] {};
        int i = j + 1;
        for (; i < count && peaks[(size_t) i].pitch - lower.pitch < 24.0 + seriesTolerance; ++i)
            for (int h = 2; h <= 4; ++h)
                if (std::abs (peaks[(size_t) i].pitch - lower.pitch - 12.0 * std::log2 ((double) h)) < seriesTolerance)
                    low[h] = std::max (low[h], (double) peaks[(size_t) i].mag * h);
        // Both the octave and the twelfth must be there: a chord note an octave or two up alone
        // is no series.
        if (! (low[2] > 0.0 && low[3] > 0.0))
            continue;
        const double series = std::min ({ low[2], low[3], low[4] > 0.0 ? low[4] : 1e30 });
        for (; i < count; ++i)
        {
            auto& upper = peaks[(size_t) i];
            const double above = upper.pitch - lower.pitch;
            if (above > 48.0 + seriesTolerance)
                break;
            long h = std::lround (std::exp2 (above / 12.0));
            if (std::abs (above - 12.0 * std::log2 ((double) h)) >= seriesTolerance)
                continue;
            const double predicted = series / (double) h;
            while (h % 2 == 0)
                h /= 2;
            if (h >= 5 && upper.mag <= 1.5 * predicted)
                upper.overtone = true;
        }
    }
}

bool HarmonyTracker::analyse()
{
    // Claimed, so the analysis thread and an inline caller never work on one frame together.
    int ready = 1;
    if (! handState.compare_exchange_strong (ready, 3))
        return false;

    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = frame[(size_t) i] * window[(size_t) i];
    std::fill (work.begin() + fftSize, work.end(), 0.0f);
    fft.performRealOnlyForwardTransform (work.data(), true);
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k + 1)];
        const float m = std::sqrt (re * re + im * im);
        mags[(size_t) k] = std::isfinite (m) ? m : 0.0f;
    }

    // Time since the last analysed frame: frames the thread had no time for still count as heard.
    const double fs = sampleRate;
    const auto hops = std::clamp<std::int64_t> (frameStamp - previousStamp, 1, 16);
    const double dt = (double) hops * hop / fs;
    // Steadiness is judged against the latest frame that does not overlap this one (8192
    // samples older or more): a kick or a snare body has faded by then, a held note has not.
    const auto latestBefore = [this] (std::int64_t stamp)
    {
        int found = -1;
        for (int i = 0; i < pastFrames; ++i)
            if (pastStamps[i] <= stamp && (found < 0 || pastStamps[i] > pastStamps[found]))
                found = i;
        if (found < 0) // the thread fell far behind: the oldest frame kept
            for (int i = 0; i < pastFrames; ++i)
                if (found < 0 || pastStamps[i] < pastStamps[found])
                    found = i;
        return found;
    };
    const int reference = latestBefore (frameStamp - 4), between = latestBefore (frameStamp - 2);

    double tonalEnergy = 0.0, totalEnergy = 0.0;
    const int count = findPeaks (pastMags[reference], pastMags[between], tonalEnergy, totalEnergy);
    const int bass = markBass (count);
    markOvertones (count);
    const double share = totalEnergy > 0.0 ? tonalEnergy / totalEnergy : 0.0;
    const double weight = std::clamp ((share - kToneShareNone) / (kToneShareFull - kToneShareNone), 0.0, 1.0);
    float loudest = 0.0f;
    for (int i = 0; i < count; ++i)
        loudest = std::max (loudest, peaks[(size_t) i].mag);
    double c[12] {};
    float fundamentals[12] {}; // partials that are no off-octave overtone of a lower one
    double sum = 0.0;
    const double shift = working.tuningCents / 100.0;
    const double lowest = pitchOf (kHarmonyLowHz);
    for (int i = 0; i < count && weight > 0.0; ++i)
    {
        const auto& pk = peaks[(size_t) i];
        const double s = std::sqrt ((double) pk.mag / loudest);
        if (pk.keep)
        {
            const double n = std::round (pk.pitch - shift);
            c[((int) n % 12 + 12) % 12] += s;
            sum += s;
            if (! pk.overtone)
                fundamentals[((int) n % 12 + 12) % 12] += (float) s;
        }
        // Bins under 90 Hz are too coarse to read cents from.
        if (pk.pitch >= lowest && pk.keep && pk.tune)
            tuning.add (pk.pitch, weight * pk.mag / loudest);
    }

    const double g = std::exp (-dt / 12.0);
    tuning.decay (g);
    if (tuning.length() > 0.5)
        working.tuningCents = (float) tuning.cents();

    // The key's memory runs on tonal time, two and a half bars of it (4 to 6.5 s): a drum break or
    // a pause keeps it.
    const double bar = std::clamp (barSeconds.load (std::memory_order_relaxed), 1.0, 6.0);
    if (sum > 0.0 && weight > 0.0)
    {
        const double heard = weight * dt;
        const double a = 1.0 - std::exp (-heard / std::clamp (2.5 * bar, 4.0, 6.5));
        const double b = 1.0 - std::exp (-heard / bar);
        const double b2 = 1.0 - std::exp (-heard / (2.0 * bar));
        for (int i = 0; i < 12; ++i)
        {
            chroma[i] = (float) (chroma[i] + a * (c[i] / sum - chroma[i]));
            recent[i] = (float) (recent[i] + b * (c[i] / sum - recent[i]));
            lastBars[i] = (float) (lastBars[i] + b2 * (c[i] / sum - lastBars[i]));
            sinceLead[i] += (float) (heard * c[i] / sum);
            bassBars[i] = (float) (bassBars[i] * (1.0 - b2));
            bassMemory[i] = (float) (bassMemory[i] * (1.0 - a));
        }
        if (bass >= 0)
        {
            const int n = (int) std::round (peaks[(size_t) bass].pitch - shift);
            bassBars[(n % 12 + 12) % 12] += (float) b2;
            bassMemory[(n % 12 + 12) % 12] += (float) a;
        }
        // Notes outside the held key's scale: a passing chord sounds them for a beat or two, a
        // new key for good. Frames without them count back down.
        if (hasKey)
        {
            const bool outsideNow = outsideShare (fundamentals, 2 * working.tonic + (working.minor ? 1 : 0)) >= kOutsideShare;
            if (outsideNow)
            {
                outsideBars += heard / bar;
                double total = 0.0;
                for (auto v : fundamentals)
                    total += v;
                for (int i = 0; i < 12; ++i)
                    outside[i] += (float) (heard * fundamentals[i] / total);
            }
            else
            {
                outsideBars = std::max (0.0, outsideBars - heard / bar);
                if (outsideBars <= 0.0)
                    std::fill (std::begin (outside), std::end (outside), 0.0f);
            }
        }
        tonalSeconds += heard;
        sinceEstimate += heard;
    }

    std::swap (pastMags[pastNext], mags);
    pastStamps[pastNext] = frameStamp;
    pastNext = (pastNext + 1) % pastFrames;
    previousStamp = frameStamp;

    ++working.frames;
    if (working.frames % 4 == 0)
        estimateKey (bar);

    handState.store (2);
    return true;
}

namespace
{
int bestOf (const double* r) noexcept
{
    // Strictly greater: ties go to the lower tonic and, on one tonic, to major.
    int best = 0;
    for (int i = 1; i < 24; ++i)
        if (r[i] > r[best])
            best = i;
    return best;
}
} // namespace

// Every fourth frame, the 24 profile correlations of the memory. The first key comes once a bar
// of tonal sound (1.5 to 3 s) was heard. Then another key takes over in one of three ways, all
// measured in tonal time, so a passing chord moves the reading for less:
// - the memory (2.5 bars) has some other key ahead of the held one by a margin for a whole bar
//   (a key a fifth up only while the bass favours its tonic: see bassAllowsFifthUp);
// - the last bar alone fits some other key better than the held one for two bars (3 to 6 s),
//   and all that was heard since fits the held key poorly: then the key of all that is taken,
//   and it becomes the memory, so a steady change is followed without waiting for the old key
//   to fade from the long memory, while a borrowed chord or two (which still fit) are not;
// - notes outside the held key's scale sounded for most of a bar (followOutsideNotes): a new key
//   that brings notes of its own is followed within a bar or two of its first such chord, or of
//   the bass's return to its tonic when the notes came with its dominant.
// The confidence is the held key's. When the memory is empty (silence) the key and confidence stay.
void HarmonyTracker::estimateKey (double bar) noexcept
{
    double sum = 0.0;
    for (auto v : chroma)
        sum += v;
    if (sum <= 1e-9 || tonalSeconds < std::clamp (bar, 1.5, 3.0))
    {
        if (! hasKey)
            working.confidence = 0.0f;
        return;
    }

    double r[24];
    correlateAll (chroma, r);
    const int best = bestOf (r);

    const double elapsed = sinceEstimate;
    sinceEstimate = 0.0;
    int current = 2 * working.tonic + (working.minor ? 1 : 0);
    // The notes outside a key are counted against the key held before any of the ways below:
    // whichever takes over, that count is stale.
    const int before = current;
    if (! hasKey)
    {
        hasKey = true;
        current = best;
    }
    else if (best != current && r[best] - r[current] >= kSwitchMargin && confidenceOf (r[best]) >= kSwitchConfidence
             && bassAllowsFifthUp (best, current))
    {
        // Tonic evidence: a relative key brings no note of its own to tell it by, so while it
        // leads by far and the bass has sat longer on its tonic than on the held one, its lead
        // counts double.
        const bool relative = (best % 2) != (current % 2) && (current / 2 + ((current % 2) != 0 ? 3 : 9)) % 12 == best / 2;
        const bool tonicBass = r[best] - r[current] >= kRelativeLead && bassMemory[best / 2] > bassMemory[current / 2];
        challengeSeconds += relative && tonicBass ? 2.0 * elapsed : elapsed;
        if (challengeSeconds >= std::clamp (bar, 1.5, 3.0))
        {
            current = best;
            challengeSeconds = 0.0;
        }
    }
    else
    {
        challengeSeconds = 0.0;
    }

    double q[24];
    correlateAll (recent, q);
    const int recentBest = bestOf (q);
    if (recentBest != current && q[recentBest] - q[current] >= kRecentMargin)
    {
        leadSeconds += elapsed;
        if (leadSeconds >= std::clamp (2.0 * bar, 3.0, 6.0))
        {
            double f[24];
            correlateAll (sinceLead, f);
            const int next = bestOf (f);
            if (next != current && f[current] < kStaleFit && f[next] - f[current] >= kSwitchMargin
                && confidenceOf (f[next]) >= kSwitchConfidence && outsideShare (sinceLead, next) <= kFitsOutside)
            {
                current = next;
                double total = 0.0;
                for (auto v : sinceLead)
                    total += v;
                for (int i = 0; i < 12; ++i)
                    chroma[i] = (float) (sinceLead[i] / total);
                correlateAll (chroma, r);
                challengeSeconds = leadSeconds = 0.0;
                std::fill (std::begin (sinceLead), std::end (sinceLead), 0.0f);
            }
        }
    }
    else
    {
        // A lead that pauses is not forgotten at once: a chord of the old key can pass in a change.
        leadSeconds = std::max (0.0, leadSeconds - elapsed);
        if (leadSeconds <= 0.0)
            std::fill (std::begin (sinceLead), std::end (sinceLead), 0.0f);
    }
    if (current == before && followOutsideNotes (current))
        correlateAll (chroma, r);
    if (current != before)
    {
        outsideBars = 0.0;
        std::fill (std::begin (outside), std::end (outside), 0.0f);
    }
    working.tonic = current / 2;
    working.minor = (current % 2) != 0;
    working.confidence = confidenceOf (r[current]);
}

// Notes outside the held key's scale that sounded for most of a bar (net of frames without
// them) are a change of key, not a passing chord. The new key is the one that fits what sounded
// with those notes best, when its scale holds them, it fits the last bar at least as well as the
// held key and it leads the held key over the last two bars (so the chord that brought the notes
// is not taken for the key while the bars around it say otherwise). It becomes the memory, as a
// change found in the last bar does.
bool HarmonyTracker::followOutsideNotes (int& current) noexcept
{
    if (outsideBars < std::min (kOutsideBars, kDominantBars))
        return false;
    double q[24];
    correlateAll (outside, q);
    const double heldMisfit = outsideShare (recent, current);
    const auto fits = [&] (int k)
    { return k != current && outsideShare (outside, k) <= kFitsOutside && outsideShare (recent, k) <= heldMisfit; };
    double w[24];
    correlateAll (lastBars, w);
    int next = bestOf (q);
    const float* memory = outside;
    if (outsideBars < kOutsideBars || ! fits (next) || confidenceOf (q[next]) < kSwitchConfidence || w[next] <= w[current])
    {
        // The notes outside may come from the new key's dominant rather than its tonic chord:
        // then the major key a fifth below takes over, when its scale holds them, it fits the
        // last two bars better than the held key and the bass sat on its tonic in those bars.
        if (next == current || (next % 2) != 0)
            return false;
        const int dominant = next;
        next = 2 * ((next / 2 + 5) % 12);
        if (next == current || outsideShare (outside, next) > kDominantOutside || outsideShare (recent, next) > heldMisfit
            || w[next] <= w[current] || w[next] < w[dominant] + kDominantMargin || confidenceOf (w[next]) < kSwitchConfidence
            || bassShare (next / 2) < kBassTonicShare)
            return false;
        memory = lastBars;
    }
    // A vamp of two chords of one scale brings, with each chord, notes outside the key the other
    // chord suggests: when one scale holds the last two bars, its key is the change (none when it
    // is the held key), and it holds both chords. Across a real change the old key's last bar and
    // the new key's first fit no one scale.
    if (outsideShare (lastBars, next) > kUnionOutside)
    {
        int both = -1;
        for (int k = 0; k < 24; ++k)
            if (outsideShare (lastBars, k) <= kUnionOutside && (both < 0 || w[k] > w[both]))
                both = k;
        if (both == current)
            return false;
        if (both >= 0)
        {
            next = both;
            memory = lastBars;
        }
    }
    current = next;
    double total = 0.0;
    for (int i = 0; i < 12; ++i)
        total += memory[i];
    for (int i = 0; i < 12; ++i)
        chroma[i] = (float) (memory[i] / total);
    challengeSeconds = leadSeconds = 0.0;
    std::fill (std::begin (sinceLead), std::end (sinceLead), 0.0f);
    return true;
}

// A key a fifth above the held one is what the held key's secondary dominant (II, whose third is
// that key's leading tone) and its V add up to: I - II - V - I holds every note of the key a fifth
// up and none of the held key's fourth. The memory takes that key only while the bass has sat on
// its tonic at least as long as on the held tonic, as it does once the music has moved there.
bool HarmonyTracker::bassAllowsFifthUp (int next, int held) const noexcept
{
    if ((next / 2 - held / 2 + 12) % 12 != 7)
        return true;
    return bassMemory[next / 2] >= bassMemory[held / 2];
}

double HarmonyTracker::bassShare (int pitchClass) const noexcept
{
    double sum = 0.0;
    for (auto v : bassBars)
        sum += v;
    return sum > 0.0 ? bassBars[pitchClass] / sum : 0.0;
}

void HarmonyTracker::correlateAll (const float* c, double* r) noexcept
{
    for (int t = 0; t < 12; ++t)
    {
        double rotated[12];
        double mean = 0.0;
        for (int i = 0; i < 12; ++i)
            mean += rotated[i] = c[(t + i) % 12];
        mean /= 12.0;
        double sq = 0.0;
        for (auto& v : rotated)
        {
            v -= mean;
            sq += v * v;
        }
        r[2 * t] = correlate (rotated, sq, kMajor, kMajorSq);
        r[2 * t + 1] = correlate (rotated, sq, kMinor, kMinorSq);
    }
}
} // namespace trobe
