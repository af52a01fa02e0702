#include "key/harmony_tracker.h"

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
} // namespace

HarmonyTracker::Pool::Pool() = default;

HarmonyTracker::Pool::~Pool() { thread.stopThread (4000); }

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
    writeIndex = hopCount = 0;
    std::fill (std::begin (chroma), std::end (chroma), 0.0f);
    phasorX = phasorY = 0.0;
    working = published = Result {};
    handState.store (0);

    if (useThread)
    {
        poolRef->thread.addTimeSliceClient (this);
        if (! poolRef->thread.isThreadRunning())
            poolRef->thread.startThread (juce::Thread::Priority::low);
        registered = true;
    }
}

void HarmonyTracker::handOver() noexcept
{
    if (inlineAnalysis.load (std::memory_order_relaxed) && ! frame.empty())
    {
        // Right after a switch the analysis thread may still hold a frame: let it finish, and
        // analyse a frame it never took, so no frame is lost or analysed twice.
        while (handState.load() == 3)
            std::this_thread::yield();
        if (handState.load() == 1)
            analyse();
        const auto tail = (size_t) (fftSize - writeIndex);
        std::copy (ring.begin() + writeIndex, ring.end(), frame.begin());
        std::copy (ring.begin(), ring.begin() + writeIndex, frame.begin() + (std::ptrdiff_t) tail);
        handState.store (1);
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
    {
        const auto tail = (size_t) (fftSize - writeIndex);
        std::copy (ring.begin() + writeIndex, ring.end(), frame.begin());
        std::copy (ring.begin(), ring.begin() + writeIndex, frame.begin() + (std::ptrdiff_t) tail);
        handState.store (1);
    }
}

int HarmonyTracker::useTimeSlice()
{
    if (! inlineAnalysis.load (std::memory_order_relaxed))
        analyse();
    return 10;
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

    float peak = 0.0f;
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k + 1)];
        float m = std::sqrt (re * re + im * im);
        if (! std::isfinite (m))
            m = 0.0f;
        mags[(size_t) k] = m;
        peak = std::max (peak, m);
    }

    const double fs = sampleRate;
    const double g = std::exp (-(hop / fs) / 12.0);
    double c[12] {};

    if (peak > 0.5f)
    {
        const int kLo = std::max (2, (int) std::floor (737280.0 / fs));
        const int kHi = std::min (fftSize / 2, (int) std::floor (34406400.0 / fs));
        const float floorMag = 0.04f * peak;
        for (int k = kLo; k < kHi; ++k)
        {
            const float m = mags[(size_t) k];
            if (m < floorMag || m < mags[(size_t) k - 1] || m < mags[(size_t) k + 1])
                continue;
            // Guard the logs: a neighbour at zero would give -inf.
            const double a = std::log (std::max (mags[(size_t) k - 1], 1.0e-20f));
            const double b = std::log (std::max (m, 1.0e-20f));
            const double cc = std::log (std::max (mags[(size_t) k + 1], 1.0e-20f));
            const double w = a - 2.0 * b + cc;
            double offset = std::abs (w) > 1e-9 ? (a - cc) * 0.5 / w : 0.0;
            offset = std::clamp (offset, -1.0, 1.0);
            const double freq = (k + offset) * fs / fftSize;
            if (! (freq > 0.0))
                continue;
            const double p = 12.0 * std::log2 (freq / 440.0) + 69.0;
            const double n = std::round (p);
            const double s = std::sqrt ((double) m / peak);
            c[((int) n % 12 + 12) % 12] += s;
            const double phase = juce::MathConstants<double>::twoPi * (p - n);
            phasorX += s * std::cos (phase);
            phasorY += s * std::sin (phase);
        }
    }

    phasorX *= g;
    phasorY *= g;
    if (std::hypot (phasorX, phasorY) > 0.5)
        working.tuningCents = (float) (std::atan2 (phasorY, phasorX) / juce::MathConstants<double>::twoPi * 100.0);

    for (int i = 0; i < 12; ++i)
        chroma[i] = (float) (g * chroma[i] + (1.0 - g) * c[i]);

    ++working.frames;
    if (working.frames % 4 == 0)
    {
        double sum = 0.0;
        for (auto v : chroma)
            sum += v;
        if (sum <= 1e-9)
        {
            working.confidence = 0.0f;
        }
        else
        {
            double best = -2.0;
            int bestTonic = working.tonic;
            bool bestMinor = working.minor;
            for (int t = 0; t < 12; ++t)
            {
                double rotated[12];
                double mean = 0.0;
                for (int i = 0; i < 12; ++i)
                    mean += rotated[i] = chroma[(t + i) % 12];
                mean /= 12.0;
                double sq = 0.0;
                for (auto& v : rotated)
                {
                    v -= mean;
                    sq += v * v;
                }
                const double rMaj = correlate (rotated, sq, kMajor, kMajorSq);
                const double rMin = correlate (rotated, sq, kMinor, kMinorSq);
                if (rMaj > best)
                {
                    best = rMaj;
                    bestTonic = t;
                    bestMinor = false;
                }
                if (rMin > best)
                {
                    best = rMin;
                    bestTonic = t;
                    bestMinor = true;
                }
            }
            working.confidence = (float) std::clamp ((best - 0.3) * 2.0, 0.0, 1.0);
            working.tonic = bestTonic;
            working.minor = bestMinor;
        }
    }

    handState.store (2);
    return true;
}
} // namespace trobe
