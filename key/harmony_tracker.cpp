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

// What the estimator adds to the plain profile correlation, all in one place, each chosen on the
// tuning half of the generated set by tools/key_eval/fit_tracker.py (the stage beside each
// setting in the header).
constexpr HarmonyTracker::Settings kFitted {
    .switchMargin = 0.08,
    .switchSeconds = 4.0,
    .recentSeconds = 6.0,
    .modulationMargin = 0.05,
    .modulationSeconds = 4.0,
    .modulationForeign = 0.12,
    .modulationLeak = 0.25,
    .minorLift = 0.0,
    .notesFit = 0.7,
    .notesMinClasses = 2,
    .classShare = 0.3,
    .notesPeakPower = 0.0,
    .notesInTune = 0.2,
    .notesLasting = 0.0,
    .firstKeySeconds = 0.686,
    .firstKeyWindow = 2.0,
};

// Peaks: 90 Hz to 4200 Hz at any rate, from this share of the frame's largest magnitude.
constexpr double kLowHzTimesBins = 737280.0, kHighHzTimesBins = 34406400.0;
constexpr float kPeakShare = 0.04f;
// Lower partials this strong (weight) are looked at for the overtones that would pull the tuning.
constexpr float kTuningSeriesWeight = 0.5f;
constexpr double kTuningTimeConstant = 12.0; // s
// A bin's power stands above the frame's local floor by what exceeds this many times the median
// power of the bins around it (+-45 Hz at 44.1 kHz, wider than a Hann lobe's +-2 bins).
constexpr int kFloorHalfWidth = 8;
constexpr float kFloorFactor = 4.0f;
constexpr double kOvertoneTolerance = 0.2; // semitones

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

// The first strictly greater correlation: ties go to the lower tonic and, on one tonic, to major.
int bestOf (const double* r) noexcept
{
    int best = 0;
    for (int i = 1; i < 24; ++i)
        if (r[i] > r[best])
            best = i;
    return best;
}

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

HarmonyTracker::Settings HarmonyTracker::defaults() noexcept { return kFitted; }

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
    peaks.assign (fftSize / 4, Peak {});
    peakMaps.assign ((size_t) kMaps * (fftSize / 2 + 1), 0);
    std::fill (std::begin (mapStamps), std::end (mapStamps), -1);
    mapIndex = 0;
    writeIndex = hopCount = 0;
    std::fill (std::begin (memory), std::end (memory), 0.0);
    std::fill (std::begin (recent), std::end (recent), 0.0);
    tuning.reset();
    working = published = Result {};
    hasKey = false;
    noteRun = sinceEstimate = leadSeconds = modulationSeconds = 0.0;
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

// The frame's peaks between 90 Hz and 4200 Hz, each adding sqrt(|X| / M) to its pitch class.
int HarmonyTracker::findPeaks (double c[12]) noexcept
{
    float top = 0.0f;
    for (auto m : mags)
        top = std::max (top, m);
    if (! (top > 0.5f))
        return 0;
    const double fs = sampleRate;
    const int kLo = std::max (2, (int) std::floor (kLowHzTimesBins / fs));
    const int kHi = std::min (fftSize / 2 - 1, (int) std::floor (kHighHzTimesBins / fs));
    const float floorMag = kPeakShare * top;
    int count = 0;
    for (int k = kLo; k < kHi && count < (int) peaks.size(); ++k)
    {
        const float m = mags[(size_t) k];
        if (m < floorMag || m < mags[(size_t) k - 1] || m < mags[(size_t) k + 1])
            continue;
        const double freq = (k + peakOffset (&mags[(size_t) k])) * fs / fftSize;
        if (! (freq > 0.0))
            continue;
        const double pitch = partials::pitchOfHz (freq);
        const auto weight = (float) std::sqrt (m / top);
        const int n = (int) std::round (pitch);
        // The finer pitch of the Hann lobe's shape, for the tuning.
        const double fine = partials::pitchOfHz ((k + partials::hannPeakOffset (&mags[(size_t) k])) * fs / fftSize);
        peaks[(size_t) count++] = { k, weight, fine, (n % 12 + 12) % 12, false };
    }
    // Overtones other than octaves sit off the tempered pitches (the fifth partial 14 cents flat,
    // the seventh 31): a partial that is such an overtone of a strong lower one is marked.
    constexpr int maxStrong = 32;
    double strong[maxStrong];
    int strongCount = 0;
    for (int i = 0; i < count; ++i)
    {
        auto& p = peaks[(size_t) i];
        for (int j = 0; j < strongCount && ! p.overtone; ++j)
            p.overtone = partials::isOffOctaveOvertone (strong[j], p.pitch, kOvertoneTolerance);
        if (p.weight >= kTuningSeriesWeight && strongCount < maxStrong)
            strong[strongCount++] = p.pitch;
        c[p.pitchClass] += p.weight;
    }
    return count;
}

