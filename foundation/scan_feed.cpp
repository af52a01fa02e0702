/*
 * Turns the audio input into a low-rate sample stream that another thread can drain. Samples pass
 * through two low-pass sections in series, one of every decim results enters a ring buffer, and
 * pop copies them out in order. Each index is stored by its own side with release and loaded by
 * the other with acquire, so a slot's content is visible before the index that covers it.
 */
#include "foundation/scan_feed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace trobe
{
void ScanFeed::AlignedFree::operator() (float* p) const noexcept
{
    ::operator delete[] (p, std::align_val_t (32));
}

ScanFeed::ScanFeed()
    : storage (static_cast<float*> (::operator new[] (sizeof (float) * capacity, std::align_val_t (32))))
{
    std::memset (storage.get(), 0, sizeof (float) * capacity);
}

void ScanFeed::Section::designLowPass (double fs, double hz, double q) noexcept
{
    // Keeps the corner below half the sample rate, where the design breaks down. Dividing by a0
    // then gives unity gain at 0 Hz.
    const auto f = std::clamp (hz, 10.0, 0.49 * fs);
    const auto w = 2.0 * std::numbers::pi * f / fs;
    const auto c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    b0 = (float) ((1.0 - c) / 2.0 / a0);
    b1 = (float) ((1.0 - c) / a0);
    b2 = b0;
    a1 = (float) (-2.0 * c / a0);
    a2 = (float) ((1.0 - alpha) / a0);
}

// At 48000 Hz, 48000 / 11025 = 4.35 rounds to 4, so the queue runs at 12000 Hz and the corner is
// 5040 Hz, under the queue's 6000 Hz Nyquist limit.
void ScanFeed::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    decim = std::max (1, (int) std::lround (rate / 11025.0));
    decimCounter = 0;
    const auto corner = 0.42 * rate / decim;
    lp1.designLowPass (rate, corner, 0.54);
    lp2.designLowPass (rate, corner, 1.31);
    lp1.s1 = lp1.s2 = lp2.s1 = lp2.s2 = 0.0f;
}

void ScanFeed::push (const float* x, int n) noexcept
{
    if (! enabled.load (std::memory_order_acquire))
        return;
    auto w = writeIndex.load (std::memory_order_relaxed);
    const auto r = readIndex.load (std::memory_order_acquire);
    // Equal indices mean empty, so one slot is held back: r == w gives capacity - 1 free, and w
    // one behind r gives 0.
    auto freeSlots = (r - w - 1 + capacity) % capacity;
    auto* q = storage.get();
    for (int i = 0; i < n; ++i)
    {
        // Filtering runs for every input sample, even those decimated away or dropped, because the
        // sections' state depends on an unbroken signal.
        const auto y = lp2.process (lp1.process (x[i]));
        if (++decimCounter < decim)
            continue;
        decimCounter = 0;
        if (freeSlots == 0)
            continue;
        q[w] = y;
        w = (w + 1) % capacity;
        --freeSlots;
    }
    writeIndex.store (w, std::memory_order_release);
}

int ScanFeed::numReady() const noexcept
{
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_relaxed);
    return (w - r + capacity) % capacity;
}

int ScanFeed::pop (float* dest, int maxCount) noexcept
{
    const auto w = writeIndex.load (std::memory_order_acquire);
    auto r = readIndex.load (std::memory_order_relaxed);
    // A negative maxCount makes ready negative: the loop is skipped, the index stays put and 0 is
    // returned.
    const auto ready = std::min (maxCount, (w - r + capacity) % capacity);
    for (int i = 0; i < ready; ++i)
    {
        dest[i] = storage[(size_t) r];
        r = (r + 1) % capacity;
    }
    readIndex.store (r, std::memory_order_release);
    return std::max (0, ready);
}

void ScanFeed::start()
{
    scanSamples.clear();
    scanEstimates.clear();
    // Only the reader's index moves: dropping what waits is safe while the audio thread writes.
    readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release);
    enabled.store (true, std::memory_order_release);
}
} // namespace trobe