// The tuning phasor, without the overtones that sit off the tempered pitches.
void HarmonyTracker::addTuning (int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! peaks[(size_t) i].overtone)
            tuning.add (peaks[(size_t) i].pitch, peaks[(size_t) i].weight);
}

// The share of the frame's power (90 Hz to 4200 Hz) standing above its local floor: near 1 for
// partials, which put their power in a Hann lobe, a small share for noise (a hat, a snare, a
// cymbal's wash), whose power spreads between its peaks.
double HarmonyTracker::peakPowerShare() noexcept
{
    const int kLo = std::max (2, (int) std::floor (kLowHzTimesBins / sampleRate));
    const int kHi = std::min (fftSize / 2 - 1, (int) std::floor (kHighHzTimesBins / sampleRate));
    double total = 0.0, above = 0.0;
    float around[2 * kFloorHalfWidth + 1];
    for (int k = kLo; k < kHi; ++k)
    {
        const int a = std::max (0, k - kFloorHalfWidth), b = std::min (fftSize / 2, k + kFloorHalfWidth);
        const int n = b - a + 1;
        std::copy (mags.begin() + a, mags.begin() + b + 1, around);
        std::nth_element (around, around + n / 2, around + n);
        const double median = around[n / 2], m = mags[(size_t) k];
        total += m * m;
        above += std::max (0.0, m * m - kFloorFactor * median * median);
    }
    return total > 0.0 ? above / total : 0.0;
}

// How well the partials agree on one tuning beyond what chance gives so many: their deviations
// from the tempered pitches as phasors (a full turn per semitone) weighted by power, the squared
// length of their mean R2 set against the 1/n that n partials at random would give, n the
// number of partials the weights amount to: (n R2 - 1) / (n - 1), 1 when they share one offset,
// about 0 for the inharmonic partials of a cymbal or a bell, which fall anywhere between the
// semitones (a few of them line up as often as chance has it). By power, so the strong partials
// of the notes speak for the frame rather than a bright bass's many faint upper overtones. A lone
// partial shows nothing: 0.
double HarmonyTracker::inTune (int count) const noexcept
{
    partials::TuningPhasor p;
    double sum = 0.0, sumSq = 0.0;
    for (int i = 0; i < count; ++i)
        if (! peaks[(size_t) i].overtone)
        {
            const double w = peaks[(size_t) i].weight, power = w * w * w * w;
            p.add (peaks[(size_t) i].pitch, power);
            sum += power;
            sumSq += power * power;
        }
    const double n = sumSq > 0.0 ? sum * sum / sumSq : 0.0;
    if (! (n > 1.0 + 1.0e-6))
        return 0.0;
    const double r = p.length() / sum;
    return std::clamp ((n * r * r - 1.0) / (n - 1.0), 0.0, 1.0);
}

// The share of the frame's peaks (by weight) that stood within a bin of a peak two hops before
// (or the last frame before that, when the analysis skipped one): a note lasts, while a hit's or
// a hat's peaks are gone by then. The frame's peaks become the newest map.
double HarmonyTracker::lastingShare (int count) noexcept
{
    const auto bins = (size_t) (fftSize / 2 + 1);
    const int last = mapIndex, lastButOne = (mapIndex + kMaps - 1) % kMaps, oldest = (mapIndex + kMaps - 2) % kMaps;
    const int before = mapStamps[last] >= 0 && mapStamps[last] <= frameStamp - 2 ? last : lastButOne;
    double lasting = 0.0, total = 0.0;
    if (mapStamps[before] >= 0)
    {
        const std::uint8_t* map = peakMaps.data() + (size_t) before * bins;
        for (int i = 0; i < count; ++i)
        {
            const int k = peaks[(size_t) i].bin;
            total += peaks[(size_t) i].weight;
            if (map[k - 1] != 0 || map[k] != 0 || map[k + 1] != 0)
                lasting += peaks[(size_t) i].weight;
        }
    }
    // The oldest map makes room for this frame's.
    mapIndex = oldest;
    std::uint8_t* map = peakMaps.data() + (size_t) mapIndex * bins;
    std::fill (map, map + bins, (std::uint8_t) 0);
    for (int i = 0; i < count; ++i)
        map[peaks[(size_t) i].bin] = 1;
    mapStamps[mapIndex] = frameStamp;
    return total > 0.0 ? lasting / total : 0.0;
}

// Notes, not drums or noise: the frame's own chroma fits some key, its partials share one tuning
// and its power stands in peaks, however many pitch classes it fills. A lone partial (a kick's or
// a snare's body) fits a key as well as a note does, so one pitch class is not enough.
bool HarmonyTracker::looksLikeNotes (const double* c, int count) noexcept
{
    double top = 0.0;
    for (int i = 0; i < 12; ++i)
        top = std::max (top, c[i]);
    if (! (top > 0.0))
        return false;
    int used = 0;
    for (int i = 0; i < 12; ++i)
        used += c[i] >= settings.classShare * top ? 1 : 0;
    if (used < settings.notesMinClasses)
        return false;
    double r[24];
    correlateAll (c, r);
    if (r[bestOf (r)] < settings.notesFit)
        return false;
    return inTune (count) >= settings.notesInTune && peakPowerShare() >= settings.notesPeakPower;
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
    const auto hops = std::clamp<std::int64_t> (frameStamp - previousStamp, 1, 16);
    const double dt = (double) hops * hop / sampleRate;
    previousStamp = frameStamp;

    double c[12] {};
    const int count = findPeaks (c);
    const double lasting = lastingShare (count);
    const bool notes = looksLikeNotes (c, count) && lasting >= settings.notesLasting;
    if (notes)
    {
        // Drums and noise would pull the tuning as they pull the key.
        addTuning (count);
        // A frame stands for the hops since the last one, as on a render that analyses them all.
        const double fade = std::exp (-dt / settings.recentSeconds);
        for (int i = 0; i < 12; ++i)
        {
            memory[i] += (double) hops * c[i];
            recent[i] = fade * recent[i] + (double) hops * c[i];
        }
        sinceEstimate += dt;
    }
    tuning.decay (std::exp (-dt / kTuningTimeConstant));
    if (tuning.length() > 0.5)
        working.tuningCents = (float) tuning.cents();
    const double runFade = std::exp (-dt / settings.firstKeyWindow);
    noteRun = runFade * noteRun + (notes ? dt : 0.0);

    ++working.frames;
    if (working.frames % 4 == 0)
        estimateKey();

    handState.store (2);
    return true;
}

// Every fourth frame. The first key is the memory's best once notes have sounded for a moment;
// after that another key takes over only when it leads the held key in the memory by a margin
// for a while, or when the recent bars alone keep fitting another key better (a modulation
// that stays): then the memory restarts from those bars. The confidence is the held key's.
void HarmonyTracker::estimateKey() noexcept
{
    const double elapsed = sinceEstimate;
    sinceEstimate = 0.0;
    double sum = 0.0;
    for (auto v : memory)
        sum += v;
    if (sum <= 1e-9 || (! hasKey && noteRun < settings.firstKeySeconds))
    {
        working.confidence = 0.0f;
        return;
    }

    double r[24];
    correlateAll (memory, r);
    for (int i = 1; i < 24; i += 2)
        r[i] += settings.minorLift;
    const int best = bestOf (r);
    int held = 2 * working.tonic + (working.minor ? 1 : 0);
    if (! hasKey)
    {
        hasKey = true;
        held = best;
    }
    else if (best != held && r[best] - r[held] >= settings.switchMargin)
    {
        leadSeconds += elapsed;
        if (leadSeconds >= settings.switchSeconds)
            held = best;
    }
    else
    {
        leadSeconds = 0.0;
    }

    double q[24];
    correlateAll (recent, q);
    for (int i = 1; i < 24; i += 2)
        q[i] += settings.minorLift;
    const int recentBest = bestOf (q);
    if (recentBest != held && q[recentBest] - q[held] >= settings.modulationMargin
        && r[held] - r[recentBest] >= settings.modulationForeign)
    {
        modulationSeconds += elapsed;
        if (modulationSeconds >= settings.modulationSeconds)
        {
            held = recentBest;
            std::copy (std::begin (recent), std::end (recent), std::begin (memory));
            correlateAll (memory, r);
            for (int i = 1; i < 24; i += 2)
                r[i] += settings.minorLift;
        }
    }
    else
    {
        modulationSeconds = std::max (0.0, modulationSeconds - settings.modulationLeak * elapsed);
    }
    if (held != 2 * working.tonic + (working.minor ? 1 : 0))
        leadSeconds = modulationSeconds = 0.0;

    working.tonic = held / 2;
    working.minor = (held % 2) != 0;
    working.confidence = confidenceOf (r[held]);
}

void HarmonyTracker::correlateAll (const double* c, double* r) noexcept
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
